#include "HistoryTruePeakBrickWallLimiter.h"
#include "ProcessorTestSupport.h"
#include "RecordingAnalytics.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
struct ParameterListener : public ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    RecordingAnalytics analytics;
};

struct Change
{
    const char* id;
    float value;
    const char* eventName;
    const char* label;
};

// In order: automatic release is on at first.
const Change changes[] = {
    { "Threshold", -3.5f, "Threshold", "-3.50" },
    { "ReleaseCurve", 3.0f, "", "3.00" },
    { "ReleaseTime", 300.0f, "", "300.00" },            // dropped while automatic
    { "AutoReleaseReactivity", 2.5f, "Release Factor", "2.50" },
    { "PreGain", -2.0f, "Pre Gain", "-2.00" },
    { "AutoRelease", 0.0f, "Auto Release", "0.00" },
    { "ReleaseTime", 250.0f, "Release", "250.00" },
    { "AutoReleaseReactivity", 3.0f, "", "3.00" },      // dropped while manual
};

void expectLogged (const std::vector<RecordingAnalytics::Event>& events)
{
    ASSERT_EQ (events.size(), std::size (changes));
    for (size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_EQ (events[i].name, changes[i].eventName) << i;
        EXPECT_EQ (events[i].parameters["label"], changes[i].label) << i;
        EXPECT_EQ (events[i].type, 1);
    }
}

float settledPeak (const std::vector<float>& channel)
{
    float peak = 0.0f;
    for (size_t i = channel.size() / 2; i < channel.size(); ++i)
        peak = std::max (peak, std::abs (channel[i]));
    return peak;
}
} // namespace

TEST_F (ParameterListener, LogsEachChangeAndAppliesItAtTheNextBlock)
{
    PelnLimiterAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    analytics.takeEvents();
    for (const auto& change : changes)
        setParameterValue (processor, change.id, change.value);
    expectLogged (analytics.takeEvents());

    Channels silence (2, std::vector<float> (512));
    playThrough (processor, silence, 512);
    auto limiter = processor.getLimiter();
    EXPECT_FLOAT_EQ (processor.getThresholdInDb(), -3.5f);
    EXPECT_FLOAT_EQ (limiter->getThreshold(), -3.5f);
    EXPECT_EQ (limiter->getReleaseCurve(), 3);
    EXPECT_FALSE (limiter->isAutoReleaseEnabled());
    EXPECT_EQ (limiter->getReleaseTimeMs(), 250);
    EXPECT_FLOAT_EQ (limiter->getAutoReleaseFactor(), 2.5f);
}

// Automation reaches the listener on the audio thread: nothing is logged
// there, and the message thread logs the events in order.
TEST_F (ParameterListener, ChangesOnAnotherThreadAreLoggedOnTheMessageThreadInOrder)
{
    PelnLimiterAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    analytics.takeEvents();
    std::thread automation ([&] {
        for (const auto& change : changes)
            setParameterValue (processor, change.id, change.value);
    });
    automation.join();
    EXPECT_TRUE (analytics.getEvents().empty());
    processor.flushHandOvers();
    expectLogged (analytics.takeEvents());
}

// Changes before the first preparation are kept, so what plays is what the
// controls show; they log nothing while no limiter exists.
TEST_F (ParameterListener, ANewLimiterStartsWithTheCurrentValues)
{
    PelnLimiterAudioProcessor processor;
    analytics.takeEvents();
    setParameterValue (processor, "PreGain", 6.0f);
    setParameterValue (processor, "Threshold", -9.0f);
    setParameterValue (processor, "AutoRelease", 0.0f);
    setParameterValue (processor, "ReleaseTime", 123.0f);
    setParameterValue (processor, "ReleaseCurve", 4.0f);
    EXPECT_TRUE (analytics.takeEvents().empty());

    processor.prepareToPlay (48000.0, 512);
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE (pass == 0 ? "prepared" : "reset");
        auto limiter = processor.getLimiter();
        ASSERT_NE (limiter, nullptr);
        EXPECT_FLOAT_EQ (limiter->getThreshold(), -9.0f);
        EXPECT_FALSE (limiter->isAutoReleaseEnabled());
        EXPECT_EQ (limiter->getReleaseTimeMs(), 123);
        EXPECT_EQ (limiter->getReleaseCurve(), 4);

        // +6 dB of pre-gain on a sine 20 dB under the threshold.
        auto channels = twoChannels (TestSignals::sine (48000.0, 500.0, 0.01, 48000));
        playThrough (processor, channels, 512);
        EXPECT_NEAR (settledPeak (channels[0]), 0.01f * juce::Decibels::decibelsToGain (6.0f), 0.0005f);

        processor.resetLimiter();
        Channels silence (2, std::vector<float> (512));
        playThrough (processor, silence, 512);
        EXPECT_NE (processor.getLimiter(), limiter);
    }
}
