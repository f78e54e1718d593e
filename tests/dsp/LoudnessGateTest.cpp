/*
 * Checks the loudness histogram and the two gates that read it, for integrated loudness and for
 * loudness range. A value goes both into a distribution, which counts it in a bin a tenth of a
 * unit wide, and into a gate, which keeps a running energy sum and count. The gate derives its
 * relative threshold from that sum, and compute() then applies it to the distribution, so the two
 * must be fed alike. Some tests break this pairing on purpose with restore() or hand-written bins,
 * to reach one branch at a time.
 */
#include <gtest/gtest.h>

#include "IntegratedLoudnessGate.h"
#include "LoudnessDistribution.h"
#include "LoudnessRangeGate.h"

#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

namespace
{
// A distribution and its gate fed together, as the meter feeds them.
template <typename Gate>
struct GatedValues
{
    explicit GatedValues (Gate g) : gate (g) {}

    // Adding to one side alone would leave the threshold and the counted values describing
    // different sets. The same holds for remove(), which expects a value added earlier.
    void add (float x)
    {
        distribution.add (x);
        gate.add (x);
    }
    void remove (float x)
    {
        distribution.remove (x);
        gate.remove (x);
    }

    LoudnessDistribution distribution;
    Gate gate;
};

// Inverse of loudness = 10 * log10 (power) - 0.691, so -20 gives about 0.0117. Expected means are
// built from these powers, because loudness values cannot be averaged directly.
double powerOf (double lufs)
{
    return std::pow (10.0, (lufs + 0.691) / 10.0);
}
} // namespace

TEST (LoudnessDistribution, BinsAreTenthsRoundedAwayFromZero)
{
    // Halves decide the rule: -23.05 is -230.5 tenths and goes to -231, while -0.04 is -0.4 tenths
    // and goes to 0.
    const std::vector<std::pair<float, int>> cases { { -23.04f, -230 }, { -23.05f, -231 }, { -69.96f, -700 },
                                                     { 0.05f, 1 },       { -0.04f, 0 },      { 12.34f, 123 } };
    for (auto [lufs, bin] : cases)
        EXPECT_EQ (LoudnessDistribution::binOf (lufs), bin) << lufs;

    LoudnessDistribution d;
    d.add (-20.0f);
    d.add (-20.0f);
    d.remove (-20.0f);
    d.remove (-20.0f);
    EXPECT_TRUE (d.contains (-200));
    EXPECT_EQ (d.getCount (-200), 0);
    // Comes before the contains (-100) check on purpose: reading the count of an absent bin must
    // not create it. An emptied bin, by contrast, stays present with a count of 0.
    EXPECT_EQ (d.getCount (-100), 0);
    EXPECT_FALSE (d.contains (-100));
}

TEST (LoudnessDistribution, CopyShiftedAssignsMovedBins)
{
    LoudnessDistribution source, target;
    source[-200] = 3;
    source[-150] = 1;
    target[-210] = 7;
    target[-100] = 5;

    // A shift of -1.0 moves bins by ten, so -200 lands on -210 and -150 on -160. Target bins that
    // nothing lands on keep their count. The later shift of 0.04 rounds to no bins at all.
    LoudnessDistribution::copyShifted (target, source, -1.0f);
    EXPECT_EQ (target.getCount (-210), 3); // assigned, not added
    EXPECT_EQ (target.getCount (-160), 1);
    EXPECT_EQ (target.getCount (-100), 5);

    LoudnessDistribution same;
    LoudnessDistribution::copyShifted (same, source, 0.04f);
    EXPECT_EQ (same.getBins(), source.getBins());
}

TEST (IntegratedLoudnessGate, RelativeGateDropsQuietBlocks)
{
    GatedValues<IntegratedLoudnessGate> v { IntegratedLoudnessGate (1) };
    for (float x : { -20.0f, -20.0f, -40.0f })
        v.add (x);

    // Two blocks at -20 and one at -40 average to about -21.74 in energy, which puts the gate at
    // -31.74, in bin -317. The -40 block falls below it but still counts in the mean that sets it.
    const double mean = 10.0 * std::log10 ((2.0 * powerOf (-20.0) + powerOf (-40.0)) / 3.0) - 0.691;
    EXPECT_NEAR (v.gate.getRelativeGate(), mean - 10.0, 1e-4);
    EXPECT_EQ (LoudnessDistribution::binOf (v.gate.getRelativeGate()), -317);

    const auto gated = v.gate.compute (v.distribution);
    EXPECT_EQ (gated.count, 2);
    EXPECT_NEAR (IntegratedLoudnessGate::toLoudness (gated), -20.0f, 1e-4);

    // The -8 LU gate of type 0 gives the same here; -40 is far below either.
    GatedValues<IntegratedLoudnessGate> tight { IntegratedLoudnessGate (0) };
    for (float x : { -20.0f, -20.0f, -40.0f })
        tight.add (x);
    EXPECT_NEAR (tight.gate.getRelativeGate(), mean - 8.0, 1e-4);
    EXPECT_EQ (tight.gate.compute (tight.distribution).count, 2);
}

TEST (IntegratedLoudnessGate, GateTypesWithoutRelativeGate)
{
    // Type 2: absolute gate only, strict at -70.
    GatedValues<IntegratedLoudnessGate> absolute { IntegratedLoudnessGate (2) };
    // Both -70 and -69.99 round to bin -700, so the bin number cannot separate them; the strict
    // limit has to act on the value itself.
    for (float x : { -70.0f, -69.99f, -30.0f })
        absolute.add (x);
    auto gated = absolute.gate.compute (absolute.distribution);
    EXPECT_EQ (gated.count, 2);
    EXPECT_NEAR (gated.energy, powerOf (-69.99f) + powerOf (-30.0), 1e-9);

    // Type 3: everything counts.
    GatedValues<IntegratedLoudnessGate> none { IntegratedLoudnessGate (3) };
    for (float x : { -90.0f, -70.0f, -30.0f })
        none.add (x);
    EXPECT_EQ (none.gate.compute (none.distribution).count, 3);

    for (int type : { 2, 3 })
    {
        try
        {
            IntegratedLoudnessGate::getRelativeGateOffset (type);
            // Reached only if the call above did not throw, which would otherwise let the loop
            // pass unnoticed.
            ADD_FAILURE() << type;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ (e.what(), "Cannot obtain relative gate value from disabled gate");
        }
    }
    EXPECT_EQ (IntegratedLoudnessGate (3).getRelativeGate(), -70.0f); // count 0: no offset asked for
    EXPECT_THROW (none.gate.getRelativeGate(), std::runtime_error);
}

TEST (IntegratedLoudnessGate, NothingAboveTheGateReadsAsSilence)
{
    IntegratedLoudnessGate gate (1);
    LoudnessDistribution empty;
    EXPECT_EQ (gate.compute (empty).count, 0);
    EXPECT_EQ (IntegratedLoudnessGate::toLoudness (gate.compute (empty)), -INFINITY);

    // Bins only below the threshold (the running sum says -20).
    LoudnessDistribution low;
    low[-500] = 4;
    // Sets the sum and count without touching a distribution. A mean of -20 puts the threshold at
    // -30, above the only filled bin at -50, so a positive running count must not leak into the
    // result.
    gate.restore (4.0 * powerOf (-20.0), 4);
    EXPECT_EQ (gate.compute (low).count, 0);
}

TEST (IntegratedLoudnessGate, RemovedValuesLeaveNoTrace)
{
    GatedValues<IntegratedLoudnessGate> v { IntegratedLoudnessGate (1) };
    v.add (-25.0f);
    v.add (-18.0f);
    v.remove (-18.0f);
    EXPECT_EQ (v.gate.getCount(), 1);
    EXPECT_EQ (v.distribution.getCount (-180), 0);
    EXPECT_NEAR (IntegratedLoudnessGate::toLoudness (v.gate.compute (v.distribution)), -25.0f, 1e-4);
    v.remove (-25.0f);
    // Exactly 0, not merely near it: a rounding remainder from the earlier additions and removals
    // must not survive the last value.
    EXPECT_EQ (v.gate.getEnergySum(), 0.0);
    EXPECT_EQ (v.gate.compute (v.distribution).count, 0);
}

// Hours of 20 ms values: the running sum must stay as exact as a
// double-precision reference, since it sets the relative gate and the gate
// and loudness range read it after any session length.
TEST (IntegratedLoudnessGate, LongSessionKeepsItsEnergySum)
{
    // That makes 720000 values, of which the older 360000 are later removed, leaving rounding
    // errors plenty of chances to build up.
    const int values = 4 * 3600 * 50; // four hours of momentary values
    std::mt19937 random (7);
    // A limit at -70 lies 13 standard deviations below the mean, so it drops nothing in practice
    // and one reference sum serves both gates.
    std::normal_distribution<float> programme (-18.0f, 4.0f);

    IntegratedLoudnessGate integrated (1);
    LoudnessRangeGate range;
    double reference = 0.0;
    int referenceCount = 0;
    std::vector<float> history;
    history.reserve (values);
    for (int i = 0; i < values; ++i)
    {
        const float x = programme (random);
        history.push_back (x);
        integrated.add (x);
        range.add (x);
        reference += std::pow (10.0, (static_cast<double> (x) + 0.691) / 10.0);
        ++referenceCount;
    }
    // Half the session measured again: every value taken back.
    for (int i = 0; i < values / 2; ++i)
    {
        const float x = history[static_cast<std::size_t> (i)];
        integrated.remove (x);
        range.remove (x);
        reference -= std::pow (10.0, (static_cast<double> (x) + 0.691) / 10.0);
        --referenceCount;
    }

    EXPECT_EQ (integrated.getCount(), referenceCount);
    // The ratio makes the tolerance relative. A sum kept in single precision has about seven
    // digits and could not meet 1e-9.
    EXPECT_NEAR (integrated.getEnergySum() / reference, 1.0, 1e-9);
    EXPECT_NEAR (range.getEnergySum() / reference, 1.0, 1e-9);
    const double referenceGate = 10.0 * std::log10 (reference / referenceCount) - 0.691 - 10.0;
    EXPECT_NEAR (integrated.getRelativeGate(), referenceGate, 1e-4);
}

TEST (LoudnessRangeGate, PercentilesOfTheGatedValues)
{
    GatedValues<LoudnessRangeGate> v { LoudnessRangeGate() };
    // Ten bins from -30 to -21 get ten values each, so the lowest and the highest tenth of the 100
    // values fill one bin apiece, and the bounds land on those bins.
    for (int bin = -300; bin <= -210; bin += 10)
        for (int i = 0; i < 10; ++i)
            v.add (static_cast<float> (bin) / 10.0f);

    const auto bounds = v.gate.compute (v.distribution);
    EXPECT_FLOAT_EQ (bounds.low, -30.0f);
    EXPECT_FLOAT_EQ (bounds.high, -21.0f);
    EXPECT_NEAR (bounds.high - bounds.low, 9.0f, 1e-5);

    // Values below the relative gate (-20 LU under the mean) do not count.
    for (int i = 0; i < 50; ++i)
        v.add (-60.0f);
    // The 50 quiet values lower the mean by about 1.8 dB, which moves the gate to about -46, still
    // well above -60.
    const auto gated = v.gate.compute (v.distribution);
    EXPECT_FLOAT_EQ (gated.low, -30.0f);
    EXPECT_FLOAT_EQ (gated.high, -21.0f);
}

TEST (LoudnessRangeGate, EmptyAndNegativeDistributions)
{
    LoudnessRangeGate gate;
    LoudnessDistribution empty;
    const auto none = gate.compute (empty);
    EXPECT_EQ (none.high - none.low, 0.0f);

    // Only emptied bins above the gate: both walks stop at the first.
    LoudnessDistribution emptied;
    emptied[-200] = 0;
    emptied[-150] = 0;
    const auto zero = gate.compute (emptied);
    EXPECT_EQ (zero.high, zero.low);

    LoudnessDistribution negative;
    negative[-300] = 5;
    negative[-200] = -1;
    // A mean of -30 puts the relative gate at -50, so both bins lie above it and the walk meets
    // the negative count.
    gate.restore (5.0 * powerOf (-30.0), 5);
    try
    {
        gate.compute (negative);
        ADD_FAILURE();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "Negative count found in loudness distribution");
    }

    // Below the gate's bin a negative count is never looked at.
    LoudnessDistribution belowGate;
    // The gate still holds the restored mean, so its threshold stays at -50 and bin -800 is under
    // it.
    belowGate[-800] = -3;
    belowGate[-300] = 5;
    EXPECT_NO_THROW (gate.compute (belowGate));
}
