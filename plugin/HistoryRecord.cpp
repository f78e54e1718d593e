/*
 * Saves a session history to a stream and loads it back. Both directions walk the block slots in
 * order and derive a slot's value range from its number and the block size, so an absent block
 * costs one flag and no index is stored. The range is cut at the value count by the same rule on
 * both sides; changed on one side only, the other would take floats for flags.
 */
#include "HistoryRecord.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace
{
juce::int64 bytesLeft (juce::InputStream& in)
{
    // A stream that does not know its length holds nothing we can trust.
    return std::max<juce::int64> (0, in.getNumBytesRemaining());
}

void refuse (const char* what)
{
    throw std::runtime_error (std::string ("Could not load history: ") + what);
}
} // namespace

void writeHistory (const SectorisedHistoryVector& history, juce::OutputStream& out)
{
    const auto blockSize = static_cast<std::uint64_t> (history.getBlockSize());
    // Read once, so that values appended during the writing do not make the blocks disagree with
    // the count in the header.
    const auto numValues = history.getLastIndex() + 1;
    const auto numBlocks = history.getNumBlocks();

    out.writeInt64 (static_cast<juce::int64> (numValues));
    out.writeInt64 (static_cast<juce::int64> (numBlocks));
    out.writeInt64 (static_cast<juce::int64> (blockSize));

    for (int block = 0; block < numBlocks; ++block)
    {
        const bool present = history.hasBlock (block);
        out.writeBool (present);
        if (! present)
            continue;
        const auto begin = static_cast<std::uint64_t> (block) * blockSize;
        // With a block size of 4 and 10 values, block 2 spans 8 to 12 and is cut to 10, so two
        // floats follow its flag.
        const auto end = std::min (begin + blockSize, numValues);
        for (auto index = begin; index < end; ++index)
            out.writeFloat (history.get (index));
    }
}

void readHistory (SectorisedHistoryVector& history, juce::InputStream& in)
{
    const auto numValues = in.readInt64();
    const auto numBlocks = in.readInt64();
    const auto blockSize = in.readInt64();

    if (blockSize != history.getBlockSize())
        throw std::runtime_error (
            "Could not load history: history blocksize in session file doesn't match history blocksize in meter.");

    const auto size = blockSize;
    const auto capacityBlocks = static_cast<juce::int64> (BlockVector<float>::blocksPerGroup * BlockVector<float>::maxGroups);
    if (numValues < 0 || numValues > capacityBlocks * size)
        refuse ("value count out of range");
    // Every block entry takes at least its presence byte.
    if (numBlocks < 0 || numBlocks > capacityBlocks || numBlocks > bytesLeft (in))
        refuse ("block count out of range");

    const auto empty = history.getEmptyValue();
    juce::int64 index = 0;
    for (juce::int64 block = 0; block < numBlocks; ++block, index += size)
    {
        // At its end the stream would give false, which would pass for an absent block.
        if (bytesLeft (in) < 1)
            refuse ("record ends early");
        if (! in.readBool())
            continue;
        const auto end = std::min (index + size, numValues);
        // A slot that starts at or past the value count has a flag but no floats.
        if (end <= index)
            continue;
        if ((end - index) * 4 > bytesLeft (in))
            refuse ("record ends early");
        for (auto i = index; i < end; ++i)
        {
            const auto value = in.readFloat();
            history.set (static_cast<std::uint64_t> (i), std::isnan (value) ? empty : value);
        }
    }
}
