#pragma once

#include "SortedRangeList.h"

#include <cstdint>

// The stretches of a session in which a condition held, kept sorted and
// disjoint while values arrive once per update period, in order or out of
// order when a stretch is measured again. A value up to `gap` samples after
// a range extends it. The class locks nothing; its owner takes getMutex()
// around every call.
class OverLimitRanges : public SortedRangeList<TimeRange>
{
public:
    explicit OverLimitRanges (int gap);

    void update (bool exceeded, std::uint64_t position);

    // True inside a range; a range's end itself does not count here.
    bool contains (std::uint64_t position) const;

private:
    void clearAfter (Ranges::iterator next, std::uint64_t position);
};
