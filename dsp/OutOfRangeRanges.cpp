#include "OutOfRangeRanges.h"

#include <algorithm>
#include <iterator>

OutOfRangeRanges::OutOfRangeRanges (float upperLimitToUse, float lowerLimitToUse, int gapToUse)
    : SortedRangeList (gapToUse), upperLimit (upperLimitToUse), lowerLimit (lowerLimitToUse)
{
}

void OutOfRangeRanges::update (float value, std::uint64_t position)
{
    const bool isAbove = value > upperLimit;
    const bool isBelow = value < lowerLimit;

    if (! locate (position))
    {
        if (isAbove)
            cursor = ranges.insert (cursor, { position, position, true });
        if (isBelow)
            cursor = ranges.insert (cursor, { position, position, false });
        return;
    }

    auto range = cursor;
    if (isOnSide (value, range->above))
    {
        range->end = std::max (range->end, position);
        for (auto next = std::next (range); next != ranges.end() && position >= next->start;)
        {
            if (next->above == range->above)
            {
                range->end = std::max (range->end, next->end);
                next = ranges.erase (next);
                continue;
            }
            next->start = position + 1;
            if (next->start <= next->end)
                break;
            next = ranges.erase (next);
        }
        return;
    }

    // The value leaves the range's side: the range closes at the sample
    // before it, and what went on beyond it is kept after the value.
    const auto oldEnd = range->end;
    const bool emptied = position <= range->start;
    if (! emptied)
        range->end = position - 1;
    if (oldEnd > position)
        ranges.insert (std::next (range), { position, oldEnd, range->above });

    if (! isAbove && ! isBelow)
    {
        for (auto next = std::next (range); next != ranges.end() && position >= next->start;)
        {
            next->start = position + gapSamples;
            if (next->start <= next->end)
                break;
            next = ranges.erase (next);
        }
        cursor = std::next (range);
    }
    else
    {
        const bool side = isAbove;
        auto next = std::next (range);
        bool joined = false;
        // The ranges that the closed range now reaches into: one of the value's
        // side starts at the value, the others give up an update period.
        while (next != ranges.end() && position >= next->start)
        {
            if (next->above == side)
            {
                next->start = position;
                if (next->start <= next->end)
                {
                    joined = true;
                    break;
                }
            }
            else
            {
                next->start = position + gapSamples;
                if (next->start <= next->end)
                    break;
            }
            next = ranges.erase (next);
        }
        cursor = joined ? next : ranges.insert (next, { position, position, side });
    }

    if (emptied)
        ranges.erase (range);
}

int OutOfRangeRanges::classify (std::uint64_t position) const
{
    for (const auto& range : ranges)
        if (range.start <= position && position < range.end)
            return range.above ? 1 : 2;
    return 0;
}

bool OutOfRangeRanges::hasAboveRangeOverlapping (std::uint64_t start, std::uint64_t length) const
{
    // A range covering the whole span and ending exactly at start + length
    // overlaps it as much as one ending beyond.
    const auto spanEnd = start + length;
    return std::any_of (ranges.begin(), ranges.end(), [&] (const OutOfRangeRange& range) {
        return range.above && range.start < spanEnd && range.end >= start;
    });
}
