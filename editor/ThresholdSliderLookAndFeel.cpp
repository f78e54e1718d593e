/*
 * Draws vertical sliders as a thin line at 0.4 of the width with a pointer at the slider's
 * position, and hands other styles to the base class.
 */
#include "ThresholdSliderLookAndFeel.h"

void ThresholdSliderLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                                   float sliderPos, float minSliderPos, float maxSliderPos,
                                                   juce::Slider::SliderStyle style, juce::Slider& slider)
{
    if (style != juce::Slider::LinearVertical)
    {
        LookAndFeelOrvik::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style,
                                            slider);
        return;
    }

    const float trackX = (float) x + 0.4f * (float) width;
    juce::Path track;
    track.startNewSubPath (trackX, (float) (y + height));
    track.lineTo (trackX, (float) y);
    g.setColour (slider.findColour (juce::Slider::backgroundColourId));
    g.strokePath (track, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::square));

    // Limited before the cast, which is undefined for values outside int. At a width of 50 a
    // position of 100 gives k = 98 and a pointer y of 96; near the top y stops at 2.
    const int k = (int) juce::jlimit (-1.0e6f, 1.0e6f, sliderPos - juce::jmin (0.4f * (float) width, 2.0f));
    drawPointer (g, trackX - 6.0f, (float) juce::jmax (2, k - 2), 10.0f, slider.findColour (juce::Slider::thumbColourId), 3);
}
