#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <type_traits>
#include <vector>

#include "AveragedMaxEnvelope.h"
#include "BrickWallLimiter.h"
#include "DynamicsProcessor.h"
#include "ReleaseEnvelope.h"
#include "TestSignals.h"

// The limiters checked sample by sample, to the last bit, against a direct
// model of their arithmetic: the sliding maximum is a plain scan of the
// newest L attack targets instead of the three-level structure, the delay a
// plain deque, and the threshold gain and its ramp are computed here.
namespace
{
using TestSignals::Channel;
using TestSignals::Multichannel;

float referenceDbToGain (float db)
{
    return static_cast<float> (std::pow (10.0, static_cast<double> (db) / 20.0));
}

double thresholdGain (double thresholdDb)
{
    return referenceDbToGain (static_cast<float> (thresholdDb - 0.05));
}

struct ReferenceGainPath
{
    ReferenceGainPath (int lookahead, int averaging, double attackFactor)
        : lookaheadSamples (lookahead),
          averagingSamples (averaging),
          attack (1.0 - std::pow (10.0, std::log10 ((attackFactor - 1.0) / attackFactor) / (lookahead + 1.0))),
          residual (std::pow (1.0 - attack, lookahead + 1.0)),
          smoothed (static_cast<std::size_t> (averaging), 0.0)
    {
    }

    void update (float envelope)
    {
        const float v = std::abs (envelope);
        const auto target = static_cast<float> (std::max (static_cast<double> (v), (v - residual * mean) / (1.0 - residual)));
        targets.push_back (target);
        if (targets.size() > static_cast<std::size_t> (lookaheadSamples))
            targets.pop_front();

        // Before L targets exist the older part counts as 0.
        const float largest = std::max (0.0f, *std::max_element (targets.begin(), targets.end()));
        y = (1.0 - attack) * y + attack * largest;

        smoothed.pop_front();
        smoothed.push_back (y);
        mean += (y - smoothed.front()) / (averagingSamples - 1);
    }

    int lookaheadSamples, averagingSamples;
    double attack, residual;
    std::deque<float> targets;
    std::deque<double> smoothed;
    double y = 0.0, mean = 0.0;
};

struct ReferenceLimiter
{
    ReferenceLimiter (float sampleRate, int numChannels, int lookahead, int averaging, bool meanInSinglePrecision)
        : release (sampleRate), gainPath (lookahead, averaging, 1.0001), delays (static_cast<std::size_t> (numChannels)),
          roundMean (meanInSinglePrecision)
    {
    }

    int process (int n, float** data, float** gains)
    {
        std::vector<float> peaks (static_cast<std::size_t> (n), 0.0f);
        for (std::size_t c = 0; c < delays.size(); ++c)
            for (int i = 0; i < n; ++i)
                if (std::abs (data[c][i]) > std::abs (peaks[static_cast<std::size_t> (i)]))
                    peaks[static_cast<std::size_t> (i)] = data[c][i];
        release.processPeaks (n, peaks.data());

        double c = thresholdGain (thresholdDb);
        const double step = pending ? (thresholdGain (pendingDb) - c) / n : 0.0;
        int missing = 0;

        for (int i = 0; i < n; ++i)
        {
            for (std::size_t ch = 0; ch < delays.size(); ++ch)
                delays[ch].push_back (data[ch][i]);

            gainPath.update (release.step (peaks[static_cast<std::size_t> (i)], c));
            const double mean = roundMean ? static_cast<double> (static_cast<float> (gainPath.mean)) : gainPath.mean;
            const double m = std::max (mean, 0.0);

            if (delays[0].size() < static_cast<std::size_t> (gainPath.lookaheadSamples))
                ++missing;
            else
                for (std::size_t ch = 0; ch < delays.size(); ++ch)
                {
                    const double g = std::min (1.0, c / m);
                    data[ch][i - missing] = static_cast<float> (static_cast<double> (delays[ch].front()) * g);
                    gains[ch][i - missing] = static_cast<float> (g);
                    delays[ch].pop_front();
                }
            c += step;
        }

        if (pending)
            thresholdDb = pendingDb;
        pending = false;
        return n - missing;
    }

    ReleaseEnvelope release;
    ReferenceGainPath gainPath;
    std::vector<std::deque<float>> delays;
    bool roundMean;
    double thresholdDb = -2.0, pendingDb = 0.0;
    bool pending = false;
};

struct Case
{
    float sampleRate;
    int lookahead, averaging;
    int curve;
    bool automatic;
    float thresholdDb;
};

struct Streams
{
    Multichannel written, gains;
};

// Feeds the same programme, in blocks of changing length, with a ramped and a
// sudden threshold change on the way, to a limiter and to the model.
template <typename Limiter>
Streams run (Limiter& limiter, const Multichannel& input, const Case& row)
{
    const int blocks[] = { 512, 1, 333, 0, 1024, 77 };
    Multichannel buffer (2, Channel (1024)), gainBuffer (2, Channel (1024));
    float* data[] = { buffer[0].data(), buffer[1].data() };
    float* gains[] = { gainBuffer[0].data(), gainBuffer[1].data() };
    Streams out { Multichannel (2), Multichannel (2) };

    std::size_t position = 0;
    for (int b = 0; position < input[0].size(); ++b)
    {
        if constexpr (std::is_same_v<Limiter, ReferenceLimiter>)
        {
            if (b == 0)
                limiter.thresholdDb = row.thresholdDb;
            if (b == 90)
            {
                limiter.pending = true;
                limiter.pendingDb = row.thresholdDb - 7.0f;
            }
            if (b == 200)
            {
                limiter.thresholdDb = row.thresholdDb + 1.0f;
                limiter.pending = false;
            }
        }
        else
        {
            if (b == 0)
                limiter.setThreshold (row.thresholdDb);
            if (b == 90)
                limiter.setThresholdRamped (row.thresholdDb - 7.0f);
            if (b == 200)
                limiter.setThreshold (row.thresholdDb + 1.0f);
        }

        const auto n = std::min (static_cast<std::size_t> (blocks[b % 6]), input[0].size() - position);
        for (std::size_t c = 0; c < 2; ++c)
            std::copy_n (input[c].begin() + static_cast<std::ptrdiff_t> (position), n, buffer[c].begin());
        const auto written = static_cast<std::size_t> (limiter.process (static_cast<int> (n), data, gains));
        for (std::size_t c = 0; c < 2; ++c)
        {
            out.written[c].insert (out.written[c].end(), buffer[c].begin(), buffer[c].begin() + static_cast<std::ptrdiff_t> (written));
            out.gains[c].insert (out.gains[c].end(), gainBuffer[c].begin(), gainBuffer[c].begin() + static_cast<std::ptrdiff_t> (written));
        }
        position += n;
    }
    return out;
}

template <typename Limiter>
void configure (Limiter& limiter, ReleaseEnvelope& modelRelease, const Case& row)
{
    limiter.setReleaseCurve (row.curve);
    limiter.setAutoReleaseEnabled (row.automatic);
    limiter.setReleaseTimeMs (25);
    limiter.setAutoReleaseFactor (1.5f);
    modelRelease.setReleaseCurve (row.curve);
    modelRelease.setAutoReleaseEnabled (row.automatic);
    modelRelease.setReleaseTimeMs (25);
    modelRelease.setAutoReleaseFactor (1.5f);
}

const Case cases[] = {
    { 192000.0f, 1620, 768, 1, true, -1.0f },  { 192000.0f, 1620, 768, 3, false, -6.0f }, { 48000.0f, 400, 192, 2, true, 0.0f },
    { 48000.0f, 400, 192, 0, false, -12.0f }, { 44100.0f, 360, 176, 4, true, -3.0f },
};

std::string describe (const Case& row)
{
    return std::to_string (static_cast<int> (row.sampleRate)) + " Hz, curve " + std::to_string (row.curve)
           + (row.automatic ? ", automatic" : ", fixed") + ", threshold " + std::to_string (row.thresholdDb);
}

TEST (LookaheadReference, BrickWallLimiterIsBitExact)
{
    for (const auto& row : cases)
    {
        SCOPED_TRACE (describe (row));
        // Longer than one 600 ms RMS frame, so that the crest multiplier leaves its start value.
        const auto input = TestSignals::programme (row.sampleRate, 2, static_cast<std::size_t> (row.sampleRate * 0.8f), 2.5);

        BrickWallLimiter limiter (row.sampleRate, 1024, 2, 8.0f, 1.0001, 4.0f);
        ReferenceLimiter model (row.sampleRate, 2, row.lookahead, row.averaging, false);
        configure (limiter, model.release, row);
        ASSERT_EQ (limiter.getLookaheadInSamples(), row.lookahead);

        const auto ours = run (limiter, input, row);
        const auto expected = run (model, input, row);
        ASSERT_EQ (ours.written[0].size(), input[0].size() - static_cast<std::size_t> (row.lookahead - 1));
        EXPECT_EQ (ours.written, expected.written);
        EXPECT_EQ (ours.gains, expected.gains);
    }
}

TEST (LookaheadReference, DynamicsProcessorIsBitExactWithItsMeanInSinglePrecision)
{
    for (const auto& row : cases)
    {
        SCOPED_TRACE (describe (row));
        const auto input = TestSignals::programme (row.sampleRate, 2, static_cast<std::size_t> (row.sampleRate * 0.8f), 2.5, 9);

        DynamicsProcessor processor (row.sampleRate, 1024, 2, 8.0f, 1.0001, 4.0f);
        ReferenceLimiter model (row.sampleRate, 2, row.lookahead, row.averaging, true);
        configure (processor, model.release, row);

        const auto ours = run (processor, input, row);
        const auto expected = run (model, input, row);
        EXPECT_EQ (ours.written, expected.written);
        EXPECT_EQ (ours.gains, expected.gains);
    }
}

// The three-level sliding maximum sees exactly the newest L attack targets: the
// averaged envelope matches the plain scan at every sample, whatever the phase
// of a peak against the step and block grid.
TEST (LookaheadReference, AveragedMaxEnvelopeMatchesAPlainScan)
{
    for (const auto& row : cases)
    {
        SCOPED_TRACE (describe (row));
        AveragedMaxEnvelope envelope (row.sampleRate, 8.0f, 1.0001, 4.0f);
        ReferenceGainPath model (row.lookahead, row.averaging, 1.0001);
        ASSERT_EQ (envelope.getAveragingSamples(), row.averaging);

        // Isolated peaks at every offset of the grid, then a dense, jumpy envelope.
        const auto noise = TestSignals::whiteNoise (1.0, 6 * static_cast<std::size_t> (row.lookahead), 17);
        std::vector<float> values;
        for (int k = 0; k < 3 * row.lookahead; ++k)
            values.push_back (k % (row.lookahead / 3 + 7) == 0 ? 0.3f + 0.001f * static_cast<float> (k % 97) : 0.0f);
        for (float x : noise)
            values.push_back (x * x * x);

        for (std::size_t k = 0; k < values.size(); ++k)
        {
            envelope.update (values[k]);
            model.update (values[k]);
            ASSERT_EQ (envelope.getAveragedEnvelopeExact(), model.mean) << "sample " << k;
        }

        envelope.reset();
        ReferenceGainPath fresh (row.lookahead, row.averaging, 1.0001);
        for (std::size_t k = 0; k < 2000; ++k)
        {
            envelope.update (values[values.size() - 1 - k]);
            fresh.update (values[values.size() - 1 - k]);
            ASSERT_EQ (envelope.getAveragedEnvelopeExact(), fresh.mean) << "after reset, sample " << k;
        }
    }
}
} // namespace
