/*
 * Checks the limiter's promises: the ceiling, the delay, the threshold ramps, the handling of bad
 * input and its use from two threads. Most signal tests build a limiter and stream a signal
 * through runInBlocks, then examine the written samples and the gains returned with them. Others
 * call process directly, where exact block contents or the moment of a change matter. Processing
 * is in place and the first 1619 samples at 192 kHz are held back, so written sample i belongs to
 * input sample i although it appears later on the timeline.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "AllocationCounter.h"
#include "AveragedMaxEnvelope.h"
#include "BlockRunner.h"
#include "BrickWallLimiter.h"
#include "FrameCollector.h"
#include "TestSignals.h"

namespace
{
using TestSignals::Channel;
using TestSignals::Multichannel;

// The worked sample counts in the tests, such as 1619 and 429, hold for this rate. A different
// rate needs new figures.
constexpr float rate = 192000.0f;
constexpr int maxBlock = 2048;

BrickWallLimiter makeLimiter (float sampleRate = rate, int numChannels = 2)
{
    return BrickWallLimiter (sampleRate, maxBlock, numChannels, 8.0f, 1.0001, 4.0f);
}

// These cover single samples, the longest block allowed and a mix with an empty block inside. The
// zero can stand only among positive lengths, or runInBlocks would never finish.
const std::vector<std::vector<int>> blockPatterns = { { 1 }, { 64 }, { 2048 }, { 1, 17, 2048, 300, 0, 64, 1000, 5, 2047 } };

std::string describe (const std::vector<int>& pattern)
{
    std::string text;
    for (int n : pattern)
        text += std::to_string (n) + " ";
    return text;
}

// The same seed gives the same train, so a failure can be repeated. Gaps run from 400 to 9399
// samples, which puts neighbouring peaks both inside and outside the look-ahead of 1620, and
// heights run from 0.2 to just under 4.
Channel impulseTrain (std::size_t length, std::uint32_t seed)
{
    Channel out (length, 0.0f);
    std::uint32_t state = seed;
    // The multiplication wraps modulo 2^32, which is well defined for unsigned numbers. The shift
    // drops the lowest bits, which repeat after short periods in a generator of this kind and
    // would make the parity test below predictable.
    auto next = [&state] { state = state * 1664525u + 1013904223u; return state >> 8; };
    for (std::size_t i = 1000; i < length; i += 400 + next() % 9000)
    {
        const float height = 0.2f + static_cast<float> (next() % 1000) / 1000.0f * 3.8f;
        out[i] = (next() & 1) ? height : -height;
        if (next() % 3 == 0 && i + 7 < length)
            out[i + 7] = -out[i] * 0.9f; // a second peak inside the look-ahead
    }
    return out;
}

// The two channels differ in seed, level or frequency, so their peaks fall at different places. A
// kind that matches none of the names gives noise, and that is also how "noise" itself is served.
Multichannel makeSignal (const std::string& kind, std::size_t length)
{
    if (kind == "impulses")
        return { impulseTrain (length, 1), impulseTrain (length, 2) };
    if (kind == "bursts")
        return { TestSignals::bursts (rate, 2.0, length, 3), TestSignals::bursts (rate, 1.2, length, 4) };
    if (kind == "square")
        return { TestSignals::squareWave (rate, 100.0, 1.0, length), TestSignals::squareWave (rate, 1000.0, 1.0, length) };
    return { TestSignals::whiteNoise (1.5, length, 5), TestSignals::whiteNoise (1.0, length, 6) };
}

struct BrickWallCase
{
    std::string signal;
    float thresholdDb;
};

class BrickWallProperty : public ::testing::TestWithParam<BrickWallCase>
{
};

// The promise of the limiter: whatever the signal, curve, release mode and
// block lengths, no written sample exceeds the threshold, and every gain lies in (0, 1].
TEST_P (BrickWallProperty, NoOutputSampleExceedsTheThreshold)
{
    const auto& param = GetParam();
    // This is 153600 samples, more than one 600 ms RMS frame of 115201, so the run also covers the
    // gain after a completed frame.
    const auto input = makeSignal (param.signal, static_cast<std::size_t> (rate * 0.8f));
    const float ceiling = BrickWallLimiter::dbToGain (param.thresholdDb);

    for (int curve = 0; curve < numReleaseCurveTypes; ++curve)
        for (bool automatic : { true, false })
            for (const auto& pattern : blockPatterns)
            {
                SCOPED_TRACE ("curve " + std::to_string (curve) + (automatic ? " automatic" : " fixed 10 ms") + ", blocks " + describe (pattern));
                auto limiter = makeLimiter();
                limiter.setThreshold (param.thresholdDb);
                limiter.setReleaseCurve (curve);
                limiter.setAutoReleaseEnabled (automatic);
                limiter.setReleaseTimeMs (10);

                const auto result = runInBlocks (limiter, input, pattern);

                // The count must not depend on the block lengths: 153600 - 1619 = 151981 samples
                // for each pattern.
                ASSERT_EQ (result.written[0].size(), input[0].size() - 1619u);
                // There is no tolerance: one sample a single rounding step above the ceiling
                // fails.
                EXPECT_LE (largestMagnitude (result.written), ceiling);

                float smallestGain = 1.0f, largestGain = 0.0f;
                for (const auto& channel : result.gains)
                    for (float g : channel)
                    {
                        smallestGain = std::min (smallestGain, g);
                        largestGain = std::max (largestGain, g);
                    }
                EXPECT_GT (smallestGain, 0.0f);
                EXPECT_LE (largestGain, 1.0f);
            }
}

std::vector<BrickWallCase> brickWallCases()
{
    std::vector<BrickWallCase> cases;
    for (const char* signal : { "impulses", "bursts", "square", "noise" })
        for (float threshold : { 0.0f, -1.0f, -12.0f, -60.0f })
            cases.push_back ({ signal, threshold });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (SignalsAndThresholds, BrickWallProperty, ::testing::ValuesIn (brickWallCases()),
                          [] (const ::testing::TestParamInfo<BrickWallCase>& info)
                          {
                              // Test names may hold only letters, digits and underscores, so the
                              // sign is written as a word: bursts at -12 dB become
                              // bursts_minus12dB. The cut to whole dB means two thresholds such as
                              // -1.0 and -1.5 for one signal would clash.
                              return info.param.signal + "_minus" + std::to_string (static_cast<int> (-info.param.thresholdDb)) + "dB";
                          });

// The sizes the look-ahead and the RMS measurement work out to, at the
// oversampled rates the true-peak limiter runs at.
TEST (BrickWallLimiterSizes, MatchTheWorkedFigures)
{
    struct Row
    {
        const char* what;
        long long actual, expected;
    };

    const AveragedMaxEnvelope at192 (192000.0f, 8.0f, 1.0001, 4.0f);
    const AveragedMaxEnvelope at220 (220500.0f, 8.0f, 1.0001, 4.0f);
    const AveragedMaxEnvelope at264 (264600.0f, 8.0f, 1.0001, 4.0f);
    const AveragedMaxEnvelope at352 (352800.0f, 8.0f, 1.0001, 4.0f);
    auto limiter = makeLimiter();
    auto limiter220 = makeLimiter (220500.0f);

    Multichannel block (2, Channel (2048, 0.25f));
    Channel gains0 (2048), gains1 (2048);
    float* channels[] = { block[0].data(), block[1].data() };
    float* gains[] = { gains0.data(), gains1.data() };
    // The limiter keeps back 1619 samples once, so the first block yields 2048 - 1619 = 429 and
    // the second is written in full. Both calls must come before the table, which reads their
    // results.
    const int firstBlock = limiter.process (2048, channels, gains);
    const int secondBlock = limiter.process (2048, channels, gains);

    // The figures are linked. The look-ahead is 180 steps where both are listed: 9 * 180 = 1620
    // and 11 * 180 = 1980. The averaging window is 4 ms cut to whole samples, so 1058.4 becomes
    // 1058. As a float 0.6 lies slightly above its decimal value, so the RMS frame comes to 115201
    // and not 115200.
    const Row rows[] = {
        { "look-ahead at 192 kHz", limiter.getLookaheadInSamples(), 1620 },
        { "look-ahead at 220.5 kHz", limiter220.getLookaheadInSamples(), 1980 },
        { "look-ahead at 264.6 kHz", at264.getLookaheadInSamples(), 2340 },
        { "look-ahead at 352.8 kHz", at352.getLookaheadInSamples(), 3060 },
        { "step at 192 kHz", at192.getStepSize(), 9 },
        { "blocks at 192 kHz", at192.getNumBlocks(), 8 },
        { "averaging window at 192 kHz", at192.getAveragingSamples(), 768 },
        { "step at 220.5 kHz", at220.getStepSize(), 11 },
        { "blocks at 220.5 kHz", at220.getNumBlocks(), 8 },
        { "averaging window at 220.5 kHz", at220.getAveragingSamples(), 882 },
        { "averaging window at 264.6 kHz", at264.getAveragingSamples(), 1058 },
        { "averaging window at 352.8 kHz", at352.getAveragingSamples(), 1411 },
        { "600 ms RMS frame at 192 kHz", FrameCollector (0.6f, 192000.0f, 1).getFrameLength(), 115201 },
        { "20 ms frame at 192 kHz", FrameCollector (0.02f, 192000.0f, 1).getFrameLength(), 3840 },
        { "first block of 2048 at 192 kHz", firstBlock, 429 },
        { "second block of 2048 at 192 kHz", secondBlock, 2048 },
    };

    for (const auto& row : rows)
        EXPECT_EQ (row.actual, row.expected) << row.what;

    // The two belong together: the residual is 1 - 1 / 1.0001, and (1 - 0.005665838) to the power
    // 1621 gives the same number. That is one step more than the look-ahead of 1620, so a change
    // to the look-ahead or to 1.0001 moves these values.
    EXPECT_NEAR (at192.getAttackCoefficient(), 0.005665838, 1e-9);
    EXPECT_NEAR (at192.getAttackResidual(), 0.0000999900, 1e-10);
}

// Where an impulse comes out, on the host's timeline, for several block lengths.
TEST (BrickWallLimiterDelay, AnImpulseComesOutOneSampleLessThanTheLookaheadLater)
{
    struct Row
    {
        float sampleRate;
        int expectedDelay;
    };

    for (const auto& row : { Row { 192000.0f, 1619 }, Row { 220500.0f, 1979 } })
        for (const auto& pattern : blockPatterns)
        {
            SCOPED_TRACE (std::to_string (row.sampleRate) + " Hz, blocks " + describe (pattern));
            auto limiter = makeLimiter (row.sampleRate);
            limiter.setThreshold (0.0f);

            const std::size_t impulseAt = 9001;
            Multichannel input { TestSignals::impulse (20000, impulseAt, 0.5f), TestSignals::impulse (20000, impulseAt, -0.25f) };
            const auto result = runInBlocks (limiter, input, pattern);

            // The strict comparison keeps the first of equal peaks. Only channel 0 is searched;
            // channel 1 is then read at the same index, which also shows that the channels stay
            // aligned.
            std::size_t loudest = 0;
            for (std::size_t i = 0; i < result.timeline[0].size(); ++i)
                if (std::abs (result.timeline[0][i]) > std::abs (result.timeline[0][loudest]))
                    loudest = i;

            // At 192 kHz the impulse from 9001 must appear at 10620. Should the peak come too
            // early, the unsigned difference wraps to a huge number and the check still fails.
            EXPECT_EQ (loudest - impulseAt, static_cast<std::size_t> (row.expectedDelay));
            // Under the threshold the impulse passes untouched.
            EXPECT_EQ (result.timeline[0][loudest], 0.5f);
            EXPECT_EQ (result.timeline[1][loudest], -0.25f);
        }
}

TEST (BrickWallLimiterLevels, SilenceStaysSilentWithUnityGain)
{
    auto limiter = makeLimiter();
    Multichannel input (2, Channel (20000, 0.0f));
    const auto result = runInBlocks (limiter, input, { 512 });
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < result.written[c].size(); ++i)
        {
            ASSERT_EQ (result.written[c][i], 0.0f);
            ASSERT_NEAR (result.gains[c][i], 1.0f, 1e-4f); // in silence E rises to the threshold gain, so c / m stays within 0.001 dB of 1
        }
}

TEST (BrickWallLimiterLevels, ConstantFullScaleSettlesAtTheThresholdGain)
{
    for (float threshold : { 0.0f, -6.0f })
    {
        auto limiter = makeLimiter();
        limiter.setThreshold (threshold);
        Multichannel input (2, Channel (static_cast<std::size_t> (rate * 0.3f), 1.0f));
        const auto result = runInBlocks (limiter, input, { 2048 });
        // The gain settles 0.05 dB below the threshold, at about 0.99426 for 0 dB and 0.49831 for
        // -6 dB. As the input is a constant 1, the output must equal the gain.
        const double expected = std::pow (10.0, (threshold - 0.05) / 20.0);
        EXPECT_NEAR (result.gains[0].back(), expected, 1e-4) << threshold;
        EXPECT_NEAR (result.written[1].back(), expected, 1e-4) << threshold;
    }
}

TEST (BrickWallLimiterThreshold, RampedChangeTakesEffectAtTheEndOfTheNextBlock)
{
    auto limiter = makeLimiter();
    limiter.setThreshold (0.0f);
    EXPECT_FLOAT_EQ (limiter.getThreshold(), 0.0f);

    Multichannel block (2, Channel (maxBlock, 1.0f));
    Channel g0 (maxBlock), g1 (maxBlock);
    float* channels[] = { block[0].data(), block[1].data() };
    float* gains[] = { g0.data(), g1.data() };
    // Forty blocks are about 427 ms, enough for the gain to settle. The buffers are refilled each
    // time because process overwrites them, and the limiter would otherwise be fed its own output.
    for (int i = 0; i < 40; ++i)
    {
        std::fill (block[0].begin(), block[0].end(), 1.0f);
        std::fill (block[1].begin(), block[1].end(), 1.0f);
        limiter.process (maxBlock, channels, gains);
    }

    limiter.setThresholdRamped (-6.0f);
    // Asking for a ramp changes nothing yet: the old threshold is reported until a block has been
    // processed. The empty block that follows is enough to complete the ramp.
    EXPECT_FLOAT_EQ (limiter.getThreshold(), 0.0f);
    limiter.process (0, channels, gains);
    EXPECT_FLOAT_EQ (limiter.getThreshold(), -6.0f);

    // setThreshold before the block drops the ramp.
    limiter.setThresholdRamped (-20.0f);
    limiter.setThreshold (-3.0f);
    limiter.process (16, channels, gains);
    EXPECT_FLOAT_EQ (limiter.getThreshold(), -3.0f);

    // A ramp over a block lowers the output gradually, not at once.
    limiter.setThreshold (0.0f);
    for (int i = 0; i < 40; ++i)
    {
        std::fill (block[0].begin(), block[0].end(), 1.0f);
        std::fill (block[1].begin(), block[1].end(), 1.0f);
        limiter.process (maxBlock, channels, gains);
    }
    limiter.setThresholdRamped (-6.0f);
    std::fill (block[0].begin(), block[0].end(), 1.0f);
    std::fill (block[1].begin(), block[1].end(), 1.0f);
    limiter.process (maxBlock, channels, gains);
    EXPECT_FLOAT_EQ (limiter.getThreshold(), -6.0f);

    // On full scale the gain is the threshold gain: it falls in equal steps of gain (not of dB)
    // from dbToGain (-0.05) towards dbToGain (-6.05).
    const double from = BrickWallLimiter::dbToGain (-0.05f), to = BrickWallLimiter::dbToGain (-6.05f);
    double largestDeviation = 0.0;
    // The line starts exactly at the old gain, and the last sample, i = 2047, is still one step
    // short of the new one. A step is about 0.00024. The ramp must show in the gains from the
    // first sample of the block, not a look-ahead later.
    for (int i = 0; i < maxBlock; ++i)
        largestDeviation = std::max (largestDeviation, std::abs (g0[static_cast<std::size_t> (i)] - (from + (to - from) * i / maxBlock)));
    EXPECT_LT (largestDeviation, 1e-5);
    // Both channels carry the same signal, so their gains must agree bit for bit.
    EXPECT_EQ (g1, g0);
}

TEST (BrickWallLimiterThreshold, ConversionsRoundAsSpecifiedUnits)
{
    EXPECT_FLOAT_EQ (BrickWallLimiter::dbToGain (-6.0f), static_cast<float> (std::pow (10.0, -0.3)));
    EXPECT_FLOAT_EQ (BrickWallLimiter::gainToDb (0.5f), 20.0f * std::log10 (0.5f));
    // Zero gain has no finite level, so callers must be ready for minus infinity.
    EXPECT_EQ (BrickWallLimiter::gainToDb (0.0f), -std::numeric_limits<float>::infinity());
}

TEST (BrickWallLimiterRealTime, ProcessAllocatesNothing)
{
    auto limiter = makeLimiter();
    const auto input = TestSignals::programme (rate, 2, 200000, 2.0);
    Multichannel block (2, Channel (maxBlock));
    Channel g0 (maxBlock), g1 (maxBlock);
    float* channels[] = { block[0].data(), block[1].data() };
    float* gains[] = { g0.data(), g1.data() };

    std::size_t allocations = 0;
    // Only whole blocks are run: 97 of them, or 198656 samples, and the rest of the signal is left
    // out. The RMS frame of 115201 samples completes in the 57th.
    for (std::size_t start = 0; start + maxBlock <= input[0].size(); start += maxBlock)
    {
        std::copy_n (input[0].begin() + static_cast<std::ptrdiff_t> (start), maxBlock, block[0].begin());
        std::copy_n (input[1].begin() + static_cast<std::ptrdiff_t> (start), maxBlock, block[1].begin());
        if (start == 20 * maxBlock)
            limiter.setThresholdRamped (-8.0f); // a ramp and, later, a completed RMS frame fall inside the counted calls
        // The counter starts after the copies and the setter, so nothing but process is measured.
        // The sum over all blocks must be zero, which catches a rare allocation as well as a
        // regular one.
        ScopedAllocationCounter counter;
        limiter.process (maxBlock, channels, gains);
        allocations += counter.getCount();
    }
    EXPECT_EQ (allocations, 0u);
}

// A block longer than prepared would overrun the peak buffer: it is refused and nothing changes.
TEST (BrickWallLimiterFaults, RefusesBlocksLongerThanPrepared)
{
    auto limiter = makeLimiter();
    auto reference = makeLimiter();
    const auto input = makeSignal ("noise", 30000);

    Multichannel tooLong (2, Channel (maxBlock + 1, 0.9f));
    Channel g0 (maxBlock + 1), g1 (maxBlock + 1);
    float* channels[] = { tooLong[0].data(), tooLong[1].data() };
    float* gains[] = { g0.data(), g1.data() };
    EXPECT_THROW (limiter.process (maxBlock + 1, channels, gains), std::length_error);
    EXPECT_THROW (limiter.process (-1, channels, gains), std::invalid_argument);

    // Equal output, bit for bit, from a limiter that never saw the bad calls shows that both were
    // refused before any state was touched.
    EXPECT_EQ (runInBlocks (limiter, input, { 512 }).written, runInBlocks (reference, input, { 512 }).written);
}

TEST (BrickWallLimiterFaults, RefusesImpossibleSizes)
{
    EXPECT_THROW (BrickWallLimiter (rate, -1, 2, 8.0f, 1.0001, 4.0f), std::invalid_argument);
    EXPECT_THROW (BrickWallLimiter (rate, 512, -2, 8.0f, 1.0001, 4.0f), std::invalid_argument);
    EXPECT_THROW (BrickWallLimiter (rate, 512, 2, -8.0f, 1.0001, 4.0f), std::invalid_argument);
    // At 192 samples per millisecond an averaging time of 0.001 ms is 0.192 of a sample, too short
    // to average anything.
    EXPECT_THROW (BrickWallLimiter (rate, 512, 2, 8.0f, 1.0001, 0.001f), std::invalid_argument);
}

// A NaN or infinite sample is silenced on entry: the output is exactly what the
// same signal with a silent sample there gives, so the gain state is untouched.
TEST (BrickWallLimiterFaults, NonFiniteSamplesDoNotPoisonTheGain)
{
    const auto clean = makeSignal ("noise", 60000);
    auto poisoned = clean;
    auto silenced = clean;
    const std::size_t badAt[] = { 5000, 5001, 20000, 33333 };
    const float badValues[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() };
    for (std::size_t k = 0; k < 4; ++k)
    {
        // The channels take turns: 5000 and 20000 go to channel 0, 5001 and 33333 to channel 1.
        // The neighbours 5000 and 5001 put a NaN and an infinity side by side.
        poisoned[k % 2][badAt[k]] = badValues[k];
        silenced[k % 2][badAt[k]] = 0.0f;
    }

    auto limiter = makeLimiter();
    auto reference = makeLimiter();
    limiter.setThreshold (-6.0f);
    reference.setThreshold (-6.0f);
    const auto result = runInBlocks (limiter, poisoned, { 333 });
    const auto expected = runInBlocks (reference, silenced, { 333 });

    EXPECT_EQ (result.written, expected.written);
    // Equal gains show more than equal samples: the bad value must not even have moved the
    // detector.
    EXPECT_EQ (result.gains, expected.gains);
    // This needs its own loop, as largestMagnitude passes over NaN.
    for (const auto& channel : result.written)
        for (float s : channel)
            ASSERT_TRUE (std::isfinite (s));
    EXPECT_LE (largestMagnitude (result.written), BrickWallLimiter::dbToGain (-6.0f));
}

// A finite but absurd sample (a broken source upstream) must not leave the gain
// wrong for good either: the running mean adds it and later subtracts it, and
// at such sizes that would lose every digit of the signal's own level. The
// ceiling holds throughout, and once the sample is long gone the output is the
// clean signal's again.
TEST (BrickWallLimiterFaults, AbsurdSamplesDoNotLeaveTheGainWrong)
{
    constexpr float hostRate = 48000.0f;
    const auto length = static_cast<std::size_t> (hostRate * 2.5f);
    const Multichannel clean { TestSignals::whiteNoise (1.0, length, 31), TestSignals::whiteNoise (0.7, length, 32) };

    for (float absurd : { 1.0e7f, 1.0e15f, -1.0e20f, 1.0e30f, -std::numeric_limits<float>::max() })
    {
        SCOPED_TRACE (absurd);
        auto poisoned = clean;
        // The absurd sample sits about 0.26 s into the clip, late enough for the gain to be
        // working on real signal before it arrives.
        poisoned[1][12345] = absurd;

        BrickWallLimiter limiter (hostRate, 512, 2, 8.0f, 1.0001, 4.0f);
        BrickWallLimiter reference (hostRate, 512, 2, 8.0f, 1.0001, 4.0f);
        limiter.setThreshold (-6.0f);
        reference.setThreshold (-6.0f);
        const auto result = runInBlocks (limiter, poisoned, { 512 });
        const auto expected = runInBlocks (reference, clean, { 512 });

        EXPECT_LE (largestMagnitude (result.written), BrickWallLimiter::dbToGain (-6.0f));
        for (const auto& channel : result.gains)
            for (float g : channel)
                ASSERT_TRUE (g > 0.0f && g <= 1.0f) << g;

        // Two 600 ms RMS frames later nothing of it is left.
        double largestDifference = 0.0;
        // Two RMS frames of 28800 samples after index 12345 end at 69945, and the comparison
        // starts at 76800, so the sample has left the running mean by then. Before that the gains
        // may differ, and only the ceiling and the range are required.
        for (std::size_t c = 0; c < 2; ++c)
            for (auto i = static_cast<std::size_t> (hostRate * 1.6f); i < result.gains[c].size(); ++i)
                largestDifference = std::max (largestDifference, static_cast<double> (std::abs (result.gains[c][i] - expected.gains[c][i])));
        EXPECT_LT (largestDifference, 1e-6);
    }
}

TEST (BrickWallLimiterLifecycle, ResetStartsTheWarmUpAgainAndRepeatsTheOutput)
{
    auto limiter = makeLimiter();
    const auto input = makeSignal ("bursts", 50000);
    const auto first = runInBlocks (limiter, input, { 700 });
    // Without the reset the second run would have no warm-up and would write its first block in
    // full. With it the counts start again at 0, 0, 481 and then 700, since 3 * 700 - 1619 = 481.
    limiter.reset();
    const auto second = runInBlocks (limiter, input, { 700 });
    EXPECT_EQ (second.writtenPerBlock, first.writtenPerBlock);
    EXPECT_EQ (second.written[0].size(), first.written[0].size());
    // No threshold is set in this test, so the bound relies on the limiter starting out at -2 dB
    // or lower.
    EXPECT_LE (largestMagnitude (second.written), BrickWallLimiter::dbToGain (-2.0f));
}

TEST (BrickWallLimiterFaults, UnknownCurveFailsInProcess)
{
    auto limiter = makeLimiter();
    // The setter takes the number without complaint, and the error appears only when process has
    // to compute a release. Code that sets a curve from outside must therefore keep to the known
    // types itself.
    limiter.setReleaseCurve (5);
    Multichannel block (2, Channel (64, 0.5f));
    Channel g0 (64), g1 (64);
    float* channels[] = { block[0].data(), block[1].data() };
    float* gains[] = { g0.data(), g1.data() };
    limiter.process (1, channels, gains); // the first sample is a peak, not a release
    try
    {
        limiter.process (64, channels, gains);
        FAIL() << "no exception";
    }
    catch (const std::invalid_argument& e)
    {
        EXPECT_STREQ (e.what(), "curve type could not be found");
    }
}

// The settings are changed from another thread while the audio thread limits, as
// the processor's parameter listener and timer do: no race, and the ceiling of
// the highest threshold set still holds.
TEST (BrickWallLimiterConcurrency, SettersFromAnotherThreadKeepTheCeiling)
{
    constexpr float hostRate = 48000.0f;
    BrickWallLimiter limiter (hostRate, 512, 2, 8.0f, 1.0001, 4.0f);
    limiter.setThreshold (-3.0f);
    const auto input = TestSignals::programme (hostRate, 2, static_cast<std::size_t> (hostRate), 3.0);

    std::atomic<bool> done { false };
    std::thread control ([&]
                         {
                             int k = 0;
                             while (! done.load())
                             {
                                 // The thresholds run from -3 down to -12 dB, so -3 is the highest
                                 // ever in force. That makes it the one ceiling that can be
                                 // claimed for the whole output, whatever the timing of the two
                                 // threads.
                                 const float threshold = -3.0f - static_cast<float> (k % 10);
                                 if (k % 3 == 0)
                                     limiter.setThresholdRamped (threshold);
                                 else
                                     limiter.setThreshold (threshold);
                                 // The remainder keeps the curve within the known types; an
                                 // unknown one would make process throw on the main thread while
                                 // this one is still running.
                                 limiter.setReleaseCurve (k % numReleaseCurveTypes);
                                 limiter.setAutoReleaseEnabled (k % 4 != 0);
                                 limiter.setReleaseTimeMs (1 + k % 200);
                                 limiter.setAutoReleaseFactor (0.5f + static_cast<float> (k % 7) * 0.25f);
                                 EXPECT_GE (limiter.getReleaseTimeMs(), 0);
                                 EXPECT_LE (limiter.getThreshold(), -3.0f);
                                 ++k;
                                 std::this_thread::yield();
                             }
                         });

    const auto result = runInBlocks (limiter, input, { 512, 100, 7 });
    // The flag has to be set before the join, because the control loop ends only when it sees it.
    // The join in turn must come before the limiter and the flag go out of scope, as the thread
    // holds references to both.
    done.store (true);
    control.join();

    EXPECT_LE (largestMagnitude (result.written), BrickWallLimiter::dbToGain (-3.0f));
    for (const auto& channel : result.gains)
        for (float g : channel)
            ASSERT_TRUE (g > 0.0f && g <= 1.0f) << g;
}
} // namespace
