#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

// samples x 1000 / samplesPerSecond, whole milliseconds: in 128 bits, since
// samples x 1000 passes 64 bits from about 1.8e16 samples, within a restored
// session's or a host's reach, and saturated at the largest 64-bit value. A
// rate below one sample per second counts as one.
inline std::uint64_t samplesToMilliseconds (std::uint64_t samples, std::uint64_t samplesPerSecond) noexcept
{
    const auto ms = static_cast<unsigned __int128> (samples) * 1000u / std::max<std::uint64_t> (1, samplesPerSecond);
    return ms > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t> (ms);
}
