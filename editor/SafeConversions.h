#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

// Float results of the overview's scales become ms or pixels only when they are finite and in range: a bad
// scale or a far position must not turn into an unsigned wrap-around or an undefined conversion.
namespace safe
{
inline uint64_t toMs (double v) noexcept
{
    if (! std::isfinite (v) || v <= 0.0)
        return 0;
    return v >= 1.8e19 ? std::numeric_limits<uint64_t>::max() : (uint64_t) v;
}

inline int toPixel (double v) noexcept
{
    if (! std::isfinite (v))
        return 0;
    return (int) std::clamp (v, -1.0e8, 1.0e8);
}

// a - b, or 0 where b is larger.
inline uint64_t minus (uint64_t a, uint64_t b) noexcept { return a > b ? a - b : 0; }
} // namespace safe
