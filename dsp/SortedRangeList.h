#pragma once

#include "TimeRange.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <list>
#include <mutex>

// What OverLimitRanges and OutOfRangeRanges keep alike: a sorted, disjoint
// list of ranges (Range is TimeRange or OutOfRangeRange), a cursor that saves
// sequential updates from walking it, the gap within which a value extends a
// range, and the mutex their owner takes around every call. Each of them
// decides itself what an update does to the range it is located in.
template <typename Range>
class SortedRangeList
{
public:
    using Ranges = std::list<Range>;

    int getGap() const { return gap; }
    std::size_t size() const { return ranges.size(); }
    typename Ranges::const_iterator begin() const { return ranges.begin(); }
    typename Ranges::const_iterator end() const { return ranges.end(); }

    // Adds these ranges, without their sides if they have any, to a sorted
    // list, joining what overlaps or touches.
    void mergeInto (std::list<TimeRange>& out) const { mergeTimeRanges (ranges, out); }

    std::mutex& getMutex() { return mutex; }

protected:
    explicit SortedRangeList (int gapToUse)
        : cursor (ranges.end()), gap (gapToUse), gapSamples (static_cast<std::uint64_t> (std::max (gapToUse, 0)))
    {
    }

    ~SortedRangeList() = default;

    std::uint64_t reach (const Range& range) const { return range.end + gapSamples; }
    bool locate (std::uint64_t position);

    std::mutex mutex;
    Ranges ranges;
    typename Ranges::iterator cursor;
    int gap;
    std::uint64_t gapSamples;
};

// Places the cursor for a value at position: returns true when the position
// lies within the cursor's range (or up to gap after it), false when the
// cursor is where a new range for it would be inserted. Sequential values
// are placed without walking the list.
template <typename Range>
bool SortedRangeList<Range>::locate (std::uint64_t position)
{
    if (cursor != ranges.end() && cursor->start <= position && position <= reach (*cursor))
        return true;

    if (ranges.empty())
        return false;
    if (cursor == ranges.begin() && position < cursor->start)
        return false;
    if (cursor == ranges.end() && position > reach (ranges.back()))
        return false;
    if (cursor != ranges.begin() && cursor != ranges.end() && reach (*std::prev (cursor)) < position
        && position < cursor->start)
        return false;

    for (cursor = ranges.begin(); cursor != ranges.end(); ++cursor)
    {
        if (position < cursor->start)
            return false;
        if (position <= reach (*cursor))
            return true;
    }
    return false;
}
