#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

/** static_cast<float> (std::exp (x)), the same bits, mostly without the call.

    exp(x) = 2^(k / 256) e^r with |r| <= ln 2 / 512: a table of 2^(j / 256)
    and four terms of the series of e^r give exp(x) to within a few units in
    the last place of a double. Only where that leaves the float it rounds to
    in doubt (within 256 units of a double of the midpoint between two floats,
    once in about two million), or outside [-16, 0], std::exp decides.

    Inline, so that a per-sample loop that needs one keeps its state in
    registers instead of spilling it around a call.
*/
namespace FloatExp
{
namespace detail
{
    inline const std::array<double, 256> powersOfTwo = [] {
        std::array<double, 256> table {};
        for (std::size_t j = 0; j < table.size(); ++j)
            table[j] = std::exp2 (static_cast<double> (j) / 256.0);
        return table;
    }();

    // exp(x) = 2^(k / 256) e^r: k the nearest whole number to x stepsPerUnit,
    // r = x - k ln 2 / 256 from the two parts of ln 2 / 256.
    constexpr double stepsPerUnit = 0x1.71547652b82fep+8; // 256 / ln 2
    constexpr double stepHigh = 0x1.62e42fefa4000p-9;     // ln 2 / 256 in 40 bits: k stepHigh is exact
    constexpr double stepLow = -0x1.8432a1b0e2634p-51;    // the rest of ln 2 / 256
    constexpr double rounder = 0x1.8p52;                  // (y + rounder) - rounder: y to the nearest whole number

    // Rounding to float looks at the 29 lowest bits of the double's mantissa:
    // in doubt when they lie within 256 units of the midpoint between two floats.
    constexpr std::int64_t belowFloatPrecision = 0x1fffffff, floatMidpoint = 0x10000000, doubtUnits = 256;

    inline bool nearFloatMidpoint (double estimate) noexcept
    {
        std::uint64_t bits;
        std::memcpy (&bits, &estimate, sizeof bits);
        const auto low = static_cast<std::int64_t> (bits) & belowFloatPrecision;
        return std::abs (low - floatMidpoint) <= doubtUnits;
    }
} // namespace detail

/** As expRoundedToFloat (x), and estimate gets exp(x) to within a few units in the last place of a double
    (0 outside [-16, 0], where it is not used). */
inline float expRoundedToFloat (double x, double& estimate) noexcept
{
    estimate = 0.0;
    if (! (x >= -16.0 && x <= 0.0))
        return static_cast<float> (std::exp (x));

    using namespace detail;
    const double steps = (x * stepsPerUnit + rounder) - rounder;
    const auto k = static_cast<std::int64_t> (steps);
    const double r = (x - steps * stepHigh) - steps * stepLow;
    const double series = r + r * r * (0.5 + r * (1.0 / 6.0 + r * (1.0 / 24.0)));

    std::uint64_t bits;
    const double power = detail::powersOfTwo[static_cast<std::size_t> (k & 255)];
    std::memcpy (&bits, &power, sizeof bits);
    bits += static_cast<std::uint64_t> (k >> 8) << 52; // k >> 8 is the floor of k / 256: never below -24
    double scale;
    std::memcpy (&scale, &bits, sizeof scale);
    estimate = scale + scale * series;
    if (detail::nearFloatMidpoint (estimate))
        estimate = std::exp (x);
    return static_cast<float> (estimate);
}

inline float expRoundedToFloat (double x) noexcept
{
    double estimate;
    return expRoundedToFloat (x, estimate);
}

/** expRoundedToFloat() of four arguments at once, for a processor with AVX2: the same
    arithmetic lane by lane, and std::exp for a lane outside [-16, 0] or in doubt. */
__attribute__ ((target ("avx2"))) inline void expRoundedToFloat4 (const double* x, float* result) noexcept
{
    typedef double DoubleVector __attribute__ ((vector_size (32)));
    typedef std::int64_t LongVector __attribute__ ((vector_size (32)));
    typedef std::uint64_t BitsVector __attribute__ ((vector_size (32)));
    typedef std::int32_t IntVector __attribute__ ((vector_size (16)));
    typedef float FloatVector __attribute__ ((vector_size (16)));

    using namespace detail;
    DoubleVector v;
    std::memcpy (&v, x, sizeof v);
    const LongVector inRange = (v >= -16.0) & (v <= 0.0);
    const DoubleVector arguments = inRange ? v : DoubleVector {}; // keeps the steps within an int
    const DoubleVector steps = (arguments * stepsPerUnit + rounder) - rounder;
    const auto k = __builtin_convertvector (__builtin_convertvector (steps, IntVector), LongVector);
    const DoubleVector r = (arguments - steps * stepHigh) - steps * stepLow;
    const DoubleVector series = r + r * r * (0.5 + r * (1.0 / 6.0 + r * (1.0 / 24.0)));

    DoubleVector powers;
    for (int lane = 0; lane < 4; ++lane)
        powers[lane] = detail::powersOfTwo[static_cast<std::size_t> (k[lane] & 255)];
    const BitsVector bits = reinterpret_cast<BitsVector> (powers) + (reinterpret_cast<BitsVector> (k >> 8) << 52);
    const auto scale = reinterpret_cast<DoubleVector> (bits);
    const DoubleVector estimate = scale + scale * series;

    const LongVector fromMidpoint = (reinterpret_cast<LongVector> (estimate) & belowFloatPrecision) - floatMidpoint;
    const LongVector inDoubt = (fromMidpoint <= doubtUnits) & (fromMidpoint >= -doubtUnits);
    const FloatVector rounded = __builtin_convertvector (estimate, FloatVector);
    std::memcpy (result, &rounded, sizeof rounded);
    const LongVector exact = inDoubt | ~inRange;
    if ((exact[0] | exact[1] | exact[2] | exact[3]) != 0)
        for (int lane = 0; lane < 4; ++lane)
            if (exact[lane] != 0)
                result[lane] = static_cast<float> (std::exp (x[lane]));
}

/** expRoundedToFloat() for a slowly moving argument: within 2^-17 of the last
    argument it computed in full (the anchor), exp(x) = exp(anchor) (1 + d + d^2 / 2)
    for d = x - anchor, to within a few units of a double too (d^3 / 6 is
    under a third of one), with the same check of the rounding. */
class NearbyExp
{
public:
    float operator() (double x) noexcept
    {
        const double d = x - anchor;
        if (std::abs (d) <= 0x1p-17)
        {
            const double estimate = anchorValue + anchorValue * (d + 0.5 * d * d);
            if (detail::nearFloatMidpoint (estimate))
                return static_cast<float> (std::exp (x));
            return static_cast<float> (estimate);
        }
        double estimate;
        const float result = expRoundedToFloat (x, estimate);
        // Only an argument inside [-16, 0] anchors (NaN and infinities never do).
        if (estimate > 0.0)
        {
            anchor = x;
            anchorValue = estimate;
        }
        return result;
    }

private:
    double anchor = std::numeric_limits<double>::infinity();
    double anchorValue = 0.0;
};
} // namespace FloatExp
