// The processor's threads against each other, as hosts run them: the audio
// thread plays while the message thread (or another of the host's) resets,
// switches the bypasses, saves and restores the state, or prepares. Built
// without the allocation counter of the other plug-in tests, so that
// ThreadSanitizer can watch it.
#include "HistoryTruePeakBrickWallLimiter.h"
#include "PluginProcessor.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

namespace
{
// Plays a loud sine in blocks of 512 on a thread of its own until told to
// stop, through the host's bypass while hostBypassed says so, with a host
// timeline that moves on with every block.
class AudioThread
{
public:
    explicit AudioThread (PelnLimiterAudioProcessor& processorToPlay, std::function<bool (int)> hostBypassed = {})
        : processor (processorToPlay), bypassedAt (std::move (hostBypassed))
    {
        processor.setPlayHead (&transport);
        thread = std::thread ([this] { run(); });
    }

    ~AudioThread()
    {
        stop();
        processor.setPlayHead (nullptr);
    }

    void stop()
    {
        stopping.store (true);
        if (thread.joinable())
            thread.join();
    }

    // Blocks played so far; the other thread waits for progress with it.
    int getBlocks() const { return blocks.load(); }

    void waitForBlocks (int count) const
    {
        for (int spins = 0; getBlocks() < count && spins < 20000; ++spins)
            std::this_thread::sleep_for (std::chrono::microseconds (500));
    }

private:
    struct Transport : public juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setTimeInSamples (position);
            info.setIsPlaying (true);
            return info;
        }
        juce::int64 position = 0;   // the audio thread's own
    };

    void run()
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        double phase = 0.0;
        while (! stopping.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, (float) (1.3 * std::sin ((phase + i) * 0.0731)));
            phase += 512;
            const auto block = blocks.load();
            if (bypassedAt && bypassedAt (block))
                processor.processBlockBypassed (buffer, midi);
            else
                processor.processBlock (buffer, midi);
            transport.position += 512;
            blocks.store (block + 1);
        }
    }

    PelnLimiterAudioProcessor& processor;
    std::function<bool (int)> bypassedAt;
    std::atomic<bool> stopping { false };
    std::atomic<int> blocks { 0 };
    Transport transport;
    std::thread thread;
};

struct ProcessorConcurrency : public ::testing::Test
{
    ProcessorConcurrency() { processor.prepareToPlay (48000.0, 512); }

    void expectNoError() const
    {
        const auto report = processor.getLastError();
        EXPECT_FALSE (report.hasError) << report.message;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    PelnLimiterAudioProcessor processor;
};
} // namespace

// Resets publish limiters that the audio thread takes over; the message
// thread reads the one in use, as the editor and the meters do, and releases
// the replaced ones.
TEST_F (ProcessorConcurrency, ResetsHandLimitersOverToThePlayingAudioThread)
{
    AudioThread audio (processor);
    for (int reset = 0; reset < 30; ++reset)
    {
        processor.resetLimiter();
        audio.waitForBlocks (audio.getBlocks() + 2);
        if (const auto inUse = processor.getLimiter())
        {
            (void) inUse->getRecentMaxPeakDb();
            (void) inUse->getReleaseTimeMs();
        }
        setParameterValue (processor, "Threshold", -1.0f - (float) (reset % 6));
        setParameterValue (processor, "PreGain", (float) (reset % 3));
        processor.flushHandOvers();
    }
    audio.stop();
    expectNoError();
    EXPECT_EQ (processor.getLimiter()->getCurrentPosition() % 512, 0u);
}

// The plug-in's own bypass is asked for and read on the message thread
// while the audio thread carries it out and goes in and out of the host's.
TEST_F (ProcessorConcurrency, BothBypassesSwitchBesideTheAudioThread)
{
    AudioThread audio (processor, [] (int block) { return (block / 7) % 3 == 1; });
    bool seenBypassed = false;
    for (int request = 0; request < 40; ++request)
    {
        processor.setBypassed (request % 2 == 0);
        audio.waitForBlocks (audio.getBlocks() + 3);
        seenBypassed = processor.isBypassed() || seenBypassed;
    }
    processor.setBypassed (false);
    audio.waitForBlocks (audio.getBlocks() + 20);
    audio.stop();
    expectNoError();
    EXPECT_FALSE (processor.isBypassed());
}

// A project saved and opened again while playback runs: the state block is
// written and read on the message thread, the restored session becomes the
// limiter the audio thread plays.
TEST_F (ProcessorConcurrency, TheStateIsSavedAndRestoredBesideTheAudioThread)
{
    AudioThread audio (processor);
    audio.waitForBlocks (50);
    const auto original = processor.getLimiter();
    for (int round = 0; round < 10; ++round)
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        processor.setStateInformation (state.getData(), (int) state.getSize());
        audio.waitForBlocks (audio.getBlocks() + 3);
        processor.flushHandOvers();
    }
    audio.stop();
    expectNoError();
    // The sessions were restored into limiters of their own.
    EXPECT_TRUE (processor.IsSynchronisedToHost.load());
    EXPECT_NE (processor.getLimiter(), original);
}

// Hosts prepare on threads of their own, never during block processing, but
// while the user may press reset: the two take turns, and the limiter that
// plays afterwards is built for the last preparation.
TEST_F (ProcessorConcurrency, APreparationOffTheMessageThreadAndAResetTakeTurns)
{
    std::thread host ([&] {
        for (int preparation = 0; preparation < 12; ++preparation)
            processor.prepareToPlay (preparation % 2 == 0 ? 44100.0 : 48000.0, preparation % 3 == 0 ? 256 : 512);
    });
    for (int reset = 0; reset < 12; ++reset)
        processor.resetLimiter();
    host.join();

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    buffer.clear();
    processor.processBlock (buffer, midi);
    expectNoError();
    // The last preparation was at 48 kHz in blocks of 512; a reset after it
    // builds for the same.
    EXPECT_EQ (processor.getLimiter()->getSampleRate(), 48000.0f);
    EXPECT_EQ (processor.getLimiter()->getMaxBlockSize(), 512);
}
