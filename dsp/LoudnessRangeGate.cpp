/*
 * Keeps a running power sum and count of the values above the absolute gate, updated as values
 * enter and leave. Their mean sets a relative gate. The percentiles come from a separate
 * histogram, whose bins below that gate are ignored.
 */
#include "LoudnessRangeGate.h"

#include "LoudnessDistribution.h"

#include <cmath>
#include <stdexcept>

namespace
{
double powerOf (float loudness)
{
    return std::pow (10.0, (static_cast<double> (loudness) + 0.691) / 10.0);
}
} // namespace

void LoudnessRangeGate::add (float loudness)
{
    if (loudness <= absoluteGate)
        return;
    energySum += powerOf (loudness);
    ++count;
}

void LoudnessRangeGate::remove (float loudness)
{
    if (loudness <= absoluteGate)
        return;
    energySum -= powerOf (loudness);
    --count;
    // Adding and subtracting powers leaves a rounding residue, so an emptied gate starts again
    // from exactly 0.
    if (count == 0)
        energySum = 0.0;
}

void LoudnessRangeGate::restore (double energySumToUse, int countToUse)
{
    energySum = energySumToUse;
    count = countToUse;
}

float LoudnessRangeGate::getRelativeGate() const
{
    if (count <= 0)
        return absoluteGate;
    const auto mean = static_cast<float> (10.0 * std::log10 (energySum / count) - 0.691);
    // A mean of -23 gives -43, which holds unless absoluteGate is higher.
    const auto gate = mean - 20.0f;
    return gate > absoluteGate ? gate : absoluteGate;
}

LoudnessRangeBounds LoudnessRangeGate::compute (const LoudnessDistribution& distribution) const
{
    const auto threshold = LoudnessDistribution::binOf (getRelativeGate());
    if (distribution.empty() || distribution.getLargestBin() < threshold)
        return {};

    const auto first = distribution.getBins().lower_bound (threshold);
    std::int64_t total = 0;
    for (auto it = first; it != distribution.end(); ++it)
    {
        if (it->second < 0)
            throw std::runtime_error ("Negative count found in loudness distribution");
        total += it->second;
    }

    // Walks up from the gate to the first bin where the running count reaches the fraction: of 20
    // values, 0.1 stops at the 2nd and 0.95 at the 19th. When every count is 0, the target is 0
    // and the first bin is returned.
    auto percentile = [&] (double fraction) {
        const double target = static_cast<double> (total) * fraction;
        std::int64_t sum = 0;
        for (auto it = first; it != distribution.end(); ++it)
        {
            sum += it->second;
            if (static_cast<double> (sum) >= target)
                return static_cast<float> (it->first * 0.1);
        }
        return static_cast<float> (distribution.getLargestBin() * 0.1);
    };

    LoudnessRangeBounds bounds;
    bounds.low = percentile (0.1);
    bounds.high = percentile (0.95);
    return bounds;
}
