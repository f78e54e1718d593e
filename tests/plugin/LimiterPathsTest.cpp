#include "HistoryTruePeakBrickWallLimiter.h"
#include "LimiterExchange.h"
#include "LimiterPaths.h"
#include "LimiterControls.h"
#include "ParameterTree.h"

#include <gtest/gtest.h>

namespace
{
// A stereo limiter's paths in a buffer of four channels, of which the host feeds three.
struct LimiterPathsRules : public ::testing::Test
{
    LimiterPathsRules()
    {
        exchange.setActive (*LimiterExchange::makeBundle (
            std::make_shared<HistoryTruePeakBrickWallLimiter> (48000.0f, 512, 2, 8.0f, 4.0f, (std::uint16_t) 50, (std::uint64_t) 0), 4,
            nullptr));
        paths.setNumHostInputs (3);
        buffer.clear();
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            buffer.setSample (channel, 0, 0.25f);
    }

    ParameterTree parameters;
    LimiterControls settings { parameters.tree };
    LimiterExchange exchange;
    LimiterPaths paths { exchange, settings };
    juce::AudioBuffer<float> buffer { 4, 512 };
};
} // namespace

// The dry line delays by the limiter's latency, from the first sample on, and
// clears the channels the limiter has none for.
TEST_F (LimiterPathsRules, TheDryPathIsDelayedAsTheLimiterAndClearsTheOtherChannels)
{
    const auto latency = paths.getLatency();
    ASSERT_GT (latency, 0);
    ASSERT_LT (latency, 512);
    EXPECT_EQ (paths.runDry (buffer), 512);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 512; ++i)
            EXPECT_EQ (buffer.getSample (channel, i), i == latency ? 0.25f : 0.0f) << channel << ", " << i;
    for (int channel = 2; channel < 4; ++channel)
        EXPECT_EQ (buffer.getMagnitude (channel, 0, 512), 0.0f) << channel;
}

// The limiter path is as late as the dry one, and no channel passes unlimited:
// those the limiter has none for are cleared.
TEST_F (LimiterPathsRules, TheLimiterPathIsAsLateAsTheDryOneAndClearsTheOtherChannels)
{
    const auto latency = paths.getLatency();
    EXPECT_EQ (paths.runLimiter (buffer, 0, true), 512);
    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_EQ (buffer.getMagnitude (channel, 0, latency - 1), 0.0f) << channel;
        EXPECT_GT (buffer.getMagnitude (channel, latency - 1, 512 - latency + 1), 0.1f) << channel;
    }
    for (int channel = 2; channel < 4; ++channel)
        EXPECT_EQ (buffer.getMagnitude (channel, 0, 512), 0.0f) << channel;
}

TEST_F (LimiterPathsRules, OnlyTheHostsInputsBeyondTheProcessedChannelsStay)
{
    paths.setNumHostInputs (1);
    paths.clearUnusedChannels (buffer, 4);
    EXPECT_EQ (buffer.getSample (0, 0), 0.25f);
    for (int channel = 1; channel < 4; ++channel)
        EXPECT_EQ (buffer.getSample (channel, 0), 0.0f) << channel;
}
