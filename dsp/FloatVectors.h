#pragma once

#include <cstdint>

// Four floats in one register (the compiler's vector extension), and their
// bits as integers: the library's four-at-a-time loops run on these with the
// same arithmetic, lane by lane, as the plain loops they stand for.
typedef float FloatVector __attribute__ ((vector_size (16)));
typedef std::int32_t IntVector __attribute__ ((vector_size (16)));

// The magnitude of every lane, by clearing its sign bit.
inline FloatVector magnitudeOf (FloatVector v) noexcept
{
    return reinterpret_cast<FloatVector> (reinterpret_cast<IntVector> (v) & (IntVector {} + 0x7fffffff));
}
