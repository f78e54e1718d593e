#pragma once

#include "HouseColours.h"
#include "ScalingValueConverter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// The narrow dB scale beside the meter bank: ticks from the top dB down, spaced
// so that their labels do not crowd, the dB value under the pointer while it is
// over the display, and a drag that changes the vertical scaling of every view.
// Its tick positions also band the meters and place the grid lines.
class VerticalScale : public juce::Component
{
public:
    struct Tick
    {
        float y;            // pixels from the top of the scale
        juce::String label;
    };

    explicit VerticalScale (std::shared_ptr<ScalingValueConverter> converter);

    // Rebuilds the ticks from topDb (dB) downwards and repaints.
    void updateTicks (float topDb);
    const std::vector<Tick>& getTicks() const { return ticks; }
    // The ticks' y values, ascending, duplicates kept.
    std::vector<float> getTickPositions() const;

    void setHighlighted (bool shouldBeHighlighted);
    void setScalingLimits (float minimum, float maximum);
    float getMinScaling() const { return minScaling; }
    float getMaxScaling() const { return maxScaling; }

    // A text the scale draws and the box its glyphs fill (font height, centred), in pixels of the scale.
    struct PlacedLabel
    {
        juce::Rectangle<float> area;
        juce::String text;
        bool hover;          // the value at the pointer
        bool firstTick;      // the top tick, drawn highlighted when the scale is
    };

    // What paint draws: the hover value first, clear of the pointer's line (above it, or below it near the
    // top), then the tick labels that neither touch a label already placed nor lie on the pointer's line.
    std::vector<PlacedLabel> placeLabels() const;

    // A whole number when the value is large or near a whole dB, else one decimal;
    // positive values get a "+".
    static juce::String formatTickLabel (float db);

    // The drag, in pixels from the top of the scale: the press remembers the dB
    // under the pointer, each move rescales so that dB follows the pointer.
    void dragStartedAt (float y);
    void draggedTo (float y);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // Draw the dB value at the pointer; set and cleared by the display that owns the scale, which also keeps
    // hoverY, the pointer's y in pixels from the top of the scale, where its line is drawn.
    bool showHoverLabel = false;
    float hoverY = 0.0f;

private:
    std::vector<Tick> ticks;
    juce::Font font;
    juce::Colour textColour { HouseColours::grey };
    float fontHeight = 12.0f;
    std::shared_ptr<ScalingValueConverter> converter;
    float dragStartDb = 0.0f;
    float topDb = 0.0f;
    bool highlighted = true;
    float minScaling = 20.0f;
    float maxScaling = 300.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VerticalScale)
};
