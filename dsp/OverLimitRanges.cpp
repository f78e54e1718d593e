#include "OverLimitRanges.h"

#include <algorithm>
#include <iterator>

OverLimitRanges::OverLimitRanges (int gapToUse) : SortedRangeList (gapToUse)
{
}

void OverLimitRanges::update (bool exceeded, std::uint64_t position)
{
    if (! locate (position))
    {
        if (exceeded)
            cursor = ranges.insert (cursor, { position, position });
        return;
    }

    auto& range = *cursor;
    if (exceeded)
    {
        range.end = std::max (range.end, position);
        // Values measured again can bridge to the following ranges.
        for (auto next = std::next (cursor); next != ranges.end() && position >= next->start; next = ranges.erase (next))
            range.end = std::max (range.end, next->end);
        return;
    }

    // Not exceeded: the range closes at the sample before the value, and one
    // update period after it is cleared from what went on beyond it.
    const auto oldEnd = range.end;
    const bool emptied = position <= range.start;
    if (! emptied)
        range.end = position - 1;
    if (oldEnd > position)
        ranges.insert (std::next (cursor), { position, oldEnd });

    clearAfter (std::next (cursor), position);

    cursor = emptied ? ranges.erase (cursor) : std::next (cursor);
}

// Moves the ranges from next on that start at or before position to one gap
// after it, dropping those that empties.
void OverLimitRanges::clearAfter (Ranges::iterator next, std::uint64_t position)
{
    while (next != ranges.end() && position >= next->start)
    {
        next->start = position + gapSamples;
        if (next->start <= next->end)
            break;
        next = ranges.erase (next);
    }
}

bool OverLimitRanges::contains (std::uint64_t position) const
{
    return std::any_of (ranges.begin(), ranges.end(), [position] (const TimeRange& range) {
        return range.start <= position && position < range.end;
    });
}
