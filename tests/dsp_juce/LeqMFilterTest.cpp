/*
 * Checks a weighting filter by comparing its stage counts and coefficients with fixed values and
 * by measuring its gain with impulses, constant input and sines. One helper computes the FIR's
 * response from its taps, the other drives the whole filter with a tone. Subtracting the two in dB
 * leaves the response of the IIR cascade alone, which is held against the table.
 */
#include <gtest/gtest.h>

#include "LeqMFilter.h"
#include "LeqMFilterSections.h"
#include "TestSignals.h"

#include <cmath>
#include <complex>

namespace
{
constexpr double pi = 3.14159265358979323846;

// The BS.468 weighting at its tabulated frequencies, in dB re 1 kHz.
const std::pair<double, double> bs468[] = {
    { 31.5, -29.9 }, { 63, -23.9 },   { 100, -19.8 },   { 200, -13.8 },  { 400, -7.8 },    { 800, -1.9 },    { 1000, 0.0 },
    { 2000, 5.6 },   { 3150, 9.0 },   { 4000, 10.5 },   { 5000, 11.7 },  { 6300, 12.2 },   { 7100, 12.0 },   { 8000, 11.4 },
    { 9000, 10.1 },  { 10000, 8.1 },  { 12500, 0.0 },   { 14000, -5.3 }, { 16000, -11.7 }, { 20000, -22.2 },
};

double firResponseDb (double frequency, double sampleRate)
{
    // Evaluates the taps' Fourier sum at one frequency, so the result needs no filter run and
    // carries no settling error.
    std::complex<double> h;
    const auto& taps = LeqMFilter::getFirTaps();
    for (std::size_t k = 0; k < taps.size(); ++k)
        h += double (taps[k]) * std::polar (1.0, -2.0 * pi * frequency * double (k) / sampleRate);
    return 20.0 * std::log10 (std::abs (h));
}

// Gain of a steady sine through the whole filter, read by projecting the
// settled output onto the tone's sine and cosine.
double measuredGainDb (LeqMFilter& filter, double frequency, double sampleRate)
{
    const auto settle = static_cast<std::size_t> (sampleRate * 0.5);
    // Whole periods, at least a quarter second of them, keep sine and cosine orthogonal over the
    // window: 31.5 Hz gives ceil(7.875) = 8 periods, 12190 samples at 48 kHz.
    const auto periods = std::ceil (0.25 * frequency);
    const auto window = static_cast<std::size_t> (std::lround (periods * sampleRate / frequency));
    auto signal = TestSignals::sine (sampleRate, frequency, 0.25, settle + window);
    float* channels[] = { signal.data() };
    // The caller reuses one filter for every frequency, so the previous tone's state has to go
    // first.
    filter.reset();
    filter.process (static_cast<int> (signal.size()), channels);

    double s = 0.0, c = 0.0;
    for (std::size_t i = settle; i < signal.size(); ++i)
    {
        const double phase = 2.0 * pi * frequency * double (i) / sampleRate;
        s += signal[i] * std::sin (phase);
        c += signal[i] * std::cos (phase);
    }
    // Combining both projections drops the phase, so the filter's delay doesn't affect the
    // reading.
    const double amplitude = 2.0 * std::hypot (s, c) / double (window);
    return 20.0 * std::log10 (amplitude / 0.25);
}
} // namespace

TEST (LeqMFilter, StagesByRate)
{
    // Only exact rates have a cascade: half a hertz off 44100 already yields 0 stages.
    const std::pair<float, int> stages[] = { { 44100.0f, 31 }, { 48000.0f, 32 }, { 88200.0f, 37 }, { 96000.0f, 38 },
                                             { 192000.0f, 50 }, { 44100.5f, 0 }, { 32000.0f, 0 },  { 176400.0f, 0 } };
    for (auto [fs, count] : stages)
        EXPECT_EQ (LeqMFilter (2, fs).getNumIirStages(), count) << fs;

    // With b0 = 1 and the other coefficients 0, this section hands its input through unchanged.
    for (const auto& s : { LeqMFilterSections::sections44100[20], LeqMFilterSections::sections48000[20],
                           LeqMFilterSections::sections88200[20], LeqMFilterSections::sections96000[20],
                           LeqMFilterSections::sections192000[20] })
    {
        EXPECT_EQ (s.b0, 1.0);
        EXPECT_EQ (s.b1, 0.0);
        EXPECT_EQ (s.b2, 0.0);
        EXPECT_EQ (s.a1, 0.0);
        EXPECT_EQ (s.a2, 0.0);
    }
    EXPECT_EQ (LeqMFilterSections::sections48000.front().b0, 0.9889161349);
    EXPECT_EQ (LeqMFilterSections::sections48000.back().a2, -0.9794251117);
}

TEST (LeqMFilter, FirAloneAtOtherRates)
{
    LeqMFilter filter (1, 32000.0f);
    auto impulse = TestSignals::impulse (40, 0);
    float* channels[] = { impulse.data() };
    filter.process (40, channels);
    const auto& taps = LeqMFilter::getFirTaps();
    for (std::size_t k = 0; k < 33; ++k)
        EXPECT_EQ (impulse[k], taps[k]) << k;
    EXPECT_EQ (taps[16], 0.5718458f);
    EXPECT_EQ (taps[32], taps[0]);

    filter.reset();
    std::vector<float> ones (64, 1.0f);
    channels[0] = ones.data();
    filter.process (64, channels);
    // From sample 32 on all 33 taps see a one, so the output is their sum, the gain at DC (about
    // -0.19 dB).
    for (std::size_t i = 32; i < 64; ++i)
        EXPECT_NEAR (ones[i], 0.978226f, 1e-6) << i;
}

// The cascade (the whole filter's measured response less the FIR's) follows
// the M weighting, BS.468 lowered by 5.6 dB, within each rate's bound.
TEST (LeqMFilter, CascadeFollowsTheMWeighting)
{
    const std::pair<float, double> bounds[] = { { 44100.0f, 1.2 }, { 48000.0f, 0.6 }, { 88200.0f, 1.7 },
                                                { 96000.0f, 1.5 }, { 192000.0f, 0.6 } };
    for (auto [fs, bound] : bounds)
    {
        LeqMFilter filter (1, fs);
        for (auto [frequency, weighting] : bs468)
        {
            // A difference in dB is a ratio of gains. At 2 kHz the target is 5.6 - 5.6 = 0 dB, at
            // 1 kHz -5.6 dB.
            const double cascade = measuredGainDb (filter, frequency, fs) - firResponseDb (frequency, fs);
            EXPECT_NEAR (cascade, weighting - 5.6, bound) << frequency << " Hz at " << fs;
        }
    }
}
