/*
 * Turns a stretch of recorded levels into a path for the main graph or the overview strip. Both
 * updates settle a window end and a scale, then go through buildPath, which has fillPoints thin
 * the history and hands the points to buildLine or buildArea. Times are milliseconds and heights
 * fractions until those two builders convert them to pixels. The two paths share the point buffer,
 * the summary, the area flag and the current position, so the latest update determines these for
 * both.
 */
#include "GraphPath.h"

#include "HistoryVector.h"
#include "ScalingValueConverter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Infinity cannot be mistaken for a level, because valueToY turns every non-finite level into 0 or
// 1 before it becomes a point.
constexpr float gapMarker = std::numeric_limits<float>::infinity();

bool isGap (float y) noexcept { return std::isinf (y) && y > 0.0f; }

// A gap from timeMs on, unless one is open already.
void openGap (std::vector<GraphPath::Point>& points, bool& inGap, uint64_t timeMs)
{
    // The caller keeps inGap across groups, so a long run of empty values yields a single opening
    // marker.
    if (! inGap)
    {
        points.push_back ({ timeMs, gapMarker });
        inGap = true;
    }
}

// A group's point, at the time of its largest value; an open gap ends just before it.
void addValuePoint (std::vector<GraphPath::Point>& points, bool& inGap, uint64_t timeMs, float y)
{
    if (inGap)
    {
        // A gap opened at 1000 and followed by a value at 1500 is stored as markers at 1000 and
        // 1499 and then the point at 1500.
        points.push_back ({ timeMs - 1, gapMarker });
        inGap = false;
    }
    points.push_back ({ timeMs, y });
}

// Screen x of a time: the difference is taken unsigned, so a time after the window's end lies far left.
float timeToX (uint64_t timeMs, uint64_t endMs, float msPerPixel, float width) noexcept
{
    // The window's end sits at the right edge: with an end of 10000, 25 ms a pixel and 400 px,
    // time 5000 lands at 400 - 200 = 200.
    return width - (float) (endMs - timeMs) / msPerPixel;
}

bool usableScale (float msPerPixel, float width, float height) noexcept
{
    // Written so that NaN fails too. The division in timeToX and the unsigned conversion of the
    // window's start in buildPath depend on this check.
    return std::isfinite (msPerPixel) && msPerPixel > 0.0f && std::isfinite (width) && width > 0.0f
           && std::isfinite (height) && height > 0.0f;
}
} // namespace

GraphPath::GraphPath (std::shared_ptr<ScalingValueConverter> c) : converter (std::move (c)) {}

void GraphPath::setHistory (HistoryVector* newHistory)
{
    if (newHistory == history.get())
        return;

    // The limiter owns its histories; the series only looks at them.
    history = std::shared_ptr<HistoryVector> (newHistory, [] (HistoryVector*) {});
    // The summary and both paths describe the previous history, so they go with it. Setting the
    // same pointer again returns above and keeps them. A null history is allowed; the updates then
    // return early.
    summary.reset();
    mainPath.clear();
    previewPath.clear();
}

void GraphPath::setSizes (uint64_t mw, uint64_t mh, uint64_t pw, uint64_t ph)
{
    mainWidth = mw;
    mainHeight = mh;
    previewWidth = pw;
    previewHeight = ph;
}

void GraphPath::setEnabled (bool shouldBeEnabled)
{
    if (enabled != shouldBeEnabled)
        enabled = shouldBeEnabled;
}

void GraphPath::invalidate()
{
    // The kept summaries hold levels, not screen positions: a new vertical scale leaves them valid.
    std::vector<Point>().swap (pointBuffer);
}

float GraphPath::valueToY (float db) const
{
    // Unusable levels, such as minus infinity for silence, go to the edge where the series has its
    // base: the top for gain reduction, the bottom otherwise.
    if (! std::isfinite (db))
        return isGainReduction ? 0.0f : 1.0f;

    // Gain reduction is accepted with either sign and always converted as a negative level.
    const float v = isGainReduction ? (float) -std::fabs ((double) db) : db;
    return converter->clamp (1.0f - converter->dbToGain (v), 0.0f, 1.0f);
}

GraphPath::Point GraphPath::getPointAt (int index) const
{
    // Negative indices read the first value. A history must have been set, as this method does not
    // test for null.
    const auto i = (uint64_t) std::max (0, index);
    const float v = history->get (i);
    return { history->indexToMs (i), v == history->getDefaultValue() ? gapMarker : valueToY (v) };
}

std::vector<GraphPath::Point> GraphPath::getPoints (float msPerPixel, float factor, uint64_t startMs,
                                                    uint64_t endMs) const
{
    std::vector<Point> points;
    fillPoints (points, msPerPixel, factor, startMs, endMs);
    return points;
}

void GraphPath::fillPoints (std::vector<Point>& points, float msPerPixel, float factor, uint64_t startMs,
                            uint64_t endMs) const
{
    points.clear();
    if (history == nullptr)
        return;

    const auto& h = *history;
    // The cap keeps every index within 32 bits, since block numbers are passed as int and summary
    // indices as uint32_t.
    const int64_t count = (int64_t) std::min<uint64_t> (h.getLastIndex(), (uint64_t) std::numeric_limits<int32_t>::max()) + 1;
    // Starts one value before the window, so that a line can enter from beyond the left edge. stop
    // is exclusive, and neither bound exceeds count.
    const int64_t first = std::max<int64_t> (0, (int64_t) std::min<uint64_t> (h.msToIndex (startMs, 0.0f), (uint64_t) count) - 1);
    const int64_t stop = std::min<int64_t> (count, (int64_t) std::min<uint64_t> (h.msToIndex (endMs, 0.0f), (uint64_t) count));

    // A non-finite or negative product must not reach the unsigned conversion.
    const float groupMs = msPerPixel * factor;
    uint64_t groupWidth = 0;
    // Products below 1 ms or not finite leave the width at 0, which gives a step of 1 and so no
    // thinning.
    if (std::isfinite (groupMs) && groupMs >= 1.0f)
        groupWidth = groupMs >= 1.0e18f ? (uint64_t) 1.0e18 : (uint64_t) groupMs;
    const int updateRate = h.getUpdateRateMs();
    // At 40 ms a pixel and a factor of 2.5 a group covers 100 ms; with an update every 10 ms that
    // makes 10 values.
    const int64_t step = std::max<int64_t> (1, updateRate > 0 ? (int64_t) (groupWidth / (uint64_t) updateRate) : 1);

    const int64_t span = std::max<int64_t> (1, stop - first);
    points.reserve ((size_t) std::min<int64_t> (span, 2 * (span / step) + 4));

    // The summaries cover the history from its start: beyond a few days of positions they would cost more
    // memory than they save reading.
    if (step >= summarisedStep && count <= summarisedCountLimit)
        summarisedPoints (points, count, first, stop, step);
    else
        scannedPoints (points, count, first, stop, step);
}

// Every value of the stretch is read: for small groups, as in the main graph at its usual scales.
void GraphPath::scannedPoints (std::vector<Point>& points, int64_t count, int64_t first, int64_t stop, int64_t step) const
{
    const auto& h = *history;
    const float empty = h.getDefaultValue();
    const int64_t blockSize = std::max (1, h.getBlockSize());

    bool inGap = false;
    int64_t i = first;
    while (i < stop)
    {
        // Without a block there is nothing to read, so the walk jumps to the first index of the
        // next one.
        if (! h.hasBlock ((int) (i / blockSize)))
        {
            i = (i / blockSize + 1) * blockSize;
            if (i > stop)
                return;
            continue;
        }

        int64_t best = i;
        float bestValue = h.get ((uint64_t) best);
        // Groups end at multiples of step, not at a distance from first, so scrolling the window
        // does not regroup the values. With a step of 4 and a first index of 5 the groups are 5 to
        // 8, then 9 to 12. The last group may read past stop, but not past count.
        while (i % step != 0)
        {
            ++i;
            if (i >= count)
                break;
            const float v = h.get ((uint64_t) i);
            if (v == empty)
                openGap (points, inGap, h.indexToMs ((uint64_t) i));
            else if (bestValue == empty || v > bestValue)
            {
                best = i;
                bestValue = v;
            }
        }

        if (bestValue == empty)
            openGap (points, inGap, h.indexToMs ((uint64_t) best));
        else
        {
            addValuePoint (points, inGap, h.indexToMs ((uint64_t) best), valueToY (bestValue));
            if (i >= count)
                return;
        }
        ++i;
    }
}

// The same points from kept summaries of the groups: a group's first value is read, the rest of it comes
// from the summary, which reads only what may have changed since the last rebuild.
void GraphPath::summarisedPoints (std::vector<Point>& points, int64_t count, int64_t first, int64_t stop,
                                  int64_t step) const
{
    const auto& h = *history;
    const float empty = h.getDefaultValue();
    const int64_t blockSize = std::max (1, h.getBlockSize());
    const auto current = (uint64_t) std::max<int64_t> (0, currentPositionMs);
    // Must come before the groups are queried, so that they see refreshed summaries. It relies on
    // currentPositionMs, which both updates store before they build a path.
    summary.refresh ((uint64_t) count, h.msToIndex (current, 0.0f), (uint64_t) first, (uint64_t) stop);

    bool inGap = false;
    int64_t i = first;
    while (i < stop)
    {
        if (! h.hasBlock ((int) (i / blockSize)))
        {
            i = (i / blockSize + 1) * blockSize;
            if (i > stop)
                return;
            continue;
        }

        // The group runs from i to the next multiple of step and is read no further than the newest value.
        const int64_t groupStart = i;
        // With a step of 16, index 33 belongs to the group ending at 48, while index 48 forms a
        // group of its own.
        const int64_t groupEnd = i % step == 0 ? i : (i / step + 1) * step;
        const int64_t lastRead = std::min (groupEnd, count - 1);

        HistorySummary::Span rest;
        if (groupStart + 1 <= lastRead)
        {
            // Only a whole group, such as 33 to 48, can use the kept summary, here number 2 for
            // the values 34 to 48. Groups cut short by the window's start, a skipped block or the
            // history's end are summarised separately.
            if (groupStart % step == 1 && groupEnd == lastRead)
                rest = summary.groupTail (h, (uint64_t) (groupStart / step), (uint64_t) step);
            else
                rest = summary.summarise (h, (uint64_t) groupStart + 1, (uint64_t) lastRead);
        }

        if (rest.firstEmptyIndex != HistorySummary::none)
            openGap (points, inGap, h.indexToMs (rest.firstEmptyIndex));

        HistorySummary::Span group;
        // The first value goes in before the rest, keeping index order. The 32-bit index suffices
        // because count is at most summarisedCountLimit here.
        group.add ((uint32_t) groupStart, h.get ((uint64_t) groupStart), empty);
        group.append (rest);
        i = groupEnd >= count ? count : groupEnd;

        // A group whose first value is not a number keeps it: nothing compares greater.
        if (group.firstValueIndex == HistorySummary::none)
            openGap (points, inGap, h.indexToMs ((uint64_t) groupStart));
        else
        {
            const uint32_t best = group.firstValueIsNaN ? group.firstValueIndex : group.maxIndex;
            const float bestValue = group.firstValueIsNaN ? std::numeric_limits<float>::quiet_NaN() : group.maxValue;
            addValuePoint (points, inGap, h.indexToMs (best), valueToY (bestValue));
            if (i >= count)
                return;
        }
        // The next group starts just after a multiple of step, which is the remainder of 1 tested
        // above.
        ++i;
    }
}

void GraphPath::update (int endMs, uint64_t, int currentPosition, float currentDb, bool area, bool showCurrent)
{
    areaMode = area;
    showCurrentValue = showCurrent;
    currentPositionMs = currentPosition;

    // Returning here leaves the last path as it was, and draw does not look at hidden or enabled.
    if (history == nullptr || history->getLastIndex() < 1 || hidden || ! enabled)
        return;

    buildPath (mainPath, endMs, converter->getHorizontalScaling(), (float) mainWidth, (float) mainHeight, currentDb);
}

void GraphPath::updatePreview (int startMs, int endMs, int currentPosition, float currentDb, bool area)
{
    areaMode = area;
    currentPositionMs = currentPosition;

    if (history == nullptr || hidden || ! enabled)
        return;

    if (previewWidth == 0 || previewHeight == 0)
    {
        previewPath.clear();
        return;
    }

    // The difference is taken in 64 bits, as two int times can lie further apart than an int
    // holds.
    float msPerPixel = (float) ((int64_t) endMs - (int64_t) startMs) / (float) previewWidth;
    const float mainScale = converter->getHorizontalScaling();
    // When the main graph is coarser, its scale is used and the end is moved so that the strip
    // begins at time 0. For 0 to 10000 on 200 px the strip's own scale is 50; a main scale of 80
    // replaces it and the end becomes 16000.
    if (mainScale > msPerPixel || ! std::isfinite (msPerPixel))
    {
        msPerPixel = mainScale;
        const double end = (double) previewWidth * (double) msPerPixel;
        endMs = std::isfinite (end) ? (int) std::clamp (end, 0.0, (double) std::numeric_limits<int>::max()) : 0;
    }

    buildPath (previewPath, endMs, msPerPixel, (float) previewWidth, (float) previewHeight, currentDb);
}

void GraphPath::buildPath (juce::Path& path, int64_t endMs, float msPerPixel, float width, float height, float currentDb)
{
    path.clear();
    if (! usableScale (msPerPixel, width, height))
        return;

    const uint64_t end = (uint64_t) std::max<int64_t> (0, endMs);
    const float span = width * msPerPixel;
    // A window longer than the time so far starts at 0 rather than going negative. The graph stays
    // tied to the right edge: 400 px at 25 ms with an end of 4000 puts time 0 at x = 240.
    const uint64_t startMs = span <= (float) end ? (uint64_t) ((float) end - span) : 0;

    fillPoints (pointBuffer, msPerPixel, decimationFactor, startMs, end);
    // Both builders read points.front(), so an empty list must not reach them.
    if (pointBuffer.empty())
        return;

    if (areaMode)
    {
        buildArea (path, pointBuffer, end, msPerPixel, width, height);
    }
    else
    {
        const float yNow = std::isfinite (currentDb)
                               ? converter->clamp (converter->clamp (1.0f - converter->dbToGain (currentDb), 0.0f, 1.0f), 0.0f, 1.0f)
                               : 1.0f;
        buildLine (path, pointBuffer, end, msPerPixel, width, height, yNow);
    }
}

void GraphPath::buildLine (juce::Path& path, const std::vector<Point>& points, uint64_t endMs, float msPerPixel,
                           float width, float height, float yNow)
{
    const float xNow = timeToX ((uint64_t) currentPositionMs, endMs, msPerPixel, width);

    bool open = false;
    uint64_t prevTime = points.front().timeMs;
    float prevY = points.front().y;
    float lastX = -2.0f;
    uint64_t lastTime = 0;
    float y = 0.0f;

    for (size_t k = 0; k < points.size(); ++k)
    {
        const auto& p = points[k];
        const float x = timeToX (std::min (p.timeMs, endMs), endMs, msPerPixel, width);
        // Points outside the window are not drawn but remembered, so the first visible one can be
        // joined to its predecessor.
        if (x < 0.0f || x > width)
        {
            prevTime = p.timeMs;
            prevY = p.y;
            continue;
        }

        // Inserts the current level between the two points that enclose the current position. A
        // position after the window's end has an xNow far to the left, so xNow > lastX fails and
        // nothing is inserted.
        if (x > xNow && xNow > lastX && k >= 2 && ! isGap (prevY) && showCurrentValue)
        {
            // The line enters from the left when the points before lay outside the window.
            if (! open)
            {
                path.startNewSubPath (timeToX (prevTime, endMs, msPerPixel, width), height * prevY);
                open = true;
            }
            path.lineTo (xNow, height * yNow);
            lastX = xNow;
        }

        // Tested only after the insertion: a point past the end is held at x = width and still
        // lets the current level be drawn before the loop stops.
        if (p.timeMs > endMs)
            break;

        y = p.y;
        if (isGap (y))
        {
            open = false;
        }
        else if (open)
        {
            path.lineTo (x, height * y);
        }
        else
        {
            // With no line open and no gap before, the previous point lay outside the window.
            // Starting from it gives the line its true slope where it crosses the edge.
            if (k > 0 && ! isGap (prevY))
            {
                path.startNewSubPath (timeToX (prevTime, endMs, msPerPixel, width), height * prevY);
                path.lineTo (x, height * y);
            }
            else
            {
                path.startNewSubPath (x, height * y);
            }
            open = true;
        }

        prevTime = lastTime = p.timeMs;
        prevY = y;
        lastX = x;
    }

    if (! open)
        return;

    // A line ending within the last hundredth of the width is extended to the edge, for 400 px
    // from beyond 396. It runs to the current level if the last point is less than 50 ms from the
    // current position, and stays flat otherwise.
    const float lastHundredth = width - (float) ((uint64_t) width / 100);
    if (lastX < width && lastX > lastHundredth)
    {
        const int64_t distance = (int64_t) (int32_t) ((int64_t) lastTime - currentPositionMs);
        if (std::abs (distance) < 50 && showCurrentValue)
            path.lineTo (width, height * yNow);
        else
            path.lineTo (width, height * y);
    }
    else if (xNow > lastX && xNow < width && xNow > 0.0f && showCurrentValue)
    {
        path.lineTo (xNow, height * yNow);
    }
}

void GraphPath::buildArea (juce::Path& path, const std::vector<Point>& points, uint64_t endMs, float msPerPixel,
                           float width, float height) const
{
    const float base = isGainReduction ? 0.0f : height;

    bool open = false;
    uint64_t prevTime = points.front().timeMs;
    float prevY = points.front().y;
    float lastX = -2.0f;

    for (size_t k = 0; k < points.size(); ++k)
    {
        const auto& p = points[k];
        const float x = timeToX (std::min (p.timeMs, endMs), endMs, msPerPixel, width);
        if (x < 0.0f || x > width)
        {
            prevTime = p.timeMs;
            prevY = p.y;
            continue;
        }

        if (p.timeMs > endMs)
            break;

        if (isGap (p.y))
        {
            if (open)
            {
                // Returns to the base below or above the last point before closing; otherwise the
                // closing edge would cut diagonally across the area.
                path.lineTo (lastX, base);
                path.closeSubPath();
                open = false;
            }
            lastX = x;
        }
        else if (open)
        {
            path.lineTo (x, height * p.y);
            lastX = x;
        }
        else
        {
            if (k > 0 && ! isGap (prevY))
            {
                // Unlike the line, the area starts exactly at the left edge, at the previous
                // point's height.
                const float xp = std::max (0.0f, timeToX (prevTime, endMs, msPerPixel, width));
                path.startNewSubPath (xp, base);
                path.lineTo (xp, height * prevY);
            }
            else
            {
                path.startNewSubPath (x, base);
            }
            path.lineTo (x, height * p.y);
            open = true;
            lastX = x;
        }

        prevTime = p.timeMs;
        prevY = p.y;
    }

    // An area still open at the last visible point needs the same closing corner as one ended by a
    // gap.
    if (open)
    {
        path.lineTo (lastX, base);
        path.closeSubPath();
    }
}

void GraphPath::draw (juce::Graphics& g) const
{
    // areaMode must match the way this path was built, so update and updatePreview need the same
    // area argument.
    if (areaMode)
        g.fillPath (mainPath);
    else
        g.strokePath (mainPath, juce::PathStrokeType (2.0f));
}

void GraphPath::drawPreview (juce::Graphics& g) const
{
    if (areaMode)
        g.fillPath (previewPath);
    else
        g.strokePath (previewPath, juce::PathStrokeType (1.0f));
}
