#include "HostedPlugin.h"
#include "ProcessorTestSupport.h"
#include "TestSignals.h"
#include "TruePeak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// The built VST3 with the surround layouts a host offers it, 5.1 and 7.1:
// every channel is limited under the threshold by one gain for all of them,
// and comes out exactly the reported latency later; and where no limiter
// can play a channel, it is silent.
namespace
{
constexpr double rate = 48000.0;
constexpr float thresholdDb = -1.0f;

struct Layout
{
    const char* name;
    juce::AudioChannelSet set;
};

class HostedSurround : public ::testing::TestWithParam<int>
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};

const Layout layouts[] = { { "5.1", juce::AudioChannelSet::create5point1() }, { "7.1", juce::AudioChannelSet::create7point1() } };

bool setLayout (HostedPlugin& plugin, const Layout& layout)
{
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (layout.set);
    buses.outputBuses.add (layout.set);
    return plugin.getInstance().setBusesLayout (buses);
}

std::unique_ptr<HostedPlugin> hostWith (const Layout& layout, double preparedRate = rate)
{
    auto plugin = std::make_unique<HostedPlugin> (PELN_VST3_BUNDLE, rate, 512, false);
    if (! setLayout (*plugin, layout))
        return nullptr;
    plugin->setParameterText ("Threshold", "-1.0");
    plugin->prepare (preparedRate, 512);
    return plugin;
}

// Full-band noise 8 dB over the threshold from the first sample on, each
// channel its own.
Channels loudNoise (std::size_t numChannels, std::size_t length)
{
    const auto drive = static_cast<float> (TestSignals::dbToGain (thresholdDb + 8.0));
    Channels noise;
    for (std::size_t c = 0; c < numChannels; ++c)
        noise.push_back (TestSignals::whiteNoise (drive, length, static_cast<std::uint32_t> (70 + c)));
    return noise;
}
} // namespace

TEST_P (HostedSurround, EveryChannelIsLimitedByOneGainAndDelayedByTheLatency)
{
    const auto& layout = layouts[GetParam()];
    SCOPED_TRACE (layout.name);
    auto plugin = hostWith (layout);
    ASSERT_NE (plugin, nullptr) << "the layout is refused";
    const auto numChannels = static_cast<std::size_t> (layout.set.size());
    ASSERT_EQ (plugin->getInstance().getTotalNumOutputChannels(), static_cast<int> (numChannels));
    const auto latency = static_cast<std::size_t> (plugin->getLatency());

    // An impulse in every channel comes out in every channel, the latency later.
    const std::size_t at = 3 * latency + 5000;
    Channels impulses (numChannels, TestSignals::impulse (at + latency + 6000, at, 0.5f));
    plugin->process (impulses, { 512, 100, 7, 333 });
    for (std::size_t c = 0; c < numChannels; ++c)
        EXPECT_EQ (indexOfPeak (impulses[c]), at + latency) << "channel " << c;

    // Full-band noise 8 dB over the threshold in every channel, each its own;
    // the last channel a tenth of the first, so that it shows the gain the
    // first one gets.
    const auto length = static_cast<std::size_t> (rate * 2.0);
    const auto drive = static_cast<float> (TestSignals::dbToGain (thresholdDb + 8.0));
    Channels input;
    for (std::size_t c = 0; c + 1 < numChannels; ++c)
    {
        auto noise = TestSignals::whiteNoise (drive, length, static_cast<std::uint32_t> (50 + c));
        TestSignals::applyFades (noise, 480);
        noise.resize (length + latency + 2400, 0.0f);
        input.push_back (noise);
    }
    input.push_back (input[0]);
    for (auto& s : input.back())
        s *= 0.1f;
    auto output = input;
    plugin->process (output, { 512 });

    for (std::size_t c = 0; c < numChannels; ++c)
    {
        const Channels one { output[c] };
        EXPECT_LE (measureEbur128TruePeakDb (one, rate), thresholdDb) << "channel " << c;
        EXPECT_LE (measureBs1770AnnexTruePeakDb (output[c]), thresholdDb) << "channel " << c;
        EXPECT_LE (measureTruePeakDb (output[c]), thresholdDb + 0.05) << "channel " << c;
    }
    EXPECT_LT (measureTruePeakDb (output.back()), thresholdDb - 18.0) << "the quiet copy is brought down with the first channel";
    double worst = 0.0;
    for (std::size_t i = 0; i < output[0].size(); ++i)
        worst = std::max (worst, static_cast<double> (std::abs (output.back()[i] - 0.1f * output[0][i])));
    EXPECT_LT (worst, 1.0e-6) << "one gain for every channel";
}

INSTANTIATE_TEST_SUITE_P (Layouts, HostedSurround, ::testing::Range (0, 2),
                          [] (const auto& info) { return std::string (info.param == 0 ? "FivePointOne" : "SevenPointOne"); });

// A preparation that builds no limiter (a sample rate it cannot run at) at
// 6 and 8 channels, first or after one that worked, in the same layout or
// after the host changed it. A limiter kept from before plays the channels it
// was built for; every other channel is silent. Nothing unlimited comes out,
// also not while the limiter's delay fills.
namespace
{
struct FailedPreparation
{
    const char* description;
    int earlierLayout; // index into layouts; -1: no earlier preparation
    int layout;
    int limitedChannels; // channels a limiter plays; the rest must be silent
};

const FailedPreparation failedPreparations[] = {
    { "5.1 at 100 Hz", -1, 0, 0 },
    { "7.1 at 100 Hz", -1, 1, 0 },
    { "5.1 at 48 kHz, then at 100 Hz", 0, 0, 6 },
    { "7.1 at 48 kHz, then at 100 Hz", 1, 1, 8 },
    { "5.1 at 48 kHz, then 7.1 at 100 Hz", 0, 1, 6 },
    { "7.1 at 48 kHz, then 5.1 at 100 Hz", 1, 0, 0 },
};

class HostedSurroundFailure : public ::testing::TestWithParam<FailedPreparation>
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};
} // namespace

TEST_P (HostedSurroundFailure, NoChannelPassesUnlimited)
{
    const auto& row = GetParam();
    SCOPED_TRACE (row.description);
    constexpr double unusableRate = 100.0;
    std::unique_ptr<HostedPlugin> plugin;
    int latency = 0;
    if (row.earlierLayout >= 0)
    {
        plugin = hostWith (layouts[row.earlierLayout]);
        ASSERT_NE (plugin, nullptr) << "the layout is refused";
        latency = plugin->getLatency();
        // The host changes the layout only while the plug-in is not active.
        plugin->getInstance().releaseResources();
        ASSERT_TRUE (setLayout (*plugin, layouts[row.layout])) << "the layout is refused";
        plugin->prepare (unusableRate, 512);
    }
    else
    {
        plugin = hostWith (layouts[row.layout], unusableRate);
        ASSERT_NE (plugin, nullptr) << "the layout is refused";
    }
    const auto numChannels = static_cast<std::size_t> (layouts[row.layout].set.size());
    ASSERT_EQ (plugin->getInstance().getTotalNumOutputChannels(), static_cast<int> (numChannels));

    const auto length = static_cast<std::size_t> (rate);
    const auto input = loudNoise (numChannels, length);
    auto output = input;
    plugin->process (output, { 512, 100, 7, 333 });

    for (std::size_t c = 0; c < numChannels; ++c)
    {
        SCOPED_TRACE ("channel " + std::to_string (c));
        const auto& out = output[c];
        if (static_cast<int> (c) >= row.limitedChannels)
        {
            EXPECT_EQ (std::count (out.begin(), out.end(), 0.0f), static_cast<long> (out.size())) << "silent";
            continue;
        }
        // Silent while the look-ahead fills, then the input limited.
        const auto filling = static_cast<std::size_t> (latency);
        ASSERT_GT (filling, 0u);
        EXPECT_EQ (std::count (out.begin(), out.begin() + static_cast<long> (filling), 0.0f), static_cast<long> (filling));
        const Channels one { out };
        EXPECT_LE (measureEbur128TruePeakDb (one, rate), thresholdDb);
        EXPECT_LE (measureBs1770AnnexTruePeakDb (out), thresholdDb);
        EXPECT_LE (measureTruePeakDb (out), thresholdDb + 0.05);
        const std::vector<float> settled (out.begin() + static_cast<long> (length / 2), out.end());
        EXPECT_GT (measureSamplePeakDb (settled), thresholdDb - 12.0) << "limited, not silenced";
    }
}

INSTANTIATE_TEST_SUITE_P (Preparations, HostedSurroundFailure, ::testing::ValuesIn (failedPreparations),
                          [] (const auto& info) { return "Case" + std::to_string (info.index); });
