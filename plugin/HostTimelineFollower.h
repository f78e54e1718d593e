#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

// Decides whether the limiter's position follows the host's timeline and, while
// it does, where each block starts on it. A host shows that it has a timeline
// once it plays: a position away from 0 proves one, 0 held for longer than any
// pre-roll shows none, and the limiter then keeps its own count. Audio thread
// only; allocates nothing.
class HostTimelineFollower
{
public:
    // synchronised is the processor's flag, saved with the state: cleared here
    // when the host turns out to have no timeline. Where a host without one
    // cannot exist (canLackTimeline false), holding 0 never clears it.
    HostTimelineFollower (std::atomic<bool>& synchronised, bool canLackTimeline)
        : isSynchronised (synchronised), hostCanLackTimeline (canLackTimeline)
    {
    }

    // The block's start on the host timeline in the limiter's samples (edit
    // origin included), or -1 when the limiter keeps its own count. position
    // is the play head's answer, none when there is no play head.
    std::int64_t follow (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position, int numSamples,
                         double limiterRate, std::int64_t longestStartAtZero);

    // How long, in samples, a host with a timeline may hold position 0 while
    // it plays: two seconds, or the latency and sixteen blocks when longer.
    static std::int64_t longestStartAtZero (double limiterRate, int latency, int maxBlockSize);

private:
    std::atomic<bool>& isSynchronised;
    const bool hostCanLackTimeline;
    bool decided = false;
    std::int64_t playedAtZero = 0;   // samples played from the start while the host held position 0
};
