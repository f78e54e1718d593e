/*
 * Bins loudness values by tenths of an LU, reads counts without creating bins, and moves whole
 * histograms by a rounded offset.
 */
#include "LoudnessDistribution.h"

#include <cmath>

std::int32_t LoudnessDistribution::binOf (float loudness)
{
    // The product stays in single precision: -23.05 must land in bin -231.
    const float tenths = loudness * 10.0f;
    return static_cast<std::int32_t> (std::round (tenths));
}

std::int32_t LoudnessDistribution::getCount (std::int32_t bin) const
{
    const auto found = bins.find (bin);
    return found == bins.end() ? 0 : found->second;
}

void LoudnessDistribution::copyShifted (LoudnessDistribution& target, const LoudnessDistribution& source, float offsetLu)
{
    // An offset of 0.25 rounds to 3 bins, so bin -230 goes to -227.
    const auto shift = binOf (offsetLu);
    for (const auto& [bin, count] : source.bins)
        target.bins[bin + shift] = count;
}
