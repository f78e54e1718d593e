/*
 * Checks the biquad designs by evaluating their transfer function from the coefficients, and
 * checks the sample processing by running signals through it. responseDb reads the coefficients
 * alone and needs no history; measuredGainDb streams a sine and compares levels, which ties
 * process to the same figures. The last test covers the state kept between blocks and its reset.
 */
#include <gtest/gtest.h>

#include "BiquadFilter.h"
#include "TestSignals.h"

#include <cmath>
#include <complex>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

double responseDb (const BiquadFilter& f, double frequency, double sampleRate)
{
    // Here z holds the one-sample delay, z^-1 in the usual notation. It is 1 at 0 Hz and -1 at
    // half the sample rate, so those two responses come down to sums of the coefficients with
    // plain or alternating signs.
    const auto z = std::polar (1.0, -2.0 * pi * frequency / sampleRate);
    const auto num = double (f.b0) + double (f.b1) * z + double (f.b2) * z * z;
    const auto den = double (f.a0) + double (f.a1) * z + double (f.a2) * z * z;
    return 20.0 * std::log10 (std::abs (num / den));
}

// The gain of a steady sine through the section, measured on its output.
double measuredGainDb (BiquadFilter f, double frequency, double sampleRate)
{
    // The filter comes in by value, so the reset and the run leave the caller's history alone. One
    // second is streamed and only its second half measured, after the start-up transient has died
    // away.
    const auto length = static_cast<std::size_t> (sampleRate);
    auto signal = TestSignals::sine (sampleRate, frequency, 0.5, length);
    f.reset();
    f.process (signal.data(), static_cast<int> (signal.size()));
    double sum = 0.0;
    for (std::size_t i = length / 2; i < length; ++i)
        sum += double (signal[i]) * signal[i];
    // A sine of amplitude 0.5 has a mean square of 0.5 * 0.25 = 0.125, the reference here. The
    // ratio is one of powers, hence 10 and not 20 before the logarithm.
    return 10.0 * std::log10 (sum / double (length - length / 2) / (0.5 * 0.25));
}

constexpr double fs = 48000.0;
} // namespace

TEST (BiquadFilter, PeakBoostsAndCutsAtItsFrequency)
{
    struct Case
    {
        float gainDb, frequency, q;
    };
    for (const auto& c : std::vector<Case> { { 6.0f, 1000.0f, 1.0f }, { -9.0f, 5000.0f, 2.0f }, { 12.0f, 100.0f, 0.7f } })
    {
        BiquadFilter f;
        f.designPeak (c.gainDb, c.frequency, float (fs), c.q);
        EXPECT_NEAR (responseDb (f, c.frequency, fs), c.gainDb, 0.01) << c.frequency;
        EXPECT_NEAR (responseDb (f, 0.0, fs), 0.0, 0.01);
        EXPECT_NEAR (responseDb (f, fs / 2.0, fs), 0.0, 0.01);
        // Half the boost (in dB) is reached at the band edges of the standard
        // design, about f·2^(±1/(2Q)) for these bandwidths.
        const double edge = c.frequency * std::pow (2.0, 1.0 / (2.0 * c.q));
        // The bounds are wide because the edge is approximate: for 6 dB at 1000 Hz and Q 1 it is
        // taken at about 1414 Hz, and anything between 1.5 and 4.5 dB passes. The magnitudes let
        // the -9 dB cut share the check.
        EXPECT_GT (std::fabs (responseDb (f, edge, fs)), 0.25 * std::fabs (c.gainDb));
        EXPECT_LT (std::fabs (responseDb (f, edge, fs)), 0.75 * std::fabs (c.gainDb));
    }
    // The cases above look only at coefficients; this run shows that process applies them with the
    // right signs and order.
    BiquadFilter f;
    f.designPeak (6.0f, 1000.0f, float (fs), 1.0f);
    EXPECT_NEAR (measuredGainDb (f, 1000.0, fs), 6.0, 0.05);
}

TEST (BiquadFilter, ShelvesFollowTheSignOfTheGain)
{
    for (float gain : { 4.0f, -4.0f, 10.0f, -10.0f })
    {
        BiquadFilter high, low;
        high.designHighShelf (gain, 2000.0f, float (fs), 0.707f);
        low.designLowShelf (gain, 200.0f, float (fs), 0.707f);
        EXPECT_EQ (high.a0, 1.0f);
        EXPECT_EQ (low.a0, 1.0f);

        EXPECT_NEAR (responseDb (high, 0.0, fs), 0.0, 1e-3) << gain;
        EXPECT_NEAR (responseDb (high, fs / 2.0, fs), gain, 1e-3) << gain;
        EXPECT_NEAR (responseDb (low, 0.0, fs), gain, 1e-3) << gain;
        EXPECT_NEAR (responseDb (low, fs / 2.0, fs), 0.0, 1e-3) << gain;

        // A cut is the exact inverse of the boost of the same size.
        BiquadFilter highInverse, lowInverse;
        highInverse.designHighShelf (-gain, 2000.0f, float (fs), 0.707f);
        lowInverse.designLowShelf (-gain, 200.0f, float (fs), 0.707f);
        for (double f : { 50.0, 200.0, 1000.0, 2000.0, 8000.0 })
        {
            // Gains in dB add where responses multiply, so a boost followed by its inverse must
            // sum to 0 dB at any frequency, not just at the two ends.
            EXPECT_NEAR (responseDb (high, f, fs) + responseDb (highInverse, f, fs), 0.0, 1e-3) << f;
            EXPECT_NEAR (responseDb (low, f, fs) + responseDb (lowInverse, f, fs), 0.0, 1e-3) << f;
        }
    }
}

TEST (BiquadFilter, HighPassKeepsThePublishedNumerator)
{
    BiquadFilter f;
    f.designHighPass (38.13547f, float (fs), 0.50032705f);
    EXPECT_EQ (f.b0, 1.0f);
    EXPECT_EQ (f.b1, -2.0f);
    EXPECT_EQ (f.b2, 1.0f);
    // At 0 Hz the numerator is 1 - 2 + 1 = 0 and the level minus infinity, so 1 Hz is used to get
    // a finite figure.
    EXPECT_LT (responseDb (f, 1.0, fs), -60.0);
    EXPECT_NEAR (responseDb (f, 38.13547, fs), -6.0, 0.1); // critically damped: -6 dB at its frequency
}

TEST (BiquadFilter, PeakWithNyquistGainMeetsItsGains)
{
    BiquadFilter f;
    // 9 dB at 10 kHz over a 0 dB reference, 4 kHz wide at 6 dB.
    f.designPeakWithNyquistGain (9.0f, 6.0f, 0.0f, float (fs), 10000.0f, 4000.0f);
    EXPECT_NEAR (responseDb (f, 10000.0, fs), 9.0, 0.05);
    EXPECT_NEAR (responseDb (f, 0.0, fs), 0.0, 0.05);
    // The gain at half the sample rate lies between reference and peak, as
    // the analogue prototype has it there.
    const double nyquist = responseDb (f, fs / 2.0, fs);
    // A plain peak design returns to 0 dB at this frequency, as the first test shows, so the lower
    // bound tells the two designs apart.
    EXPECT_GT (nyquist, 0.1);
    EXPECT_LT (nyquist, 6.0);
    // The band edges sit at the bandwidth gain.
    double lowEdge = 0.0, highEdge = 0.0;
    // Both scans go upwards in 1 Hz steps, the first to the point where the gain reaches 6 dB and
    // the second to where it drops below. An edge that is not found stays at 0, and the width then
    // misses its target.
    for (double freq = 1000.0; freq < 10000.0; freq += 1.0)
        if (responseDb (f, freq, fs) >= 6.0)
        {
            lowEdge = freq;
            break;
        }
    for (double freq = 10000.0; freq < 24000.0; freq += 1.0)
        if (responseDb (f, freq, fs) < 6.0)
        {
            highEdge = freq;
            break;
        }
    EXPECT_NEAR (highEdge - lowEdge, 4000.0, 200.0);
}

TEST (BiquadFilter, BlocksCarryTheirHistory)
{
    BiquadFilter f;
    f.designPeak (6.0f, 1000.0f, float (fs), 1.0f);
    auto whole = TestSignals::whiteNoise (0.5, 1000);
    auto split = whole;

    BiquadFilter a = f, b = f;
    a.process (whole.data(), 1000);
    // The parts 333, 0 and 667 add up to the same 1000 samples. The results must match bit for
    // bit, so the filter state has to survive a block boundary, and the empty block must leave it
    // alone.
    b.process (split.data(), 333);
    b.process (split.data() + 333, 0);
    b.process (split.data() + 333, 667);
    EXPECT_EQ (whole, split);

    // Reset must clear the history but keep the coefficients, or the repeated noise would not give
    // the first output again.
    b.reset();
    auto again = TestSignals::whiteNoise (0.5, 1000);
    b.process (again.data(), 1000);
    EXPECT_EQ (again, whole);
}
