#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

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
} // namespace detail

inline float expRoundedToFloat (double x) noexcept
{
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
    const double estimate = scale + scale * series;

    // Rounding to float looks at the 29 lowest bits of the double's mantissa.
    std::memcpy (&bits, &estimate, sizeof bits);
    const auto low = static_cast<std::int64_t> (bits & 0x1fffffffu);
    if (std::abs (low - 0x10000000) <= 256)
        return static_cast<float> (std::exp (x));
    return static_cast<float> (estimate);
}
} // namespace FloatExp
