#pragma once

#include <limits>

/** The level of silence in dB: what every meter, history and read-out gives while it has nothing. */
inline constexpr float minusInfinity = -std::numeric_limits<float>::infinity();
