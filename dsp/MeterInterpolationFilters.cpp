/*
 * Fills the coefficient tables of two true-peak interpolators, one copied from fixed numbers and
 * one computed for the sample rate. Both are appended phase by phase, so tap k of phase p sits at
 * index p * taps + k, and numPhases and taps have to match what was appended.
 */
#include "MeterInterpolationFilters.h"

#include <cmath>
#include <iterator>

namespace
{
// The BS.1770-4 interpolation filter as the recommendation prints it.
constexpr float annexPhases[4][12] = {
    { 0.0017089843750f, 0.0109863281250f, -0.0196533203125f, 0.0332031250000f, -0.0594482421875f, 0.1373291015625f, 0.9721679687500f,
      -0.1022949218750f, 0.0476074218750f, -0.0266113281250f, 0.0148925781250f, -0.0083007812500f },
    { -0.0291748046875f, 0.0292968750000f, -0.0517578125000f, 0.0891113281250f, -0.1665039062500f, 0.4650878906250f, 0.7797851562500f,
      -0.2003173828125f, 0.1015625000000f, -0.0582275390625f, 0.0330810546875f, -0.0189208984375f },
    { -0.0189208984375f, 0.0330810546875f, -0.0582275390625f, 0.1015625000000f, -0.2003173828125f, 0.7797851562500f, 0.4650878906250f,
      -0.1665039062500f, 0.0891113281250f, -0.0517578125000f, 0.0292968750000f, -0.0291748046875f },
    { -0.0083007812500f, 0.0148925781250f, -0.0266113281250f, 0.0476074218750f, -0.1022949218750f, 0.9721679687500f, 0.1373291015625f,
      -0.0594482421875f, 0.0332031250000f, -0.0196533203125f, 0.0109863281250f, 0.0017089843750f },
};

constexpr double pi = 3.141592653589793;
} // namespace

int ebur128Factor (double sampleRate) noexcept
{
    // The limits themselves belong to the lower factor: 96000 gives 2 and 192000 gives 1.
    return sampleRate < 96000.0 ? 4 : sampleRate < 192000.0 ? 2 : 1;
}

MeterInterpolation bs1770AnnexInterpolation()
{
    MeterInterpolation annex;
    annex.numPhases = 4;
    annex.taps = 12;
    annex.delay = 6;
    for (const auto& phase : annexPhases)
        annex.coefficients.insert (annex.coefficients.end(), std::begin (phase), std::end (phase));
    return annex;
}

MeterInterpolation ebur128Interpolation (double sampleRate)
{
    // Phase 0 of the sinc is the input itself: only the points between samples are phases here.
    constexpr int taps = 49;
    const int factor = ebur128Factor (sampleRate);
    MeterInterpolation ebur;
    if (factor < 2)
        return ebur;
    ebur.numPhases = factor - 1;
    // Tap 48 falls to the omitted phase 0, which leaves 48 / factor taps for each other phase:
    // factor 4 gives 3 phases of 12 taps, factor 2 one phase of 24.
    ebur.taps = (taps - 1) / factor;
    ebur.delay = (taps - 1) / 2 / factor;
    for (int f = 1; f < factor; ++f)
        for (int k = 0; k < ebur.taps; ++k)
        {
            const int j = k * factor + f;
            const double m = static_cast<double> (j) - static_cast<double> (taps - 1) / 2.0;
            // m is never 0 here: 24 is a multiple of both factors and f is not, so the division is
            // defined. For factor 4, k = 6 and f = 1 give j = 25 and m = 1.
            const double sinc = std::sin (m * pi / factor) / (m * pi / factor);
            const double window = 0.5 * (1.0 - std::cos (2.0 * pi * j / (taps - 1)));
            ebur.coefficients.push_back (static_cast<float> (sinc * window));
        }
    return ebur;
}
