#pragma once

#include <cstdint>

// A stretch of the timeline in host-rate sample positions, both ends included.
struct TimeRange
{
    std::uint64_t start = 0;
    std::uint64_t end = 0;

    bool operator== (const TimeRange& other) const { return start == other.start && end == other.end; }
};

// A stretch in which a value was above its upper limit (above) or below its
// lower limit (! above).
struct OutOfRangeRange
{
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool above = true;

    bool operator== (const OutOfRangeRange& other) const
    {
        return start == other.start && end == other.end && above == other.above;
    }
};

#include <algorithm>
#include <iterator>
#include <list>

// Adds a sorted, disjoint list of ranges to the sorted list out: the result
// is the union, sorted. A source range that overlaps or touches (an end equal
// to a start) a range of out joins it; ranges of out that already touched
// stay separate. Both lists are walked once.
template <typename Range>
void mergeTimeRanges (const std::list<Range>& source, std::list<TimeRange>& out)
{
    auto q = out.begin();
    auto t = source.begin();
    while (t != source.end())
    {
        if (q == out.end())
        {
            out.push_back ({ t->start, t->end });
            ++t;
        }
        else if (t->start < q->start)
        {
            if (t->end < q->start)
            {
                q = out.insert (q, { t->start, t->end });
                ++t;
            }
            else if (q->end < t->end)
            {
                q = out.erase (q);
            }
            else
            {
                q->start = t->start;
                ++t;
            }
        }
        else if (q->end < t->start)
        {
            ++q;
        }
        else if (t->end <= q->end)
        {
            ++t;
        }
        else
        {
            q->end = t->end;
            auto b = std::next (q);
            while (b != out.end() && b->start < q->end)
            {
                if (b->end > q->end)
                {
                    q->end = b->end;
                    for (auto following = std::next (t); following != source.end() && following->start <= q->end;
                         following = std::next (t))
                    {
                        t = following;
                        q->end = std::max (q->end, t->end);
                    }
                }
                b = out.erase (b);
            }
            ++q;
            ++t;
        }
    }
}
