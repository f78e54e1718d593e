#include "HostedPlugin.h"
#include "ProcessorTestSupport.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace
{
struct ImpulseRun
{
    std::size_t position, length;
};

// An impulse well after the limiter's warm-up, with room for it to come out.
ImpulseRun impulseRunFor (int latency)
{
    const auto position = (std::size_t) (3 * latency + 5000);
    return { position, position + (std::size_t) latency + 6000 };
}

void expectImpulseAt (const Channels& channels, std::size_t expected, bool exactCopy)
{
    for (auto& channel : channels)
    {
        EXPECT_EQ (indexOfPeak (channel), expected);
        if (exactCopy)
        {
            // The dry path delays without touching the signal: only the impulse.
            EXPECT_EQ (channel[expected], 0.5f);
            double rest = 0.0;
            for (std::size_t i = 0; i < channel.size(); ++i)
                if (i != expected)
                    rest = std::max (rest, (double) std::abs (channel[i]));
            EXPECT_EQ (rest, 0.0);
        }
        else
        {
            EXPECT_NEAR (channel[expected], 0.5f, 0.05f);
        }
    }
}

class HostedLatency : public ::testing::TestWithParam<double>
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};

class DirectLatency : public ::testing::TestWithParam<double>
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};
} // namespace

// The reported latency is the signal's true delay: limited, through the
// host's bypass, and limited again after it.
TEST_P (HostedLatency, AnImpulseComesOutExactlyTheReportedLatencyLater)
{
    const auto rate = GetParam();
    HostedPlugin plugin (PELN_VST3_BUNDLE, rate, 512);
    const auto latency = plugin.getLatency();
    ASSERT_GT (latency, 0);
    std::cout << "latency at " << rate << " Hz: " << latency << " samples\n";

    const auto run = impulseRunFor (latency);
    const auto impulse = TestSignals::impulse (run.length, run.position, 0.5f);
    const std::vector<int> blockSizes { 512, 100, 512, 7, 333 };

    auto limited = twoChannels (impulse);
    plugin.process (limited, blockSizes);
    expectImpulseAt (limited, run.position + (std::size_t) latency, false);

    plugin.setHostBypass (true);
    auto bypassed = twoChannels (impulse);
    plugin.process (bypassed, blockSizes);
    expectImpulseAt (bypassed, run.position + (std::size_t) latency, true);
    EXPECT_EQ (plugin.getLatency(), latency);

    plugin.setHostBypass (false);
    auto again = twoChannels (impulse);
    plugin.process (again, blockSizes);
    expectImpulseAt (again, run.position + (std::size_t) latency, false);
}

// A host that prepares the same instance again at another rate reads the new
// latency, and it is again the signal's true delay.
TEST (HostedLatencyChange, PreparingAtAnotherRateReportsTheNewTrueLatency)
{
    juce::ScopedJuceInitialiser_GUI juce;
    HostedPlugin plugin (PELN_VST3_BUNDLE, 44100.0, 512);
    int previous = 0;
    for (const auto rate : { 44100.0, 96000.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        plugin.prepare (rate, 512);
        const auto latency = plugin.getLatency();
        EXPECT_NE (latency, previous);
        previous = latency;

        const auto run = impulseRunFor (latency);
        auto limited = twoChannels (TestSignals::impulse (run.length, run.position, 0.5f));
        plugin.process (limited, { 512 });
        expectImpulseAt (limited, run.position + (std::size_t) latency, false);
    }
}

// Blocks longer than the prepared maximum are split: no overrun and no delay
// that grows from one impulse to the next. (Through VST3 a host never sends
// more than it prepared: the format's wrapper sizes its buffers by it.)
TEST_P (DirectLatency, LongerBlocksThanPreparedKeepTheLatency)
{
    const auto rate = GetParam();
    PelnLimiterAudioProcessor processor;
    processor.prepareToPlay (rate, 256);
    const auto latency = processor.getLatencySamples();
    const auto run = impulseRunFor (latency);

    for (int blockSize : { 4096, 5000, 257 })
    {
        SCOPED_TRACE (blockSize);
        auto signal = TestSignals::impulse (run.length * 3, run.position, 0.5f);
        signal[run.length * 2] = 0.5f;
        auto channels = twoChannels (signal);
        playThrough (processor, channels, blockSize);

        for (auto& channel : channels)
        {
            const auto split = (long) run.length + latency;
            const auto first = std::vector<float> (channel.begin(), channel.begin() + split);
            EXPECT_EQ (indexOfPeak (first), run.position + (std::size_t) latency);
            const auto second = std::vector<float> (channel.begin() + split, channel.end());
            EXPECT_EQ (indexOfPeak (second) + (std::size_t) split, run.length * 2 + (std::size_t) latency);
        }
    }
}

// The processor's own bypass: the dry path carries the same latency.
TEST_P (DirectLatency, TheDryPathDelaysByTheReportedLatency)
{
    const auto rate = GetParam();
    PelnLimiterAudioProcessor processor;
    processor.prepareToPlay (rate, 512);
    const auto latency = processor.getLatencySamples();
    ASSERT_GT (latency, 0);

    processor.setBypassed (true);
    Channels silence (2, std::vector<float> (512));
    for (int block = 0; block < 1000 && ! processor.isBypassed(); ++block)
        playThrough (processor, silence, 512);
    ASSERT_TRUE (processor.isBypassed());

    const auto run = impulseRunFor (latency);
    auto channels = twoChannels (TestSignals::impulse (run.length, run.position, 0.5f));
    playThrough (processor, channels, 512);
    expectImpulseAt (channels, run.position + (std::size_t) latency, true);
}

INSTANTIATE_TEST_SUITE_P (Rates, HostedLatency, ::testing::Values (44100.0, 48000.0, 96000.0));
INSTANTIATE_TEST_SUITE_P (Rates, DirectLatency, ::testing::Values (44100.0, 48000.0, 96000.0));

namespace
{
struct HostBypassCase
{
    const char* threshold;
    float amplitude, limitedLevel;   // the sine's peak, and where the limiter holds it
};

class HostedBypass : public ::testing::TestWithParam<HostBypassCase>
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};
} // namespace

// Engaging and releasing the host's bypass goes between the limited and the
// dry level without a gap or a jump: every cycle's peak lies between the two,
// and no step is steeper than the dry sine's own slope plus the fade's.
TEST_P (HostedBypass, SwitchesWithoutAGap)
{
    const auto& row = GetParam();
    const double rate = 48000.0, frequency = 100.0;
    HostedPlugin plugin (PELN_VST3_BUNDLE, rate, 512);
    plugin.setParameterText ("Threshold", row.threshold);
    const auto latency = (size_t) plugin.getLatency();

    const size_t segment = 512 * 47;
    const auto sine = TestSignals::sine (rate, frequency, row.amplitude, 3 * segment);
    auto channels = twoChannels (sine);
    Channels output (2);
    for (int part = 0; part < 3; ++part)
    {
        plugin.setHostBypass (part == 1);
        Channels piece (2);
        for (size_t c = 0; c < 2; ++c)
            piece[c].assign (channels[c].begin() + (long) (part * segment), channels[c].begin() + (long) ((part + 1) * segment));
        plugin.process (piece, { 512 });
        for (size_t c = 0; c < 2; ++c)
            output[c].insert (output[c].end(), piece[c].begin(), piece[c].end());
    }

    const auto low = std::min (row.limitedLevel, row.amplitude) * juce::Decibels::decibelsToGain (-0.1f);
    const auto high = std::max (row.limitedLevel, row.amplitude) * juce::Decibels::decibelsToGain (0.1f);
    const auto period = (size_t) std::ceil (rate / frequency);
    for (auto edge : { segment, 2 * segment })
        for (size_t start = edge - 4 * latency; start + period < edge + 4 * latency; start += period)
        {
            float peak = 0.0f;
            for (size_t i = start; i < start + period; ++i)
                peak = std::max (peak, std::abs (output[0][i]));
            ASSERT_GE (peak, low) << "cycle at " << (long) start - (long) edge << " from the switch at " << edge;
            ASSERT_LE (peak, high) << "cycle at " << (long) start - (long) edge << " from the switch at " << edge;
        }

    const auto slope = (float) (row.amplitude * juce::MathConstants<double>::twoPi * frequency / rate);
    const auto fadeStep = std::abs (row.amplitude - row.limitedLevel) / 256.0f;
    for (auto edge : { segment, 2 * segment })
        for (size_t i = edge - 4 * latency; i < edge + 4 * latency; ++i)
            ASSERT_LE (std::abs (output[0][i + 1] - output[0][i]), 1.05f * slope + fadeStep)
                << "at " << (long) i - (long) edge << " from the switch at " << edge;
}

INSTANTIATE_TEST_SUITE_P (Levels, HostedBypass,
                          ::testing::Values (HostBypassCase { "0", 0.25f, 0.25f }, HostBypassCase { "-12", 0.5f, 0.2486f }));
