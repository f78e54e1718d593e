/*
 * Pulls blocks from the reader, runs each through the plug-in in place and hands the writer only
 * the part that lines up with input. Everything is counted in stream positions: fed is where the
 * current block starts, and output at a position belongs to the input latency frames earlier. A
 * ring per file channel holds that earlier input, since the plug-in overwrites the block. The
 * observer gets the input before processing, the aligned pair after it, and a progress call last.
 */
#include "Renderer.h"

#include <algorithm>

namespace
{
// Writes up to the ring's end and the rest from its start: at 6 in a ring of 8, 5 samples go to 6,
// 7, 0, 1, 2. Needs at below the ring's size and n no larger than it.
void copyIntoRing (std::vector<float>& ring, size_t at, const float* from, int n)
{
    const auto first = std::min ((size_t) n, ring.size() - at);
    std::copy_n (from, first, ring.data() + at);
    std::copy_n (from + first, (size_t) n - first, ring.data());
}

void copyFromRing (const std::vector<float>& ring, size_t at, float* to, int n)
{
    const auto first = std::min ((size_t) n, ring.size() - at);
    std::copy_n (ring.data() + at, first, to);
    std::copy_n (ring.data(), (size_t) n - first, to + first);
}
} // namespace

Renderer::Renderer (HostedPlugin& p, int l, std::vector<int> sizes) : plugin (p), latency (std::max (0, l)), blockSizes (std::move (sizes))
{
    if (blockSizes.empty())
        blockSizes.push_back (512);
}

std::int64_t Renderer::run (WavReader& reader, WavWriter& writer, RenderObserver& observer)
{
    const int fileChannels = reader.getNumChannels();
    const int pluginChannels = std::max (2, fileChannels);
    const int largest = std::max (1, *std::max_element (blockSizes.begin(), blockSizes.end()));
    juce::AudioBuffer<float> buffer (pluginChannels, largest);

    // The input of the last latency and block, by stream position, to go beside the output it turns into.
    const auto ringSize = (size_t) latency + (size_t) largest;
    // Latency plus the largest block is just enough: the oldest input wanted is at fed - latency,
    // the newest at fed + n - 1.
    std::vector<std::vector<float>> ring ((size_t) fileChannels, std::vector<float> (ringSize));
    std::vector<std::vector<float>> aligned ((size_t) fileChannels, std::vector<float> ((size_t) largest));
    std::vector<const float*> alignedPointers, outputPointers ((size_t) fileChannels);
    for (auto& channel : aligned)
        alignedPointers.push_back (channel.data());

    std::int64_t fed = 0, read = 0, tail = 0, written = 0;
    bool inputDone = false;
    for (size_t next = 0;; next = (next + 1) % blockSizes.size())
    {
        int n = std::max (1, blockSizes[next]);
        // Only the silence still owed: if the last read left 200 frames of silence at latency 512,
        // 312 remain. Zero or less ends the loop.
        if (inputDone)
            n = (int) std::min<std::int64_t> (n, latency - tail);
        if (n <= 0)
            break;

        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), pluginChannels, n);
        int got = 0;
        if (! inputDone)
        {
            got = reader.read (block.getArrayOfWritePointers(), n);
            if (got < n)
                inputDone = true;
            if (got > 0)
                observer.onInput (block.getArrayOfReadPointers(), got);
        }
        for (int c = 0; c < pluginChannels; ++c)
            if (c >= fileChannels)
                block.copyFrom (c, 0, block, 0, 0, got);
        for (int c = 0; c < pluginChannels; ++c)
            block.clear (c, got, n - got);
        if (inputDone && got == 0 && latency == 0)
            break;

        for (int c = 0; c < fileChannels; ++c)
            copyIntoRing (ring[(size_t) c], (size_t) (fed % (std::int64_t) ringSize), block.getReadPointer (c), n);
        read += got;
        if (inputDone)
            tail += n - got;

        plugin.processBlock (block);

        // Output at stream position s is the input at s - latency; only the input's length of it is kept.
        const auto first = std::max<std::int64_t> (fed, latency);
        // With latency 100 and blocks of 64, the first block gives nothing; the second covers 64
        // to 128, so 28 frames are kept from offset 36, beside input from 0.
        const auto last = std::min<std::int64_t> (fed + n, (std::int64_t) latency + read);
        if (last > first)
        {
            const auto count = (int) (last - first);
            const auto offset = (int) (first - fed);
            const auto from = (size_t) ((first - latency) % (std::int64_t) ringSize);
            for (int c = 0; c < fileChannels; ++c)
            {
                copyFromRing (ring[(size_t) c], from, aligned[(size_t) c].data(), count);
                outputPointers[(size_t) c] = block.getReadPointer (c) + offset;
            }
            observer.onOutput (alignedPointers.data(), outputPointers.data(), count);
            writer.write (outputPointers.data(), count);
            written += count;
        }
        fed += n;
        observer.afterBlock (fed, read);
    }
    return written;
}
