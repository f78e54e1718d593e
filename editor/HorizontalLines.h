#pragma once

#include "HouseColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The dB grid over the history graph and the meters: shaded bands between pairs of tick positions across
    the graph, dashes across the meter columns and an optional highlight line. Never takes mouse clicks. */
class HorizontalLines : public juce::Component
{
public:
    HorizontalLines();

    void setLineColour (const juce::Colour& colour);
    void setHighlightColour (const juce::Colour& colour);

    /** Tick positions in px of this component; lines within 10 px of highlightY get no dashes. */
    void setLines (const std::vector<float>& positions, float highlightY);

    void setBandWidth (int widthPx);
    void setShowDashes (bool shouldShow);
    void setShowHighlightLine (bool shouldShow);

    /** Length of a dash, dashes per line and the gap between them, in px. */
    void setDashes (int length, int count, int gap);

    void paint (juce::Graphics& g) override;

    const std::vector<float>& getLinePositions() const noexcept { return linePositions; }
    int getBandWidth() const noexcept { return bandWidth; }
    int getDashLength() const noexcept { return dashLength; }
    int getDashCount() const noexcept { return dashCount; }
    int getDashGap() const noexcept { return dashGap; }

private:
    void drawDashes (juce::Graphics& g, float y) const;

    juce::Colour lineColour { HouseColours::transparent };
    juce::Colour highlightColour { HouseColours::transparent };
    std::vector<float> linePositions;
    float highlightY = -1.0f;
    bool bandsHidden = false;
    int bandWidth = 0;
    bool showDashes = true;
    bool showHighlightLine = true;
    int dashLength = 15;
    int dashCount = 4;
    int dashGap = 10;
};
