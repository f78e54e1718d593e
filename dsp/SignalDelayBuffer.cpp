#include "SignalDelayBuffer.h"

#include <algorithm>
#include <stdexcept>

SignalDelayBuffer::SignalDelayBuffer (int numChannelsToUse, float delaySamples)
    : numChannels (std::max (0, numChannelsToUse)),
      delayLength (static_cast<int> (delaySamples))
{
    if (! (delaySamples >= 0.0f))
        throw std::invalid_argument ("Delay must not be negative");
    delayLines.assign (static_cast<std::size_t> (numChannels), std::vector<float> (static_cast<std::size_t> (delayLength), 0.0f));
}

int SignalDelayBuffer::process (int numSamples, float** channelData)
{
    if (delayLength == 0 || numChannels == 0 || numSamples <= 0)
        return std::max (0, numSamples);

    // Samples before the line is full only fill it; every later sample swaps
    // with the one that entered delayLength samples earlier.
    const int filling = std::min (numSamples, delayLength - filled);
    const int start = position;
    for (int c = 0; c < numChannels; ++c)
    {
        auto& line = delayLines[static_cast<std::size_t> (c)];
        float* data = channelData[c];
        int p = start;
        for (int i = 0; i < filling; ++i)
        {
            line[static_cast<std::size_t> (p)] = data[i];
            p = p + 1 == delayLength ? 0 : p + 1;
        }
        for (int i = filling; i < numSamples; ++i)
        {
            const float delayed = line[static_cast<std::size_t> (p)];
            line[static_cast<std::size_t> (p)] = data[i];
            data[i - filling] = delayed;
            p = p + 1 == delayLength ? 0 : p + 1;
        }
        if (c == numChannels - 1)
            position = p;
    }
    filled += filling;
    return numSamples - filling;
}

void SignalDelayBuffer::reset()
{
    filled = 0;
    position = 0;
}
