#pragma once

#include "FloatVectors.h"

#include <cmath>
#include <cstring>

namespace magnitudes
{
// Four lanes at a time. Each choice is keepsSecond (a, b) ? b : a, which is
// std::max's for a < b and std::min's for b < a, so NaN is ignored when it
// comes second; and neither the largest nor the smallest of a set depends on
// the order it is looked at in, so the result is that of the plain loop.
template <typename KeepsSecond>
float extreme (const float* x, int count, float from, KeepsSecond keepsSecond) noexcept
{
    FloatVector lanes = FloatVector {} + from;
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        FloatVector v;
        std::memcpy (&v, x + i, sizeof v);
        const auto m = magnitudeOf (v);
        lanes = keepsSecond (lanes, m) ? m : lanes;
    }
    float result = from;
    for (int lane = 0; lane < 4; ++lane)
        result = keepsSecond (result, lanes[lane]) ? lanes[lane] : result;
    for (; i < count; ++i)
        result = keepsSecond (result, std::abs (x[i])) ? std::abs (x[i]) : result;
    return result;
}
} // namespace magnitudes

/** The largest magnitude of count samples, from 0 on; a NaN among them is passed over. */
inline float largestMagnitude (const float* x, int count) noexcept
{
    return magnitudes::extreme (x, count, 0.0f, [] (auto a, auto b) { return a < b; });
}

/** The smallest magnitude of count samples, from 1 on (a frame of gains); a NaN among them is passed over. */
inline float smallestMagnitude (const float* x, int count) noexcept
{
    return magnitudes::extreme (x, count, 1.0f, [] (auto a, auto b) { return b < a; });
}
