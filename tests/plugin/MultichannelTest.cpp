#include "HostedPlugin.h"
#include "ProcessorTestSupport.h"
#include "TestSignals.h"
#include "TruePeak.h"

#include <gtest/gtest.h>

#include <cmath>

// The built VST3 with the surround layouts a host offers it, 5.1 and 7.1:
// every channel is limited under the threshold by one gain for all of them,
// and comes out exactly the reported latency later.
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

std::unique_ptr<HostedPlugin> hostWith (const Layout& layout)
{
    auto plugin = std::make_unique<HostedPlugin> (PELN_VST3_BUNDLE, rate, 512, false);
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (layout.set);
    buses.outputBuses.add (layout.set);
    if (! plugin->getInstance().setBusesLayout (buses))
        return nullptr;
    plugin->setParameterText ("Threshold", "-1.0");
    plugin->prepare (rate, 512);
    return plugin;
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
