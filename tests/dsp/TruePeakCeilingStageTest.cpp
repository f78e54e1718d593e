#include <gtest/gtest.h>

#include "TestSignals.h"
#include "TruePeak.h"
#include "TruePeakCeilingStage.h"

#include <algorithm>
#include <cmath>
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
