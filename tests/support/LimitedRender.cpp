/*
 * Renders whole signals through the limiter by lengthening the channels, then processing them in
 * place block by block. The limiter's state carries over from block to block, so the order
 * matters.
 */
#include "LimitedRender.h"

#include "HistoryTruePeakBrickWallLimiter.h"

#include <algorithm>

void limitInHostBlocks (TestSignals::Multichannel& channels, double sampleRate, double thresholdDb, bool automaticRelease)
{
    constexpr std::size_t blockSize = 512;
    HistoryTruePeakBrickWallLimiter limiter (static_cast<float> (sampleRate), static_cast<int> (blockSize),
                                             static_cast<int> (channels.size()), 8.0f, 4.0f, 50, 0);
    limiter.setThreshold (static_cast<float> (thresholdDb));
    limiter.setAutoReleaseEnabled (automaticRelease);
    limiter.setReleaseTimeMs (30);

    const auto length = channels.empty() ? std::size_t (0) : channels[0].size();
    // At 48 kHz the silence is 48000 / 20 = 2400 samples, on top of the latency. The first
    // channel's length sets the total for all of them.
    const auto total = length + static_cast<std::size_t> (limiter.getLatencyInSamples()) + static_cast<std::size_t> (sampleRate / 20.0);
    for (auto& c : channels)
        c.resize (total, 0.0f);
    std::vector<float*> pointers (channels.size());
    for (std::size_t pos = 0; pos < total; pos += blockSize)
    {
        // The last block may be short: a total of 1300 is played as 512, 512 and 276.
        const auto n = std::min (blockSize, total - pos);
        for (std::size_t c = 0; c < channels.size(); ++c)
            pointers[c] = channels[c].data() + pos;
        limiter.process (static_cast<int> (n), pointers.data());
    }
}
