#include "SignalDelayBuffer.h"

#include <algorithm>
#include <stdexcept>

namespace
{
// A block goes through in pieces of at most this many samples, so that the rings need no room for a
// whole block, whatever its length.
constexpr std::uint32_t pieceLength = 512;
} // namespace

SignalDelayBuffer::SignalDelayBuffer (int numChannelsToUse, float delaySamples)
    : numChannels (std::max (0, numChannelsToUse)),
      delayLength (static_cast<int> (delaySamples))
{
    if (! (delaySamples >= 0.0f))
        throw std::invalid_argument ("Delay must not be negative");
    for (int c = 0; c < numChannels; ++c)
        delayLines.push_back (std::make_unique<CircularQueue<float>> (delayLength + static_cast<int> (pieceLength)));
}

int SignalDelayBuffer::process (int numSamples, float** channelData)
{
    if (delayLength == 0 || numChannels == 0 || numSamples <= 0)
        return std::max (0, numSamples);

    // Each piece goes into the ring behind the delay before anything comes
    // out, so what comes out, packed at the block's start, only ever lands
    // on samples already taken in.
    const auto delay = static_cast<std::uint32_t> (delayLength);
    const auto total = static_cast<std::uint32_t> (numSamples);
    std::uint32_t written = 0;
    for (std::uint32_t done = 0; done < total;)
    {
        const auto n = std::min (pieceLength, total - done);
        const auto out = filled + n > delay ? filled + n - delay : 0;
        for (int c = 0; c < numChannels; ++c)
        {
            auto& line = *delayLines[static_cast<std::size_t> (c)];
            float* data = channelData[c];
            line.push (data + done, n);
            line.pop (out, [to = data + written] (std::uint32_t offset, const float* delayed, std::uint32_t run) {
                std::copy (delayed, delayed + run, to + offset);
            });
        }
        filled += n - out;
        written += out;
        done += n;
    }
    return static_cast<int> (written);
}

void SignalDelayBuffer::reset()
{
    for (auto& line : delayLines)
        line->clear();
    filled = 0;
}
