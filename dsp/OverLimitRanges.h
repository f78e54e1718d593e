#pragma once

#include "TimeRange.h"

#include <cstdint>
#include <list>
#include <mutex>

// The stretches of a session in which a condition held, kept sorted and
// disjoint while values arrive once per update period, in order or out of
// order when a stretch is measured again. A value up to `gap` samples after
// a range extends it. The class locks nothing; its owner takes getMutex()
// around every call.
class OverLimitRanges
{
public:
    using Ranges = std::list<TimeRange>;

    explicit OverLimitRanges (int gap);

    void update (bool exceeded, std::uint64_t position);

    // True inside a range; a range's end itself does not count here.
    bool contains (std::uint64_t position) const;

    int getGap() const { return gap; }
    std::size_t size() const { return ranges.size(); }
    Ranges::const_iterator begin() const { return ranges.begin(); }
    Ranges::const_iterator end() const { return ranges.end(); }

    // Adds these ranges to a sorted list, joining what overlaps or touches.
    void mergeInto (std::list<TimeRange>& out) const;

    std::mutex& getMutex() { return mutex; }

private:
    std::uint64_t reach (const TimeRange& range) const { return range.end + gapSamples; }
    bool locate (std::uint64_t position);
    void clearAfter (Ranges::iterator next, std::uint64_t position);

    std::mutex mutex;
    Ranges ranges;
    Ranges::iterator cursor;
    int gap;
    std::uint64_t gapSamples;
};
