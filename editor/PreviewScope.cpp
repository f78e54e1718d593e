/*
 * Handles dragging of the zoom window and draws its brackets. A press sets two flags that the
 * owning strip reads: dragging lasts until release, while userPlaced stays set until the strip
 * clears it.
 */
#include "PreviewScope.h"
#include "HouseColours.h"

PreviewScope::PreviewScope()
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    setBorderThickness (5);
    addAndMakeVisible (border);
}

void PreviewScope::setBorderThickness (int thickness)
{
    borderThickness = thickness;
    border.setBorderThickness (juce::BorderSize<int> (0, thickness, 0, thickness));
    // Each bracket is two thicknesses wide, the upright plus its hooks, so four is the width at
    // which left and right just meet: 20 pixels for a thickness of 5.
    setMinimumWidth (4 * thickness);
    repaint();
}

void PreviewScope::mouseDown (const juce::MouseEvent& e)
{
    userPlaced = true;
    dragging = true;
    dragger.startDraggingComponent (this, e);
}

void PreviewScope::mouseDrag (const juce::MouseEvent& e)
{
    dragger.dragComponent (this, e, this);
}

void PreviewScope::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
}

void PreviewScope::resized()
{
    border.setBounds (getLocalBounds());
}

void PreviewScope::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const int b = borderThickness;

    if (border.resizing)
        g.setColour (juce::Colour (HouseColours::white));
    else if (userPlaced)
        g.setColour (juce::Colour (HouseColours::lightBlue));
    else
        g.setColour (juce::Colour (HouseColours::midGrey));
    g.drawRect (0, 0, w, h, 1);

    if (showGradient)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (HouseColours::white).withAlpha (0.2f), (float) w, 0.0f,
                                                 juce::Colour (HouseColours::white).withAlpha (0.0f), (float) w, (float) h, false));
        g.fillAll();
    }

    g.setColour (juce::Colour (HouseColours::lightBlue).withAlpha (0.5f));
    g.fillRect (0, 0, b, h);
    g.fillRect (b, 0, b, b);
    // The height h reaches below the component and is cut off by clipping, which leaves a hook b
    // pixels high.
    g.fillRect (b, h - b, b, h);
    g.fillRect (w - b, 0, b, h);
    g.fillRect (w - 2 * b, 0, b, b);
    g.fillRect (w - 2 * b, h - b, b, h);
}
