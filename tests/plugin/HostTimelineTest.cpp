#include "HistoryTruePeakBrickWallLimiter.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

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

TEST_F (HostTimeline, AHostStuckAtZeroWhilePlayingEndsTheSynchronisation)
{
    processor.setPlayHead (&playHead);
    playHead.set (0, false);
    playBlock();
    playHead.set (0, true);
    playBlock();
    EXPECT_TRUE (processor.IsSynchronisedToHost.load());
    playBlock();
    EXPECT_FALSE (processor.IsSynchronisedToHost.load());
    playHead.set (48000, true);
    playBlock();
    EXPECT_FALSE (processor.IsSynchronisedToHost.load());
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
