/*
 * Passes the graph's position to the time axis together with the converter's current horizontal
 * scale; a changed scale reaches the axis at the next setPosition.
 */
#include "GraphBackground.h"

#include "ScalingValueConverter.h"

GraphBackground::GraphBackground (std::shared_ptr<ScalingValueConverter> c) : converter (std::move (c))
{
    addAndMakeVisible (timeLine);
    timeLine.setBounds (getLocalBounds());
}

void GraphBackground::setPosition (int newPositionMs)
{
    positionMs = newPositionMs;
    timeLine.setPosition (positionMs, converter->getHorizontalScaling());
}

void GraphBackground::resized()
{
    timeLine.setBounds (0, 0, getWidth(), getHeight());
}
