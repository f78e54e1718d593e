#include "Eventually.h"
#include "HistoryTruePeakBrickWallLimiter.h"
#include "ProcessorTestSupport.h"
#include "StateTestSupport.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
struct FakePlayHead : public juce::AudioPlayHead
{
    juce::Optional<PositionInfo> position;
    juce::Optional<PositionInfo> getPosition() const override { return position; }

    void set (juce::int64 timeInSamples, bool playing, double editOriginMs = 0.0)
    {
        PositionInfo info;
        info.setTimeInSamples (timeInSamples);
        info.setIsPlaying (playing);
        info.setEditOriginTime (editOriginMs);
        position = info;
    }
};

struct HostTimeline : public ::testing::Test
{
    HostTimeline()
    {
        processor.prepareToPlay (48000.0, 512);
    }

    void playBlock (int length = 512)
    {
        Channels silence (2, std::vector<float> ((size_t) length));
        playThrough (processor, silence, length);
    }

    std::uint64_t position() { return processor.getLimiter()->getCurrentPosition(); }

    juce::ScopedJuceInitialiser_GUI juce;
    PelnLimiterAudioProcessor processor;
    FakePlayHead playHead;
};
} // namespace

TEST_F (HostTimeline, WithoutAPlayHeadTheLimiterCountsOnItsOwn)
{
    playBlock();
    playBlock();
    EXPECT_FALSE (processor.IsSynchronisedToHost.load());
    EXPECT_EQ (position(), 1024u);
}

TEST_F (HostTimeline, APlayHeadWithoutAPositionCountsAsNone)
{
    processor.setPlayHead (&playHead);
    playBlock();
    EXPECT_FALSE (processor.IsSynchronisedToHost.load());
}

TEST_F (HostTimeline, FollowsTheHostPositionWithTheEditOriginInMilliseconds)
{
    processor.setPlayHead (&playHead);
    playHead.set (1000000, true, 2.0);
    playBlock();
    EXPECT_TRUE (processor.IsSynchronisedToHost.load());
    EXPECT_EQ (position(), 1000096u + 512u);

    // A jump of the transport moves the limiter with it.
    playHead.set (48000, true, 0.0);
    playBlock();
    EXPECT_EQ (position(), 48000u + 512u);

    // A negative origin counts as none, never as a huge unsigned position.
    playHead.set (5000, true, -3.0);
    playBlock();
    EXPECT_EQ (position(), 5000u + 512u);
}

TEST_F (HostTimeline, ASplitBlockKeepsItsPlaceOnTheTimeline)
{
    processor.setPlayHead (&playHead);
    playHead.set (96000, true);
    playBlock (4096);   // eight prepared maxima
    EXPECT_EQ (position(), 96000u + 4096u);
}

TEST_F (HostTimeline, AHostThatMovesOnStaysSynchronised)
{
    processor.setPlayHead (&playHead);
    playHead.set (0, true);
    playBlock();
    playHead.set (512, true);
    playBlock();
    playHead.set (1024, true);
    playBlock();
    EXPECT_TRUE (processor.IsSynchronisedToHost.load());
    EXPECT_EQ (position(), 1536u);
}

// Hosts may call with no samples at all, e.g. to flush parameter changes. Such
// a call plays nothing, so the block after it is not the one after playback
// started: a host that starts at 0 and then moves on stays followed.
TEST_F (HostTimeline, ACallWithoutSamplesIsNoBlockOfPlayback)
{
    processor.setPlayHead (&playHead);
    playHead.set (0, true);
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    processor.processBlock (empty, midi);
    playBlock();
    playHead.set (512, true);
    playBlock();
    EXPECT_TRUE (processor.IsSynchronisedToHost.load());
    EXPECT_EQ (position(), 1024u);
}

namespace
{
// A host's transport, block by block: where it says the block starts and
// whether it plays.
struct Transport
{
    juce::int64 position;
    bool playing;
};

struct TimelineCase
{
    const char* description;
    // The transport for each block of 512 samples; a position of -1 means no
    // play head at all.
    std::function<Transport (int block, int latency)> transport;
    int blocks;
    bool synchronised;
};

class HostTimelines : public ::testing::TestWithParam<TimelineCase>
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};

constexpr int blockLength = 512;
constexpr double rate = 48000.0;

// Ardour holds the start for its latency pre-roll: ours plus that of what else
// it compensates, so longer than a few blocks.
Transport preRollThenPlay (int block, int preRollBlocks)
{
    if (block < 10)
        return { 0, false };   // stopped at the session start
    if (block < 10 + preRollBlocks)
        return { 0, true };
    return { (juce::int64) (block - 10 - preRollBlocks) * blockLength, true };
}

int blocksFor (double seconds)
{
    return (int) (seconds * rate / blockLength);
}
} // namespace

// Plays a loud sine as the host's transport says, saves the state as the host
// does with its project, and reads the limiting session back.
TEST_P (HostTimelines, TheSavedStateKeepsTheHistoriesOfEveryHostWithATimeline)
{
    const auto& row = GetParam();
    SCOPED_TRACE (row.description);
    FakePlayHead playHead;
    PelnLimiterAudioProcessor processor;
    processor.prepareToPlay (rate, blockLength);
    setParameterValue (processor, "Threshold", -6.0f);
    const auto latency = processor.getLatencySamples();

    const auto sine = TestSignals::sine (rate, 997.0, 0.9, blockLength);
    for (int block = 0; block < row.blocks; ++block)
    {
        const auto transport = row.transport (block, latency);
        if (transport.position < 0)
        {
            processor.setPlayHead (nullptr);
        }
        else
        {
            processor.setPlayHead (&playHead);
            playHead.set (transport.position, transport.playing);
        }
        auto channels = twoChannels (sine);
        playThrough (processor, channels, blockLength);
    }
    // Synchronised, the last block lies where the host said; otherwise the
    // limiter counted every block from 0.
    const auto lastPosition = row.synchronised ? row.transport (row.blocks - 1, latency).position
                                               : (juce::int64) (row.blocks - 1) * blockLength;
    const auto limiter = processor.getLimiter();
    EXPECT_EQ (limiter->getCurrentPosition(), (std::uint64_t) (lastPosition + blockLength));
    // The history thread writes what the audio thread measured, 20 ms a
    // value, the last one a latency behind the input.
    const auto lastIndex = (std::uint64_t) std::max<juce::int64> (1, (lastPosition - 2 * latency) / 960);
    ASSERT_TRUE (eventually ([&] { return limiter->outputPeakHistory.getLastIndex() >= lastIndex; }));

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    const auto state = elementOf (saved);
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getIntAttribute ("IsSynchronisedToHost"), row.synchronised ? 1 : 0);
    const auto session = sessionOf (saved);
    if (! row.synchronised)
    {
        EXPECT_EQ (session.getSize(), 0u);
        return;
    }
    ASSERT_GT (session.getSize(), 36u);
    const auto written = limiterOf (session);
    EXPECT_GE (written->getMaxPosition(), (std::uint64_t) lastPosition);
    // The loud sine, limited, where the host started playing and at the end.
    juce::int64 firstPosition = 0;
    for (int block = 0; block < row.blocks; ++block)
        if (const auto transport = row.transport (block, latency); transport.playing)
        {
            firstPosition = transport.position;
            break;
        }
    for (const auto index : { (std::uint64_t) (firstPosition / 960 + 1), lastIndex - 1 })
    {
        EXPECT_LT (written->outputPeakHistory.get (index), 0.0f) << index;
        EXPECT_GT (written->gainReductionHistory.get (index), 0.0f) << index;
        EXPECT_EQ (written->thresholdHistory.get (index), -6.0f) << index;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Hosts, HostTimelines,
    ::testing::Values (
        TimelineCase { "starts at 0 and moves on at once", [] (int block, int) { return Transport { (juce::int64) block * blockLength, true }; },
                       blocksFor (3.0), true },
        TimelineCase { "pre-rolls the latency and four blocks at 0",
                       [] (int block, int latency) { return preRollThenPlay (block, (latency + blockLength - 1) / blockLength + 4); },
                       blocksFor (3.0), true },
        TimelineCase { "pre-rolls a second at 0", [] (int block, int) { return preRollThenPlay (block, blocksFor (1.0)); },
                       blocksFor (4.0), true },
        TimelineCase { "starts elsewhere",
                       [] (int block, int) { return Transport { 10 * 48000 + (juce::int64) block * blockLength, true }; },
                       blocksFor (3.0), true },
        TimelineCase { "loops back to 0 every half second",
                       [] (int block, int) { return Transport { (juce::int64) (block % 47) * blockLength, true }; }, 47 * 7, true },
        TimelineCase { "stays stopped at 0 for five seconds, then plays",
                       [] (int block, int) {
                           const auto stopped = blocksFor (5.0);
                           return block < stopped ? Transport { 0, false } : Transport { (juce::int64) (block - stopped) * blockLength, true };
                       },
                       blocksFor (7.0), true },
        // Without a timeline the limiter counts on its own from the start:
        // nothing of the stretch at 0 is lost.
        TimelineCase { "plays at 0 for three seconds", [] (int, int) { return Transport { 0, true }; }, blocksFor (3.0), false },
        TimelineCase { "has no play head", [] (int, int) { return Transport { -1, true }; }, blocksFor (1.0), false }),
    [] (const ::testing::TestParamInfo<TimelineCase>& info) { return "Case" + std::to_string (info.index); });

// Once a host without a timeline is known, a position it reports later is not
// followed: the limiter goes on counting.
TEST_F (HostTimeline, AHostHeldAtZeroForLongIsNotFollowedLater)
{
    processor.setPlayHead (&playHead);
    playHead.set (0, true);
    for (int block = 0; block < blocksFor (2.5); ++block)
        playBlock();
    EXPECT_FALSE (processor.IsSynchronisedToHost.load());
    const auto before = position();
    playHead.set (480000, true);
    playBlock();
    EXPECT_FALSE (processor.IsSynchronisedToHost.load());
    EXPECT_EQ (position(), before + 512u);
}
