/*
 * Checks the maximum a history reports after writes, overwrites and removals, first with short
 * sequences worked out by hand, then with random ones compared with a std::map scanned in full.
 * The tests share no history: each builds its own, and the random test uses small blocks and
 * sectors so that writes often hit the same places.
 */
#include <gtest/gtest.h>

#include "SectorisedHistoryVector.h"

#include <limits>
#include <map>
#include <random>
#include <stdexcept>
#include <string>

namespace
{
// Marks a slot without a value, and is also the answer when nothing is stored. It compares greater
// than any finite value, so a search for the maximum has to skip it explicitly.
constexpr float empty = std::numeric_limits<float>::infinity();

SectorisedHistoryVector limiterHistory()
{
    return SectorisedHistoryVector (15000, 1500, 1, 20, empty, 48000.0f);
}
} // namespace

TEST (SectorisedHistoryVector, BlockSizeMustBeAMultipleOfTheSectorSize)
{
    EXPECT_NO_THROW (limiterHistory());
    // 15000 leaves a remainder of 1000 when divided by 1400, and 1000 is smaller than one sector
    // of 1500.
    for (auto sizes : { std::pair { 15000, 1400 }, std::pair { 1000, 1500 } })
    {
        // Caught by hand so that the message can be checked as well as the type.
        try
        {
            SectorisedHistoryVector h (sizes.first, sizes.second, 1, 20, empty, 48000.0f);
            FAIL() << sizes.first << " " << sizes.second;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_EQ (std::string (e.what()), "blockSize needs to be a multiple of sectorSize!");
        }
    }
}

TEST (SectorisedHistoryVector, MaximumFollowsWritesAndOverwrites)
{
    auto h = limiterHistory();
    EXPECT_EQ (h.getMaximum(), empty) << "nothing stored";

    h.set (0, -3.0f);
    h.set (1, -1.0f);
    EXPECT_EQ (h.getMaximum(), -1.0f);
    h.set (1, -5.0f);
    EXPECT_EQ (h.getMaximum(), -3.0f) << "the overwritten maximum is recomputed";

    auto g = limiterHistory();
    g.set (0, -3.0f);
    g.set (1, -1.0f);
    g.set (1, 4.0f);
    EXPECT_EQ (g.getMaximum(), 4.0f);

    auto same = limiterHistory();
    same.set (0, 2.0f);
    same.set (0, 2.0f);
    EXPECT_EQ (same.getMaximum(), 2.0f);

    auto sectors = limiterHistory();
    sectors.set (0, 1.0f);
    sectors.set (1500, 0.5f); // the next sector
    sectors.set (1501, 0.25f);
    EXPECT_EQ (sectors.getMaximum(), 1.0f);
    // The maximum has to move to another sector: 0.5 at index 1500 now leads.
    sectors.set (0, -1.0f);
    EXPECT_EQ (sectors.getMaximum(), 0.5f);
    // With blocks of 15000, index 40000 lies in the third, and the second gets no write at all.
    sectors.set (40000, 3.0f); // another block
    EXPECT_EQ (sectors.getMaximum(), 3.0f);
    sectors.set (40000, -7.0f);
    EXPECT_EQ (sectors.getMaximum(), 0.5f);
}

// A maximum replaced and then overwritten again before anything asks must not
// survive as the answer: it is no longer stored.
TEST (SectorisedHistoryVector, NeverAnswersAValueNoLongerStored)
{
    auto h = limiterHistory();
    h.set (0, 2.0f);
    h.set (0, 3.0f);
    h.set (0, 1.0f);
    EXPECT_EQ (h.getMaximum(), 1.0f);

    auto g = limiterHistory();
    g.set (0, -3.0f);
    g.set (1, -1.0f);
    g.set (1, 4.0f);
    g.set (1, 0.0f);
    EXPECT_EQ (g.getMaximum(), 0.0f);
}

TEST (SectorisedHistoryVector, WritingTheEmptyValueRemovesAValue)
{
    auto h = limiterHistory();
    h.set (0, 5.0f);
    h.set (1, 2.0f);
    h.set (0, empty);
    EXPECT_EQ (h.getMaximum(), 2.0f);
    h.set (1, empty);
    EXPECT_EQ (h.getMaximum(), empty);
    h.set (2, -4.0f);
    EXPECT_EQ (h.getMaximum(), -4.0f);
}

// Random writes, overwrites and removals over several blocks, against a plain scan.
TEST (SectorisedHistoryVector, MaximumMatchesAScanOfTheStoredValues)
{
    // The fixed seed makes a failure repeatable; the generator runs on across rounds, so each
    // round gets different writes.
    std::mt19937 random (11);
    for (int round = 0; round < 20; ++round)
    {
        // Indices 0 to 79 cover four blocks of 20, or sixteen sectors of 5.
        SectorisedHistoryVector h (20, 5, 1, 20, empty, 48000.0f);
        std::map<std::uint64_t, float> stored;
        for (int step = 0; step < 400; ++step)
        {
            const auto index = static_cast<std::uint64_t> (random() % 80);
            const int pick = static_cast<int> (random() % 10);
            // Whole numbers from -6 to 6 make ties frequent and compare exactly. The inner cast
            // comes before the subtraction, which would wrap around in unsigned arithmetic.
            const float value = pick == 0 ? empty : static_cast<float> (static_cast<int> (random() % 13) - 6);
            h.set (index, value);
            stored[index] = value;

            // Asking on about one step in four lets several writes pile up between answers.
            if (random() % 4 == 0)
            {
                float expected = empty;
                for (const auto& [i, v] : stored)
                    if (v != empty && (expected == empty || v > expected))
                        expected = v;
                ASSERT_EQ (h.getMaximum(), expected) << "round " << round << " step " << step;
            }
        }
    }
}
