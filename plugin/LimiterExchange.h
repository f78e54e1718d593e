#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <boost/lockfree/spsc_queue.hpp>

#include <atomic>
#include <memory>
#include <mutex>

class HistoryTruePeakBrickWallLimiter;
class SignalDelayBuffer;

// Hands limiters over to the audio thread. A limiter travels in a bundle with
// the paths built for its channel count and latency, so the audio thread
// always swaps matching ones. Another thread publishes a bundle, which every
// thread but the audio thread sees at once; the audio thread takes it over at
// its next block, without allocating, locking or freeing, and the bundle it
// replaced is released later on a thread that may block (a limiter's
// destructor joins its history thread).
class LimiterExchange
{
public:
    struct Bundle
    {
        std::shared_ptr<HistoryTruePeakBrickWallLimiter> limiter;
        std::shared_ptr<SignalDelayBuffer> dryDelay;
        std::shared_ptr<juce::AudioBuffer<float>> crossfadeBuffer;
        std::shared_ptr<juce::AudioBuffer<float>> silence;   // primes an emptied delay line
        int latency = 0;
    };

    LimiterExchange() = default;
    ~LimiterExchange();

    // The paths for a limiter, width channels wide: those of reuse when they
    // fit its channel count and latency (only the audio thread ever runs a
    // delay line, whichever bundle holds it), else new ones.
    static std::unique_ptr<Bundle> makeBundle (std::shared_ptr<HistoryTruePeakBrickWallLimiter> limiter, int width,
                                               const Bundle* reuse);
    // Fills the delay line with silence, so it delays from its first sample on
    // instead of passing the start of the signal through early.
    static void primeDryDelay (Bundle& bundle);

    //==========================================================================
    // Any thread but the audio thread: the newest bundle and its limiter.
    std::shared_ptr<HistoryTruePeakBrickWallLimiter> getLimiter() const;
    Bundle getPublished() const;
    bool hasLimiter() const { return hasAny.load(); }

    //==========================================================================
    // Preparation, which never overlaps the audio thread's blocks.
    // Makes the bundle the audio thread's own at once; it is published unless
    // another one waits.
    void setActive (Bundle bundle);
    // The limiter of the bundle waiting to be taken over, null when none waits.
    std::shared_ptr<HistoryTruePeakBrickWallLimiter> getWaitingLimiter() const;
    // Drops the waiting bundle; the audio thread's own is published again.
    void dropWaiting();

    // Any thread but the audio thread, one at a time: the bundle the audio
    // thread takes over at its next block. One that still waited is dropped.
    void publish (std::unique_ptr<Bundle> bundle);
    bool isWaiting() const { return waitingReady.load(); }

    // Releases the bundles the audio thread replaced.
    void releaseRetired();
    // Drops what waits and what is published, before the processor goes.
    void clear();

    //==========================================================================
    // Audio thread: its bundle, and the take-over of a waiting one; true when
    // one was taken over.
    Bundle& getActive() { return active; }
    const Bundle& getActive() const { return active; }
    bool takeOverWaiting();

private:
    // The audio thread's bundle (preparation, which never overlaps block
    // processing, also writes it).
    Bundle active;
    // The newest bundle, and its limiter, for every other thread.
    mutable std::mutex publishedMutex;
    Bundle published;
    std::shared_ptr<HistoryTruePeakBrickWallLimiter> limiter;
    std::atomic<bool> hasAny { false };
    // A bundle waiting to be taken over, owned through the pointer.
    std::atomic<Bundle*> waiting { nullptr };
    std::atomic<bool> waitingReady { false };
    // Bundles the audio thread replaced, released by the message thread's
    // timer and by every publication before it publishes: one bundle waits at
    // a time, so the queue never holds more than two, with or without a
    // message loop.
    boost::lockfree::spsc_queue<Bundle*, boost::lockfree::capacity<32>> retired;
    std::mutex retiredMutex;
};
