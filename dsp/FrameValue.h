#pragma once

#include <cstdint>

// One 20 ms frame's measurement on its way from the audio thread to a
// history thread: the host-rate sample position at the end of the frame and
// the value (dBFS, dB of gain reduction or dB of threshold).
struct FrameValue
{
    std::uint64_t samplePosition;
    float value;
};
