#include "HostTimelineFollower.h"

#include <algorithm>
#include <cmath>

std::int64_t HostTimelineFollower::longestStartAtZero (double limiterRate, int latency, int maxBlockSize)
{
    // Hosts hold the start position while they pre-roll their latency, ours
    // and that of everything else on the way.
    const auto twoSeconds = (std::int64_t) (2.0 * limiterRate);
    const auto latencyAndBlocks = (std::int64_t) latency + 16 * (std::int64_t) maxBlockSize;
    return std::max (twoSeconds, latencyAndBlocks);
}

std::int64_t HostTimelineFollower::follow (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position, int numSamples,
                                           double limiterRate, std::int64_t longestAtZero)
{
    if (! position.hasValue())
    {
        // No play head, or one that gives no position: the limiter keeps its own count.
        isSynchronised.store (false);
        return -1;
    }

    const auto timeInSamples = position->getTimeInSamples().orFallback (-1);
    const auto isPlaying = position->getIsPlaying();

    // Until the host has shown whether it has a timeline, the stretch at 0 is
    // counted on from 0, so that a host without one loses none of it.
    std::int64_t countedAtZero = 0;
    if (! decided && isPlaying)
    {
        if (timeInSamples != 0)
        {
            decided = true;
        }
        else if (playedAtZero >= longestAtZero)
        {
            if (hostCanLackTimeline)
                isSynchronised.store (false);
            decided = true;
        }
        else
        {
            countedAtZero = playedAtZero;
            playedAtZero += numSamples;
        }
    }

    if (timeInSamples < 0 || ! isSynchronised.load())
        return -1;

    // The origin in the limiter's own samples.
    const auto originMs = std::max (0.0, position->getEditOriginTime().orFallback (0.0));
    const auto origin = originMs * limiterRate / 1000.0;
    const auto start = (double) timeInSamples + (double) countedAtZero + (std::isfinite (origin) ? origin : 0.0);
    return start < 9.0e18 ? (std::int64_t) start : (std::int64_t) 9.0e18;
}
