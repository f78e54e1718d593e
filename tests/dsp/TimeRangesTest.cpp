/*
 * Drives two kinds of range list with a value and a position per update, and compares the stored
 * ranges with tables worked out by hand. Positions may go back, in which case the new value
 * replaces what was recorded there, and this can shorten, split or remove a range. The merge tests
 * then join such lists into one plain list of time ranges. A final randomised test checks order
 * and separation after each update, and compares the merged coverage with a set of positions built
 * by brute force.
 */
#include <gtest/gtest.h>

#include "OutOfRangeRanges.h"
#include "OverLimitRanges.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// the type it prints. Inside the unnamed namespace below it would not be found, and failures would
// show raw bytes.
void PrintTo (const TimeRange& r, std::ostream* os)
{
    *os << "[" << r.start << ", " << r.end << "]";
}

void PrintTo (const OutOfRangeRange& r, std::ostream* os)
{
    *os << (r.above ? "above [" : "below [") << r.start << ", " << r.end << "]";
}

namespace
{
std::vector<TimeRange> rangesOf (const OverLimitRanges& r)
{
    return { r.begin(), r.end() };
}

std::vector<OutOfRangeRange> rangesOf (const OutOfRangeRanges& r)
{
    return { r.begin(), r.end() };
}

// The comparison between neighbours is strict: [960, 1919] followed by [1920, 1920] passes, while
// two ranges sharing a position fail. ASSERT leaves only this helper, so a caller that must stop
// has to check HasFatalFailure itself.
template <typename Ranges>
void expectSortedAndDisjoint (const Ranges& ranges, const std::string& context)
{
    bool first = true;
    std::uint64_t previousEnd = 0;
    for (const auto& r : ranges)
    {
        ASSERT_LE (r.start, r.end) << context;
        if (! first)
        {
            ASSERT_LT (previousEnd, r.start) << context;
        }
        previousEnd = r.end;
        first = false;
    }
}

// The merge works on std::list, while the case tables are written and compared as vectors.
std::list<TimeRange> listOf (std::vector<TimeRange> ranges)
{
    return { ranges.begin(), ranges.end() };
}

// The update period in samples. An update at most this far after a range's end continues that
// range, or closes it just before the new position.
constexpr int gap = 960;
} // namespace

// Each step is one update; the ranges after it are checked.
TEST (OverLimitRanges, SequencesOfUpdates)
{
    struct Step
    {
        bool exceeded;
        std::uint64_t position;
        std::vector<TimeRange> expected;
    };
    // Ending a range moves its end to one before the update, so false at 3840 turns [960, 2880]
    // into [960, 3839]. The next true at 4800 is 961 past that end, one more than the gap, and
    // starts a new range. A false inside a range leaves a remainder starting one gap later: 1920 +
    // 960 = 2880. A true extends the range before it but does not reach forward, so 1920 gives
    // [960, 1920] and only the true at 2880 joins both parts.
    const std::vector<Step> steps {
        { true, 960, { { 960, 960 } } },
        { true, 1920, { { 960, 1920 } } },
        { true, 2880, { { 960, 2880 } } },
        { false, 3840, { { 960, 3839 } } },
        { true, 4800, { { 960, 3839 }, { 4800, 4800 } } },
        // A stretch measured again.
        { false, 1920, { { 960, 1919 }, { 2880, 3839 }, { 4800, 4800 } } },
        { true, 1920, { { 960, 1920 }, { 2880, 3839 }, { 4800, 4800 } } },
        { true, 2880, { { 960, 3839 }, { 4800, 4800 } } },
        // Before the first range, and a value that empties a range.
        { true, 0, { { 0, 0 }, { 960, 3839 }, { 4800, 4800 } } },
        { false, 0, { { 960, 3839 }, { 4800, 4800 } } },
        { false, 4800, { { 960, 3839 } } },
    };

    // One object lives through all the steps, so each expected list builds on the one before.
    OverLimitRanges ranges (gap);
    for (std::size_t i = 0; i < steps.size(); ++i)
    {
        ranges.update (steps[i].exceeded, steps[i].position);
        EXPECT_EQ (rangesOf (ranges), steps[i].expected) << "step " << i;
    }
    EXPECT_EQ (ranges.getGap(), gap);
    // Queries treat the end as exclusive although an update can set it: [960, 3839] contains 3838
    // but not 3839.
    EXPECT_TRUE (ranges.contains (3838));
    EXPECT_FALSE (ranges.contains (3839));
    EXPECT_FALSE (ranges.contains (959));
}

TEST (OutOfRangeRanges, SequencesOfUpdates)
{
    struct Step
    {
        float value;
        std::uint64_t position;
        std::vector<OutOfRangeRange> expected;
    };
    // With limits of -10 and -30, the value -5 is above, -20 is in range and -40 is below. Going
    // straight from above to below closes one range at 1919 and opens the other at 1920. In the
    // second sequence, -20 at 960 removes [960, 1919] entirely, because a remainder could only
    // start at 1920. The new above range at 1920 also stays separate from the above range that
    // ends at 1919.
    const std::vector<std::vector<Step>> sequences {
        {
            { -5.0f, 960, { { 960, 960, true } } },
            { -20.0f, 1920, { { 960, 1919, true } } },
            { -40.0f, 2880, { { 960, 1919, true }, { 2880, 2880, false } } },
            { -45.0f, 3840, { { 960, 1919, true }, { 2880, 3840, false } } },
        },
        {
            { -5.0f, 960, { { 960, 960, true } } },
            { -40.0f, 1920, { { 960, 1919, true }, { 1920, 1920, false } } },
            { -40.0f, 2880, { { 960, 1919, true }, { 1920, 2880, false } } },
            // Measured again: above inside the below range splits it.
            // Above inside the below range: the below range keeps what lies
            // an update period after the value.
            { -5.0f, 1920, { { 960, 1919, true }, { 1920, 1920, true }, { 2880, 2880, false } } },
            { -20.0f, 960, { { 1920, 1920, true }, { 2880, 2880, false } } },
        },
        {
            { -5.0f, 960, { { 960, 960, true } } },
            { -5.0f, 1920, { { 960, 1920, true } } },
            { -5.0f, 2880, { { 960, 2880, true } } },
            // Below in the middle of an above stretch.
            { -40.0f, 1920, { { 960, 1919, true }, { 1920, 1920, false }, { 2880, 2880, true } } },
        },
    };

    for (std::size_t s = 0; s < sequences.size(); ++s)
    {
        // Each sequence needs a fresh object, since its first expected list holds a single range.
        OutOfRangeRanges ranges (-10.0f, -30.0f, gap);
        for (std::size_t i = 0; i < sequences[s].size(); ++i)
        {
            const auto& step = sequences[s][i];
            ranges.update (step.value, step.position);
            EXPECT_EQ (rangesOf (ranges), step.expected) << "sequence " << s << " step " << i;
        }
    }
}

TEST (OutOfRangeRanges, QueriesExcludeTheEnd)
{
    OutOfRangeRanges ranges (-10.0f, -30.0f, gap);
    ranges.update (-5.0f, 960);
    ranges.update (-20.0f, 1920);
    ranges.update (-40.0f, 2880);
    ranges.update (-40.0f, 3840);
    // classify returns 1 for above, 2 for below and 0 for neither. The updates leave above [960,
    // 1919] and below [2880, 3840], so 1918 is the last position that reads as above.
    EXPECT_EQ (ranges.classify (1918), 1);
    EXPECT_EQ (ranges.classify (1919), 0);
    EXPECT_EQ (ranges.classify (3000), 2);
    EXPECT_EQ (ranges.classify (100), 0);
    EXPECT_EQ (ranges.getUpperLimit(), -10.0f);
    EXPECT_EQ (ranges.getLowerLimit(), -30.0f);
}

TEST (OutOfRangeRanges, AboveRangeOverlappingASpan)
{
    OutOfRangeRanges ranges (-10.0f, -30.0f, gap);
    // Updates need not lie on the grid: 1500 is 500 after 1000, within the gap, and so extends the
    // same range.
    ranges.update (-5.0f, 1000);
    ranges.update (-5.0f, 1500);
    ranges.update (-20.0f, 2001); // above [1000, 2000]
    ranges.update (-40.0f, 5000); // below [5000, 5000]
    // The queries below make sense only for these exact ranges, so a mismatch ends the test here.
    ASSERT_EQ (rangesOf (ranges), (std::vector<OutOfRangeRange> { { 1000, 2000, true }, { 5000, 5000, false } }));

    struct Query
    {
        std::uint64_t start, length;
        bool expected;
    };
    // A span covers start up to start + length - 1, so 500 + 500 ends at 999 and misses the range
    // starting at 1000. Unlike in classify, the range's end counts here: a span starting at 2000
    // overlaps.
    const std::vector<Query> queries {
        { 900, 200, true },    // the range starts inside
        { 1900, 200, true },   // the range ends inside
        { 1200, 100, true },   // the range covers the span and goes beyond
        { 1200, 800, true },   // covers the span and ends exactly at its end
        { 2000, 10, true },    // the span starts at the range's last sample
        { 2001, 100, false },
        { 500, 500, false },   // the span ends just before the range
        { 4990, 100, false },  // only a below range
    };
    for (const auto& q : queries)
        EXPECT_EQ (ranges.hasAboveRangeOverlapping (q.start, q.length), q.expected) << q.start << " + " << q.length;
}

TEST (OutOfRangeRanges, InfiniteLimitsNeverTrigger)
{
    // No finite value lies below -INFINITY or above INFINITY, so an infinite limit switches its
    // side off.
    OutOfRangeRanges noLower (-10.0f, -INFINITY, gap);
    OutOfRangeRanges noUpper (INFINITY, -30.0f, gap);
    for (float v : { -1000.0f, -100.0f, 0.0f, 100.0f })
    {
        noLower.update (v, 960);
        noUpper.update (v, 960);
    }
    for (const auto& r : noLower)
        EXPECT_TRUE (r.above);
    for (const auto& r : noUpper)
        EXPECT_FALSE (r.above);
}

TEST (TimeRanges, MergeIntoASortedList)
{
    struct Case
    {
        std::vector<TimeRange> source, out, expected;
    };
    // A source range that touches one in the list is joined to it, as { 10, 20 } is to { 0, 10 }.
    // Ranges already touching in the list stay apart when the source lies within one of them, as {
    // 5, 10 } does. In the sixth case { 15, 35 } first bridges both ranges to { 10, 40 }, which {
    // 38, 60 } then extends to 60.
    const std::vector<Case> cases {
        { { { 5, 25 } }, { { 0, 10 }, { 20, 30 } }, { { 0, 30 } } },
        { { { 10, 20 } }, { { 0, 10 } }, { { 0, 20 } } },
        { { { 5, 10 } }, { { 0, 10 }, { 10, 20 } }, { { 0, 10 }, { 10, 20 } } },
        { { { 0, 3 }, { 40, 50 } }, { { 10, 20 } }, { { 0, 3 }, { 10, 20 }, { 40, 50 } } },
        { { { 0, 100 } }, { { 10, 20 }, { 30, 40 } }, { { 0, 100 } } },
        { { { 15, 35 }, { 38, 60 } }, { { 10, 20 }, { 30, 40 } }, { { 10, 60 } } },
        { { { 1, 2 } }, {}, { { 1, 2 } } },
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        auto out = listOf (cases[i].out);
        mergeTimeRanges (listOf (cases[i].source), out);
        EXPECT_EQ (std::vector<TimeRange> (out.begin(), out.end()), cases[i].expected) << "case " << i;
    }

    OverLimitRanges over (gap);
    over.update (true, 100);
    OutOfRangeRanges out (-10.0f, -30.0f, gap);
    out.update (-50.0f, 5000);
    // mergeInto adds to what the list already holds, so several sources can be gathered one after
    // another. Whether a range was above or below is lost.
    std::list<TimeRange> merged;
    over.mergeInto (merged);
    out.mergeInto (merged);
    EXPECT_EQ (std::vector<TimeRange> (merged.begin(), merged.end()),
               (std::vector<TimeRange> { { 100, 100 }, { 5000, 5000 } }));
}

// Values on the update grid (and now and then off it) in random orders, as
// when an owner moves back and measures stretches again: the lists stay
// sorted and disjoint after every update, and a merge covers exactly the
// union of what it joins.
TEST (TimeRanges, RandomUpdateOrdersKeepTheInvariants)
{
    // The fixed seed repeats the same updates on each run with the same standard library, so a
    // failing round can be reproduced.
    std::mt19937 random (11);
    for (int round = 0; round < 200; ++round)
    {
        OverLimitRanges over (gap);
        OutOfRangeRanges out (-10.0f, -30.0f, gap);
        std::uniform_int_distribution<int> slot (0, 40);
        std::uniform_int_distribution<int> jitter (0, 9);
        std::uniform_real_distribution<float> level (-45.0f, 5.0f);
        std::bernoulli_distribution coin (0.5);

        std::uint64_t sequential = 0;
        for (int i = 0; i < 150; ++i)
        {
            std::uint64_t position;
            // About half the updates step forward by one gap. The others jump to a slot from 0 to
            // 40, and one in ten of those lands 17 samples off the grid.
            if (coin (random))
                position = (sequential += gap); // runs of in-order updates
            else
                position = static_cast<std::uint64_t> (slot (random)) * gap + (jitter (random) == 0 ? 17u : 0u);
            // The check comes after the position is taken, so a run still uses 41 * 960 = 39360
            // before it starts over.
            if (sequential > 40u * gap)
                sequential = 0;

            const auto context = "round " + std::to_string (round) + " update " + std::to_string (i);
            const bool exceeded = coin (random);
            const float value = level (random);
            // Copied before the updates so that a failure message can show the state that led to
            // it.
            const auto overBefore = rangesOf (over);
            const auto outBefore = rangesOf (out);
            over.update (exceeded, position);
            expectSortedAndDisjoint (over, context + " over " + std::to_string (exceeded) + " at " + std::to_string (position)
                                                 + " " + ::testing::PrintToString (overBefore));
            out.update (value, position);
            expectSortedAndDisjoint (out, context + " out " + std::to_string (value) + " at " + std::to_string (position)
                                                + " " + ::testing::PrintToString (outBefore) + " -> " + ::testing::PrintToString (rangesOf (out)));
            // The ASSERTs in the helper return only from the helper, so the test has to stop
            // itself here.
            if (HasFatalFailure())
                return;
        }

        // The reference for the merge: each position from start to end, both included, of the
        // ranges in both lists.
        std::set<std::uint64_t> covered;
        auto cover = [&] (std::uint64_t s, std::uint64_t e) {
            for (auto p = s; p <= e; ++p)
                covered.insert (p);
        };
        for (const auto& r : over)
            cover (r.start, r.end);
        for (const auto& r : out)
            cover (r.start, r.end);

        std::list<TimeRange> merged;
        over.mergeInto (merged);
        out.mergeInto (merged);
        std::set<std::uint64_t> mergedCover;
        std::uint64_t previousEnd = 0;
        bool first = true;
        for (const auto& r : merged)
        {
            ASSERT_LE (r.start, r.end);
            if (! first)
            {
                ASSERT_LE (previousEnd, r.start); // touching ranges of one list may stay apart
            previousEnd = r.end;
            }
            first = false;
            for (auto p = r.start; p <= r.end; ++p)
                mergedCover.insert (p);
        }
        // Equal sets mean that the merge lost no position and filled no hole between ranges.
        // Whether touching ranges were joined makes no difference here.
        ASSERT_EQ (mergedCover, covered) << "round " << round;
    }
}
