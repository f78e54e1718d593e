#include <gtest/gtest.h>

#include "PolyphaseUpsampler.h"
#include "TestSignals.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double pi = 3.141592653589793;

std::vector<float> upsample (PolyphaseUpsampler& up, const std::vector<float>& input, const std::vector<int>& blocks)
{
    std::vector<float> out (input.size() * static_cast<std::size_t> (up.getFactor()));
    std::size_t pos = 0;
    for (std::size_t b = 0; pos < input.size(); ++b)
    {
        const auto n = std::min<std::size_t> (static_cast<std::size_t> (blocks[b % blocks.size()]), input.size() - pos);
        up.process (input.data() + pos, out.data() + pos * static_cast<std::size_t> (up.getFactor()), static_cast<int> (n));
        pos += n;
    }
    return out;
}
} // namespace

// Phase 0 of the output is the input itself, delayed by the latency, bit for bit.
TEST (PolyphaseUpsampler, PhaseZeroIsTheInputDelayed)
{
    for (int factor : { 2, 3, 4, 5, 6, 8 })
        for (int extra : { 0, 7 })
        {
            PolyphaseUpsampler up (factor, 24, 50.0, 512, 1.0, extra);
            const auto input = TestSignals::whiteNoise (0.9, 3000, static_cast<std::uint32_t> (factor));
            const auto out = upsample (up, input, { 512 });
            const auto latency = static_cast<std::size_t> (up.getLatency());
            EXPECT_EQ (latency, 24u + static_cast<std::size_t> (extra));
            for (std::size_t i = latency; i < input.size(); ++i)
                ASSERT_EQ (out[i * static_cast<std::size_t> (factor)], input[i - latency]) << factor << " at " << i;
        }
}

// The points between the samples are the band-limited signal's: a sine in
// the passband comes out as the same sine at the higher rate, delayed.
TEST (PolyphaseUpsampler, InterpolatesASineInThePassband)
{
    for (int factor : { 2, 4, 5, 8 })
        for (double f : { 0.01, 0.2, 0.4 }) // cycles per input sample
        {
            PolyphaseUpsampler up (factor, 48, 50.0, 4096);
            const auto input = TestSignals::sine (1.0, f, 0.5, 4096, 0.3);
            const auto out = upsample (up, input, { 4096 });
            const double delay = up.getLatency();
            double worst = 0.0;
            for (std::size_t q = 200 * static_cast<std::size_t> (factor); q < out.size(); ++q)
            {
                const double t = static_cast<double> (q) / factor - delay;
                worst = std::max (worst, std::abs (out[q] - 0.5 * std::sin (2.0 * pi * f * t + 0.3)));
            }
            EXPECT_LT (worst, 0.5 * 0.006) << factor << "x at " << f; // 50 dB
        }
}

// The low-pass view keeps the passband and takes off what lies close to the
// Nyquist frequency.
TEST (PolyphaseUpsampler, LowPassViewEndsBeforeTheNyquistFrequency)
{
    auto amplitude = [] (double f) {
        PolyphaseUpsampler up (4, 48, 50.0, 8192, 0.957);
        const auto out = upsample (up, TestSignals::sine (1.0, f, 1.0, 8192), { 8192 });
        float peak = 0.0f;
        for (std::size_t q = 4 * 400; q < out.size(); ++q)
            peak = std::max (peak, std::abs (out[q]));
        return 20.0 * std::log10 (peak);
    };
    EXPECT_NEAR (amplitude (0.2), 0.0, 0.05);
    EXPECT_NEAR (amplitude (0.44), 0.0, 0.1);
    EXPECT_LT (amplitude (0.499), -20.0);
}

// However the stream is cut into blocks, and whichever vector form runs, the
// output is the same, bit for bit; the plain arithmetic gives the same signal
// up to rounding.
TEST (PolyphaseUpsampler, BlocksAndArithmeticDoNotChangeTheOutput)
{
    const auto input = TestSignals::whiteNoise (1.0, 20000, 3);
    for (int factor : { 2, 4, 5, 8 })
        for (double cutoff : { 1.0, 0.957 })
        {
            PolyphaseUpsampler whole (factor, 48, 50.0, 20000, cutoff);
            const auto reference = upsample (whole, input, { 20000 });
            for (const auto& blocks : std::vector<std::vector<int>> { { 1 }, { 7 }, { 16 }, { 333, 1, 15, 17 } })
            {
                PolyphaseUpsampler cut (factor, 48, 50.0, 20000, cutoff);
                ASSERT_TRUE (upsample (cut, input, blocks) == reference) << factor << "x, first block " << blocks[0];
            }
            // AVX2 alone, where the processor has AVX-512 too: the same bits.
            PolyphaseUpsampler narrow (factor, 48, 50.0, 20000, cutoff, 0, true, false);
            ASSERT_TRUE (upsample (narrow, input, { 100, 3, 40 }) == reference) << factor << "x with AVX2 alone";
            PolyphaseUpsampler plain (factor, 48, 50.0, 20000, cutoff, 0, false);
            const auto plainOut = upsample (plain, input, { 100, 3 });
            double worst = 0.0;
            for (std::size_t i = 0; i < reference.size(); ++i)
                worst = std::max (worst, static_cast<double> (std::abs (plainOut[i] - reference[i])));
            EXPECT_LT (worst, 1.0e-5) << factor;
        }
}

// After silence as long as the filter, the state is silence again.
TEST (PolyphaseUpsampler, SilenceEmptiesTheState)
{
    PolyphaseUpsampler up (4, 48, 50.0, 512);
    auto input = TestSignals::whiteNoise (1.0, 1000, 5);
    input.resize (1000 + 96, 0.0f);
    upsample (up, input, { 512 });
    const std::vector<float> silence (256, 0.0f);
    const auto out = upsample (up, silence, { 256 });
    EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float s) { return s == 0.0f; }));
}
