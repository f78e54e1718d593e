/*
 * Checks a look-ahead limiter from the outside: its samples, gains, delay and errors. Longer
 * signals go through runInBlocks, which feeds them in a pattern of block lengths and returns the
 * results for comparison. Other tests call process directly with arrays of channel and gain
 * pointers, because they need its return value, its exceptions or its allocation count. A
 * processor keeps its state from one call to the next until reset, so the order of calls within a
 * test matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "AveragedMaxEnvelope.h"
#include "BlockRunner.h"
#include "BrickWallLimiter.h"
#include "DynamicsProcessor.h"
#include "ReleaseEnvelope.h"
#include "TestSignals.h"

namespace
{
using TestSignals::Channel;
using TestSignals::Multichannel;

constexpr float rate = 48000.0f;

// The dynamics processor and the limiter core share one gain path: built
// alike, they limit alike, to the rounding of the averaged envelope to float.
TEST (DynamicsProcessor, LimitsLikeTheBrickWallLimiter)
{
    struct Row
    {
        float sampleRate;
        float thresholdDb;
        bool automatic;
        int curve;
    };

    for (const auto& row : { Row { 48000.0f, -6.0f, true, 1 }, Row { 48000.0f, -1.0f, false, 3 }, Row { 192000.0f, -12.0f, true, 4 },
                             Row { 44100.0f, 0.0f, false, 0 } })
    {
        SCOPED_TRACE (std::to_string (row.sampleRate) + " Hz at " + std::to_string (row.thresholdDb) + " dB");
        const auto length = static_cast<std::size_t> (row.sampleRate * 1.5f);
        const Multichannel input { TestSignals::whiteNoise (1.4, length, 21), TestSignals::whiteNoise (0.9, length, 22) };

        // The same values go to both, as one differing setting could pass for a difference in the
        // gain path. The pattern below starts with a block of the full 1024 samples allowed here.
        DynamicsProcessor processor (row.sampleRate, 1024, 2, 8.0f, 1.0001, 4.0f);
        BrickWallLimiter limiter (row.sampleRate, 1024, 2, 8.0f, 1.0001, 4.0f);
        processor.setThreshold (row.thresholdDb);
        limiter.setThreshold (row.thresholdDb);
        processor.setAutoReleaseEnabled (row.automatic);
        limiter.setAutoReleaseEnabled (row.automatic);
        processor.setReleaseTimeMs (30);
        limiter.setReleaseTimeMs (30);
        processor.setReleaseCurve (row.curve);
        limiter.setReleaseCurve (row.curve);

        const auto ours = runInBlocks (processor, input, { 1024, 7, 300 });
        const auto reference = runInBlocks (limiter, input, { 1024, 7, 300 });

        ASSERT_EQ (ours.written[0].size(), reference.written[0].size());
        double largestDifference = 0.0;
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < ours.written[c].size(); ++i)
            {
                largestDifference = std::max (largestDifference, static_cast<double> (std::abs (ours.written[c][i] - reference.written[c][i])));
                largestDifference = std::max (largestDifference, static_cast<double> (std::abs (ours.gains[c][i] - reference.gains[c][i])));
            }
        EXPECT_LT (largestDifference, 1e-6);
        EXPECT_LE (largestMagnitude (ours.written), DynamicsProcessor::dbToGain (row.thresholdDb));
    }
}

TEST (DynamicsProcessor, WorkedSizesAt48kHz)
{
    const AveragedMaxEnvelope envelope (rate, 8.0f, 1.0001, 4.0f);
    const ReleaseEnvelope release (rate);

    struct Row
    {
        const char* what;
        long long actual, expected;
    };
    DynamicsProcessor processor (rate, 512, 2, 8.0f, 1.0001, 4.0f);
    Multichannel block (2, Channel (512, 0.3f));
    Channel g0 (512), g1 (512);
    float* channels[] = { block[0].data(), block[1].data() };
    float* gains[] = { g0.data(), g1.data() };

    // The calls run once, while the table is filled. The window of 400 samples delays the output
    // by 399, so a fresh processor has 512 - 399 = 113 samples to give for its first block of 512.
    const Row rows[] = {
        { "step", envelope.getStepSize(), 2 },
        { "blocks", envelope.getNumBlocks(), 9 },
        { "look-ahead window", envelope.getLookaheadInSamples(), 400 },
        { "averaging window", envelope.getAveragingSamples(), 192 },
        { "RMS frame", release.getRmsFrameLength(), 28801 },
        { "first block of 512 written", processor.process (512, channels, gains), 113 },
    };
    for (const auto& row : rows)
        EXPECT_EQ (row.actual, row.expected) << row.what;

    EXPECT_NEAR (envelope.getAttackCoefficient(), 0.02270691, 1e-8);
    EXPECT_NEAR (envelope.getAttackResidual(), 0.0000999900, 1e-10);
    EXPECT_NEAR (release.getSlowCoefficient(), 0.99738544, 1e-7);
    EXPECT_NEAR (release.getPeriodCoefficient(), 0.99584198, 1e-7);
}

// The latency an owner reports is the delay an impulse shows on the timeline.
TEST (DynamicsProcessor, ReportedLookaheadIsTheMeasuredDelay)
{
    for (float sampleRate : { 44100.0f, 48000.0f, 96000.0f })
        for (const std::vector<int>& pattern : { std::vector<int> { 1 }, { 64 }, { 512 }, { 100, 3, 512 } })
        {
            SCOPED_TRACE (std::to_string (sampleRate) + " Hz, blocks from " + std::to_string (pattern.front()));
            DynamicsProcessor processor (sampleRate, 512, 2, 8.0f, 1.0001, 4.0f);
            processor.setThreshold (0.0f);
            // An odd position, so it does not fall on a multiple of the 2-sample step used at 48
            // kHz. The 4999 samples after it leave ample room for a delay of little more than 8 ms
            // to show.
            const std::size_t impulseAt = 3001;
            const Multichannel input { TestSignals::impulse (8000, impulseAt, 0.5f), TestSignals::impulse (8000, impulseAt, -0.5f) };
            const auto result = runInBlocks (processor, input, pattern);

            std::size_t loudest = 0;
            for (std::size_t i = 0; i < result.timeline[0].size(); ++i)
                if (std::abs (result.timeline[0][i]) > std::abs (result.timeline[0][loudest]))
                    loudest = i;
            // Were the output silent, loudest would stay 0 and the unsigned difference would wrap,
            // but the cast brings it back to -3001, which cannot match a delay.
            EXPECT_EQ (static_cast<int> (loudest - impulseAt), processor.getLookaheadInSamples());
            // Exact, because 0.5 lies below the 0 dB threshold of 1.0: a gain even slightly under
            // one would already fail here.
            EXPECT_EQ (result.timeline[0][loudest], 0.5f);
        }
}

TEST (DynamicsProcessor, SilenceInSilenceOutAndGainsInRange)
{
    DynamicsProcessor processor (rate, 512, 2, 8.0f, 1.0001, 4.0f);
    const auto silence = runInBlocks (processor, Multichannel (2, Channel (20000, 0.0f)), { 512 });
    EXPECT_EQ (largestMagnitude (silence.written), 0.0f);
    for (float g : silence.gains[0])
        ASSERT_NEAR (g, 1.0f, 1e-4f);

    // The same processor goes on with its state from the silence. Its threshold was not set, so
    // the bound below is the default of -2 dB, a gain of about 0.794. A NaN gain fails the range
    // check too, as comparisons with it are false.
    const auto loud = runInBlocks (processor, TestSignals::programme (rate, 2, 60000, 3.0), { 512 });
    for (const auto& channel : loud.gains)
        for (float g : channel)
            ASSERT_TRUE (g > 0.0f && g <= 1.0f) << g;
    EXPECT_LE (largestMagnitude (loud.written), DynamicsProcessor::dbToGain (-2.0f));
}

TEST (DynamicsProcessor, UnknownCurveFailsAtTheFirstReleaseSample)
{
    DynamicsProcessor processor (rate, 512, 1, 8.0f, 1.0001, 4.0f);
    // The setter stands outside the try block, so it must accept the unknown number; the error is
    // due in process. Eight samples are far fewer than the look-ahead, so it has to come before
    // any output is ready.
    processor.setReleaseCurve (5);
    Channel block (8, 0.5f), gains (8);
    float* channels[] = { block.data() };
    float* gainPointers[] = { gains.data() };
    try
    {
        processor.process (8, channels, gainPointers);
        FAIL() << "no exception";
    }
    catch (const std::invalid_argument& e)
    {
        EXPECT_STREQ (e.what(), "curve type could not be found");
    }
}

TEST (DynamicsProcessor, ResetStartsTheWarmUpAgain)
{
    DynamicsProcessor processor (rate, 512, 2, 8.0f, 1.0001, 4.0f);
    Multichannel block (2, Channel (512, 0.3f));
    Channel g0 (512), g1 (512);
    float* channels[] = { block[0].data(), block[1].data() };
    float* gains[] = { g0.data(), g1.data() };
    EXPECT_EQ (processor.process (512, channels, gains), 113);
    EXPECT_EQ (processor.process (512, channels, gains), 512);
    // The second block came out whole because the delay was already filled. After the reset it has
    // to fill again, so the next block yields 512 - 399 = 113 like the first.
    processor.reset();
    EXPECT_EQ (processor.process (512, channels, gains), 113);
}

TEST (DynamicsProcessor, ProcessAllocatesNothingAndRefusesLongBlocks)
{
    DynamicsProcessor processor (rate, 512, 2, 8.0f, 1.0001, 4.0f);
    const auto input = TestSignals::programme (rate, 2, 48000, 2.0);
    // One sample longer than the limit of 512, so that the refused call at the end is handed
    // buffers that really hold 513 samples.
    Multichannel block (2, Channel (513));
    Channel g0 (513), g1 (513);
    float* channels[] = { block[0].data(), block[1].data() };
    float* gains[] = { g0.data(), g1.data() };

    std::size_t allocations = 0;
    for (std::size_t start = 0; start + 512 <= input[0].size(); start += 512)
    {
        std::copy_n (input[0].begin() + static_cast<std::ptrdiff_t> (start), 512, block[0].begin());
        std::copy_n (input[1].begin() + static_cast<std::ptrdiff_t> (start), 512, block[1].begin());
        // Created after the copies and read before it goes out of scope, so the count covers
        // process alone. The first of the 93 whole blocks in 48000 samples includes the warm-up.
        ScopedAllocationCounter counter;
        processor.process (512, channels, gains);
        allocations += counter.getCount();
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_THROW (processor.process (513, channels, gains), std::length_error);
}
} // namespace
