/*
 * Computes gated integrated loudness from a running power sum and a distribution of loudness
 * values. add and remove keep the sum and count of what passes the absolute gate, and their mean
 * sets the relative gate. compute then sums the distribution's bins from that gate up, and
 * toLoudness turns the result into LUFS.
 */
#include "IntegratedLoudnessGate.h"

#include "Decibels.h"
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

IntegratedLoudnessGate::IntegratedLoudnessGate (int type) : gateType (type)
{
}

bool IntegratedLoudnessGate::passes (float loudness) const
{
    // Under type 3, -infinity adds zero power but still counts, so silence lowers the mean.
    return loudness > absoluteGate || gateType == 3;
}

void IntegratedLoudnessGate::add (float loudness)
{
    if (! passes (loudness))
        return;
    energySum += powerOf (loudness);
    ++count;
}

void IntegratedLoudnessGate::remove (float loudness)
{
    if (! passes (loudness))
        return;
    energySum -= powerOf (loudness);
    --count;
    // Taking every value back must read as silence again, not as rounding residue.
    if (count == 0)
        energySum = 0.0;
}

void IntegratedLoudnessGate::restore (double energySumToUse, int countToUse)
{
    energySum = energySumToUse;
    count = countToUse;
}

float IntegratedLoudnessGate::getRelativeGateOffset (int type)
{
    switch (type)
    {
        case 0: return -8.0f;
        case 1: return -10.0f;
        default: throw std::runtime_error ("Cannot obtain relative gate value from disabled gate");
    }
}

float IntegratedLoudnessGate::getRelativeGate() const
{
    if (count <= 0)
        return absoluteGate;
    const auto mean = static_cast<float> (10.0 * std::log10 (energySum / count) - 0.691);
    // With type 1, a mean of -20 gives a gate of -30; a mean of -65 gives -75, which is held at
    // -70.
    const auto gate = mean + getRelativeGateOffset (gateType);
    return gate > absoluteGate ? gate : absoluteGate;
}

GatedEnergy IntegratedLoudnessGate::compute (const LoudnessDistribution& distribution) const
{
    // Must precede getRelativeGate, which throws for these types once count is above zero.
    if (gateType == 2 || gateType == 3)
        return { energySum, count };

    const auto threshold = LoudnessDistribution::binOf (getRelativeGate());
    if (distribution.empty() || distribution.getLargestBin() < threshold)
        return {};

    GatedEnergy gated;
    for (auto it = distribution.getBins().lower_bound (threshold); it != distribution.end(); ++it)
    {
        const auto [bin, binCount] = *it;
        if (binCount <= 0)
            continue;
        // Power is rebuilt from the bin number in steps of 0.1: bin -230 counts as -23.0 LUFS.
        gated.energy += std::pow (10.0, (bin * 0.1 + 0.691) / 10.0) * binCount;
        gated.count += binCount;
    }
    return gated;
}

float IntegratedLoudnessGate::toLoudness (const GatedEnergy& gated)
{
    if (gated.count <= 0)
        return minusInfinity;
    return static_cast<float> (10.0 * std::log10 (gated.energy / gated.count) - 0.691);
}
