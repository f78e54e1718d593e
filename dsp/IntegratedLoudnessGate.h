#pragma once

#include <cstdint>

class LoudnessDistribution;

// Energy and count of the loudness values that pass a gate.
struct GatedEnergy
{
    double energy = 0.0;
    std::int32_t count = 0;
};

// The gate of integrated loudness: keeps the running power sum of the
// momentary values above the absolute gate, which gives the relative
// threshold; the distribution above that threshold gives the result.
// Gate types: 0 relative gate -8 LU, 1 relative gate -10 LU, 2 absolute gate
// only, 3 no gate at all.
class IntegratedLoudnessGate
{
public:
    explicit IntegratedLoudnessGate (int gateType);

    // LUFS values, as they enter and leave the distribution.
    void add (float loudness);
    void remove (float loudness);
    void restore (double energySum, int count);

    // The power sum is kept in double precision: hours of 20 ms values summed
    // in single precision drift by tenths of a dB.
    double getEnergySum() const { return energySum; }
    int getCount() const { return count; }
    int getGateType() const { return gateType; }

    // Offset of the relative gate in LU; throws std::runtime_error for the
    // gate types without a relative gate.
    static float getRelativeGateOffset (int gateType);
    // The relative threshold in LUFS, never below the absolute gate.
    float getRelativeGate() const;

    GatedEnergy compute (const LoudnessDistribution& distribution) const;

    // Integrated loudness of a computed result; -infinity when nothing passed.
    static float toLoudness (const GatedEnergy& gated);

private:
    bool passes (float loudness) const;

    std::int32_t gateType;
    float absoluteGate = -70.0f;
    double energySum = 0.0;
    std::int32_t count = 0;
};
