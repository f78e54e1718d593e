/*
 * Feeds a test signal to a processor that works in place and returns how many samples it wrote,
 * which may be fewer than it was given. runInBlocks collects that output both with and without the
 * gaps, and largestMagnitude reduces a result to its peak for ceiling checks.
 */
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "TestSignals.h"

// Streams a multichannel signal through a look-ahead processor block by block,
// the block lengths taken in turn from a pattern, the way a host would.
struct BlockRunResult
{
    // What a host would hear: each block's written samples followed by silence for the unwritten tail.
    TestSignals::Multichannel timeline;
    // Only the written samples, one after the other.
    TestSignals::Multichannel written;
    TestSignals::Multichannel gains;
    std::vector<int> writtenPerBlock;
};

template <typename Processor>
BlockRunResult runInBlocks (Processor& processor, const TestSignals::Multichannel& input, const std::vector<int>& blockPattern)
{
    const auto numChannels = input.size();
    const auto length = input.empty() ? std::size_t { 0 } : input[0].size();
    // The pattern must not be empty and needs at least one positive length: with zeros alone the
    // position would never advance. The buffers take the largest length and are not resized later,
    // so the pointers to them stay valid.
    const int largestBlock = *std::max_element (blockPattern.begin(), blockPattern.end());

    BlockRunResult result;
    result.timeline.assign (numChannels, {});
    result.written.assign (numChannels, {});
    result.gains.assign (numChannels, {});

    TestSignals::Multichannel buffers (numChannels, TestSignals::Channel (static_cast<std::size_t> (largestBlock)));
    TestSignals::Multichannel gainBuffers (numChannels, TestSignals::Channel (static_cast<std::size_t> (largestBlock)));
    std::vector<float*> channelPointers, gainPointers;
    for (std::size_t c = 0; c < numChannels; ++c)
    {
        channelPointers.push_back (buffers[c].data());
        gainPointers.push_back (gainBuffers[c].data());
    }

    std::size_t position = 0;
    for (std::size_t block = 0; position < length; ++block)
    {
        // The last block is cut to what is left. The first channel sets the length, so the others
        // must be at least as long.
        const auto n = std::min (static_cast<std::size_t> (blockPattern[block % blockPattern.size()]), length - position);
        for (std::size_t c = 0; c < numChannels; ++c)
            std::copy_n (input[c].begin() + static_cast<std::ptrdiff_t> (position), n, buffers[c].begin());

        const auto written = static_cast<std::size_t> (processor.process (static_cast<int> (n), channelPointers.data(), gainPointers.data()));
        result.writtenPerBlock.push_back (static_cast<int> (written));

        for (std::size_t c = 0; c < numChannels; ++c)
        {
            result.written[c].insert (result.written[c].end(), buffers[c].begin(), buffers[c].begin() + static_cast<std::ptrdiff_t> (written));
            result.gains[c].insert (result.gains[c].end(), gainBuffers[c].begin(), gainBuffers[c].begin() + static_cast<std::ptrdiff_t> (written));
            result.timeline[c].insert (result.timeline[c].end(), buffers[c].begin(), buffers[c].begin() + static_cast<std::ptrdiff_t> (written));
            // The processor may not report more than n, or this unsigned difference would wrap.
            // With 429 of 2048 samples written, 1619 zeros follow, and input sample 429 then lands
            // at 2048: a delay of 1619.
            result.timeline[c].insert (result.timeline[c].end(), n - written, 0.0f);
        }
        position += n;
    }

    return result;
}

inline float largestMagnitude (const TestSignals::Multichannel& channels)
{
    // No samples give 0. A NaN fails the comparison inside std::max and leaves the result as it
    // was, so finiteness needs its own check.
    float largest = 0.0f;
    for (const auto& channel : channels)
        for (float s : channel)
            largest = std::max (largest, std::abs (s));
    return largest;
}
