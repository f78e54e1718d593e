#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The left and right borders of a zoom window; resizing tells whether the user is dragging one. */
class ZoomDraggingComponent : public juce::ResizableBorderComponent
{
public:
    ZoomDraggingComponent (juce::Component* componentToResize, juce::ComponentBoundsConstrainer* constrainer)
        : juce::ResizableBorderComponent (componentToResize, constrainer)
    {
    }

    void mouseDown (const juce::MouseEvent& e) override
    {
        resizing = true;
        juce::ResizableBorderComponent::mouseDown (e);
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        juce::ResizableBorderComponent::mouseUp (e);
        resizing = false;
    }

    bool resizing = false;
};
