#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "BlockRunner.h"
#include "BrickWallLimiter.h"
#include "ReleaseEnvelope.h"
#include "TestSignals.h"

namespace
{
constexpr float rate = 192000.0f;
constexpr float inf = std::numeric_limits<float>::infinity();

TEST (ReleaseCurves, ValuesAtSelectedProgress)
{
    struct Row
    {
        ReleaseCurveType type;
        double x, expected, tolerance;
    };

    const Row rows[] = {
        { ReleaseCurveType::linear, 0.25, 0.75, 1e-12 },      { ReleaseCurveType::linear, 0.5, 0.5, 1e-12 },
        { ReleaseCurveType::linear, 1.0, 0.0, 1e-12 },        { ReleaseCurveType::natural, 0.5, 0.25, 1e-12 },
        { ReleaseCurveType::natural, 1.5, 0.0, 0.0 },         { ReleaseCurveType::transparent, 0.0, 0.999847, 1e-6 },
        { ReleaseCurveType::transparent, 1.0, 0.035669, 1e-6 }, { ReleaseCurveType::transparent, 1.5, 0.006737, 1e-6 },
        { ReleaseCurveType::smooth, 0.0, 0.999992, 1e-6 },    { ReleaseCurveType::smooth, 0.5, 0.228346, 1e-6 },
        { ReleaseCurveType::smooth, 1.0, -0.001702, 1e-6 },   { ReleaseCurveType::smooth, 1.2, 0.0, 0.0 },
        { ReleaseCurveType::pumping, 0.5, 0.75, 1e-12 },      { ReleaseCurveType::pumping, 1.5, -1.25, 1e-12 },
    };

    for (const auto& row : rows)
        EXPECT_NEAR (ReleaseEnvelope::evaluateReleaseCurve (static_cast<int> (row.type), row.x), row.expected, row.tolerance)
            << releaseCurveNames[static_cast<int> (row.type)] << " at " << row.x;

    for (int type : { -1, 5 })
    {
        try
        {
            BrickWallLimiter::evaluateReleaseCurve (type, 0.5);
            ADD_FAILURE() << type;
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_STREQ (e.what(), "curve type could not be found");
        }
    }

    EXPECT_STREQ (releaseCurveNames[0], "Linear");
    EXPECT_STREQ (releaseCurveNames[4], "Pumping");
}

TEST (ReleaseEnvelope, CoefficientsAt192kHz)
{
    ReleaseEnvelope envelope (rate);
    EXPECT_NEAR (envelope.getSlowCoefficient(), 0.99934572, 1e-7);
    EXPECT_NEAR (envelope.getPeriodCoefficient(), 0.9989589, 1e-7);
    envelope.step (0.0f, 0.5);
    EXPECT_NEAR (envelope.getFastCoefficient(), 0.96780474, 1e-7);
}

TEST (ReleaseEnvelope, ReleaseTimeInMilliseconds)
{
    BrickWallLimiter limiter (rate, 512, 1, 8.0f, 1.0001, 4.0f);
    limiter.setAutoReleaseEnabled (false);
    limiter.setReleaseTimeMs (100);
    EXPECT_EQ (limiter.getReleaseTimeMs(), 100);

    // With automatic release on, the length in force is the automatic one.
    limiter.setAutoReleaseEnabled (true);
    TestSignals::Multichannel input { TestSignals::sine (rate, 1000.0, 0.5, 40000) };
    runInBlocks (limiter, input, { 512 });
    EXPECT_NE (limiter.getReleaseTimeMs(), 100);
    EXPECT_NEAR (limiter.getReleaseTimeMs(), 20, 1);
}

// Automatic release with a huge factor gives lengths whose milliseconds do not
// fit an int (nor the product with 1000 an int64): the nearest end of the range.
TEST (ReleaseEnvelope, VeryLongReleaseTimesSaturate)
{
    struct Row
    {
        float factor;
        int expectedMs;
    };
    for (const auto& row : { Row { 1.0e30f, std::numeric_limits<int>::max() }, Row { 1.0e12f, std::numeric_limits<int>::max() } })
    {
        ReleaseEnvelope envelope (rate);
        envelope.setAutoReleaseFactor (row.factor);
        envelope.step (1.0f, 0.5);
        envelope.step (0.5f, 0.5);
        EXPECT_GE (envelope.getReleaseLengthSamples(), static_cast<std::int64_t> (1.0e12));
        EXPECT_EQ (envelope.getReleaseTimeMs(), row.expectedMs) << row.factor;
    }

    ReleaseEnvelope fixed (rate);
    fixed.setAutoReleaseEnabled (false);
    fixed.setReleaseTimeMs (2000000000);
    EXPECT_EQ (fixed.getReleaseLengthSamples(), static_cast<std::int64_t> (2000000000.0f * rate / 1000.0f));
    EXPECT_NEAR (fixed.getReleaseTimeMs(), 2000000000, 256);
    fixed.setReleaseTimeMs (std::numeric_limits<int>::min());
    EXPECT_NEAR (static_cast<double> (fixed.getReleaseTimeMs()), static_cast<double> (std::numeric_limits<int>::min()), 256.0);
}

// Zero peaks for as long as an RMS frame end the release at the threshold
// gain and start the estimators again: what follows comes out the same
// whatever came before; one zero peak fewer leaves the stage as it was.
TEST (ReleaseEnvelope, StartsAgainAfterAFrameOfSilence)
{
    const auto next = TestSignals::bursts (rate, 1.2, 30000, 3);
    auto render = [&next] (const TestSignals::Channel& before, int zeros) {
        ReleaseEnvelope envelope (rate);
        for (float x : before)
            envelope.step (x, 0.6);
        for (int i = 0; i < zeros; ++i)
            envelope.step (0.0f, 0.6);
        std::vector<float> values;
        for (float x : next)
            values.push_back (envelope.step (x, 0.6));
        return values;
    };

    const auto tone = TestSignals::sine (rate, 440.0, 0.9, 150000);
    const auto noise = TestSignals::whiteNoise (2.0, 50000, 8);
    const int frame = ReleaseEnvelope (rate).getRmsFrameLength();
    const auto expected = render ({}, frame);
    for (int zeros : { frame, frame + 1, 3 * frame + 17 })
    {
        EXPECT_EQ (render (tone, zeros), expected) << zeros;
        EXPECT_EQ (render (noise, zeros), expected) << zeros;
    }
    EXPECT_NE (render (tone, frame - 1), expected);

    ReleaseEnvelope envelope (rate);
    for (float x : tone)
        envelope.step (x, 0.6);
    for (int i = 0; i < frame; ++i)
        envelope.step (0.0f, 0.6);
    EXPECT_EQ (envelope.getEnvelope(), 0.6f);
    EXPECT_TRUE (envelope.isRmsPending());
    EXPECT_EQ (envelope.getSmoothedPeriod(), 0.0f);
    EXPECT_EQ (envelope.step (0.3f, 0.6), 0.6f); // a peak under c leaves E at c
}

// A 1 kHz tone at 192 kHz has a period of 192 samples: before the first RMS
// frame the crest multiplier is 20 (20 ms); afterwards it follows the sample's
// level against the RMS level.
TEST (ReleaseEnvelope, AutomaticLengthFollowsPeriodAndCrest)
{
    ReleaseEnvelope envelope (rate);
    const auto tone = TestSignals::sine (rate, 1000.0, 0.5, 100000);
    for (float x : tone)
        envelope.step (x, 0.9);

    EXPECT_TRUE (envelope.isRmsPending());
    EXPECT_EQ (envelope.getCrestMultiplier(), 20);
    EXPECT_NEAR (envelope.getSmoothedPeriod(), 192.0f, 1.0f);
    EXPECT_NEAR (static_cast<double> (envelope.getReleaseLengthSamples()), 3840.0, 20.0);

    // The tone's frame has not completed yet: a whole frame of peaks at -20 dB completes it and
    // the next. The RMS level applies from the sample after a frame's last one.
    const int remaining = envelope.getRmsFrameLength() - static_cast<int> (tone.size());
    for (int i = 0; i < remaining + envelope.getRmsFrameLength() - 1; ++i)
        envelope.step (0.1f, 0.9);
    ASSERT_FALSE (envelope.isRmsPending());
    EXPECT_GT (envelope.getRmsDb(), -20.0f); // the frame that held the tone
    envelope.step (0.1f, 0.9);
    EXPECT_NEAR (envelope.getRmsDb(), -20.0f, 0.01f); // a float sum over 115201 squares

    struct Row
    {
        float peak;
        int crest;
    };
    for (const auto& row : { Row { 0.05f, 50 }, Row { 1.0f, 1 }, Row { 2.0f, 1 }, Row { std::pow (10.0f, -0.5f), 25 } })
    {
        envelope.step (row.peak, 0.9);
        EXPECT_EQ (envelope.getCrestMultiplier(), row.crest) << row.peak;
    }
}

// A signal of constant magnitude: a peak raises E to the magnitude, the next
// sample anchors the release there, the one after lets E fall by one release
// step, and the next peak raises it back.
TEST (ReleaseEnvelope, ConstantMagnitudeAlternates)
{
    ReleaseEnvelope envelope (rate);
    envelope.setAutoReleaseEnabled (false);
    envelope.setReleaseTimeMs (10); // 1920 samples
    const double span = static_cast<double> (0.8f) - 0.5;
    const auto oneStepDown = static_cast<float> ((1.0 - 1.0 / 1920.0) * (1.0 - 1.0 / 1920.0) * span + 0.5);

    std::vector<float> values;
    for (int i = 0; i < 12; ++i)
        values.push_back (envelope.step (i % 2 ? 0.8f : -0.8f, 0.5));

    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ (values[i], i % 3 == 2 ? oneStepDown : 0.8f) << i;
}

// With peaks that fall faster than the release, E follows the curve from the
// first release sample's peak down to the threshold gain within the release length.
TEST (ReleaseEnvelope, FallsToTheThresholdGainAlongTheCurve)
{
    constexpr double thresholdGain = 0.1;
    for (int curve = 0; curve < numReleaseCurveTypes; ++curve)
    {
        SCOPED_TRACE (releaseCurveNames[curve]);
        ReleaseEnvelope envelope (rate);
        envelope.setReleaseCurve (curve);
        envelope.setAutoReleaseEnabled (false);
        envelope.setReleaseTimeMs (1); // 192 samples
        envelope.step (1.0f, thresholdGain);

        float peak = 0.5f;
        float previous = envelope.step (peak, thresholdGain);
        EXPECT_NEAR (previous, 0.1 + ReleaseEnvelope::evaluateReleaseCurve (curve, 0.0) * 0.4, 1e-6);
        for (int i = 0; i < 300; ++i)
        {
            peak *= 0.9f;
            const float e = envelope.step (peak, thresholdGain);
            EXPECT_LE (e, previous);
            EXPECT_GE (e, static_cast<float> (thresholdGain));
            previous = e;
        }
        EXPECT_NEAR (previous, thresholdGain, curve == static_cast<int> (ReleaseCurveType::transparent) ? 0.003 : 1e-7);
    }
}

// Faults: a fixed release length of 0 and a crest ratio from levels of
// -infinity must leave the gain finite and within (0, 1].
TEST (ReleaseEnvelopeFaults, ZeroReleaseLengthIsClampedToOneSample)
{
    ReleaseEnvelope envelope (rate);
    envelope.setAutoReleaseEnabled (false);
    envelope.setReleaseTimeMs (0);
    EXPECT_EQ (envelope.getReleaseLengthSamples(), 0);
    envelope.step (1.0f, 0.5);
    EXPECT_EQ (envelope.step (0.2f, 0.5), 0.2f);
    EXPECT_EQ (envelope.getReleaseLengthSamples(), 1);
    EXPECT_EQ (envelope.step (0.2f, 0.5), 0.5f); // one sample later the release is over

    for (int ms : { 0, -5 })
    {
        BrickWallLimiter limiter (rate, 2048, 2, 8.0f, 1.0001, 4.0f);
        limiter.setThreshold (-12.0f);
        limiter.setAutoReleaseEnabled (false);
        limiter.setReleaseTimeMs (ms);
        const TestSignals::Multichannel input { TestSignals::whiteNoise (1.0, 60000, 9), TestSignals::bursts (rate, 1.0, 60000, 10) };
        const auto result = runInBlocks (limiter, input, { 1000 });
        for (const auto& channel : result.gains)
            for (float g : channel)
                ASSERT_TRUE (g > 0.0f && g <= 1.0f) << g;
        EXPECT_LE (largestMagnitude (result.written), BrickWallLimiter::dbToGain (-12.0f));
    }
}

TEST (ReleaseEnvelopeFaults, CrestFromSilentLevelsStaysInRange)
{
    ReleaseEnvelope envelope (rate);
    std::vector<float> silence (static_cast<std::size_t> (envelope.getRmsFrameLength()), 0.0f);
    float* frame[] = { silence.data() };
    envelope.onRmsFrame (static_cast<int> (silence.size()), frame);
    ASSERT_EQ (envelope.getRmsDb(), -inf);

    for (float peak : { 0.0f, 1e-30f, 0.5f, 1.0f, 3.0f })
    {
        envelope.step (peak, 0.5);
        EXPECT_GE (envelope.getCrestMultiplier(), 1) << peak;
        EXPECT_LE (envelope.getCrestMultiplier(), 50) << peak;
    }
    envelope.step (0.0f, 0.5);
    EXPECT_EQ (envelope.getCrestMultiplier(), 1);
    EXPECT_GE (envelope.getReleaseLengthSamples(), 1);

    // A limiter that meets sound after 700 ms of silence.
    BrickWallLimiter limiter (rate, 2048, 1, 8.0f, 1.0001, 4.0f);
    limiter.setThreshold (-6.0f);
    TestSignals::Channel input (static_cast<std::size_t> (rate * 0.7f), 0.0f);
    const auto noise = TestSignals::bursts (rate, 1.5, 100000, 11);
    input.insert (input.end(), noise.begin(), noise.end());
    const auto result = runInBlocks (limiter, { input }, { 2048 });
    for (float g : result.gains[0])
        ASSERT_TRUE (g > 0.0f && g <= 1.0f) << g;
    EXPECT_LE (largestMagnitude (result.written), BrickWallLimiter::dbToGain (-6.0f));
}
} // namespace

namespace
{
// The release's arithmetic on a worked sequence at 192 kHz, "Natural" curve,
// fixed 10 ms (1920 samples): E after each step, to the last bit.
TEST (ReleaseEnvelope, KeepsItsProgressAcrossLengthAndThresholdChanges)
{
    ReleaseEnvelope envelope (rate);
    envelope.setAutoReleaseEnabled (false);
    envelope.setReleaseTimeMs (10);
    const auto natural = [] (double x) { return x > 1.0 ? 0.0 : (1.0 - x) * (1.0 - x); };

    EXPECT_EQ (envelope.step (1.0f, 0.1), 1.0f);
    // The first release sample anchors at its own peak, with progress 0.
    EXPECT_EQ (envelope.step (0.2f, 0.1), 0.2f);
    for (int k = 1; k < 100; ++k)
        EXPECT_EQ (envelope.step (0.15f, 0.1), static_cast<float> (natural (k / 1920.0) * (static_cast<double> (0.2f) - 0.1) + 0.1)) << k;

    // A fixed length set during a release: the setter stores the new length, so the
    // counter is not rescaled and the release goes on from 100 of 3840 samples.
    envelope.setReleaseTimeMs (20);
    EXPECT_EQ (envelope.step (0.15f, 0.1), static_cast<float> (natural (100 / 3840.0) * (static_cast<double> (0.2f) - 0.1) + 0.1));

    // A new threshold gain anchors the release anew at the current peak; the counter runs on.
    EXPECT_EQ (envelope.step (0.15f, 0.05), static_cast<float> (natural (101 / 3840.0) * (static_cast<double> (0.15f) - 0.05) + 0.05));
    EXPECT_EQ (envelope.getReleaseLengthSamples(), 3840);

    // A peak above E restarts everything.
    EXPECT_EQ (envelope.step (-0.9f, 0.05), 0.9f);
    EXPECT_EQ (envelope.step (0.0f, 0.05), 0.0f);
    EXPECT_EQ (envelope.step (0.0f, 0.05), static_cast<float> (natural (1 / 3840.0) * -0.05 + 0.05)); // rises from 0 towards c

    // Switching to automatic release mid-way rescales the counter to the new length.
    EXPECT_EQ (envelope.step (0.9f, 0.05), 0.9f);
    EXPECT_EQ (envelope.step (0.3f, 0.05), 0.3f);
    for (int k = 1; k < 2000; ++k)
        envelope.step (0.0f, 0.05);
    envelope.setAutoReleaseEnabled (true);
    const float e = envelope.step (0.0f, 0.05);
    const auto length = envelope.getReleaseLengthSamples();
    EXPECT_EQ (length, static_cast<std::int64_t> (envelope.getSmoothedPeriod() * 20.0f));
    const auto counter = std::floor (static_cast<double> (length) / 3840.0 * 2000.0);
    EXPECT_EQ (e, static_cast<float> (natural (counter / static_cast<double> (length)) * (static_cast<double> (0.3f) - 0.05) + 0.05));
}

// In automatic mode every release sample sets R = trunc(factor x period x crest), at least 1.
TEST (ReleaseEnvelope, AutomaticLengthIsFactorTimesPeriodTimesCrest)
{
    for (float factor : { 1.0f, 0.37f, 4.5f, 0.0f })
    {
        ReleaseEnvelope envelope (rate);
        envelope.setAutoReleaseFactor (factor);
        const auto tone = TestSignals::sine (rate, 700.0, 0.5, 30000);
        for (std::size_t i = 0; i < tone.size(); ++i)
        {
            const float before = envelope.getEnvelope();
            envelope.step (tone[i], 0.25);
            if (std::abs (tone[i]) > before)
                continue; // a peak sample leaves the length as it was
            const auto expected = std::max<std::int64_t> (
                1, static_cast<std::int64_t> (factor * envelope.getSmoothedPeriod() * static_cast<float> (envelope.getCrestMultiplier())));
            ASSERT_EQ (envelope.getReleaseLengthSamples(), expected) << "factor " << factor << ", sample " << i;
        }
        EXPECT_NEAR (envelope.getSmoothedPeriod(), rate / 700.0f, 2.0f);
        EXPECT_EQ (envelope.getCrestMultiplier(), 20);
    }
}
} // namespace
