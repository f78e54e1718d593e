#pragma once

#include <cstdint>
#include <deque>
#include <vector>

class HistoryVector;

/** Summaries of the values of one history, kept between rebuilds of its plotted paths so that thinning a long
    stretch into points does not read every value again on every tick.

    A span's summary holds what the thinning needs of a run of values: its first value that is not empty
    (and whether that one is not a number, which then wins the group), its earliest largest value that is a
    number and its first empty value. Summaries are kept for runs of 32 values and, above them, for runs of
    8 times as many at each level, and for the groups of up to two thinning steps.

    The history is written by its own thread while this reads it, so every refresh forgets what may have
    changed since the last one: the values from shortly before the previous end on, the stretch around the
    current position and where it was before, and a rolling slice of the stretch being drawn, so that even a
    change nowhere near the playing position is drawn within a couple of seconds. Message thread only. */
class HistorySummary
{
public:
    static constexpr uint32_t none = 0xffffffffu;

    struct Span
    {
        uint32_t firstValueIndex = none;
        uint32_t maxIndex = none;
        uint32_t firstEmptyIndex = none;
        float maxValue = 0.0f;
        bool firstValueIsNaN = false;

        /** Appends one value at the end of the span. */
        void add (uint32_t index, float value, float emptyValue) noexcept;
        /** Appends the span that follows this one. */
        void append (const Span& later) noexcept;
    };

    /** Forgets everything, as for another history. */
    void reset();

    /** Forgets what may have changed since the last refresh (see above). count is the number of values the
        history holds, currentIndex the index at the current position, [sweepFirst, sweepEnd) the stretch drawn. */
    void refresh (uint64_t count, uint64_t currentIndex, uint64_t sweepFirst, uint64_t sweepEnd);

    /** Summary of the values first..last, inclusive; last is below the count given to the last refresh. */
    Span summarise (const HistoryVector& history, uint64_t first, uint64_t last);

    /** Summary of the values after the first of thinning group k of the given step: k × step + 2 up to
        (k + 1) × step, which lies below the count given to the last refresh. */
    Span groupTail (const HistoryVector& history, uint64_t k, uint64_t step);

    static constexpr uint64_t valuesPerLeaf = 32;
    static constexpr uint64_t fanOut = 8;
    static constexpr int maxLevels = 8;

private:
    struct Node
    {
        Span span;
        bool known = false;
    };

    // The groups k = firstGroup ... firstGroup + groups.size() - 1 of one step: a window around what was
    // drawn lately, so that its memory does not grow with the session.
    struct GroupCache
    {
        uint64_t step = 0;
        uint64_t lastUse = 0;
        uint64_t firstGroup = 0;
        std::deque<Node> groups;
    };

    static constexpr uint64_t maxCachedGroups = 4096;

    static uint64_t valuesPerNode (int level) noexcept;
    const Span& node (const HistoryVector& history, int level, uint64_t n);
    void forget (uint64_t first, uint64_t last);
    GroupCache& cacheFor (uint64_t step);

    std::vector<std::vector<Node>> levels;
    GroupCache caches[2];
    uint64_t uses = 0;
    uint64_t count = 0;
    uint64_t previousCount = 0;
    uint64_t previousCurrentIndex = 0;
    uint64_t sweepCursor = 0;
    bool refreshed = false;
};
