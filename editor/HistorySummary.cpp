/*
 * Answers what a run of history values contains without reading them all again, by caching spans
 * in a tree of fixed-size nodes and in a sliding window of groups per thinning step. refresh() has
 * to come first: it grows the tree to the new count and, through forget(), clears the known flag
 * wherever values may have changed. groupTail() then finds its window through cacheFor() and has
 * summarise() fill a missing group from tree nodes and single values. Forgotten entries are
 * rebuilt only when next asked for.
 */
#include "HistorySummary.h"

#include "HistoryVector.h"

#include <algorithm>
#include <cmath>

namespace
{
// Values written shortly before the newest one may still arrive (the history thread drains its queues every
// update), and the limiter records a little behind the position it reports.
constexpr uint64_t settlingValues = 250;
// After a move back, the transport may already have played a while from where it landed.
constexpr uint64_t replayedValues = 1500;
// Values forgotten on every refresh over the stretch drawn, whatever else changed.
constexpr uint64_t sweepValues = 1024;

// Unsigned subtraction that stops at 0 instead of wrapping: below (100, 250) is 0.
uint64_t below (uint64_t value, uint64_t amount) noexcept { return value > amount ? value - amount : 0; }
} // namespace

// Values must arrive in index order, since the first hit wins. With 0 as the empty value, 0, 3,
// NaN, 3 at indices 5 to 8 give first empty 5, first value 6 and maximum 6. NaN never equals the
// empty value, so it counts as a value but never as a maximum.
void HistorySummary::Span::add (uint32_t index, float value, float emptyValue) noexcept
{
    if (value == emptyValue)
    {
        if (firstEmptyIndex == none)
            firstEmptyIndex = index;
        return;
    }

    if (firstValueIndex == none)
    {
        firstValueIndex = index;
        firstValueIsNaN = std::isnan (value);
    }
    if (! std::isnan (value) && (maxIndex == none || value > maxValue))
    {
        maxIndex = index;
        maxValue = value;
    }
}

void HistorySummary::Span::append (const Span& later) noexcept
{
    if (firstValueIndex == none)
    {
        firstValueIndex = later.firstValueIndex;
        firstValueIsNaN = later.firstValueIsNaN;
    }
    // The strict comparison keeps the earlier index on a tie. Testing maxIndex first keeps the
    // default maxValue of 0 from beating negative values.
    if (later.maxIndex != none && (maxIndex == none || later.maxValue > maxValue))
    {
        maxIndex = later.maxIndex;
        maxValue = later.maxValue;
    }
    if (firstEmptyIndex == none)
        firstEmptyIndex = later.firstEmptyIndex;
}

// 32 values at level 0, 256 at level 1, 2048 at level 2.
uint64_t HistorySummary::valuesPerNode (int level) noexcept
{
    uint64_t values = valuesPerLeaf;
    for (int l = 0; l < level; ++l)
        values *= fanOut;
    return values;
}

void HistorySummary::reset()
{
    levels.clear();
    for (auto& cache : caches)
        cache = GroupCache();
    uses = 0;
    count = previousCount = previousCurrentIndex = sweepCursor = 0;
    refreshed = false;
}

void HistorySummary::refresh (uint64_t newCount, uint64_t currentIndex, uint64_t sweepFirst, uint64_t sweepEnd)
{
    count = std::max (count, newCount);

    // Only whole nodes are kept: a node is made once all its values lie below the count.
    for (int level = 0; level < maxLevels; ++level)
    {
        // With 300 values there are 9 leaves and one node of 256; the last 12 values belong to no
        // leaf and are read singly. The count never shrinks before reset(), so resizing only adds
        // unknown nodes.
        const uint64_t nodes = count / valuesPerNode (level);
        if (nodes == 0)
            break;
        if ((int) levels.size() <= level)
            levels.emplace_back();
        if (levels[(size_t) level].size() < nodes)
            levels[(size_t) level].resize ((size_t) nodes);
    }

    // After a reset nothing is cached yet, so the first call only notes where the next one has to
    // start forgetting.
    if (! refreshed)
    {
        refreshed = true;
        previousCount = count;
        previousCurrentIndex = currentIndex;
        sweepCursor = sweepFirst;
        return;
    }

    forget (below (std::min (previousCount, count), settlingValues), count);
    if (currentIndex >= previousCurrentIndex)
    {
        forget (below (previousCurrentIndex, settlingValues), currentIndex + settlingValues);
    }
    else
    {
        forget (below (currentIndex, replayedValues), currentIndex + settlingValues);
        forget (below (previousCurrentIndex, settlingValues), previousCurrentIndex + settlingValues);
    }

    // The cursor starts over when it runs off the stretch or the stretch moves away from it. A
    // stretch of 10240 values is swept in 10 refreshes.
    if (sweepCursor < sweepFirst || sweepCursor >= sweepEnd)
        sweepCursor = sweepFirst;
    forget (sweepCursor, sweepCursor + sweepValues - 1);
    sweepCursor += sweepValues;

    previousCount = count;
    previousCurrentIndex = currentIndex;
}

// Both ends are inclusive, and last may lie beyond the end because it is clamped here. An empty
// history returns early, as count - 1 would wrap.
void HistorySummary::forget (uint64_t first, uint64_t last)
{
    if (count == 0)
        return;
    last = std::min (last, count - 1);
    if (first > last)
        return;

    // Each level has to be marked: a parent keeps its own merged copy, so one left known would
    // hide a change in its children.
    for (size_t level = 0; level < levels.size(); ++level)
    {
        auto& nodes = levels[level];
        const uint64_t size = valuesPerNode ((int) level);
        const uint64_t end = std::min<uint64_t> (last / size + 1, nodes.size());
        for (uint64_t n = first / size; n < end; ++n)
            nodes[(size_t) n].known = false;
    }

    // Group k holds the values k × step + 1 to (k + 1) × step.
    for (auto& cache : caches)
    {
        if (cache.step == 0 || cache.groups.empty())
            continue;
        // Groups start at value 1, hence the - 1: with step 10, value 20 falls in group 1 (11 to
        // 20) and value 21 in group 2. The result is clipped to the window held.
        const uint64_t firstGroup = std::max (cache.firstGroup, first == 0 ? 0 : (first - 1) / cache.step);
        const uint64_t end = std::min<uint64_t> ((last == 0 ? 0 : (last - 1) / cache.step) + 1,
                                                 cache.firstGroup + cache.groups.size());
        for (uint64_t k = firstGroup; k < end; ++k)
            cache.groups[(size_t) (k - cache.firstGroup)].known = false;
    }
}

// Builds a missing node from its 32 values or, recursively, from its 8 children. The children
// exist because a node is made only when all its values lie below the count. The reference holds
// until refresh() or reset() changes the levels.
const HistorySummary::Span& HistorySummary::node (const HistoryVector& history, int level, uint64_t n)
{
    auto& entry = levels[(size_t) level][(size_t) n];
    if (entry.known)
        return entry.span;

    Span span;
    if (level == 0)
    {
        const float empty = history.getDefaultValue();
        const uint64_t base = n * valuesPerLeaf;
        for (uint64_t i = base; i < base + valuesPerLeaf; ++i)
            span.add ((uint32_t) i, history.get (i), empty);
    }
    else
    {
        for (uint64_t child = n * fanOut; child < (n + 1) * fanOut; ++child)
            span.append (node (history, level - 1, child));
    }
    entry.span = span;
    entry.known = true;
    return entry.span;
}

HistorySummary::Span HistorySummary::summarise (const HistoryVector& history, uint64_t first, uint64_t last)
{
    const float empty = history.getDefaultValue();
    Span span;
    uint64_t p = first;
    while (p <= last)
    {
        // For 30 to 100 this reads 30 and 31 singly, takes the leaves at 32 and 64, then reads 96
        // to 100 singly.
        if (! levels.empty() && p % valuesPerLeaf == 0 && p + valuesPerLeaf - 1 <= last)
        {
            // The largest whole node that starts here and ends within the span.
            int level = 0;
            while (level + 1 < (int) levels.size())
            {
                const uint64_t size = valuesPerNode (level + 1);
                if (p % size != 0 || p + size - 1 > last || p / size >= levels[(size_t) level + 1].size())
                    break;
                ++level;
            }
            const uint64_t size = valuesPerNode (level);
            span.append (node (history, level, p / size));
            p += size;
        }
        else
        {
            span.add ((uint32_t) p, history.get (p), empty);
            ++p;
        }
    }
    return span;
}

HistorySummary::GroupCache& HistorySummary::cacheFor (uint64_t step)
{
    GroupCache* chosen = nullptr;
    for (auto& cache : caches)
        if (cache.step == step)
            chosen = &cache;

    // Two steps can alternate without evicting each other; a third replaces the one used longest
    // ago. The old firstGroup may stay, because groupTail() sets it anew when the groups are
    // empty.
    if (chosen == nullptr)
    {
        chosen = caches[0].lastUse <= caches[1].lastUse ? &caches[0] : &caches[1];
        chosen->step = step;
        chosen->groups.clear();
    }
    chosen->lastUse = ++uses;
    return *chosen;
}

HistorySummary::Span HistorySummary::groupTail (const HistoryVector& history, uint64_t k, uint64_t step)
{
    auto& cache = cacheFor (step);
    auto& groups = cache.groups;

    // Playing on adds groups at the end and drops the oldest; a move far away starts the window anew.
    if (groups.empty() || k < cache.firstGroup || k >= cache.firstGroup + groups.size() + maxCachedGroups)
    {
        groups.clear();
        cache.firstGroup = k;
    }
    while (k >= cache.firstGroup + groups.size())
        groups.emplace_back();
    // Dropping from the front cannot lose group k: whenever the window has just grown, k is its
    // last entry. firstGroup moves along so that k - firstGroup stays the right index.
    while (groups.size() > maxCachedGroups)
    {
        groups.pop_front();
        ++cache.firstGroup;
    }

    auto& group = groups[(size_t) (k - cache.firstGroup)];
    if (! group.known)
    {
        // With step 1 the range is k + 2 to k + 1, so the span comes back empty.
        group.span = summarise (history, k * step + 2, (k + 1) * step);
        group.known = true;
    }
    return group.span;
}
