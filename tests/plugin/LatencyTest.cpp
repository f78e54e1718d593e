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
