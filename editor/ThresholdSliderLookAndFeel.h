#pragma once

#include "LookAndFeelOrvik.h"

// The threshold slider's thin track with a pointer that points left at it.
class ThresholdSliderLookAndFeel : public LookAndFeelOrvik
{
public:
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;
};
