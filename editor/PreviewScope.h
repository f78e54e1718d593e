#pragma once

#include "ZoomDraggingBoundsConstrainer.h"
#include "ZoomDraggingComponent.h"

/** The bracketed zoom window of an overview: dragged as a whole, resized by its left and right borders. */
class PreviewScope : public juce::Component, public ZoomDraggingBoundsConstrainer
{
public:
    PreviewScope();

    void setBorderThickness (int thickness);
    void setShowGradient (bool shouldShow) { showGradient = shouldShow; }
    int getBorderThickness() const noexcept { return borderThickness; }

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The user has placed the window, so it no longer follows the playing position. */
    bool userPlaced = false;
    bool dragging = false;
    juce::ComponentDragger dragger;
    ZoomDraggingComponent border { this, this };

private:
    int borderThickness = 5;
    bool showGradient = false;
};
