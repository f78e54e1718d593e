#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

// Chooses, chunk by chunk, which of two equally delayed paths is heard: the
// limiter or the dry line. The plug-in's own bypass switches between them
// without a click: both run until the dry line is aligned with the limiter's
// latency, and from a later chunk on the heard path fades into the other over
// the ramp's length. The host's bypass plays the dry line; entering it, the
// limiter stays heard until the dry line delivers and then fades out; leaving
// it, the dry line fades into the limiter. While the host's bypass is in
// force the own switch waits where it was.
//
// request() and isLimiterHeard() are for any thread; everything else belongs
// to the audio thread. The machine allocates nothing after construction.
class BypassStateMachine
{
public:
    // The two paths, run in place; each returns how many samples at the
    // buffer's start it delivered. The processor runs them; they may throw.
    class Paths
    {
    public:
        virtual ~Paths() = default;
        virtual int runLimiter (juce::AudioBuffer<float>& buffer, int offsetInBlock) = 0;
        virtual int runDry (juce::AudioBuffer<float>& buffer) = 0;
        // Empties the dry line, so that it refills from the current input,
        // aligned with the limiter.
        virtual void restartDry() = 0;
        // The delay of both paths in samples.
        virtual int getLatency() const = 0;
    };

    // The plug-in's own bypass.
    enum class State
    {
        limiting,
        countingDownToDry,   // both paths run until the dry line is aligned
        fadingToDry,         // the fade starts in a later chunk and may span several
        dry,
        countingDownToLimiter,
        fadingToLimiter
    };

    // The host's bypass, over whatever the own bypass is doing.
    enum class HostState
    {
        off,
        handingOver,   // the limiter is heard while the dry line fills, then fades out
        dry,
        leaving        // the dry line fades into the limiter
    };

    // fadeLength: the ramp's length in samples, at least 1.
    explicit BypassStateMachine (int fadeLength);

    // The own bypass: asks for the limiter or for the dry line.
    void request (bool limiter) noexcept { limiterRequested.store (limiter); }
    bool isLimiterRequested() const noexcept { return limiterRequested.load(); }
    // A requested switch shows here only once it has completed.
    bool isLimiterHeard() const noexcept { return limiterHeard.load(); }

    int getFadeLength() const noexcept { return fadeLength; }
    State getState() const noexcept { return state; }
    HostState getHostState() const noexcept { return hostState; }

    // At the start of every block of the host: whether it comes through the
    // host's bypass.
    void startBlock (bool hostBypassed, Paths& paths);
    // One chunk of the block, at offsetInBlock, in place; scratch holds the
    // unheard path and has room for the chunk's channels and length.
    void processChunk (juce::AudioBuffer<float>& chunk, juce::AudioBuffer<float>& scratch, int offsetInBlock, Paths& paths);

private:
    bool isSwitching() const noexcept;
    bool isCountingDown() const noexcept;
    bool isFading() const noexcept;
    void completeSwitch() noexcept;
    void setState (State newState) noexcept;

    void enterHostBypass (Paths& paths);
    void leaveHostBypass();
    void processOwnChunk (juce::AudioBuffer<float>& chunk, juce::AudioBuffer<float>& other, int offsetInBlock, Paths& paths);
    void processHostBypassedChunk (juce::AudioBuffer<float>& chunk, juce::AudioBuffer<float>& other, int offsetInBlock,
                                   Paths& paths);

    const int fadeLength;
    std::unique_ptr<float[]> fadeIn, fadeOut;

    std::atomic<bool> limiterRequested { true };
    std::atomic<bool> limiterHeard { true };
    State state = State::limiting;
    int countdown = 0;       // samples both paths still run before the fade
    int fadePosition = 0;    // samples of the own fade made
    HostState hostState = HostState::off;
    int handOver = 0;        // samples still taken from the limiter in the host's bypass
    int exitFade = 0;        // samples of the fade from the dry line still to go
};
