/*
 * Checks the binary form of a level history: what writeHistory puts out, readHistory must restore,
 * and damaged bytes must make it throw. A record is three 64-bit counts (values, blocks, block
 * size), then for each block a one-byte flag, followed by its floats if the block is present. The
 * round-trip tests serialise one history and read it into a second, fresh one, while the damage
 * test feeds hand-made or shortened bytes and looks at the error text. Reader and writer must
 * agree on the block size, so both sides come from the same factory.
 */
#include <gtest/gtest.h>

#include "HistoryRecord.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
// Marks an index without a value. Minus infinity is a real value here and must stay distinct from
// it.
constexpr float empty = std::numeric_limits<float>::infinity();

SectorisedHistoryVector makeHistory()
{
    // The first argument is the block size, which also appears as the third count of each record;
    // the literal 15000s below depend on it.
    return SectorisedHistoryVector (15000, 1500, 1, 20, empty, 48000.0f);
}

juce::MemoryBlock recordOf (const SectorisedHistoryVector& history)
{
    juce::MemoryBlock bytes;
    juce::MemoryOutputStream out (bytes, false);
    writeHistory (history, out);
    // The stream over-allocates the block while writing; flushing trims it to the bytes written,
    // which the size checks rely on.
    out.flush();
    return bytes;
}

void expectSameValues (const SectorisedHistoryVector& read, const SectorisedHistoryVector& written)
{
    // Stops here on a mismatch, as the loop below needs one range valid for both histories.
    ASSERT_EQ (read.getLastIndex(), written.getLastIndex());
    for (std::uint64_t i = 0; i <= written.getLastIndex(); ++i)
    {
        // Not-a-number never equals itself, so it needs its own test; gaps are infinities and
        // compare equal.
        const auto a = read.get (i), b = written.get (i);
        ASSERT_TRUE (a == b || (std::isnan (a) && std::isnan (b))) << "index " << i << ": " << a << " vs " << b;
    }
}

// Returns the reader's message, or an empty string if it accepted the record. Other exception
// types pass through and fail the test.
std::string readError (const juce::MemoryBlock& bytes)
{
    auto target = makeHistory();
    juce::MemoryInputStream in (bytes, false);
    try
    {
        readHistory (target, in);
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    return {};
}

// A record with the given counts and the rest of its bytes as given.
juce::MemoryBlock handMadeRecord (juce::int64 values, juce::int64 blocks, juce::int64 blockSize, const std::vector<char>& rest)
{
    juce::MemoryBlock bytes;
    juce::MemoryOutputStream out (bytes, false);
    out.writeInt64 (values);
    out.writeInt64 (blocks);
    out.writeInt64 (blockSize);
    out.write (rest.data(), rest.size());
    out.flush();
    return bytes;
}
} // namespace

TEST (HistoryRecord, EmptyHistoryIsThreeCountsAndReadsBackAsNothing)
{
    const auto history = makeHistory();
    const auto bytes = recordOf (history);
    ASSERT_EQ (bytes.getSize(), 24u);
    juce::MemoryInputStream in (bytes, false);
    // The value count is the last index plus one, and an empty history reports last index 0, hence
    // 1 with no blocks.
    EXPECT_EQ (in.readInt64(), 1);
    EXPECT_EQ (in.readInt64(), 0);
    EXPECT_EQ (in.readInt64(), 15000);

    auto target = makeHistory();
    juce::MemoryInputStream again (bytes, false);
    readHistory (target, again);
    EXPECT_EQ (target.getNumBlocks(), 0);
    EXPECT_EQ (target.getLastIndex(), 0u);
}

TEST (HistoryRecord, RoundTripKeepsValuesGapsAndMissingBlocks)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::uint64_t, float>> writes;
    };
    const std::vector<Case> cases {
        { "one value at index 0", { { 0, -3.5f } } },
        { "a gap inside a block", { { 0, -1.0f }, { 10, -2.0f } } },
        { "the last index of a block", { { 14999, -0.25f } } },
        { "the first index of the second block", { { 15000, 1.0f } } },
        { "missing blocks between two", { { 3, -6.0f }, { 15000 * 5 + 7, -9.0f } } },
        { "minus infinity and an explicit gap", { { 0, -std::numeric_limits<float>::infinity() }, { 1, empty }, { 2, 0.0f } } },
        { "beyond the first group", { { 15000ull * 300 + 1, -12.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto written = makeHistory();
        for (const auto& [index, value] : c.writes)
            written.set (index, value);

        const auto bytes = recordOf (written);
        auto read = makeHistory();
        juce::MemoryInputStream in (bytes, false);
        readHistory (read, in);
        // The reader must stop exactly at the record's end, neither short of it nor beyond.
        EXPECT_EQ (in.getNumBytesRemaining(), 0);

        expectSameValues (read, written);
        EXPECT_EQ (read.getNumBlocks(), written.getNumBlocks());
        for (int b = 0; b < written.getNumBlocks(); ++b)
            EXPECT_EQ (read.hasBlock (b), written.hasBlock (b)) << "block " << b;
        EXPECT_EQ (read.getMaximum(), written.getMaximum()) << "sector maxima are rebuilt";

        // A missing block costs its flag only; a present one its values up to the count.
        std::size_t expected = 24;
        const auto numValues = written.getLastIndex() + 1;
        for (int b = 0; b < written.getNumBlocks(); ++b)
        {
            expected += 1;
            // The last block is cut at the value count: with a last index of 75007, block 5 holds
            // min(90000, 75008) - 75000 = 8 values, so 32 bytes.
            if (written.hasBlock (b))
                expected += 4 * (std::min<std::uint64_t> ((std::uint64_t) (b + 1) * 15000, numValues) - (std::uint64_t) b * 15000);
        }
        EXPECT_EQ (bytes.getSize(), expected);
    }
}

TEST (HistoryRecord, NotANumberIsReadAsAGap)
{
    auto written = makeHistory();
    written.set (0, -1.0f);
    written.set (1, std::numeric_limits<float>::quiet_NaN());
    const auto bytes = recordOf (written);
    auto read = makeHistory();
    juce::MemoryInputStream in (bytes, false);
    readHistory (read, in);
    EXPECT_EQ (read.get (0), -1.0f);
    // The gap value replaces the not-a-number, so the two histories may differ here and
    // expectSameValues would not fit.
    EXPECT_EQ (read.get (1), empty);
}

TEST (HistoryRecord, DamagedRecordsAreRefusedBeforeAnythingGrows)
{
    const std::string sizeMessage
        = "Could not load history: history blocksize in session file doesn't match history blocksize in meter.";
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        // True demands the exact block size message; otherwise some non-empty message is enough.
        bool refusedForSize;
    };
    // As floats, this many values would take 4 TiB, so the count has to be checked against the
    // bytes at hand.
    const auto tooLong = juce::int64 (1) << 40;
    // An empty stream yields 0 for each count, so its block size mismatches. The last case has
    // 59997 bytes after the counts, where a flag and 15000 floats need 60001.
    const std::vector<Case> cases {
        { "nothing at all", {}, true },
        { "another block size", handMadeRecord (1, 0, 14999, {}), true },
        { "negative value count", handMadeRecord (-1, 0, 15000, {}), false },
        { "value count 2^40", handMadeRecord (tooLong, 1, 15000, { 1 }), false },
        { "block count 2^40", handMadeRecord (1, tooLong, 15000, { 0 }), false },
        { "negative block count", handMadeRecord (1, -5, 15000, {}), false },
        { "more block entries than bytes", handMadeRecord (1, 100, 15000, std::vector<char> (99, 0)), false },
        { "a present block without its values", handMadeRecord (15000, 1, 15000, { 1, 0, 0, 0 }), false },
        { "a full block but one value", handMadeRecord (15000, 1, 15000, std::vector<char> (1 + 4 * 14999, 1)), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto message = readError (c.bytes);
        ASSERT_FALSE (message.empty());
        if (c.refusedForSize)
        {
            EXPECT_EQ (message, sizeMessage);
        }
    }

    // Every truncation of a real record is refused.
    auto written = makeHistory();
    // Two present blocks, the second with two values, so the cuts fall in counts, flags and values
    // alike.
    written.set (2, -1.0f);
    written.set (15001, -2.0f);
    const auto whole = recordOf (written);
    for (std::size_t length = 0; length < whole.getSize(); ++length)
        ASSERT_FALSE (readError (juce::MemoryBlock (whole.getData(), length)).empty()) << "length " << length;
    // The uncut record passes, which ties the refusals above to the missing bytes.
    EXPECT_TRUE (readError (whole).empty());
}
