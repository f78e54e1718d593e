/*
 * Draws a dB scale whose labels follow the shared converter and lets the user stretch it by
 * dragging. updateTicks chooses the levels and stores their heights, placeLabels drops labels that
 * would overlap, and paint draws the rest. A drag notes the level under the pointer, then sets the
 * converter's vertical scaling so that this level follows, which runs the converter's listeners.
 * Stored ticks stay as they are until updateTicks runs again, as it does after a resize.
 */
#include "VerticalScale.h"

#include "HouseColours.h"
#include "HouseFonts.h"

#include <algorithm>
#include <cmath>

VerticalScale::VerticalScale (std::shared_ptr<ScalingValueConverter> converterToUse)
    : font (openSansRegularFont().withHeight (12.0f)),
      converter (std::move (converterToUse))
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

void VerticalScale::updateTicks (float top)
{
    // Bounded so that the 1 dB steps below always advance and end.
    topDb = std::isfinite (top) ? juce::jlimit (-1000.0f, 1000.0f, top) : 0.0f;
    ticks.clear();
    font.setHeight (fontHeight);

    const auto& scale = *converter;
    const float h = (float) getHeight();
    const float offset = scale.getLabelOffsetDb();
    const float lowest = scale.gainToDb (0.0f);
    // The height from the top edge down to topDb's level; 0 dB lies on the edge itself, so there
    // the full height is used.
    const float span = topDb == 0.0f ? h : (1.0f - scale.dbToGain (topDb)) * h;

    // An empty or degenerate height yields one label slot instead of NaN.
    const double slots = std::floor ((double) span / ((double) h / (double) fontHeight));
    const int count = (std::isfinite (slots) && slots >= 1.0) ? (int) std::min (slots, 1.0e6) : 1;
    // With a top of 0 dB, height 240, fontHeight 12 and a scaling of 16, spacing is 20: 0 to -4 dB
    // get ticks, -5 dB at y 123 is too close to -4 dB at 105, and -6 dB at 139 gets the next.
    const float spacing = span / (float) count;

    const auto yOf = [&] (float db) { return h - scale.dbToGain (db) * h; };
    float lastY = -1000.0f;

    for (float d = topDb; d >= lowest; d -= 1.0f)
    {
        const float y = yOf (d);
        if (y > lastY + spacing)
        {
            ticks.push_back ({ y, formatTickLabel (d + offset) });
            lastY = y;
        }
    }

    bool complete = false;
    if (topDb <= 0.0f)
    {
        for (float u = topDb; u <= 0.0f && ! complete; u += 1.0f)
        {
            const float y = yOf (u);
            if (y < lastY - spacing)
            {
                ticks.push_back ({ y, formatTickLabel (u + offset) });
                lastY = y;
                complete = y == 0.0f;
            }
        }
    }

    // From a top of -2.5 dB the steps reach -0.5 and never 0 dB, so the top edge gets its tick
    // here.
    if (! complete)
        ticks.push_back ({ 0.0f, formatTickLabel (0.0f + offset) });

    repaint();
}

std::vector<float> VerticalScale::getTickPositions() const
{
    std::vector<float> positions;
    positions.reserve (ticks.size());
    for (const auto& tick : ticks)
        positions.push_back (tick.y);
    // Ticks are stored in the order they were chosen; callers get them from top to bottom.
    std::sort (positions.begin(), positions.end());
    return positions;
}

void VerticalScale::setHighlighted (bool shouldBeHighlighted)
{
    highlighted = shouldBeHighlighted;
}

void VerticalScale::setScalingLimits (float minimum, float maximum)
{
    // The minimum must be above zero: draggedTo limits to it before calling setVerticalScaling,
    // which throws for zero or less.
    minScaling = minimum;
    maxScaling = maximum;
}

juce::String VerticalScale::formatTickLabel (float db)
{
    const double v = db;
    juce::String text;

    // A fraction below 0.2 is rounded away: 6.1 gives "+6", while -3.5 lies 0.5 above its floor
    // and stays "-3.5".
    if (std::abs (v) > 100.0 || v - std::floor (v) < 0.2)
    {
        // Limited before the conversion so that no value can overflow it.
        const double rounded = std::round (juce::jlimit (-1.0e9, 1.0e9, v));
        text = std::isnan (rounded) ? juce::String ("0") : juce::String ((long long) rounded);
    }
    else
    {
        text = juce::String (v, 1);
    }

    return v > 0.0 ? "+" + text : text;
}

std::vector<VerticalScale::PlacedLabel> VerticalScale::placeLabels() const
{
    const float width = (float) getWidth();
    const float h = (float) getHeight();
    std::vector<PlacedLabel> placed;

    // The pointer's line is one pixel high from hoverY down; the value sits a pixel clear of it.
    const juce::Rectangle<float> line (0.0f, hoverY, width, 1.0f);
    const bool hovering = showHoverLabel && h > 0.0f && std::isfinite (hoverY);
    if (hovering)
    {
        const float p = juce::jlimit (-1.0e6f, 1.0e6f, hoverY);
        const float above = p - 1.0f - fontHeight;
        // With fontHeight 12 a pointer at 50 puts the value at 37 to 49; at 5 there is no room
        // above and it starts at 7.
        const float top = above >= 0.0f ? above : p + 2.0f;
        const float value = converter->gainToDb (1.0f - p / h) + converter->getLabelOffsetDb();
        // Placed first, so that tick labels give way to it.
        placed.push_back ({ { 0.0f, top, width, fontHeight }, formatTickLabel (value), true, false });
    }

    // Each label centred on the middle of a box (0, y', width, width / 3), y' a quarter label height above
    // the tick except near the top.
    const int boxHeight = getWidth() / 3;
    for (size_t i = 0; i < ticks.size(); ++i)
    {
        const auto& tick = ticks[i];
        // With a width of 30 and fontHeight 12, a tick at 60 gives y = 57 and a label from 56 to
        // 68.
        const int y = (int) (tick.y > fontHeight ? tick.y - fontHeight * 0.25f : tick.y);
        const float centre = (float) y + (float) boxHeight * 0.5f;
        const juce::Rectangle<float> area (0.0f, centre - fontHeight * 0.5f, width, fontHeight);

        bool clear = ! (hovering && area.intersects (line));
        // Earlier ticks win over later ones, so the order in which updateTicks adds them decides
        // which labels show.
        for (const auto& other : placed)
            clear = clear && ! area.intersects (other.area);
        if (clear)
            placed.push_back ({ area, tick.label, false, i == 0 });
    }
    return placed;
}

void VerticalScale::paint (juce::Graphics& g)
{
    g.setFont (font);
    for (const auto& label : placeLabels())
    {
        if (label.hover)
        {
            // Squeezed rather than cut when the value is wider than the scale.
            g.setColour (juce::Colour (HouseColours::offWhite));
            g.drawFittedText (label.text, label.area.getSmallestIntegerContainer(), juce::Justification::centred, 1,
                              0.5f);
        }
        else
        {
            g.setColour (label.firstTick && highlighted ? juce::Colour (HouseColours::offWhite) : textColour);
            g.drawText (label.text, label.area, juce::Justification::centred, true);
        }
    }
}

void VerticalScale::resized()
{
    // Tick heights and spacing are in pixels of the old height, so they are worked out again for
    // the same top level.
    updateTicks (topDb);
}

void VerticalScale::dragStartedAt (float y)
{
    dragStartDb = converter->gainToDb (1.0f - y / (float) getHeight());
}

void VerticalScale::draggedTo (float y)
{
    // The grabbed value is drawn a label height above the pointer.
    const float shifted = juce::jlimit (-1.0e7f, 1.0e7f, y - fontHeight);
    const float r = (float) (int) shifted / (float) getHeight();
    // Solves dB = log10 (1 - r) * scaling for the scaling: -16 dB dragged to r = 0.5 gives about
    // 53.
    const float scaling = dragStartDb / std::log10 (1.0f - r);

    // Below the bottom edge 1 - r is negative and its logarithm NaN; the last scaling then stays.
    if (std::isnan (scaling))
        return;

    converter->setVerticalScaling (ScalingValueConverter::clamp (scaling, minScaling, maxScaling));
}

void VerticalScale::mouseMove (const juce::MouseEvent&)
{
    repaint();
}

void VerticalScale::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

void VerticalScale::mouseDown (const juce::MouseEvent& event)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    dragStartedAt (event.position.y);
}

void VerticalScale::mouseDrag (const juce::MouseEvent& event)
{
    draggedTo (event.position.y);
}

void VerticalScale::mouseUp (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}
