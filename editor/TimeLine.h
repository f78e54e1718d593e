#pragma once

#include "HouseColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The time axis of the history graph: an axis line, a tick with a time label every interval, the newest
    tick nearest the right edge, which stands for positionMs. */
class TimeLine : public juce::Component
{
public:
    TimeLine();

    /** Time (ms) at the right edge and the scale; chooses the tick interval so labels do not crowd. */
    void setPosition (int positionMs, float msPerPixel);
    void setTickInterval (int ms);

    /** Label of a time in seconds: [h:]mm:ss with labelDecimals decimals on the seconds. */
    juce::String formatLabel (double seconds) const;

    void paint (juce::Graphics& g) override;

    int getTickIntervalMs() const noexcept { return tickIntervalMs; }
    int getLabelDecimals() const noexcept { return labelDecimals; }
    int getPositionMs() const noexcept { return positionMs; }
    float getMsPerPixel() const noexcept { return msPerPixel; }

    /** x of the newest tick and of tick i to the left of it, as painted. */
    float getTickX (int i) const;
    int getNewestTickMs() const;

private:
    juce::Colour axisColour { HouseColours::greyViolet };
    int positionMs = 0;
    float msPerPixel = 1.0f;
    int axisY = 52;
    int tickIntervalMs = 1000;
    float fontHeight = 12.0f;
    int labelDecimals = 0;
};
