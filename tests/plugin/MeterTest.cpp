#include "HostedPlugin.h"
#include "ProcessorTestSupport.h"
#include "TestSignals.h"
#include "TruePeak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <iostream>

namespace
{
float gainReductionDb (HostedPlugin& plugin)
{
    juce::NormalisableRange<float> range (0.0f, 60.0f);
    range.setSkewForCentre (12.0f);
    return range.convertFrom0to1 (plugin.findParameter ("GainReduction")->getValue());
}

float truePeakDb (HostedPlugin& plugin)
{
    return juce::jmap (plugin.findParameter ("TruePeak")->getValue(), -100.0f, 20.0f);
}
} // namespace

// The host reads the meters that the plug-in publishes 25 times a second.
TEST (HostedMeters, GainReductionAndTruePeakFollowTheOutput)
{
    juce::ScopedJuceInitialiser_GUI juce;
    HostedPlugin plugin (PELN_VST3_BUNDLE, 48000.0, 512);
    plugin.setParameterText ("Threshold", "-6");

    auto channels = twoChannels (TestSignals::sine (48000.0, 997.0, 1.0, 48000));
    plugin.process (channels, { 512 });
    HostedPlugin::pumpMessages (200);

    const auto reading = gainReductionDb (plugin);
    std::cout << "0 dBFS sine at threshold -6 dB: GainReduction reads " << reading << " dB, TruePeak reads "
              << truePeakDb (plugin) << " dBFS\n";
    EXPECT_NEAR (reading, 6.0f, 0.5f);
    EXPECT_NEAR (truePeakDb (plugin), -6.0f, 0.3f);
    // The last frames of the output as the standard meters read them: the
    // settled sine reads the same in every frame.
    double played = -std::numeric_limits<double>::infinity();
    for (const auto& c : channels)
        played = std::max (played, measureMetersTruePeakDb (c, 24000, c.size(), 48000.0));
    EXPECT_NEAR (truePeakDb (plugin), played, 0.01);

    // Faded in and out, so the excerpt's own ends are no steps for the measurement.
    auto settled = std::vector<float> (channels[0].begin() + 24000, channels[0].end());
    TestSignals::applyFades (settled, 480);
    EXPECT_LE (measureTruePeakDb (settled), -6.0 + 0.1);

    Channels silence (2, std::vector<float> (24000));
    plugin.process (silence, { 512 });
    HostedPlugin::pumpMessages (200);
    EXPECT_FLOAT_EQ (truePeakDb (plugin), -100.0f);
    EXPECT_FLOAT_EQ (gainReductionDb (plugin), 0.0f);
    EXPECT_EQ (plugin.findParameter ("TruePeak")->getCurrentValueAsText(), "-100.0dBFS");
}

// The host's automation of the controls reaches the audio.
TEST (HostedControls, PreGainAndReleaseSettingsTakeEffect)
{
    juce::ScopedJuceInitialiser_GUI juce;
    HostedPlugin plugin (PELN_VST3_BUNDLE, 48000.0, 512);
    plugin.setParameterText ("PreGain", "6");
    plugin.setParameterText ("AutoRelease", "Manual");
    plugin.setParameterText ("ReleaseTime", "300");
    plugin.setParameterText ("ReleaseCurve", "Smooth");

    auto channels = twoChannels (TestSignals::sine (48000.0, 500.0, 0.1, 48000));
    plugin.process (channels, { 512 });
    float peak = 0.0f;
    for (size_t i = 24000; i < channels[0].size(); ++i)
        peak = std::max (peak, std::abs (channels[0][i]));
    EXPECT_NEAR (peak, 0.1f * juce::Decibels::decibelsToGain (6.0f), 0.002f);

    HostedPlugin::pumpMessages (50);
    EXPECT_EQ (plugin.findParameter ("AutoRelease")->getCurrentValueAsText(), "Manual");
    EXPECT_EQ (plugin.findParameter ("ReleaseTime")->getCurrentValueAsText(), "300ms");
    EXPECT_EQ (plugin.findParameter ("ReleaseCurve")->getCurrentValueAsText(), "Smooth");
    EXPECT_EQ (plugin.findParameter ("PreGain")->getCurrentValueAsText(), "6.0dB");
}

// A project opened with its pre-gain set, or a pre-gain set before playback,
// plays at that gain from its first sample, not after a ramp from unity over
// the first block.
TEST (HostedControls, PlaybackStartsAtTheSetPreGain)
{
    juce::ScopedJuceInitialiser_GUI juce;
    for (const auto* preGain : { "-12", "12" })
    {
        SCOPED_TRACE (preGain);
        HostedPlugin plugin (PELN_VST3_BUNDLE, 48000.0, 512, false);
        plugin.setParameterText ("PreGain", preGain);
        plugin.prepare (48000.0, 512);
        const auto latency = (size_t) plugin.getLatency();

        const auto amplitude = 0.05f;
        auto channels = twoChannels (TestSignals::sine (48000.0, 500.0, amplitude, 24000));
        plugin.process (channels, { 512 });
        const auto expected = amplitude * juce::Decibels::decibelsToGain (juce::String (preGain).getFloatValue());

        // The first two blocks of the signal, past the onset of its abrupt start.
        float peak = 0.0f;
        for (auto i = latency + 48; i < latency + 1024; ++i)
            peak = std::max (peak, std::abs (channels[0][i]));
        EXPECT_NEAR (peak, expected, expected * 0.02f);
    }
}

namespace
{
struct ReleaseCase
{
    const char* releaseTime;
    bool recovered;   // the gain is back at unity 40 ms after a loud passage
};

class HostedRelease : public ::testing::TestWithParam<ReleaseCase>
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};
} // namespace

// The manual release time the host sets decides how fast the gain returns
// after a loud passage ends.
TEST_P (HostedRelease, TheManualReleaseTimeReachesTheAudio)
{
    const auto& row = GetParam();
    const double rate = 48000.0;
    HostedPlugin plugin (PELN_VST3_BUNDLE, rate, 512);
    plugin.setParameterText ("Threshold", "-12");
    plugin.setParameterText ("AutoRelease", "Manual");
    plugin.setParameterText ("ReleaseTime", row.releaseTime);
    const auto latency = (size_t) plugin.getLatency();

    const auto half = (size_t) (rate / 2);
    auto loud = TestSignals::sine (rate, 500.0, 0.9, half);
    const auto quiet = TestSignals::sine (rate, 500.0, 0.1, half);
    loud.insert (loud.end(), quiet.begin(), quiet.end());
    auto channels = twoChannels (loud);
    plugin.process (channels, { 512 });

    // 40 to 60 ms into the quiet passage, in the output's time.
    float peak = 0.0f;
    for (auto i = half + latency + (size_t) (0.04 * rate); i < half + latency + (size_t) (0.06 * rate); ++i)
        peak = std::max (peak, std::abs (channels[0][i]));
    std::cout << "release " << row.releaseTime << " ms: peak 40-60 ms after the loud passage " << peak << "\n";
    if (row.recovered)
        EXPECT_NEAR (peak, 0.1f, 0.003f);
    else
        EXPECT_LT (peak, 0.06f);
}

INSTANTIATE_TEST_SUITE_P (Times, HostedRelease, ::testing::Values (ReleaseCase { "5", true }, ReleaseCase { "2000", false }));
