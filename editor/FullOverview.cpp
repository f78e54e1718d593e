/*
 * Ties a draggable window on a session-long bar to a stretch of time, in both directions. On each
 * update either the caller's times position the scope, or, after a click or during a drag or
 * resize, the scope's pixels are turned back into times for the caller. scope.userPlaced decides
 * whether the window may move after the transport. Painting uses the positions stored by the last
 * update, so update has to run before the bar shows anything.
 */
#include "FullOverview.h"
#include "HouseColours.h"

#include "MarkBars.h"
#include "SafeConversions.h"

#include <cmath>

namespace
{
using safe::toMs;
using safe::toPixel;
} // namespace

FullOverview::FullOverview (PreviewSource s) : source (std::move (s))
{
    scope.setBorderThickness (2);
    // Following from the start: a session that is already long when the editor opens shows the stretch
    // being played, not its first minutes.
    scope.userPlaced = false;
    addAndMakeVisible (scope);
}

float FullOverview::msPerPixel() const
{
    return getWidth() > 0 ? (float) maxPositionMs / (float) getWidth() : 0.0f;
}

float FullOverview::msToX (uint64_t ms) const
{
    const float m = msPerPixel();
    return m > 0.0f ? (float) ms / m : 0.0f;
}

// Rounds to the nearest whole millisecond. With no width the scale is 0, so every x maps to time
// 0.
uint64_t FullOverview::xToMs (float x) const
{
    return toMs (std::round ((double) x * msPerPixel()));
}

void FullOverview::update (uint64_t& previewStartMs, uint64_t& previewSpanLimitMs, uint64_t scopeStartMs,
                           uint64_t scopeEndMs)
{
    currentPositionMs = source.currentPositionMs();
    maxPositionMs = source.maxPositionMs();
    const double m = getWidth() > 0 ? (double) maxPositionMs / getWidth() : 0.0;

    if (! scope.border.resizing && ! scope.dragging && ! clicked)
    {
        const uint64_t limit = previewSpanLimitMs;
        // Following moves the window only once the position has passed its end, and then puts that
        // end at the position. With a limit of 600000, a position of 900000 and a session of
        // 1000000, the start becomes min (400000, 300000) = 300000. The comparisons with limit
        // keep the unsigned differences from wrapping.
        if (currentPositionMs > previewStartMs + limit && ! scope.userPlaced)
        {
            if (currentPositionMs > limit)
                previewStartMs = std::min (maxPositionMs > limit ? maxPositionMs - limit : 0, currentPositionMs - limit);
            else
                previewStartMs = 0;
        }
        windowStartMs = previewStartMs;
        windowEndMs = previewStartMs + previewSpanLimitMs;
        if (m > 0.0)
            scope.setBounds (toPixel ((double) windowStartMs / m), 0,
                             juce::jmax (0, toPixel ((double) (windowEndMs - windowStartMs) / m)), getHeight());
    }
    else
    {
        // Here the pixels lead. The span handed back never drops below the main graph's span or
        // minimumSpanMs, however narrow the scope is drawn.
        windowStartMs = toMs (std::round (scope.getX() * m));
        windowEndMs = toMs (std::round ((scope.getX() + scope.getWidth()) * m));
        previewStartMs = windowStartMs;
        const uint64_t windowSpan = windowEndMs > windowStartMs ? windowEndMs - windowStartMs : 0;
        const uint64_t mainSpan = scopeEndMs > scopeStartMs ? scopeEndMs - scopeStartMs : 0;
        previewSpanLimitMs = std::max ({ windowSpan, mainSpan, minimumSpanMs });
        // Five pixels of tolerance past the right edge: at 1000 ms a pixel, a window ending at
        // 800000 still follows a position of 804000 but not one of 805000. A position at or before
        // the start ends following.
        const uint64_t slack = toMs (std::round (5.0 * m));
        scope.userPlaced = ! (windowStartMs < currentPositionMs && currentPositionMs < windowEndMs + slack);
        // A click counts for one update only; after it the caller's times lead again unless a drag
        // or resize is going on.
        clicked = false;
    }

    mainScopeStartMs = scopeStartMs;
    mainScopeEndMs = scopeEndMs;
}

void FullOverview::mouseDown (const juce::MouseEvent& e)
{
    const int x = e.getPosition().x;
    if (x >= scope.getX() && x <= scope.getRight())
        return;

    scope.userPlaced = true;
    // Centres the scope on the click, stopping at the left edge: a 40 px scope clicked at 100
    // starts at 80, clicked at 10 it starts at 0. The next update reads these bounds because
    // clicked is set.
    scope.setTopLeftPosition (juce::jmax (0, x - scope.getWidth() / 2), scope.getY());
    clicked = true;
}

void FullOverview::resized()
{
    if (getWidth() > scope.getMinimumWidth() && getHeight() > scope.getMinimumHeight())
    {
        scope.setMaximumSize (getWidth(), getHeight());
        // Amounts larger than the scope itself demand that all of it stays inside the bar.
        scope.setMinimumOnscreenAmounts (0xffffff, 0xffffff, 0xffffff, 0xffffff);
    }
}

void FullOverview::paint (juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();
    if (width <= 0 || maxPositionMs == 0)
        return;

    const double m = (double) maxPositionMs / width;
    // At least one ms a step: a tiny session must not stall the walk.
    const auto step = (int64_t) juce::jlimit (1.0, 4.0e18, std::round ((double) maxPositionMs / width * 3.0));
    // Position and step both stay within 4e18, so their sum, at most 8e18, fits a signed 64-bit
    // integer.
    const auto end = (int64_t) juce::jmin<uint64_t> (maxPositionMs, (uint64_t) 4.0e18);
    const float barY = ((float) height - barHeight) / 2.0f;

    // Neighbouring steps with the same answer grow into one run, drawn when the answer changes.
    // The last run has no change after it and is drawn behind the loop. A 3600000 ms session on
    // 900 px is probed every 12000 ms, that is every 3 px.
    int64_t runStart = 0;
    bool runHasHistory = source.historyInRange (0, (uint64_t) step);
    for (int64_t position = step; position < end; position += step)
    {
        const bool has = source.historyInRange ((uint64_t) position, (uint64_t) (position + step));
        if (has == runHasHistory)
            continue;
        g.setColour (juce::Colour (runHasHistory ? HouseColours::green : HouseColours::greyViolet));
        g.fillRect ((float) (runStart / m), barY, (float) ((position - runStart) / m), barHeight);
        runStart = position;
        runHasHistory = has;
    }
    g.setColour (juce::Colour (runHasHistory ? HouseColours::green : HouseColours::greyViolet));
    g.fillRect ((float) (runStart / m), barY, (float) ((end - runStart) / m), barHeight);

    if (primaryMarks != nullptr || secondaryMarks != nullptr)
    {
        MarkBars::Layout layout;
        layout.sampleRate = source.sampleRate();
        layout.startMs = 0.0;
        layout.msPerPixel = m;
        layout.width = (float) width;
        layout.y = barY;
        layout.height = barHeight;
        layout.minimumBarWidth = 3.0f;
        layout.mergeDistancePx = 1.0f;
        if (primaryMarks != nullptr)
        {
            g.setColour (juce::Colour (HouseColours::yellow));
            MarkBars::draw (g, *primaryMarks, layout);
        }
        // Drawn second, so secondary marks cover primary ones where both fall on the same pixels.
        if (secondaryMarks != nullptr)
        {
            g.setColour (juce::Colour (HouseColours::red));
            MarkBars::draw (g, *secondaryMarks, layout);
        }
    }

    g.setColour (juce::Colour (HouseColours::greyViolet));
    // At the session's end the quotient equals width, one pixel outside the bar, hence the limit
    // of width - 1.
    g.drawVerticalLine ((int) juce::jmin ((double) width - 1.0, currentPositionMs / m), 0.0f, (float) height);
    if (mainScopeStartMs < mainScopeEndMs)
    {
        // Edges far off the bar are drawn just beyond it: the renderer cannot take coordinates that
        // overflow its integers, and the visible part of the outline stays the same.
        const double left = juce::jlimit (-1.0, (double) width + 1.0, (double) mainScopeStartMs / m);
        const double right = juce::jlimit (-1.0, (double) width + 1.0, (double) mainScopeEndMs / m);
        g.drawRect ((float) left, 1.0f, (float) (right - left), (float) height - 2.0f, 1.0f);
    }
}
