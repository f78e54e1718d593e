/*
 * Paints a grid from the tick positions last given to setLines(), back to front: translucent
 * bands, dashes, then the highlight. Of the setters only setLines() asks for a repaint, so the
 * others should be called before it to show up together.
 */
#include "HorizontalLines.h"

#include <cmath>

HorizontalLines::HorizontalLines()
{
    // The component itself lets clicks through to what lies beneath, while any children could
    // still receive them.
    setInterceptsMouseClicks (false, true);
}

void HorizontalLines::setLineColour (const juce::Colour& colour) { lineColour = colour; }
void HorizontalLines::setHighlightColour (const juce::Colour& colour) { highlightColour = colour; }

void HorizontalLines::setLines (const std::vector<float>& positions, float newHighlightY)
{
    linePositions = positions;
    highlightY = newHighlightY;
    repaint();
}

void HorizontalLines::setBandWidth (int widthPx) { bandWidth = widthPx; }
void HorizontalLines::setShowDashes (bool shouldShow) { showDashes = shouldShow; }
void HorizontalLines::setShowHighlightLine (bool shouldShow) { showHighlightLine = shouldShow; }

void HorizontalLines::setDashes (int length, int count, int gap)
{
    dashLength = length;
    dashCount = count;
    dashGap = gap;
}

// Works leftwards from the right edge: at width 100, with length 15 and gap 10, the dashes start
// at 85, 60, 35 and 10.
void HorizontalLines::drawDashes (juce::Graphics& g, float y) const
{
    // A dash count from a bad layout must not turn into an endless walk to the left.
    const int count = juce::jmin (dashCount, 4096);
    float x = (float) (getWidth() - dashLength);
    for (int j = 0; j < count; ++j)
    {
        g.drawHorizontalLine ((int) y, x, x + (float) dashLength);
        x -= (float) (dashGap + dashLength);
    }
}

void HorizontalLines::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();

    g.setColour (lineColour.withAlpha (0.2f));
    if (! bandsHidden && bandWidth > 0 && linePositions.size() >= 2)
    {
        // Positions are taken in pairs, so of five the last one bounds no band.
        for (size_t i = 0; i + 1 < linePositions.size(); i += 2)
        {
            const int top = (int) linePositions[i];
            g.fillRect (0, top, bandWidth, (int) linePositions[i + 1] - top);
        }
    }

    g.setColour (lineColour);
    if (showDashes && dashCount > 0)
        for (auto y : linePositions)
            if (std::abs (y - highlightY) > 10.0f)
                drawDashes (g, y);

    // The highlight replaces the dashes near it. With the line switched off, dashes at the same
    // height take its place. A position of 0 or less, such as the initial -1, draws no line.
    if (showHighlightLine)
    {
        if (highlightY > 0.0f)
        {
            g.setColour (highlightColour);
            g.drawHorizontalLine ((int) highlightY, 0.0f, width);
        }
    }
    else if (showDashes)
    {
        drawDashes (g, highlightY);
    }
}
