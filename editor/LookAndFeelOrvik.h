#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The house look-and-feel: dark violet palette, flat square controls and the
// embedded Open Sans Regular for every font that carries no typeface of its own.
// The editor installs it as the process-wide default.
class LookAndFeelOrvik : public juce::LookAndFeel_V4
{
public:
    LookAndFeelOrvik();

    // Makes this the framework's default look-and-feel and drops the typefaces
    // the framework cached for fonts resolved before, so that those too are
    // drawn in Open Sans from now on.
    void installAsDefault();

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;

protected:
    // The faint fill while the pointer lies strictly inside the box.
    static void drawComboBoxHover (juce::Graphics&, int width, int height, juce::ComboBox&);

private:
    juce::Typeface::Ptr typeface;
};
