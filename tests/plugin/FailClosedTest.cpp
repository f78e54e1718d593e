#include "ProcessorTestSupport.h"
#include "RecordingAnalytics.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <iostream>
#include <limits>

namespace
{
struct HostValues
{
    const char* description;
    double rate;
    int maxBlock;
    int inputs = 2, outputs = 2;
    int hostBlock = 512;   // what the host then sends
    bool buildsALimiter = true;
};

class FailClosed : public ::testing::TestWithParam<HostValues>
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    RecordingAnalytics analytics;
};

constexpr float thresholdDb = -12.0f;

// A full-scale sine on every input channel, a second long, in the host's
// blocks; returns the largest sample of any output channel, and of each
// channel from its second half on (once the limiter delivers).
struct Played
{
    float peak = 0.0f;
    std::vector<float> settledPeaks;
};

Played playFullScale (PelnLimiterAudioProcessor& processor, int inputs, int outputs, int hostBlock)
{
    const auto rate = 48000.0;
    const auto sine = TestSignals::sine (rate, 997.0, 1.0, (std::size_t) rate);
    const auto width = std::max (inputs, outputs);
    juce::AudioBuffer<float> buffer (width, hostBlock);
    juce::MidiBuffer midi;
    Played played;
    played.settledPeaks.assign ((size_t) width, 0.0f);
    for (long start = 0; start < (long) sine.size(); start += hostBlock)
    {
        const auto n = (int) std::min<long> (hostBlock, (long) sine.size() - start);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), width, n);
        for (int c = 0; c < width; ++c)
        {
            if (c < inputs)
                block.copyFrom (c, 0, sine.data() + start, n);
            else
                block.clear (c, 0, n);
        }
        processor.processBlock (block, midi);
        for (int c = 0; c < width; ++c)
        {
            const auto peak = block.getMagnitude (c, 0, n);
            played.peak = std::max (played.peak, peak);
            if (start >= (long) sine.size() / 2)
                played.settledPeaks[(size_t) c] = std::max (played.settledPeaks[(size_t) c], peak);
        }
    }
    return played;
}
} // namespace

// Whatever the host offers at preparation, the limiter is on: either a
// limiter is built (for a block size it can use) and holds the threshold, or
// the output is silent and the failure is reported. The full-scale input
// never comes out.
TEST_P (FailClosed, NoHostValueLetsTheUnlimitedSignalOut)
{
    const auto& row = GetParam();
    SCOPED_TRACE (row.description);
    PelnLimiterAudioProcessor processor;
    processor.setPlayConfigDetails (row.inputs, row.outputs, row.rate, row.maxBlock);
    // Set first, so that the limiter starts at the threshold instead of
    // ramping to it over the host's first block.
    setParameterValue (processor, "Threshold", thresholdDb);
    EXPECT_NO_THROW (processor.prepareToPlay (row.rate, row.maxBlock));

    const auto played = playFullScale (processor, row.inputs, row.outputs, row.hostBlock);
    std::cout << row.description << ": output peak " << juce::Decibels::gainToDecibels (played.peak, -200.0f) << " dBFS\n";
    EXPECT_LE (played.peak, juce::Decibels::decibelsToGain (thresholdDb + 0.1f));

    const auto report = processor.getLastError();
    EXPECT_EQ (report.hasError, ! row.buildsALimiter) << report.message;
    EXPECT_EQ (processor.getLimiter() != nullptr, row.buildsALimiter);
    if (! row.buildsALimiter)
    {
        EXPECT_EQ (played.peak, 0.0f);
        return;
    }
    // Each output with an input is limited, not silenced; outputs without an
    // input are silent.
    for (int c = 0; c < row.outputs; ++c)
    {
        if (c < row.inputs)
            EXPECT_GE (played.settledPeaks[(size_t) c], juce::Decibels::decibelsToGain (thresholdDb - 1.0f)) << "channel " << c;
        else
            EXPECT_EQ (played.settledPeaks[(size_t) c], 0.0f) << "channel " << c;
    }
}

INSTANTIATE_TEST_SUITE_P (
    HostValues, FailClosed,
    ::testing::Values (HostValues { "block size 0", 48000.0, 0 }, HostValues { "block size -1", 48000.0, -1 },
                       HostValues { "block size -512", 48000.0, -512 }, HostValues { "block size INT_MIN", 48000.0, INT_MIN },
                       HostValues { "block size 2^20", 48000.0, 1 << 20, 2, 2, 4096 },
                       HostValues { "block size INT_MAX", 48000.0, INT_MAX, 2, 2, 8192 },
                       HostValues { "block size 1", 48000.0, 1, 2, 2, 1 },
                       HostValues { "blocks longer than promised", 48000.0, 64, 2, 2, 3000 },
                       HostValues { "rate 0", 0.0, 512, 2, 2, 512, false }, HostValues { "rate -48000", -48000.0, 512, 2, 2, 512, false },
                       HostValues { "rate NaN", std::numeric_limits<double>::quiet_NaN(), 512, 2, 2, 512, false },
                       HostValues { "rate infinite", std::numeric_limits<double>::infinity(), 512, 2, 2, 512, false },
                       HostValues { "rate 1e12", 1.0e12, 512, 2, 2, 512, false }, HostValues { "rate 100", 100.0, 512, 2, 2, 512, false },
                       HostValues { "rate 0 and block size 0", 0.0, 0, 2, 2, 512, false },
                       HostValues { "rate 8000", 8000.0, 512 }, HostValues { "rate 384000", 384000.0, 512 },
                       HostValues { "no inputs, two outputs", 48000.0, 512, 0, 2 }, HostValues { "mono", 48000.0, 512, 1, 1 },
                       HostValues { "mono in, stereo out", 48000.0, 512, 1, 2 }, HostValues { "stereo in, mono out", 48000.0, 512, 2, 1 },
                       HostValues { "six channels", 48000.0, 512, 6, 6 }, HostValues { "32 channels", 48000.0, 512, 32, 32 }),
    [] (const ::testing::TestParamInfo<HostValues>& info) { return "Case" + std::to_string (info.index); });

// A preparation that fails after one that worked keeps the limiter it had:
// still limited, and the failure is reported.
TEST (FailClosedAfterwards, AFailedPreparationKeepsTheLimiterInUse)
{
    juce::ScopedJuceInitialiser_GUI juce;
    RecordingAnalytics analytics;
    PelnLimiterAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    setParameterValue (processor, "Threshold", thresholdDb);
    const auto before = processor.getLimiter();
    processor.prepareToPlay (std::numeric_limits<double>::quiet_NaN(), 512);
    EXPECT_TRUE (processor.getLastError().hasError);
    EXPECT_EQ (processor.getLimiter(), before);
    const auto played = playFullScale (processor, 2, 2, 512);
    EXPECT_LE (played.peak, juce::Decibels::decibelsToGain (thresholdDb + 0.1f));
    EXPECT_GE (played.settledPeaks[0], juce::Decibels::decibelsToGain (thresholdDb - 1.0f));
}
