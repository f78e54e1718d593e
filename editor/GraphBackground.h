#pragma once

#include "TimeLine.h"

#include <memory>

class ScalingValueConverter;

/** Holds the time axis under the history graph and keeps it at the graph's position and scale. */
class GraphBackground : public juce::Component
{
public:
    explicit GraphBackground (std::shared_ptr<ScalingValueConverter> converter);

    void setPosition (int positionMs);
    void resized() override;

    TimeLine timeLine;

private:
    std::shared_ptr<ScalingValueConverter> converter;
    int positionMs = 0;
};
