/*
 * Checks a sparse, growing store that answers reads of unwritten places with a default value.
 * Blocks are addressed through groups of 256, and the tests follow that layout from the first
 * write up to the capacity limit. The last test reads beside a running writer to check that a
 * block is complete once it becomes visible.
 */
#include <gtest/gtest.h>

#include "BlockVector.h"
#include "MaxValue.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr float unset = -1.0f;
}

TEST (BlockVector, NewVectorHoldsOnlyTheDefault)
{
    BlockVector<float> v (10, unset);
    EXPECT_EQ (v.getNumBlocks(), 0);
    // The last index is 0 both for a new vector and after a write at index 0; the number of blocks
    // is what tells them apart.
    EXPECT_EQ (v.getLastIndex(), 0u);
    EXPECT_FALSE (v.hasBlock (0));
    EXPECT_FALSE (v.hasBlock (-1));
    EXPECT_EQ (v.get (0), unset);
    // Reading far past the end gives the default and does not throw.
    EXPECT_EQ (v.get (123456789012ull), unset);
    EXPECT_EQ (v.getBlockSize(), 10);
    EXPECT_EQ (v.getDefaultValue(), unset);
}

TEST (BlockVector, FirstWriteMakesABlockFilledWithTheDefault)
{
    BlockVector<float> v (10, unset);
    v.set (0, 3.0f);
    EXPECT_EQ (v.getLastIndex(), 0u);
    EXPECT_EQ (v.getNumBlocks(), 1);
    EXPECT_TRUE (v.hasBlock (0));
    EXPECT_EQ (v.get (0), 3.0f);
    for (std::uint64_t i = 1; i < 10; ++i)
        EXPECT_EQ (v.get (i), unset);

    v.set (25, 4.0f);
    v.set (7, 5.0f);
    v.set (7, 6.0f);
    EXPECT_EQ (v.getLastIndex(), 25u) << "a smaller index leaves the last index alone";
    EXPECT_EQ (v.get (7), 6.0f);
    // Index 25 lies in block 25 / 10 = 2, so the count is 3 although block 1 does not exist. The
    // count is an upper bound for block numbers, and readers still have to ask hasBlock.
    EXPECT_EQ (v.getNumBlocks(), 3);
    EXPECT_FALSE (v.hasBlock (1));
    EXPECT_TRUE (v.hasBlock (2));
}

TEST (BlockVector, SparseBlocksAcrossGroups)
{
    BlockVector<float> v (10, unset);
    v.set (300 * 10 + 4, 1.0f); // block 300: group 1, slot 44
    EXPECT_EQ (v.getNumBlocks(), 301);
    for (int b = 0; b < 300; ++b)
        ASSERT_FALSE (v.hasBlock (b)) << b;
    EXPECT_TRUE (v.hasBlock (300));
    EXPECT_EQ (v.get (300 * 10 + 4), 1.0f);
    EXPECT_EQ (v.get (299 * 10), unset);

    BlockVector<float> w (10, unset);
    w.set (0, 1.0f);
    w.set (2 * 256 * 10 + 3 * 10, 2.0f); // group 2, slot 3
    EXPECT_EQ (w.getNumBlocks(), 2 * 256 + 4) << "group 1 counts as full";
    for (int b = 256; b < 512; ++b)
        ASSERT_FALSE (w.hasBlock (b));
    // Block 2 * 256 + 3 = 515 is the one written, and 516 is the first past the count.
    EXPECT_TRUE (w.hasBlock (515));
    EXPECT_FALSE (w.hasBlock (516));
    EXPECT_FALSE (w.hasBlock (100000));
}

TEST (BlockVector, RefusesTheFirstIndexBeyondCapacity)
{
    BlockVector<float> v (15000, unset);
    const std::uint64_t firstRefused = 1024ull * 256ull * 15000ull;
    ASSERT_EQ (firstRefused, 3932160000ull);

    v.set (firstRefused - 1, 7.0f);
    EXPECT_EQ (v.get (firstRefused - 1), 7.0f);
    // 1024 groups of 256 blocks make 262144. The single write into the last slot of the last group
    // is enough to reach that count.
    EXPECT_EQ (v.getNumBlocks(), 262144);

    try
    {
        v.set (firstRefused, 8.0f);
        FAIL() << "no exception";
    }
    catch (const std::exception& e)
    {
        EXPECT_EQ (std::string (e.what()), "maximum memory capacity reached");
    }
    // The refused write must leave no trace: the last index stays and the refused place still
    // reads as the default.
    EXPECT_EQ (v.getLastIndex(), firstRefused - 1);
    EXPECT_EQ (v.get (firstRefused), unset);
}

TEST (BlockVector, HoldsKeptMaxima)
{
    BlockVector<MaxValue> v (4, MaxValue { 1.0f, false });
    // Index 5 falls in block 1, whose first place, index 4, must hold the default pair.
    v.set (5, MaxValue { -3.0f, true });
    EXPECT_EQ (v.get (5), (MaxValue { -3.0f, true }));
    EXPECT_EQ (v.get (4), (MaxValue { 1.0f, false }));
}

// Readers run beside the writer without a lock: a block they can see is
// complete (every value the default or the written one), and no value is torn.
TEST (BlockVectorConcurrency, ReadersNeverSeeAPartialBlock)
{
    constexpr int blockSize = 64;
    constexpr std::uint64_t count = 256 * blockSize * 3; // spans several groups
    BlockVector<float> v (blockSize, unset);
    // Values run from 0.5 to 999.5, exact in a float and never equal to unset, so a read that is
    // neither value can only be wrong.
    auto expected = [] (std::uint64_t i) { return static_cast<float> (i % 1000) + 0.5f; };

    std::atomic<bool> done { false };
    std::atomic<int> failures { 0 };
    auto reader = [&] {
        std::uint64_t checked = 0;
        // The second condition gives each reader at least one full pass, even if the writer has
        // finished before it starts.
        while (! done.load() || checked == 0)
        {
            const int blocks = v.getNumBlocks();
            // Only the newest three blocks are read, because that is where the writer is at work.
            for (int b = std::max (0, blocks - 3); b < blocks; ++b)
            {
                if (! v.hasBlock (b))
                    continue;
                for (std::uint64_t i = static_cast<std::uint64_t> (b) * blockSize; i < (b + 1ull) * blockSize; ++i)
                {
                    const float x = v.get (i);
                    if (x != unset && x != expected (i))
                        failures.fetch_add (1);
                }
            }
            ++checked;
        }
    };

    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back (reader);
    for (std::uint64_t i = 0; i < count; ++i)
        v.set (i, expected (i));
    // The flag must be set before the joins, since the readers loop until they see it.
    done.store (true);
    for (auto& t : readers)
        t.join();

    EXPECT_EQ (failures.load(), 0);
    for (std::uint64_t i = 0; i < count; ++i)
        ASSERT_EQ (v.get (i), expected (i));
}
