/*
 * Compares the estimator's mean and maximum gain reduction with a plain model of the meter. Tones
 * are built with a known reduction in each 20 ms frame; the estimator gets just the input, the
 * output and the pre-gain, through repeated add calls and one finish. The model gets the frame
 * values directly, so the two share no code.
 */
#include "GainReductionEstimate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int frame = 960; // 20 ms

// The meter as a host reads it, written plainly: every 20 ms frame its deepest reduction; every 40 ms a
// reading, the deepest of the last three frames.
std::pair<double, double> meterModel (const std::vector<double>& frameReductions)
{
    // Needs at least two frames, or there is no reading to divide by. Readings fall at frames 1,
    // 3, 5 and so on, so an odd frame counts in two of them. With 50 frames and 6 dB in frame 17
    // alone, the readings at 17 and 19 show 6: the mean is 12 / 25 = 0.48 and the maximum 6.
    double sum = 0.0, maximum = 0.0;
    int readings = 0;
    for (size_t f = 1; f < frameReductions.size(); f += 2)
    {
        double reading = std::max (frameReductions[f], frameReductions[f - 1]);
        if (f >= 2)
            reading = std::max (reading, frameReductions[f - 2]);
        sum += reading;
        maximum = std::max (maximum, reading);
        ++readings;
    }
    return { sum / readings, maximum };
}

// A stereo tone through a gain that is reductionsDb[f] in frame f, in blocks of an awkward size.
GainReductionFigures estimate (const std::vector<double>& reductionsDb, double preGainDb, bool lowPass = false)
{
    const auto length = reductionsDb.size() * frame;
    const double preGain = std::pow (10.0, preGainDb / 20.0);
    std::vector<float> in[2], out[2];
    for (int c = 0; c < 2; ++c)
    {
        in[c].resize (length);
        out[c].resize (length);
    }
    for (size_t i = 0; i < length; ++i)
    {
        // Reductions are positive decibels, hence the minus: 6 gives a gain of about 0.501.
        const double gain = std::pow (10.0, -reductionsDb[i / frame] / 20.0);
        for (int c = 0; c < 2; ++c)
        {
            // Below 2 kHz a tone, above it noise-like content that a band limit removes.
            const double tone = 0.5 * std::sin (2.0 * M_PI * (440.0 + 110.0 * c) * (double) i / rate);
            // Both multipliers are odd, so the sign flips with each sample, and the two channels
            // are opposite: content at half the sample rate.
            const double high = 0.2 * ((i * 7919 + (size_t) c * 104729) % 2 == 0 ? 1.0 : -1.0);
            in[c][i] = (float) (lowPass ? tone + high : tone);
            out[c][i] = (float) (gain * preGain * (lowPass ? tone : in[c][i]));
        }
    }
    GainReductionEstimate e (2, rate, preGain);
    // 777 does not divide the 960 samples of a frame, so frames straddle blocks and the estimator
    // must carry its state across calls.
    for (size_t start = 0; start < length; start += 777)
    {
        const auto n = (int) std::min<size_t> (777, length - start);
        const float* inputs[] = { in[0].data() + start, in[1].data() + start };
        const float* outputs[] = { out[0].data() + start, out[1].data() + start };
        e.add (inputs, outputs, n);
    }
    return e.finish();
}
} // namespace

TEST (GainReductionEstimate, FollowsTheMeterOfAGainThatSteps)
{
    struct Case
    {
        const char* name;
        std::vector<double> reductions;
        double preGainDb;
    };
    // The staircase climbs from 0 to 5.5 dB in twelve frames and drops back, five times over.
    const std::vector<Case> cases {
        { "none", std::vector<double> (50, 0.0), 0.0 },
        { "steady", std::vector<double> (50, 3.0), 0.0 },
        { "steady_with_pregain", std::vector<double> (50, 3.0), 6.0 },
        { "one_frame", [] { std::vector<double> r (50, 0.0); r[17] = 6.0; return r; }(), 0.0 },
        { "staircase", [] { std::vector<double> r; for (int i = 0; i < 60; ++i) r.push_back ((i % 12) * 0.5); return r; }(), -3.0 },
    };
    for (const auto& c : cases)
    {
        const auto [mean, maximum] = meterModel (c.reductions);
        const auto figures = estimate (c.reductions, c.preGainDb);
        EXPECT_NEAR (figures.mean, mean, 1e-3) << c.name;
        EXPECT_NEAR (figures.maximum, maximum, 1e-3) << c.name;
    }
}

TEST (GainReductionEstimate, ABandLimitIsNoGainReduction)
{
    // The output lacks the high content throughout, yet this must not read as reduction; the
    // second run checks that a real 2 dB still shows beside it.
    const auto figures = estimate (std::vector<double> (50, 0.0), 0.0, true);
    EXPECT_NEAR (figures.maximum, 0.0, 0.02);
    const auto limited = estimate (std::vector<double> (50, 2.0), 0.0, true);
    EXPECT_NEAR (limited.mean, 2.0, 0.02);
}

TEST (GainReductionEstimate, SilenceReadsNoReduction)
{
    // Input and output are the same zeros, so there is no level to form a ratio from, and the
    // figures must be exactly 0.
    GainReductionEstimate e (1, rate, 1.0);
    std::vector<float> zeros (48000);
    const float* channels[] = { zeros.data() };
    e.add (channels, channels, (int) zeros.size());
    const auto figures = e.finish();
    EXPECT_EQ (figures.mean, 0.0);
    EXPECT_EQ (figures.maximum, 0.0);
}
