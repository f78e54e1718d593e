#include "HostTimelineFollower.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
using Position = juce::Optional<juce::AudioPlayHead::PositionInfo>;

// What the host's play head says for one block: nothing at all, or a time
// (-1 for none) with the transport's state and the edit origin in ms.
struct Block
{
    bool hasPosition;
    juce::int64 time;
    bool playing;
    double originMs;
    std::int64_t expectedStart;   // -1: the limiter counts on its own
};

Block noPosition() { return { false, 0, false, 0.0, -1 }; }
Block playing (juce::int64 time, std::int64_t expected, double originMs = 0.0) { return { true, time, true, originMs, expected }; }
Block stopped (juce::int64 time, std::int64_t expected) { return { true, time, false, 0.0, expected }; }

struct FollowerCase
{
    const char* description;
    bool canLackTimeline;
    std::vector<Block> blocks;
    bool synchronisedAfter;
};

constexpr int blockLength = 100;
constexpr double rate = 1000.0;
constexpr std::int64_t longestAtZero = 300;   // three blocks

class HostTimelineFollowerCases : public ::testing::TestWithParam<FollowerCase>
{
};
} // namespace

TEST_P (HostTimelineFollowerCases, FollowsWhatTheHostShows)
{
    const auto& row = GetParam();
    std::atomic<bool> synchronised { true };
    HostTimelineFollower follower (synchronised, row.canLackTimeline);
    for (size_t i = 0; i < row.blocks.size(); ++i)
    {
        const auto& block = row.blocks[i];
        Position position;
        if (block.hasPosition)
        {
            juce::AudioPlayHead::PositionInfo info;
            if (block.time >= 0)
                info.setTimeInSamples (block.time);
            info.setIsPlaying (block.playing);
            info.setEditOriginTime (block.originMs);
            position = info;
        }
        EXPECT_EQ (follower.follow (position, blockLength, rate, longestAtZero), block.expectedStart)
            << row.description << ", block " << i;
    }
    EXPECT_EQ (synchronised.load(), row.synchronisedAfter) << row.description;
}

INSTANTIATE_TEST_SUITE_P (
    Hosts, HostTimelineFollowerCases,
    ::testing::Values (
        FollowerCase { "no play head", true, { noPosition(), noPosition() }, false },
        FollowerCase { "a position without a time", true, { { true, -1, true, 0.0, -1 } }, true },
        FollowerCase { "moves on from 0 at once", true, { playing (0, 0), playing (100, 100), playing (200, 200) }, true },
        // The stretch at 0 is counted on: a host that turns out to have no
        // timeline has lost none of it, one that moves on jumps to its place.
        FollowerCase { "pre-rolls two blocks at 0, then moves", true,
                       { playing (0, 0), playing (0, 100), playing (0, 200), playing (100, 100) }, true },
        FollowerCase { "holds 0 past the longest pre-roll", true,
                       { playing (0, 0), playing (0, 100), playing (0, 200), playing (0, -1), playing (0, -1) }, false },
        FollowerCase { "holds 0 past the longest pre-roll where a timeline is certain", false,
                       { playing (0, 0), playing (0, 100), playing (0, 200), playing (0, 0), playing (0, 0) }, true },
        FollowerCase { "stopped at 0 counts no pre-roll", true,
                       { stopped (0, 0), stopped (0, 0), stopped (0, 0), stopped (0, 0), playing (0, 0), playing (100, 100) }, true },
        FollowerCase { "once moved, 0 is a position like any other", true,
                       { playing (500, 500), playing (0, 0), playing (0, 0), playing (0, 0), playing (0, 0) }, true },
        // 2 ms at 1 kHz are 2 samples; a negative origin counts as none.
        FollowerCase { "the edit origin in milliseconds", true,
                       { playing (1000, 1002, 2.0), playing (1000, 1000, -3.0),
                         playing (1000, 1000, std::numeric_limits<double>::infinity()) }, true },
        FollowerCase { "a position past the counter's range is held at its end", true,
                       { playing (std::numeric_limits<juce::int64>::max(), (std::int64_t) 9.0e18) }, true },
        FollowerCase { "losing the play head ends the following for good", true,
                       { playing (100, 100), noPosition(), playing (200, -1) }, false }));

TEST (HostTimelineFollower, ALongPreRollIsAllowedForALongLatency)
{
    // Two seconds, or the latency and sixteen blocks when that is longer.
    EXPECT_EQ (HostTimelineFollower::longestStartAtZero (48000.0, 0, 512), 96000);
    EXPECT_EQ (HostTimelineFollower::longestStartAtZero (48000.0, 100000, 512), 100000 + 16 * 512);
    EXPECT_EQ (HostTimelineFollower::longestStartAtZero (48000.0, 0, 8192), 16 * 8192);
}
