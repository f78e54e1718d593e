#pragma once

#include <cstdint>

class LoudnessDistribution;

// Upper and lower percentile of the gated short-term loudness, in LUFS.
struct LoudnessRangeBounds
{
    float high = 0.0f;
    float low = 0.0f;
};

// The gate of loudness range: keeps the running power sum of the short-term
// values above the absolute gate, whose mean minus 20 LU is the relative
// gate; the range is the 95th minus the 10th percentile of the distribution
// above that gate.
class LoudnessRangeGate
{
public:
    LoudnessRangeGate() = default;

    void add (float loudness);
    void remove (float loudness);
    void restore (double energySum, int count);

    double getEnergySum() const { return energySum; }
    int getCount() const { return count; }

    float getRelativeGate() const;

    // Throws std::runtime_error when a bin at or above the gate has a
    // negative count.
    LoudnessRangeBounds compute (const LoudnessDistribution& distribution) const;

private:
    float absoluteGate = -70.0f;
    double energySum = 0.0;
    std::int32_t count = 0;
};
