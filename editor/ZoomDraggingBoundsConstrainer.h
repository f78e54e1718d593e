/*
 * Adds a floor for the top edge to the framework's own bounds checking.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Keeps a zoom window inside its strip and never above minimumTop (the strip's full-overview bar). */
class ZoomDraggingBoundsConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                      bool isStretchingBottom, bool isStretchingRight) override
    {
        juce::ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop,
                                                       isStretchingLeft, isStretchingBottom, isStretchingRight);
        /* Runs after the base class so that the floor has the last word. setY keeps the height:
           with minimumTop 20, a window at 5 of height 50 moves to 20 and ends at 70. */
        if (bounds.getY() < minimumTop)
            bounds.setY (minimumTop);
    }

    int minimumTop = 0;
};
