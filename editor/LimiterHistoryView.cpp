/*
 * Draws a scrolling time graph of limiter data with a read-out under the pointer. On each timer
 * tick that is not paused, the series are pointed at the current limiter's histories, then the
 * preview strip is updated and its scope end becomes viewEndMs, the time at the right edge.
 * Curves, position line and pointer time all depend on that edge, so they scroll together. The
 * strip takes the top 50 px; the curves start at graphTop, to which both paint methods move the
 * origin.
 */
#include "LimiterHistoryView.h"
#include "HouseColours.h"

#include "HistoryTruePeakBrickWallLimiter.h"
#include "HouseFonts.h"
#include "ScalingValueConverter.h"

#include <cmath>
#include <limits>

namespace
{
// Wraps a member in a shared_ptr whose deleter does nothing, so the view stays the owner. The
// pointer must not be used once the view is gone.
std::shared_ptr<GraphPath> borrow (GraphPath& path)
{
    return std::shared_ptr<GraphPath> (&path, [] (GraphPath*) {});
}
} // namespace

// Members are built in the order the header declares them: the series and limiterSource before
// previewSection, which needs them, and converter last, so moving from c there leaves no earlier
// member with a null pointer.
LimiterHistoryView::LimiterHistoryView (std::shared_ptr<ScalingValueConverter> c, LimiterSource source)
    : thresholdSeries (c),
      peakSeries (c),
      gainReductionSeries (c),
      limiterSource (std::move (source)),
      graphBackground (c),
      previewSection (borrow (thresholdSeries), borrow (peakSeries), borrow (gainReductionSeries), limiterSource, c),
      converter (std::move (c))
{
    addAndMakeVisible (graphBackground, -5);
    addAndMakeVisible (previewSection, -1);
    viewEndMs = 0;
    setOpaque (true);
    startTimerHz (25);
    graphTop = 100;
    graphBackground.resized();
}

// The timer keeps running; timerCallback returns early while the flag is set, so viewEndMs and the
// curves stay as they are. The strip has its own flag, so the two are set together.
void LimiterHistoryView::pause()
{
    paused = true;
    previewSection.paused = true;
}

void LimiterHistoryView::resume()
{
    paused = false;
    previewSection.paused = false;
}

void LimiterHistoryView::invalidatePaths()
{
    thresholdSeries.invalidate();
    peakSeries.invalidate();
    gainReductionSeries.invalidate();
}

// Subtracts a fixed 20 ms that msToSamples adds back: at 48000 Hz, 48000 samples give 980 ms, and
// 980 ms give 48000 samples. A missing limiter or sample rate gives 0.
float LimiterHistoryView::samplesToMs (uint32_t samples) const
{
    auto limiter = limiterSource();
    if (limiter == nullptr || limiter->getSampleRate() <= 0.0f)
        return 0.0f;
    return (float) samples / limiter->getSampleRate() * 1000.0f - 20.0f;
}

uint32_t LimiterHistoryView::msToSamples (float ms) const
{
    auto limiter = limiterSource();
    if (limiter == nullptr)
        return 0;
    const double samples = (double) (int) limiter->getSampleRate() * ((double) ms + 20.0) / 1000.0;
    // Casting a double outside the target's range is undefined in C++, so such values are caught
    // first: -20 ms and earlier give 0, huge times the largest uint32_t.
    if (! std::isfinite (samples) || samples <= 0.0)
        return 0;
    return samples >= 4294967295.0 ? std::numeric_limits<uint32_t>::max() : (uint32_t) samples;
}

void LimiterHistoryView::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    previewSection.setBounds (0, 0, w, 50);
    previewSection.setVisible (true);
    graphBackground.setBounds (0, 50, w, juce::jmax (0, h - 50));

    // Held at 0 because a negative int would become a huge uint64_t. At a height of 400 the
    // background gets 350 px and the curves 300.
    const auto plotHeight = (uint64_t) juce::jmax (0, h - graphTop);
    const auto width = (uint64_t) juce::jmax (0, w);
    thresholdSeries.setSizes (width, plotHeight, width, 50);
    peakSeries.setSizes (width, plotHeight, width, 50);
    gainReductionSeries.setSizes (width, plotHeight, width, 50);
}

void LimiterHistoryView::timerCallback()
{
    auto limiter = limiterSource();
    if (limiter == nullptr || getWidth() <= 0 || paused)
        return;

    const juce::MessageManagerLock lock;

    // Set again on each tick, as limiterSource may return a different limiter than last time.
    thresholdSeries.setHistory (&limiter->thresholdHistory);
    peakSeries.setHistory (&limiter->outputPeakHistory);
    gainReductionSeries.setHistory (&limiter->gainReductionHistory);
    gainReductionSeries.isGainReduction = true;

    const uint64_t maxMs = limiter->getMaxPositionMs();
    if (maxMs == 0)
        return;

    currentPositionMs = (int32_t) limiter->getCurrentPositionMs();

    // The strip has to update before its scope end is read, since that value positions the
    // background and the series below.
    previewSection.update();
    viewEndMs = previewSection.getScopeEndMs();

    graphBackground.setPosition ((int) viewEndMs);

    thresholdSeries.update ((int) viewEndMs, maxMs, currentPositionMs, limiter->getThreshold(), false, showCurrentValue);
    peakSeries.update ((int) viewEndMs, maxMs, currentPositionMs, limiter->getRecentMaxPeakDb(), true, showCurrentValue);
    gainReductionSeries.update ((int) viewEndMs, maxMs, currentPositionMs, limiter->getRecentMaxGainReductionDb(), true,
                                showCurrentValue);

    repaint();
}

void LimiterHistoryView::paint (juce::Graphics& g)
{
    const auto h = (float) getHeight();

    // Until the editor hands over its gradient there is none, and an empty gradient cannot be drawn.
    if (backgroundGradient.getNumColours() > 0)
        g.setGradientFill (backgroundGradient);
    else
        g.setColour (juce::Colour (HouseColours::darkViolet));
    g.fillAll();

    g.saveState();
    g.setOrigin (0, graphTop);
    const auto top = (float) graphTop;

    if (! thresholdSeries.hidden)
    {
        const auto orange = juce::Colour (HouseColours::orange).withAlpha (0.5f);
        g.setGradientFill (juce::ColourGradient (orange, 0.0f, top, orange, 0.0f, h, false));
        thresholdSeries.draw (g);
    }

    if (! peakSeries.hidden)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (HouseColours::cyan).withAlpha (0.5f), 0.0f, top,
                                                 juce::Colour (HouseColours::darkCyan).withAlpha ((juce::uint8) 48), 0.0f, h, false));
        peakSeries.draw (g);

        g.setGradientFill (juce::ColourGradient (juce::Colour (HouseColours::redPink).withAlpha (0.3f), 0.0f, top,
                                                 juce::Colour (HouseColours::redPink), 0.0f, h, false));
        gainReductionSeries.draw (g);
    }
    g.restoreState();
}

float LimiterHistoryView::currentPositionX() const
{
    const float msPerPixel = converter->getHorizontalScaling();
    // The cap keeps the unsigned subtraction from wrapping. With 800 px, 10 ms per pixel and a
    // view end of 20000, position 18000 gives x = 600; a position at or past the end gives 800,
    // where paintOverChildren draws no line.
    const uint64_t current = std::min ((uint64_t) juce::jmax (0, currentPositionMs), viewEndMs);
    return (float) getWidth() - (float) (viewEndMs - current) / msPerPixel;
}

void LimiterHistoryView::paintOverChildren (juce::Graphics& g)
{
    g.saveState();
    g.setOrigin (0, graphTop);

    // Passing true counts the children too, which matters because they cover the view.
    if (isMouseOver (true))
        drawPointerReadout (g, getMouseXYRelative());

    const float xNow = currentPositionX();
    const auto width = (float) getWidth();
    if (xNow > 0.0f && xNow < width)
    {
        g.setColour (juce::Colour (HouseColours::white));
        g.drawVerticalLine ((int) xNow, (float) (-graphTop / 2), (float) getHeight());
    }
    g.restoreState();
}

juce::Rectangle<float> LimiterHistoryView::readoutBoxFor (int mouseX)
{
    // A pointer at 300 gives text from 200 to 280 and a box from 210 to 292; below 90 the text
    // starts at the pointer instead of 100 px to its left.
    return { (float) (readoutTextX (mouseX) + 10), 5.0f, 82.0f, 50.0f };
}

// The result only tells whether the pointer is in the graph area; the caller must still compare
// timeMs with the newest position. With 800 px, 10 ms per pixel and a view end of 20000, x = 700
// reads as 19000 ms.
bool LimiterHistoryView::readoutTimeAt (juce::Point<int> mouse, uint64_t& timeMs) const
{
    const int width = getWidth();
    if (! (mouse.y > graphTop / 2 && mouse.x < width))
        return false;

    // A time left of the session's start reads as beyond any position, so no read-out is drawn.
    const double t = (double) viewEndMs - (double) converter->getHorizontalScaling() * (double) (width - mouse.x);
    if (! std::isfinite (t) || t < 0.0)
        timeMs = std::numeric_limits<uint64_t>::max();
    else
        timeMs = t >= 1.8e19 ? std::numeric_limits<uint64_t>::max() : (uint64_t) t;
    return true;
}

// Hours are dropped and hundredths are cut, not rounded: 125678 ms gives 02:05.67, a full hour
// 00:00.00.
juce::String LimiterHistoryView::formatReadoutTime (uint64_t t)
{
    const auto seconds = (int) ((t / 1000) % 60);
    const auto minutes = (int) ((t / 60000) % 60);
    return juce::String::formatted ("%02d:%02d.", minutes, seconds)
           + juce::String::formatted ("%02d", (int) ((t % 1000) / 10));
}

void LimiterHistoryView::drawPointerReadout (juce::Graphics& g, juce::Point<int> mouse)
{
    auto limiter = limiterSource();

    uint64_t t = 0;
    if (! readoutTimeAt (mouse, t))
        return;
    if (limiter == nullptr || t > limiter->getMaxPositionMs())
        return;

    const auto box = readoutBoxFor (mouse.x);
    const int bx = readoutTextX (mouse.x);
    g.setColour (juce::Colour (HouseColours::darkViolet).withAlpha (0.6f));
    g.fillRoundedRectangle (box, 4.0f);

    g.setColour (juce::Colour (HouseColours::pointerLine));
    g.drawVerticalLine (mouse.x, (float) (-graphTop / 2), (float) getHeight());

    g.setFont (openSansRegularFont().withHeight (14.0f));

    const auto valueText = [t] (const HistoryVector& history, const char* unit) {
        const uint64_t i = history.msToIndex (t, 0.0f);
        const float empty = history.getDefaultValue();
        // An index past the last entry takes the history's default value, which also marks missing
        // data; a stored value equal to it reads "Not Available" too.
        const float v = i < history.getLastIndex() + 1 ? history.get (i) : empty;
        return v == empty ? juce::String ("Not Available") : juce::String (v, 1) + unit;
    };

    g.setColour (juce::Colour (HouseColours::redPink));
    g.drawText (valueText (limiter->gainReductionHistory, "db"), bx, 36, 80, 15, juce::Justification::right, true);
    g.setColour (juce::Colour (HouseColours::cyan));
    g.drawText (valueText (limiter->outputPeakHistory, "dbTP"), bx, 22, 80, 15, juce::Justification::right, true);
    g.setColour (juce::Colour (HouseColours::white));
    g.drawText (formatReadoutTime (t), bx, 8, 80, 15, juce::Justification::right, true);
}
