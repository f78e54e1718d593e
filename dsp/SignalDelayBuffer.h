#pragma once

#include "CircularQueue.h"

#include <cstdint>
#include <memory>
#include <vector>

// Delays a multichannel signal in place by a fixed whole number of samples:
// a sample leaves exactly delay samples after it entered. Until the delay
// has filled, nothing is output; what is output is packed at the start of
// the block. A delay of 0 passes the signal through.
class SignalDelayBuffer
{
public:
    // delaySamples is truncated toward zero.
    SignalDelayBuffer (int numChannels, float delaySamples);

    // Returns the number of samples written at the start of each channel.
    // Allocates nothing.
    int process (int numSamples, float** channelData);

    // Empties the delay; the warm-up starts again.
    void reset();

    int getDelayInSamples() const noexcept { return delayLength; }
    int getNumChannels() const noexcept { return numChannels; }

private:
    int numChannels;
    int delayLength;
    // One ring per channel: the delay, and one piece of a block on its way through.
    std::vector<std::unique_ptr<CircularQueue<float>>> delayLines;
    std::uint32_t filled = 0;
};
