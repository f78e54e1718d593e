#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "AveragedMaxEnvelope.h"
#include "BrickWallLimiter.h"
#include "DynamicsProcessor.h"
#include "ReleaseEnvelope.h"
#include "ReleaseCurveType.h"
#include "LimiterModel.h"
#include "ReleaseStageModel.h"

// The limiter core and its release stage to the last bit against the plain
// per-sample models of LimiterModel.h and ReleaseStageModel.h: every written
// sample, every gain and the release stage's state after every sample, for
// the five release curves with fixed and automatic release.
namespace
{
// Stereo material that reaches every branch: a low tone (the period tracker),
// a tone near the top of the band, noise transients far over the threshold, a
// silent stretch (crest factor from silence) and an isolated spike. The noise
// comes from a fixed integer generator, not from a library distribution.
std::vector<std::vector<float>> makeMaterial (int sampleRate, double seconds)
{
    std::uint32_t state = 12345;
    auto noise = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
    };

    const auto length = static_cast<std::size_t> (sampleRate * seconds);
    std::vector<std::vector<float>> channels (2, std::vector<float> (length));
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < length; ++i)
        {
            const double t = static_cast<double> (i) / sampleRate;
            const double transient = std::exp (-std::fmod (t, 0.125) * 40.0);
            const double level = t > 0.62 && t < 0.68 ? 0.0 : 1.0;
            const double x = 0.8 * std::sin (6.283185307179586 * (110.0 + 3.0 * static_cast<double> (c)) * t)
                             + 0.6 * transient * noise() + 0.3 * std::sin (6.283185307179586 * 5000.0 * t);
            channels[c][i] = static_cast<float> (level * x);
        }
    channels[1][length * 3 / 4] = 7.0f;
    return channels;
}

struct Setting
{
    int curve;
    bool automatic;
};

std::vector<Setting> allSettings()
{
    std::vector<Setting> runs;
    for (int curve = 0; curve < numReleaseCurveTypes; ++curve)
        for (bool automatic : { false, true })
            runs.push_back ({ curve, automatic });
    return runs;
}

struct Stream
{
    std::vector<int> written;
    std::vector<std::vector<float>> samples, gains;
};

// Streams the material through a look-ahead processor (or the model) in
// blocks of changing length with a ramped and a sudden threshold change.
template <typename Processor>
Stream limit (Processor& processor, int sampleRate, const Setting& run)
{
    const auto material = makeMaterial (sampleRate, 0.8);
    processor.setThreshold (-3.0f);
    processor.setReleaseCurve (run.curve);
    processor.setAutoReleaseEnabled (run.automatic);
    processor.setReleaseTimeMs (30);

    const int pattern[] = { 512, 1, 333, 0, 1024, 77, 2048 };
    std::vector<float> left (2048), right (2048), leftGain (2048), rightGain (2048);
    float* channels[] = { left.data(), right.data() };
    float* gains[] = { leftGain.data(), rightGain.data() };

    Stream out { {}, std::vector<std::vector<float>> (2), std::vector<std::vector<float>> (2) };
    const auto length = material[0].size();
    std::size_t position = 0;
    for (std::size_t block = 0; position < length; ++block)
    {
        const auto n = std::min (static_cast<std::size_t> (pattern[block % std::size (pattern)]), length - position);
        if (position < length / 4 && position + n >= length / 4)
            processor.setThresholdRamped (-6.0f);
        if (position < length * 5 / 8 && position + n >= length * 5 / 8)
            processor.setThreshold (-1.0f);
        std::copy_n (material[0].begin() + static_cast<std::ptrdiff_t> (position), n, left.begin());
        std::copy_n (material[1].begin() + static_cast<std::ptrdiff_t> (position), n, right.begin());

        const int written = processor.process (static_cast<int> (n), channels, gains);
        out.written.push_back (written);
        out.samples[0].insert (out.samples[0].end(), left.begin(), left.begin() + written);
        out.samples[1].insert (out.samples[1].end(), right.begin(), right.begin() + written);
        out.gains[0].insert (out.gains[0].end(), leftGain.begin(), leftGain.begin() + written);
        out.gains[1].insert (out.gains[1].end(), rightGain.begin(), rightGain.begin() + written);
        position += n;
    }
    return out;
}

std::string describe (const Setting& run)
{
    return std::string (releaseCurveNames[run.curve]) + (run.automatic ? ", automatic release" : ", fixed release");
}

template <typename Processor>
void compareWithModel (int sampleRate, float lookaheadMs, double attackFactor, float averagingMs, bool meanInSinglePrecision)
{
    for (const auto& run : allSettings())
    {
        SCOPED_TRACE (describe (run));
        Processor processor (static_cast<float> (sampleRate), 2048, 2, lookaheadMs, attackFactor, averagingMs);
        AveragedMaxEnvelope sizes (static_cast<float> (sampleRate), lookaheadMs, attackFactor, averagingMs);
        LimiterModel model (static_cast<float> (sampleRate), 2, sizes.getLookaheadInSamples(), sizes.getAveragingSamples(), attackFactor,
                            meanInSinglePrecision);
        const auto ours = limit (processor, sampleRate, run);
        const auto expected = limit (model, sampleRate, run);
        EXPECT_EQ (ours.written, expected.written);
        EXPECT_EQ (ours.samples, expected.samples);
        EXPECT_EQ (ours.gains, expected.gains);
    }
}

TEST (PinnedArithmetic, BrickWallLimiterAt192kHz)
{
    compareWithModel<BrickWallLimiter> (192000, 8.0f, 1.0001, 4.0f, false);
}

TEST (PinnedArithmetic, BrickWallLimiterAt44100Hz)
{
    compareWithModel<BrickWallLimiter> (44100, 5.0f, 1.5, 3.0f, false);
}

TEST (PinnedArithmetic, DynamicsProcessorAt48kHz)
{
    compareWithModel<DynamicsProcessor> (48000, 8.0f, 1.0001, 4.0f, true);
}

// The release stage alone, with its state after every sample: the envelope,
// the release length, the crest multiplier and the tracked period. The
// threshold gain moves now and then, and the automatic factor changes midway.
TEST (PinnedArithmetic, ReleaseEnvelopeAt96kHz)
{
    constexpr int rate = 96000;
    const auto material = makeMaterial (rate, 0.8);
    for (const bool vectorised : { true, false })
    for (const auto& run : allSettings())
    {
        SCOPED_TRACE (describe (run) + (vectorised ? "" : ", plain loops"));
        ReleaseEnvelope envelope (static_cast<float> (rate), vectorised);
        ReleaseStageModel model (static_cast<float> (rate));
        envelope.setReleaseCurve (run.curve);
        envelope.setAutoReleaseEnabled (run.automatic);
        envelope.setReleaseTimeMs (30);
        model.curve = run.curve;
        model.automatic = run.automatic;
        model.setReleaseTimeMs (30);

        std::vector<float> peaks (1000), envelopes (1000);
        double thresholdGain = 0.5;
        for (std::size_t start = 0; start + peaks.size() <= material[0].size(); start += peaks.size())
        {
            for (std::size_t i = 0; i < peaks.size(); ++i)
                peaks[i] = std::abs (material[0][start + i]) > std::abs (material[1][start + i]) ? material[0][start + i]
                                                                                                 : material[1][start + i];
            if (start / peaks.size() % 7 == 3)
                thresholdGain *= 0.9;
            if (start == 40000)
            {
                envelope.setAutoReleaseFactor (0.37f);
                model.factor = 0.37f;
            }
            // Half of each block one sample at a time, the other half at once.
            const std::size_t half = peaks.size() / 2;
            for (std::size_t i = 0; i < peaks.size(); ++i)
            {
                if (i < half)
                    envelopes[i] = envelope.step (peaks[i], thresholdGain);
                else if (i == half)
                    envelope.processBlock (static_cast<int> (peaks.size() - half), peaks.data() + half, thresholdGain, 0.0,
                                           envelopes.data() + half);
                const float expected = model.step (peaks[i], thresholdGain);
                ASSERT_EQ (envelopes[i], expected) << "sample " << start + i;
                if (i < half)
                {
                    ASSERT_EQ (envelope.getReleaseLengthSamples(), model.length) << "sample " << start + i;
                    ASSERT_EQ (envelope.getCrestMultiplier(), model.crest) << "sample " << start + i;
                    ASSERT_EQ (envelope.getSmoothedPeriod(), model.smoothedPeriod) << "sample " << start + i;
                }
            }
            ASSERT_EQ (envelope.getReleaseLengthSamples(), model.length);
            ASSERT_EQ (envelope.getSmoothedPeriod(), model.smoothedPeriod);
        }
    }
}
} // namespace

namespace
{
// The gain path skips the division of the attack target where the value is
// clearly under the running mean. Values placed a few float steps around the
// mean, where the full expression is closest to the value, must give exactly
// what the full expression gives: checked against a direct model that always
// computes it (plain scan of the newest L targets, plain running mean).
TEST (PinnedArithmetic, AttackTargetShortcutIsExactAroundTheMean)
{
    for (double attackFactor : { 1.0001, 1.5, 1.0000001 })
    {
        AveragedMaxEnvelope envelope (48000.0f, 8.0f, attackFactor, 4.0f);
        const auto lookahead = static_cast<std::size_t> (envelope.getLookaheadInSamples());
        const auto averaging = static_cast<std::size_t> (envelope.getAveragingSamples());

        std::vector<float> targets (lookahead, 0.0f);
        std::vector<double> smoothedWindow (averaging, 0.0);
        std::size_t newest = 0, oldestSmoothed = 0;
        double smoothed = 0.0, mean = 0.0;

        // Long constant stretches, where the mean settles within a few double
        // steps of the value, alternate with values a few float steps around it.
        std::uint32_t state = 99;
        float level = 0.5f;
        for (int k = 0; k < 60000; ++k)
        {
            state = state * 1664525u + 1013904223u;
            if (k % 6000 == 0)
                level = 0.05f + static_cast<float> (state >> 9) / 8388608.0f;
            float value = level;
            if (k % 6000 >= 4000)
            {
                value = static_cast<float> (mean);
                for (int steps = static_cast<int> (state >> 29) - 4; steps != 0; steps += steps > 0 ? -1 : 1)
                    value = std::nextafter (value, steps > 0 ? 2.0f : 0.0f);
            }

            const auto target = static_cast<float> (envelope.computeAttackTarget (value, mean));
            targets[newest] = target;
            newest = (newest + 1) % lookahead;
            const float largest = *std::max_element (targets.begin(), targets.end());
            smoothed = envelope.smoothEnvelope (smoothed, largest);
            smoothedWindow[oldestSmoothed] = smoothed;
            oldestSmoothed = (oldestSmoothed + 1) % averaging;
            mean += (smoothed - smoothedWindow[oldestSmoothed]) / static_cast<double> (averaging - 1);

            envelope.update (value);
            ASSERT_EQ (envelope.getAveragedEnvelopeExact(), mean) << "factor " << attackFactor << ", sample " << k;
        }
    }
}
} // namespace

namespace
{
int crestMultiplierFromLog10f (float peak, float rmsDb)
{
    const float ratio = 20.0f * std::log10 (peak) / rmsDb;
    if (std::isnan (ratio))
        return 1;
    const float r = std::min (1.0f, ratio);
    return r > 0.0f ? static_cast<int> (std::max (1.0f, 50.0f * r)) : 1;
}

// Automatic release estimates the crest multiplier without log10f where it
// cannot be near a step: on sweeps of peaks and on the floats around every
// step, for RMS levels below, at and above 0 dB, it must be the multiplier
// computed through log10f, one sample at a time and in blocks of four (where
// four lanes at once may estimate it), with and without the vector loops.
TEST (PinnedArithmetic, CrestMultiplierEstimateIsExact)
{
    for (const bool vectorised : { true, false })
    for (const int blockSize : { 1, 4 })
    for (float rmsLevel : { 0.001f, 0.05f, 0.3f, 0.7f, 0.95f, 0.999f, 1.0f, 1.5f, 3.0f })
    {
        SCOPED_TRACE (std::string (vectorised ? "vector loops" : "plain loops") + ", blocks of " + std::to_string (blockSize));
        ReleaseEnvelope envelope (48000.0f, vectorised);
        envelope.setAutoReleaseFactor (1.0e6f); // E stays far above every peak below
        std::vector<float> frame (1000, rmsLevel);
        float* frames[] = { frame.data() };
        envelope.onRmsFrame (static_cast<int> (frame.size()), frames);
        const float rmsDb = envelope.getRmsDb();
        envelope.step (1.0e5f, 0.5);

        std::vector<float> peaks;
        for (float p = 1.0e-6f; p < 8.0f; p *= 1.0003f)
            peaks.push_back (p);
        for (int step = 2; step <= 50; ++step)
        {
            const auto p = static_cast<float> (std::pow (10.0, step * static_cast<double> (rmsDb) / 1000.0));
            float below = p, above = p;
            for (int k = 0; k < 300; ++k)
            {
                peaks.push_back (below);
                peaks.push_back (above);
                below = std::nextafter (below, 0.0f);
                above = std::nextafter (above, 100.0f);
            }
        }
        for (float special : { 0.0f, 1.0e-40f, 1.0f, std::numeric_limits<float>::max() })
            peaks.push_back (special);

        std::vector<float> block (static_cast<std::size_t> (blockSize));
        for (std::size_t i = 0; i < peaks.size(); ++i)
        {
            const float peak = peaks[i];
            // The steps feed the 600 ms RMS measurement too: start it again well before a frame completes.
            if (const auto blocksPerStep = static_cast<std::size_t> (20000 / blockSize); i % blocksPerStep == blocksPerStep - 1)
            {
                envelope.reset();
                envelope.onRmsFrame (static_cast<int> (frame.size()), frames);
            }
            // The peak last, after the ones before it in the list.
            for (std::size_t j = 0; j < block.size(); ++j)
                block[j] = peaks[(i + peaks.size() - (block.size() - 1 - j)) % peaks.size()];
            envelope.processBlock (blockSize, block.data(), 0.5, 0.0, block.data());
            ASSERT_EQ (envelope.getCrestMultiplier(), crestMultiplierFromLog10f (peak, rmsDb)) << "peak " << peak << ", RMS " << rmsDb << " dB";
        }
    }
}
} // namespace
