#include <gtest/gtest.h>

#include "HistoryTruePeakBrickWallLimiter.h"
#include "LimitedRender.h"
#include "TestSignals.h"
#include "TruePeak.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

using TestSignals::Channel;
using TestSignals::Multichannel;

namespace
{
// Bursts of a sine at 0.9 x the Nyquist frequency, 50 ms on, 50 ms off, each faded.
Channel nearNyquistBursts (double rate, std::size_t length)
{
    Channel out (length, 0.0f);
    const auto burst = static_cast<std::size_t> (rate * 0.05);
    for (std::size_t start = 0; start + burst <= length; start += 2 * burst)
    {
        auto tone = TestSignals::sine (rate, 0.45 * rate, 1.0, burst, 0.3 * static_cast<double> (start));
        TestSignals::applyFades (tone, burst / 10);
        std::copy (tone.begin(), tone.end(), out.begin() + static_cast<std::ptrdiff_t> (start));
    }
    return out;
}

struct Material
{
    const char* name;
    double driveDb; // the input's sample peak over the threshold
    std::function<Multichannel (double rate, std::size_t length)> make;
};

const Material materials[] = {
    { "white5", 5.0, [] (double, std::size_t n) { return Multichannel { TestSignals::whiteNoise (1.0, n, 21), TestSignals::whiteNoise (1.0, n, 22) }; } },
    { "white8", 8.0, [] (double, std::size_t n) { return Multichannel { TestSignals::whiteNoise (1.0, n, 23), TestSignals::whiteNoise (1.0, n, 24) }; } },
    { "white12", 12.0, [] (double, std::size_t n) { return Multichannel { TestSignals::whiteNoise (1.0, n, 25), TestSignals::whiteNoise (1.0, n, 26) }; } },
    { "pink5", 5.0, [] (double, std::size_t n) { return Multichannel { TestSignals::pinkNoise (n, 31), TestSignals::pinkNoise (n, 32) }; } },
    { "pink8", 8.0, [] (double, std::size_t n) { return Multichannel { TestSignals::pinkNoise (n, 33), TestSignals::pinkNoise (n, 34) }; } },
    { "pink12", 12.0, [] (double, std::size_t n) { return Multichannel { TestSignals::pinkNoise (n, 35), TestSignals::pinkNoise (n, 36) }; } },
    { "programme", 8.0, [] (double rate, std::size_t n) { return TestSignals::programme (rate, 2, n, 1.0); } },
    { "nearNyquistBursts", 8.0, [] (double rate, std::size_t n) { return Multichannel { nearNyquistBursts (rate, n), nearNyquistBursts (rate, n) }; } },
    { "quarterRateTrap", 6.0, [] (double, std::size_t n) { return Multichannel { TestSignals::interSamplePeakSine (1.0, n) }; } },
    { "differentChannels", 8.0,
      [] (double rate, std::size_t n) {
          auto left = TestSignals::programme (rate, 1, n, 1.0)[0];
          auto right = TestSignals::whiteNoise (0.5, n, 41);
          const auto bursts = nearNyquistBursts (rate, n);
          for (std::size_t i = 0; i < n; ++i)
              right[i] += 0.5f * bursts[i];
          return Multichannel { left, right };
      } },
};

const double ceilingRates[] = { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

struct Peaks
{
    double eightTimes, bs1770, annex;
};

// One second of the material (faded in and out, so its own ends are no steps
// for the meters), driven over the threshold, through the limiter in blocks
// of 512, and long enough after it for the output to end in silence.
Peaks limitAndMeasure (double rate, const Material& material, double thresholdDb, bool automaticRelease)
{
    const auto length = static_cast<std::size_t> (rate);
    auto input = material.make (rate, length);
    for (auto& c : input)
        TestSignals::applyFades (c, static_cast<std::size_t> (rate / 100.0));
    TestSignals::scaleToSamplePeak (input, thresholdDb + material.driveDb);

    limitInHostBlocks (input, rate, thresholdDb, automaticRelease);
    return { measureTruePeakDb (input), measureEbur128TruePeakDb (input, rate), measureBs1770AnnexTruePeakDb (input) };
}

std::string caseName (double rate, const Material& material)
{
    return std::to_string (static_cast<int> (rate)) + "Hz_" + material.name;
}

class LimiterCeiling : public ::testing::TestWithParam<std::tuple<double, int>>
{
};
} // namespace

// No true peak of the output passes the threshold by the BS.1770 meters,
// libebur128's and the recommendation's own 4x interpolation, nor by more
// than 0.05 dB by an 8x meter, at every rate, for thresholds of 0, -1 and
// -6 dB and for automatic and manual release.
TEST_P (LimiterCeiling, OutputTruePeakStaysAtTheThreshold)
{
    const double rate = std::get<0> (GetParam());
    const auto& material = materials[std::get<1> (GetParam())];
    for (double threshold : { 0.0, -1.0, -6.0 })
        for (bool automatic : { true, false })
        {
            const auto peaks = limitAndMeasure (rate, material, threshold, automatic);
            EXPECT_LE (peaks.eightTimes, threshold + 0.05) << "8x meter, threshold " << threshold << (automatic ? " auto" : " manual");
            EXPECT_LE (peaks.bs1770, threshold) << "libebur128, threshold " << threshold << (automatic ? " auto" : " manual");
            EXPECT_LE (peaks.annex, threshold) << "BS.1770-4 4x, threshold " << threshold << (automatic ? " auto" : " manual");
            // Limited, not silenced.
            EXPECT_GE (peaks.eightTimes, threshold - 1.5) << "threshold " << threshold;
            RecordProperty ("over_8x_" + std::to_string (static_cast<int> (threshold)) + (automatic ? "_auto" : "_manual"),
                            std::to_string (peaks.eightTimes - threshold));
            RecordProperty ("over_bs1770_" + std::to_string (static_cast<int> (threshold)) + (automatic ? "_auto" : "_manual"),
                            std::to_string (peaks.bs1770 - threshold));
            RecordProperty ("over_annex_" + std::to_string (static_cast<int> (threshold)) + (automatic ? "_auto" : "_manual"),
                            std::to_string (peaks.annex - threshold));
        }
}

INSTANTIATE_TEST_SUITE_P (EveryRateAndMaterial, LimiterCeiling,
                          ::testing::Combine (::testing::ValuesIn (ceilingRates),
                                              ::testing::Range (0, static_cast<int> (std::size (materials)))),
                          [] (const auto& info) { return caseName (std::get<0> (info.param), materials[std::get<1> (info.param)]); });

// Programme whose true peak stays just under the core's threshold gain
// (0.05 dB under the threshold) by every meter comes out bit for bit as it
// went in, delayed: neither the detector nor the last stage takes anything.
TEST (LimiterCeiling, ProgrammeUnderTheThresholdGainPassesUntouched)
{
    constexpr double threshold = -1.0;
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (std::uint32_t seed : { 3u, 17u })
        {
            const auto length = static_cast<std::size_t> (rate * 2.0);
            auto input = TestSignals::programme (rate, 2, length, 1.0, seed);
            for (auto& c : input)
                TestSignals::applyFades (c, static_cast<std::size_t> (rate / 100.0));
            const double loudest = std::max ({ measureTruePeakDb (input), measureEbur128TruePeakDb (input, rate),
                                               measureBs1770AnnexTruePeakDb (input) });
            const auto gain = static_cast<float> (TestSignals::dbToGain (threshold - 0.06 - loudest));
            for (auto& c : input)
                for (auto& s : c)
                    s *= gain;

            HistoryTruePeakBrickWallLimiter limiter (static_cast<float> (rate), 512, 2, 8.0f, 4.0f, 50, 0);
            limiter.setThreshold (static_cast<float> (threshold));
            const auto latency = static_cast<std::size_t> (limiter.getLatencyInSamples());
            auto output = input;
            for (auto& c : output)
                c.resize (length + latency, 0.0f);
            std::vector<float*> pointers (2);
            for (std::size_t pos = 0; pos < output[0].size(); pos += 512)
            {
                const auto n = std::min<std::size_t> (512, output[0].size() - pos);
                for (std::size_t c = 0; c < 2; ++c)
                    pointers[c] = output[c].data() + pos;
                limiter.process (static_cast<int> (n), pointers.data());
            }
            // From 0.1 s on, after the core's envelope has settled from silence.
            for (std::size_t c = 0; c < 2; ++c)
                for (auto i = static_cast<std::size_t> (rate / 10.0); i < length; ++i)
                    ASSERT_EQ (output[c][i + latency], input[c][i]) << rate << " Hz, seed " << seed << ", channel " << c << ", sample " << i;
        }
}
