#pragma once

#include "LookAndFeelOrvik.h"

// The look of the limiter's own controls: the pre-gain bar and knob, the
// release-time and reactivity bars, the auto-release toggle and the
// release-curve selector. Everything else comes from the house look.
class LookAndFeelLimiter : public LookAndFeelOrvik
{
public:
    LookAndFeelLimiter();

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

    // The selector's text as drawn: "Exponential" is shortened to "Exp.".
    static juce::String shortCurveName (const juce::String& itemText);
};
