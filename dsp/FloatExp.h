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

    // Rounding to float looks at the 29 lowest bits of the double's mantissa:
    // true when they lie within 256 units of the midpoint between two floats.
    inline bool nearFloatMidpoint (double estimate) noexcept
    {
        std::uint64_t bits;
        std::memcpy (&bits, &estimate, sizeof bits);
        const auto low = static_cast<std::int64_t> (bits & 0x1fffffffu);
        return std::abs (low - 0x10000000) <= 256;
    }
} // namespace detail

/** As expRoundedToFloat (x), and estimate gets exp(x) to within a few units in the last place of a double
    (0 outside [-16, 0], where it is not used). */
inline float expRoundedToFloat (double x, double& estimate) noexcept
{
    estimate = 0.0;
    if (! (x >= -16.0 && x <= 0.0))
        return static_cast<float> (std::exp (x));

    constexpr double stepsPerUnit = 0x1.71547652b82fep+8; // 256 / ln 2
    constexpr double stepHigh = 0x1.62e42fefa4000p-9;     // ln 2 / 256 in 40 bits: k stepHigh is exact
    constexpr double stepLow = -0x1.8432a1b0e2634p-51;    // the rest of ln 2 / 256
    constexpr double rounder = 0x1.8p52;

    const double steps = (x * stepsPerUnit + rounder) - rounder; // to the nearest whole number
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
