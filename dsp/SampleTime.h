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

// A position on a frame collector's stream: the host position times the
// oversampling factor k, plus a frame or so. In 128 bits, since a 64-bit
// product passes 2^64 from 2^64 / k host samples on and would wrap to the
// start of the timeline, where it would overwrite early history.
using StreamPosition = unsigned __int128;

// The host position of a frame's end at streamPosition. Past 64 bits it is
// the last position of the host's frame grid that 64 bits hold: far beyond
// every history's capacity, so that the write fails as any write past it does.
inline std::uint64_t hostPositionOf (StreamPosition streamPosition, std::uint64_t k, std::uint64_t hostFrameLength) noexcept
{
    constexpr auto top = std::numeric_limits<std::uint64_t>::max();
    const auto host = streamPosition / std::max<std::uint64_t> (1, k);
    if (host <= top)
        return static_cast<std::uint64_t> (host);
    return top - top % std::max<std::uint64_t> (1, hostFrameLength);
}
