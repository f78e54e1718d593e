#pragma once

#include "GraphPath.h"

#include <functional>
#include <memory>

/** One plotted series of the overview strip: its path, its current value (dB) and its vertical gradient. */
struct PreviewSeries
{
    std::shared_ptr<GraphPath> path;
    std::function<float()> currentValue;
    juce::Colour topColour;
    juce::Colour bottomColour;
    bool areaMode = false;
};
