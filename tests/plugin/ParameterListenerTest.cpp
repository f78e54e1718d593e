/*
 * Changes the processor's parameters through setParameterValue and checks what is logged, what the
 * limiter receives and what the audio does. The changes table is both the script that is played in
 * and the log expected back, so the same rows serve a change on the message thread and one on
 * another thread. The other tests follow a value into a limiter that is built, replaced or
 * installed, and into the sound. A block has to be played before a change made on a running
 * processor is looked for in the limiter or the output.
 */
#include "HistoryTruePeakBrickWallLimiter.h"
#include "ProcessorTestSupport.h"
#include "RecordingAnalytics.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
// Members are destroyed in reverse order, so JUCE outlives the recorder, and both outlive the
// processor that each test body creates.
struct ParameterListener : public ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    RecordingAnalytics analytics;
};

struct Change
{
    const char* id;
    float value;
    // An empty name still means one logged event: expectLogged wants as many events as there are
    // rows and compares the name as it stands.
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
    // The assertion leaves this helper on a mismatch, which keeps the loop below from indexing
    // past the end of changes.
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
    // Only the second half counts, so the latency and the onset stay out: of 48000 samples, those
    // from 24000 on.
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
    // Drops what construction and preparation logged, so that the events taken later line up with
    // the rows from index 0.
    analytics.takeEvents();
    for (const auto& change : changes)
        setParameterValue (processor, change.id, change.value);
    // Taken before any block is played: logging on the message thread does not wait for the audio.
    expectLogged (analytics.takeEvents());

    Channels silence (2, std::vector<float> (512));
    playThrough (processor, silence, 512);
    auto limiter = processor.getLimiter();
    EXPECT_FLOAT_EQ (processor.getThresholdInDb(), -3.5f);
    EXPECT_FLOAT_EQ (limiter->getThreshold(), -3.5f);
    EXPECT_EQ (limiter->getReleaseCurve(), 3);
    EXPECT_FALSE (limiter->isAutoReleaseEnabled());
    // The 300 ms row came while release was automatic and was dropped; 250 ms came after the
    // switch to manual. The factor below stays at 2.5 for the opposite reason, as 3.0 came after
    // that switch.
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
    // Joining first means all changes have been made, so an empty log shows that the events are
    // waiting and not that the thread is late.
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
    // The second pass sets no parameter again, so the limiter that follows resetLimiter must have
    // been given the values the processor kept.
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
        // 0.01 is -40 dBFS and +6 dB makes it about 0.01995, or -34 dBFS. That is far below the -9
        // dB threshold, so the pre-gain alone decides the peak.
        EXPECT_NEAR (settledPeak (channels[0]), 0.01f * juce::Decibels::decibelsToGain (6.0f), 0.0005f);

        processor.resetLimiter();
        Channels silence (2, std::vector<float> (512));
        playThrough (processor, silence, 512);
        EXPECT_NE (processor.getLimiter(), limiter);
    }
}

// A limiter built elsewhere (a restored session) gets the current values too
// and is heard from the audio thread's next block.
TEST_F (ParameterListener, AnInstalledLimiterGetsTheCurrentValues)
{
    PelnLimiterAudioProcessor processor;
    processor.prepareToPlay (44100.0, 256);
    setParameterValue (processor, "Threshold", -4.0f);
    setParameterValue (processor, "ReleaseCurve", 0.0f);

    auto restored = std::make_shared<HistoryTruePeakBrickWallLimiter> (44100.0f, 256, 2, 8.0f, 4.0f, (std::uint16_t) 50,
                                                                       (std::uint64_t) 0);
    processor.installLimiter (restored);
    EXPECT_EQ (processor.getLimiter(), restored);
    // Read before any block is played: installLimiter itself hands over the values.
    EXPECT_FLOAT_EQ (restored->getThreshold(), -4.0f);
    EXPECT_EQ (restored->getReleaseCurve(), 0);

    Channels silence (2, std::vector<float> (256));
    playThrough (processor, silence, 256);
    // The position has moved by exactly one block of 256 samples, which shows that the audio ran
    // through the installed limiter.
    EXPECT_EQ (restored->getCurrentPosition(), 256u);
    EXPECT_EQ (processor.getLatencySamples(), restored->getLatencyInSamples());
}

// A pre-gain change ramps linearly over the next block, then holds.
TEST_F (ParameterListener, APreGainChangeIsOneLinearRampOverTheNextBlock)
{
    PelnLimiterAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    const auto latency = processor.getLatencySamples();
    const int rampBlock = 40;
    Channels steady (2, std::vector<float> (512 * 80, 0.1f));
    Channels output (2);
    for (int block = 0; block < 80; ++block)
    {
        // Set between two blocks, so block 40 is the one that ramps and blocks 0 to 39 play at
        // unity.
        if (block == rampBlock)
            setParameterValue (processor, "PreGain", 6.0f);
        Channels piece (2);
        for (int c = 0; c < 2; ++c)
            piece[(size_t) c].assign (steady[(size_t) c].begin() + block * 512, steady[(size_t) c].begin() + (block + 1) * 512);
        playThrough (processor, piece, 512);
        for (int c = 0; c < 2; ++c)
            output[(size_t) c].insert (output[(size_t) c].end(), piece[(size_t) c].begin(), piece[(size_t) c].end());
    }

    const auto target = juce::Decibels::decibelsToGain (6.0f);
    // The ramp is applied ahead of the limiter's delay, so it shows up in the output the latency
    // after sample 40 * 512 = 20480.
    const auto rampStart = (size_t) (rampBlock * 512 + latency);
    for (size_t i = 64; i < 512 - 64; i += 64)
    {
        // Halfway, at i = 256, with a target of about 1.995, the expected level is 0.1 * (1 +
        // 0.995 * 0.5), about 0.150.
        const auto expected = 0.1f * (1.0f + (target - 1.0f) * (float) i / 512.0f);
        EXPECT_NEAR (output[0][rampStart + i], expected, 0.002f) << i;
    }
    EXPECT_NEAR (output[0][rampStart - 100], 0.1f, 1e-4f);
    // Starts 88 samples after the ramp's end and samples every 97th value up to the end of the
    // output.
    for (size_t i = rampStart + 600; i < output[0].size(); i += 97)
        EXPECT_NEAR (output[0][i], 0.1f * target, 1e-4f);
}

// Leaving automatic release, the limiter releases over the time the
// "ReleaseTime" control shows, not over the last automatic length.
TEST_F (ParameterListener, LeavingAutomaticReleaseAppliesTheShownReleaseTime)
{
    PelnLimiterAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    setParameterValue (processor, "Threshold", -12.0f);
    setParameterValue (processor, "ReleaseTime", 40.0f); // shown, not applied while automatic

    auto loud = twoChannels (TestSignals::sine (48000.0, 97.0, 1.0, 48000));
    playThrough (processor, loud, 512);
    auto limiter = processor.getLimiter();
    ASSERT_TRUE (limiter->isAutoReleaseEnabled());
    // Guards the last check: if the automatic length were already 40 ms, finding 40 there would
    // prove nothing.
    ASSERT_NE (limiter->getReleaseTimeMs(), 40);

    setParameterValue (processor, "AutoRelease", 0.0f);
    auto more = twoChannels (TestSignals::sine (48000.0, 97.0, 1.0, 24000));
    playThrough (processor, more, 512);
    EXPECT_FALSE (limiter->isAutoReleaseEnabled());
    EXPECT_EQ (limiter->getReleaseTimeMs(), 40);
}
