#include <gtest/gtest.h>

#include "TestSignals.h"
#include "TruePeak.h"
#include "TruePeakCeilingStage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
std::vector<float> runStage (TruePeakCeilingStage& stage, std::vector<float> signal, int block)
{
    for (std::size_t pos = 0; pos < signal.size(); pos += static_cast<std::size_t> (block))
    {
        float* p[] = { signal.data() + pos };
        stage.process (p, static_cast<int> (std::min<std::size_t> (static_cast<std::size_t> (block), signal.size() - pos)), nullptr);
    }
    return signal;
}
} // namespace

// Under the ceiling the samples pass untouched, delayed by the latency.
TEST (TruePeakCeilingStage, PassesWhatStaysUnderTheCeiling)
{
    TruePeakCeilingStage stage (1, 512, 48000.0);
    stage.setCeiling (1.0f);
    const auto input = TestSignals::sine (48000.0, 997.0, 0.9, 10000);
    const auto out = runStage (stage, input, 512);
    const auto latency = static_cast<std::size_t> (stage.getLatency());
    for (std::size_t i = latency; i < input.size(); ++i)
        ASSERT_EQ (out[i], input[i - latency]) << i;
}

// Steady tones whose true peak passes the ceiling between the samples, up
// to just under the Nyquist frequency, come out at the ceiling, whatever
// the blocks.
TEST (TruePeakCeilingStage, TakesTruePeaksOverTheCeilingOff)
{
    for (double f : { 0.05, 0.25, 0.4, 0.45 })
        for (int block : { 1, 512 })
        {
            TruePeakCeilingStage stage (1, 512, 48000.0);
            stage.setCeiling (0.5f);
            auto input = TestSignals::sine (1.0, f, 1.0, 20000, 0.7);
            TestSignals::applyFades (input, 2000);
            input.resize (input.size() + 100, 0.0f);
            const auto out = runStage (stage, input, block);
            const double ceilingDb = 20.0 * std::log10 (0.5);
            const double peak = measureTruePeakDb (out);
            const double bs1770 = measureBs1770AnnexTruePeakDb (out);
            const double ebur128 = measureEbur128TruePeakDb ({ out }, 48000.0);
            EXPECT_LE (peak, ceilingDb + 0.02) << f;
            EXPECT_LE (bs1770, ceilingDb) << f;
            EXPECT_LE (ebur128, ceilingDb) << f;
            // Limited, not silenced: the meter that reads highest stands at the ceiling.
            EXPECT_GT (std::max ({ peak, bs1770, ebur128 }), ceilingDb - 0.05) << f;
        }
}

// The vector readings, and the way through for blocks in which nothing
// passes the ceiling, give the plain per-sample loop's bits: on material the
// stage limits now and then (noise whose rare peaks pass the ceiling, a tone
// near Nyquist passing it between samples, a quiet stretch), with ceilings
// changing between blocks and upstream gains to carry, at every count of
// libebur128's points, whatever the blocks.
TEST (TruePeakCeilingStage, VectorPathsGiveThePlainLoopsBits)
{
    struct Case
    {
        double sampleRate;
        int numChannels;
        std::vector<int> blocks; // cycled through
    };
    const Case cases[] = {
        { 44100.0, 2, { 512 } },
        { 48000.0, 1, { 1, 7, 64, 333 } },
        { 96000.0, 2, { 512, 19, 100 } },
        { 192000.0, 2, { 256, 3, 1024 } },
    };
    for (const auto& c : cases)
    {
        const std::size_t part = 20000;
        std::vector<std::vector<float>> input;
        for (int ch = 0; ch < c.numChannels; ++ch)
        {
            const auto seed = static_cast<std::uint32_t> (ch + 3);
            auto x = TestSignals::gaussianNoise (0.17, part, seed);
            const auto louder = TestSignals::gaussianNoise (0.24, part, seed + 10);
            const auto nyquist = TestSignals::sine (1.0, 0.47, 0.78, part, 0.3 * ch);
            const auto quietTone = TestSignals::sine (c.sampleRate, 440.0, 0.2, part);
            for (const auto* piece : { &louder, &quietTone, &nyquist })
                x.insert (x.end(), piece->begin(), piece->end());
            input.push_back (std::move (x));
        }
        const auto length = input[0].size();

        const auto render = [&] (bool vectorised, bool wide, std::vector<float>& gainsOut)
        {
            TruePeakCeilingStage stage (c.numChannels, 1024, c.sampleRate, vectorised, wide);
            auto out = input;
            gainsOut.assign (length, 0.0f);
            for (std::size_t i = 0; i < length; ++i)
                gainsOut[i] = 0.9f + 0.1f * static_cast<float> (std::sin (0.001 * static_cast<double> (i)));
            std::size_t pos = 0;
            for (std::size_t b = 0; pos < length; ++b)
            {
                const auto n = std::min<std::size_t> (static_cast<std::size_t> (c.blocks[b % c.blocks.size()]), length - pos);
                stage.setCeiling (b % 7 == 6 ? 0.7f : 0.8f);
                std::vector<float*> p;
                for (auto& ch : out)
                    p.push_back (ch.data() + pos);
                stage.process (p.data(), static_cast<int> (n), gainsOut.data() + pos);
                pos += n;
            }
            return out;
        };
        std::vector<float> plainGains;
        const auto plain = render (false, false, plainGains);
        TruePeakCeilingStage probe (1, 1, c.sampleRate);
        const auto latency = static_cast<std::size_t> (probe.getLatency());
        for (const bool wide : { false, true })
        {
            std::vector<float> vectorGains;
            const auto vector = render (true, wide, vectorGains);
            std::size_t reduced = 0, untouched = 0;
            for (int ch = 0; ch < c.numChannels; ++ch)
            {
                const auto& v = vector[static_cast<std::size_t> (ch)];
                const auto& q = plain[static_cast<std::size_t> (ch)];
                for (std::size_t i = 0; i < length; ++i)
                    ASSERT_EQ (0, std::memcmp (&v[i], &q[i], sizeof (float)))
                        << c.sampleRate << " wide " << wide << " channel " << ch << " sample " << i;
                for (std::size_t i = latency; i < length; ++i)
                    (v[i] == input[static_cast<std::size_t> (ch)][i - latency] ? untouched : reduced) += 1;
            }
            for (std::size_t i = 0; i < length; ++i)
                ASSERT_EQ (0, std::memcmp (&vectorGains[i], &plainGains[i], sizeof (float)))
                    << c.sampleRate << " wide " << wide << " gain " << i;
            // Both ways were taken: the stage reduced here and there, and let most through.
            EXPECT_GT (reduced, 100u) << c.sampleRate;
            EXPECT_GT (untouched, reduced) << c.sampleRate;
        }
    }
}
