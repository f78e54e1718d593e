#pragma once

#include <cmath>
#include <limits>

/** The level of silence in dB: what every meter, history and read-out gives while it has nothing. */
inline constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

/** The gain reduction of a gain (a frame's smallest), in positive dB: 20 ln(gain), taken in Product, over
    ln 10 in double. The limiters take the product in float and the metering core in double; each keeps its
    own, so that neither's readings change by a bit. */
template <typename Product>
float gainReductionDb (float gain) noexcept
{
    const auto product = static_cast<Product> (20) * std::log (gain);
    return static_cast<float> (std::abs (static_cast<double> (product) / std::log (10.0)));
}
