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
    const float span = topDb == 0.0f ? h : (1.0f - scale.dbToGain (topDb)) * h;

    // An empty or degenerate height yields one label slot instead of NaN.
    const double slots = std::floor ((double) span / ((double) h / (double) fontHeight));
    const int count = (std::isfinite (slots) && slots >= 1.0) ? (int) std::min (slots, 1.0e6) : 1;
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
    std::sort (positions.begin(), positions.end());
    return positions;
}

void VerticalScale::setHighlighted (bool shouldBeHighlighted)
{
    highlighted = shouldBeHighlighted;
}

void VerticalScale::setScalingLimits (float minimum, float maximum)
{
    minScaling = minimum;
    maxScaling = maximum;
}

juce::String VerticalScale::formatTickLabel (float db)
{
    const double v = db;
    juce::String text;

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

void VerticalScale::paint (juce::Graphics& g)
{
    const int width = getWidth();
    const int boxHeight = width / 3;

    g.setFont (font);
    g.setColour (highlighted ? juce::Colour (HouseColours::offWhite) : textColour);

    for (const auto& tick : ticks)
    {
        const int y = (int) (tick.y > fontHeight ? tick.y - fontHeight * 0.25f : tick.y);
        g.drawText (tick.label, 0, y, width, boxHeight, juce::Justification::centred, true);
        g.setColour (textColour);
    }

    if (showHoverLabel && getHeight() > 0)
    {
        const float p = (float) getMouseXYRelative().y;
        const float value = converter->gainToDb (1.0f - p / (float) getHeight()) + converter->getLabelOffsetDb();
        g.setColour (juce::Colour (HouseColours::offWhite));
        g.setFont (font);
        g.drawText (formatTickLabel (value), 0, (int) juce::jlimit (-1.0e6f, 1.0e6f, p - fontHeight * 0.25f), width,
                    boxHeight, juce::Justification::centred, false);
    }
}

void VerticalScale::resized()
{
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
    const float scaling = dragStartDb / std::log10 (1.0f - r);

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
