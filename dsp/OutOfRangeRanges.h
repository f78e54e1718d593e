#pragma once

#include "SortedRangeList.h"

#include <cstdint>

// The stretches of a session in which a value was above an upper or below a
// lower limit, each marked with its side, kept sorted and disjoint while
// values arrive once per update period, in order or out of order. A value up
// to `gap` samples after a range of its side extends it. The class locks
// nothing; its owner takes getMutex() around every call.
class OutOfRangeRanges : public SortedRangeList<OutOfRangeRange>
{
public:
    OutOfRangeRanges (float upperLimit, float lowerLimit, int gap);

    void update (float value, std::uint64_t position);

    // 1 inside an above range, 2 inside a below range, 0 elsewhere; a
    // range's end itself does not count here.
    int classify (std::uint64_t position) const;

    // True when an above range shares a sample with [start, start + length).
    bool hasAboveRangeOverlapping (std::uint64_t start, std::uint64_t length) const;

    float getUpperLimit() const { return upperLimit; }
    float getLowerLimit() const { return lowerLimit; }

private:
    bool isOnSide (float value, bool above) const { return above ? value > upperLimit : value < lowerLimit; }

    float upperLimit;
    float lowerLimit;
};
