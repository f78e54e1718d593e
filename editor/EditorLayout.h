#pragma once

#include <juce_graphics/juce_graphics.h>

/** Where every child of the plug-in window goes, as a pure function of the window's size. The editor first
    settles its size (windowSizeFor), then places every child from this one computation, so no child keeps
    bounds worked out for an earlier size. All rectangles are in pixels of the editor. */
struct EditorLayout
{
    /** What the layout depends on besides the size. */
    struct Options
    {
        bool offline = false;              // an offline instance shows neither bypass nor expand
        int thresholdColumnWidth = 50;     // the threshold column at the right edge
        int minimumHeight = 135;           // the smallest editor height
        int maximumSide = 10240;           // the largest editor width and height
    };

    /** The size a window asked to be w x h settles at: within the resize limits, and heights below
        minimumHeight + 40 (175) leave too little room for the display and snap to the smallest window
        (thresholdColumnWidth + 140 by minimumHeight). */
    static juce::Point<int> windowSizeFor (int width, int height, const Options& options);

    /** The smallest window, also the collapsed view's size (190 x 135). */
    static juce::Point<int> smallestWindow (const Options& options);

    /** The layout of a window of exactly width x height. */
    static EditorLayout compute (int width, int height, const Options& options);

    juce::Rectangle<int> title, bypassButton, resetButton, infoButton, expandButton;

    juce::Rectangle<float> readoutRectangle;    // the read-out box's outline
    juce::Rectangle<int> readoutPanel;          // its component bounds, stroke included

    juce::Rectangle<int> preGainSlider, preGainCaption, releaseCaption, autoReleaseButton, releaseBars, releaseCurveBox;

    juce::Rectangle<int> truePeakReadout, truePeakCaption, gainReductionReadout, gainReductionCaption;
    // The units' bounds before their quarter turn (unitTransform); turned they stand upright beside the read-outs.
    juce::Rectangle<int> truePeakUnit, gainReductionUnit;
    juce::AffineTransform unitTransform;

    juce::Path controlsOutline;                 // open path joining the read-out box to the release controls

    juce::Rectangle<int> thresholdCaption, visualization, thresholdSlider;
};
