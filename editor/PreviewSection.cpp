/*
 * Maps a stretch of the session onto the strip and keeps the zoom window in step with it. An
 * update reads the position from the source, chooses the visible stretch, moves the window's time
 * range unless the user placed it, and has layoutScope turn times into bounds. While the window is
 * dragged or resized the flow reverses: its bounds are the input and the times follow from them.
 * Sessions up to the span limit start at 0; longer ones scroll under the full overview bar.
 */
#include "PreviewSection.h"
#include "HouseColours.h"

#include "HistoryTruePeakBrickWallLimiter.h"
#include "MarkBars.h"
#include "SafeConversions.h"
#include "ScalingValueConverter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using safe::minus;
using safe::toMs;
using safe::toPixel;

const juce::Colour primaryMarkColour (HouseColours::yellow);
const juce::Colour secondaryMarkColour (HouseColours::red);
} // namespace

PreviewSection::PreviewSection (std::shared_ptr<GraphPath> thresholdSeries, std::shared_ptr<GraphPath> peakSeries,
                                std::shared_ptr<GraphPath> gainReductionSeries, const LimiterSource& source,
                                std::shared_ptr<ScalingValueConverter> c)
    : PreviewSection (PreviewSource::over (source),
                      limitingSeries (std::move (thresholdSeries), std::move (peakSeries),
                                      std::move (gainReductionSeries), source),
                      std::move (c))
{
}

PreviewSection::PreviewSection (std::function<uint64_t()> current, std::function<uint64_t()> maximum,
                                std::function<float()> rate, std::function<bool (uint64_t, uint64_t)> inRange,
                                std::vector<PreviewSeries> s, std::shared_ptr<ScalingValueConverter> c)
    : PreviewSection (PreviewSource { std::move (current), std::move (maximum), std::move (rate), std::move (inRange) },
                      std::move (s), std::move (c))
{
}

// Members are initialised in declaration order, and fullOverview is declared before source, so it
// gets its copy before s is moved from. Reversing the declarations would hand it a moved-from
// source.
PreviewSection::PreviewSection (PreviewSource s, std::vector<PreviewSeries> plotted, std::shared_ptr<ScalingValueConverter> c)
    : fullOverview (s),
      series (std::move (plotted)),
      source (std::move (s)),
      converter (std::move (c))
{
    addChildComponent (fullOverview);
    addAndMakeVisible (scope);
    scope.setShowGradient (true);
    setMouseCursor (juce::MouseCursor::CrosshairCursor);
    setOpaque (true);
    startTimerHz (timerRateHz);
}

float PreviewSection::previewMsPerPixel() const
{
    const float mainScale = converter->getHorizontalScaling();
    if (getWidth() <= 0)
        return mainScale;
    // The strip is never finer than the main graph, so a short session fills only part of it. At
    // 600 pixels and a main scale of 20 ms, a 6000 ms span would give 10 but 20 is used, filling
    // 300 pixels; 1800000 ms gives 3000.
    return std::max (mainScale, (float) previewSpanMs / (float) getWidth());
}

uint64_t PreviewSection::xToMs (float x) const
{
    return toMs ((double) previewStartMs + (double) std::round (previewMsPerPixel() * x));
}

float PreviewSection::msToWidth (uint64_t ms) const
{
    const float p = previewMsPerPixel();
    return p > 0.0f ? (float) ms / p : 0.0f;
}

float PreviewSection::msToX (int ms) const
{
    // The result is signed, so a time before the visible stretch lands left of the strip: 4000
    // with a start of 5000 at 20 ms per pixel gives -50.
    const float p = previewMsPerPixel();
    return p > 0.0f ? (float) (ms - (int) previewStartMs) / p : 0.0f;
}

void PreviewSection::setScope (uint64_t startMs, uint64_t endMs)
{
    if (scope.dragging || scope.userPlaced)
        return;
    scopeStartMs = startMs;
    scopeEndMs = endMs;
}

void PreviewSection::setMarks (const std::list<TimeRange>* primary, const std::list<TimeRange>* secondary)
{
    primaryMarks = primary;
    secondaryMarks = secondary;
}

void PreviewSection::update()
{
    // The previous maximum decides between short and long for this whole call, even though
    // maxPositionMs is refreshed below; the branches must agree on one value.
    const uint64_t prevMax = maxPositionMs;
    const uint64_t limit = previewSpanLimitMs;
    currentPositionMs = source.currentPositionMs();

    if (! scope.dragging && ! scope.border.resizing)
    {
        // Unsigned on purpose: any step back counts as a jump.
        const bool jumped = currentPositionMs - lastCurrentPositionMs > 1000;
        if (jumped)
            scope.userPlaced = false;

        maxPositionMs = source.maxPositionMs();

        if (prevMax > limit)
        {
            previewSpanMs = limit;
            // A session seen longer than the limit for the first time (an editor opened on a long session,
            // or one that has just grown past it) is placed around the current position as after a jump.
            const bool becameLong = overviewHeight <= 0.0f;
            if (jumped || becameLong)
            {
                fullOverview.setFollowing (true);
                // Signed arithmetic, since half a span may exceed the position. With a maximum of
                // 2400000 and a position of 2000000, the centred start 1100000 is cut to the
                // latest one, 600000, so that the strip ends at the newest time.
                const auto centred = std::max<int64_t> (0, (int64_t) currentPositionMs - (int64_t) (previewSpanMs / 2));
                const auto latest = (int64_t) maxPositionMs - (int64_t) previewSpanMs;
                previewStartMs = (uint64_t) std::max<int64_t> (0, std::min (latest, centred));
            }
        }
        else
        {
            previewStartMs = 0;
            previewSpanMs = maxPositionMs;
        }

        const double widthMs = (double) converter->getHorizontalScaling() * getWidth();

        if (maxPositionMs <= currentPositionMs && prevMax <= limit)
        {
            if (! scope.userPlaced)
            {
                scopeEndMs = currentPositionMs;
                scopeStartMs = widthMs > (double) currentPositionMs ? 0 : toMs ((double) currentPositionMs - widthMs);
            }
            if (previewSpanMs == maxPositionMs)
                previewSpanMs = currentPositionMs;
        }
        else if (widthMs > 0.0)
        {
            const uint64_t previewEnd = previewStartMs + previewSpanMs;
            const double ahead = (double) (previewEnd - std::min (currentPositionMs, previewEnd));
            // The position sits mid-window until the stretch's end is nearer than half a window.
            // With widthMs 10000 and the position at 60000, a far end gives 55000 to 65000; an end
            // at 62000 gives 52000 to 62000.
            const double u = (double) currentPositionMs + std::min (ahead / widthMs, 0.5) * widthMs;
            if (! scope.userPlaced)
            {
                if (widthMs > u)
                {
                    scopeStartMs = 0;
                    scopeEndMs = toMs (u);
                }
                else
                {
                    scopeStartMs = toMs (u - widthMs);
                    scopeEndMs = toMs (u);
                }
            }
        }
    }

    // Stored during a drag too, so the time that passes while the window is held does not count as
    // a jump on release.
    lastCurrentPositionMs = currentPositionMs;
    // Must run before the paths are updated, since a drag at the strip's edge moves previewStartMs
    // in here.
    layoutScope();

    for (auto& s : series)
        if (s.path != nullptr)
            s.path->updatePreview ((int) previewStartMs, (int) (previewStartMs + previewSpanMs), (int) currentPositionMs,
                                   s.currentValue ? s.currentValue() : 0.0f, s.areaMode);

    if (prevMax > limit)
    {
        overviewHeight = 8.0f;
        fullOverview.setVisible (true);
        fullOverview.primaryMarks = primaryMarks;
        fullOverview.secondaryMarks = secondaryMarks;
        fullOverview.update (previewStartMs, previewSpanLimitMs, scopeStartMs, scopeEndMs);
    }
    else
    {
        overviewHeight = 0.0f;
        fullOverview.setVisible (false);
    }

    repaint();
}

void PreviewSection::layoutScope()
{
    const float p = previewMsPerPixel();
    const int width = getWidth();
    const auto bounds = scope.getBounds();
    const int x = bounds.getX();
    const int w = bounds.getWidth();

    // Ranges under 51 ms, including the initial 0 to 0, leave the window and its stored width
    // untouched.
    if (scopeEndMs - scopeStartMs < 51)
        return;

    if (scope.border.resizing)
    {
        scopeEndMs = xToMs ((float) (x + w));
        scopeStartMs = xToMs ((float) x);
        // The main graph's scale follows the window: 12000 ms on a 600 pixel strip gives 20 ms per
        // pixel. The floor of 6 limits zooming in, so 3000 ms gives 6 and not 5.
        if (width > 0)
            converter->setHorizontalScaling (std::max (6.0f, (float) minus (scopeEndMs, scopeStartMs) / (float) width));
        return;
    }

    if (scope.dragging)
    {
        scopeEndMs = xToMs ((float) (x + w));
        // The start comes from the stored width and not from the left edge, so pixel rounding
        // cannot change the length during a drag.
        scopeStartMs = minus (scopeEndMs, scopeWidthMs);

        const uint64_t stepMs = toMs (100.0 * p);
        if (x < 3 && previewStartMs > 100)
        {
            previewStartMs = previewStartMs > stepMs ? previewStartMs - stepMs : 0;
        }
        else
        {
            // Asked of the source directly, as update does not refresh maxPositionMs during a
            // drag.
            const uint64_t newest = source.maxPositionMs();
            if (width - 3 < x + w && previewStartMs + previewSpanMs < newest)
                previewStartMs = std::min (previewStartMs + stepMs, minus (newest, previewSpanMs));
        }
        dragEnded = true;
        fullOverview.setFollowing (false);
        return;
    }

    if (dragEnded)
    {
        const int curX = p > 0.0f ? toPixel ((double) (int) (currentPositionMs - previewStartMs) / p) : 0;
        // Runs once after a drag. A window dropped over the position line, or ending less than 5
        // pixels before it, follows again: with the line at 300, one from 200 to 296 does, one
        // ending at 295 does not.
        if (x + w > curX - 5 && x < curX)
        {
            scope.userPlaced = false;
            fullOverview.setFollowing (true);
        }
        scopeEndMs = xToMs ((float) (x + w));
        scopeStartMs = xToMs ((float) x);
        dragEnded = false;
    }

    double scopeWidth = std::max ((double) scope.getMinimumWidth(), (double) msToWidth (minus (scopeEndMs, scopeStartMs)));
    const double left = p > 0.0f ? (double) ((int) scopeStartMs - (int) previewStartMs) / p : 0.0;
    scopeWidth = std::max (0.0, std::min (scopeWidth, (double) width - left));

    scope.minimumTop = (int) overviewHeight;
    scope.setBounds (toPixel (left), (int) overviewHeight, toPixel (scopeWidth),
                     std::max (0, (int) ((float) getHeight() - overviewHeight)));
    scopeWidthMs = minus (scopeEndMs, scopeStartMs);
}

void PreviewSection::mouseDown (const juce::MouseEvent& e)
{
    const int x = e.getPosition().x;
    if (x >= scope.getX() && x <= scope.getRight())
        return;

    // Centres the window on the click, stopping at the left edge: a click at 300 with a window 80
    // wide puts its left side at 260.
    int nx = x - scope.getWidth() / 2;
    if (nx <= 0)
        nx = 0;
    const uint64_t t = xToMs ((float) nx);
    scope.userPlaced = true;
    fullOverview.setFollowing (false);
    scope.setTopLeftPosition (nx, scope.getY());
    scopeStartMs = t;
    if (t < previewStartMs)
        previewStartMs = minus (t, 50);
    scopeEndMs = t + scopeWidthMs;
    // Scrolls the strip to end with the window. The condition guarantees that scopeEndMs exceeds
    // previewSpanMs, so the unsigned difference cannot wrap.
    if (previewStartMs + previewSpanMs < scopeEndMs)
        previewStartMs = scopeEndMs - previewSpanMs;
}

void PreviewSection::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    if (w > scope.getMinimumWidth() && h > scope.getMinimumHeight())
    {
        scope.setMaximumSize (w, std::max (0, h - (int) overviewHeight));
        // Amounts larger than the window itself make the constrainer keep all of it inside the
        // strip.
        scope.setMinimumOnscreenAmounts (0xffffff, 0xffffff, 0xffffff, 0xffffff);
    }
    scope.minimumTop = 0;
    fullOverview.setBounds (0, 0, w, 8);
}

void PreviewSection::paint (juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();
    if (! isVisible() || width <= 0 || height <= 0)
        return;

    // The component is opaque, so paint must cover every pixel; this fills the bar's rows, which
    // the shifted origin below leaves out.
    if (overviewHeight > 0.0f)
        g.fillAll (juce::Colour (HouseColours::darkViolet));

    const int offset = (int) overviewHeight;
    g.saveState();
    g.setOrigin (0, offset);
    g.setColour (juce::Colour (HouseColours::shadowViolet));
    g.fillRect (0, 0, width, height);

    for (const auto& s : series)
    {
        if (s.path == nullptr || ! s.path->enabled)
            continue;
        g.setGradientFill (juce::ColourGradient (s.topColour, 0.0f, 0.0f, s.bottomColour, 0.0f, (float) height, false));
        s.path->drawPreview (g);
    }

    const float p = previewMsPerPixel();
    if (primaryMarks != nullptr || secondaryMarks != nullptr)
    {
        MarkBars::Layout layout;
        layout.sampleRate = source.sampleRate();
        layout.startMs = (double) previewStartMs;
        layout.msPerPixel = p;
        layout.width = (float) width;
        layout.y = 0.0f;
        layout.height = 5.0f;
        layout.minimumBarWidth = 2.0f;
        layout.mergeDistancePx = 3.0f;
        if (primaryMarks != nullptr)
        {
            g.setColour (primaryMarkColour);
            MarkBars::draw (g, *primaryMarks, layout);
        }
        if (secondaryMarks != nullptr)
        {
            g.setColour (secondaryMarkColour);
            MarkBars::draw (g, *secondaryMarks, layout);
        }
    }

    if (p > 0.0f)
    {
        // The unsigned difference turns negative in the int cast when the position lies before the
        // stretch, which puts the line outside the clip. At the right, a line within 5 pixels of
        // the edge is left out.
        const float x = (float) (int) (currentPositionMs - previewStartMs) / p;
        if (x + 5.0f < (float) width)
        {
            g.setColour (juce::Colour (HouseColours::white));
            g.drawVerticalLine (toPixel (x), 0.0f, (float) height);
        }
    }

    // Shades what lies outside the window, more strongly during a drag.
    g.setColour (juce::Colour (HouseColours::black).withAlpha (scope.dragging ? 0.4f : 0.1f));
    const int sx = scope.getX();
    const int sw = scope.getWidth();
    if (sx > 0)
        g.fillRect (0, 0, sx, height);
    if (sx + sw < width)
        g.fillRect (sx + sw, 0, width, height);
    g.restoreState();
}

void PreviewSection::timerCallback()
{
    if (getWidth() > 0 && isVisible() && ! paused)
        repaint();
}
