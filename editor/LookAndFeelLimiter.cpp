/*
 * Draws toggles, combo boxes, sliders and slider text boxes in place of the base class's versions.
 * The drawing methods keep no state of their own: each call reads text, value and colours from the
 * control it is given. Slider colours set in the constructor reach the drawing code through
 * findColour, so a colour set on a single slider still wins.
 */
#include "LookAndFeelLimiter.h"

#include "HouseColours.h"

#include <cmath>

using juce::Colour;

LookAndFeelLimiter::LookAndFeelLimiter()
{
    setColour (juce::Slider::backgroundColourId, Colour (HouseColours::darkViolet));
    setColour (juce::Slider::trackColourId, Colour (HouseColours::greyViolet));
    setColour (juce::Slider::textBoxOutlineColourId, Colour (HouseColours::greyViolet));
}

// The hover and pressed flags are ignored, so only the toggle state changes the look: on is a
// filled box with pale text, off is grey text with no fill. The border is drawn last to stay
// visible over the fill.
void LookAndFeelLimiter::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const int w = button.getWidth();
    const int h = button.getHeight();

    g.setColour (Colour (HouseColours::grey));
    if (button.getToggleState())
    {
        g.setColour (Colour (HouseColours::lilac));
        g.fillRect (0, 0, w, h);
        g.setColour (Colour (HouseColours::paleGrey));
    }

    g.setFont ((float) h);
    g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 10, 0.0f);

    g.setColour (Colour (HouseColours::greyViolet));
    g.drawRect (0, 0, w, h, 1);
}

// Matches the whole text exactly and passes other names through. Only the drawn text is shortened;
// the box keeps its item text.
juce::String LookAndFeelLimiter::shortCurveName (const juce::String& itemText)
{
    return itemText == "Exponential" ? juce::String ("Exp.") : itemText;
}

// Draws neither border nor arrow. The text is taken from the box itself because
// positionComboBoxText hides the label that would normally show it.
void LookAndFeelLimiter::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                       juce::ComboBox& box)
{
    drawComboBoxHover (g, width, height, box);

    g.setColour (Colour (HouseColours::lilac));
    g.drawFittedText (shortCurveName (box.getText()), 0, 0, width, height, juce::Justification::centred, 5, 0.8f);
}

void LookAndFeelLimiter::positionComboBoxText (juce::ComboBox&, juce::Label& label)
{
    // drawComboBox writes the text itself.
    label.setVisible (false);
}

// Handles LinearVertical and LinearBar only; other styles draw nothing here, as there is no call
// to the base class. The vertical bar ignores sliderPos and measures from the slider's own size
// and value.
void LookAndFeelLimiter::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int, float, float, float,
                                           juce::Slider::SliderStyle style, juce::Slider& slider)
{
    if (style == juce::Slider::LinearVertical)
    {
        // The bar fills the right-hand third of the slider and stops above the text box height;
        // its middle stands for 0.
        const int third = slider.getWidth() / 3;
        const int left = 2 * third;
        const int barHeight = slider.getHeight() - slider.getTextBoxHeight();
        const int middle = barHeight / 2;

        g.setGradientFill (juce::ColourGradient (Colour (HouseColours::darkCyan), (float) third / 2.0f, (float) middle,
                                                 Colour (HouseColours::cyan), (float) third / 2.0f,
                                                 (float) barHeight * 1.4f, true));
        g.fillRect (left, middle - 1, third, 1);

        // Full length at 20 dB; a value that is not finite draws no bar.
        const double magnitude = std::abs (slider.getValue()) / 20.0 * middle;
        // The limit comes before the cast because a double too large for an int makes the
        // conversion undefined.
        const int length = std::isfinite (magnitude) ? (int) juce::jlimit (-1.0e6, 1.0e6, magnitude) : 0;
        // Positive values grow up from the middle and negative ones down. With a bar height of
        // 200, +10 fills y 50 to 100 and -10 fills 100 to 150.
        if (slider.getValue() > 0.0)
            g.fillRect (left, middle - length, third, length);
        else
            g.fillRect (left, middle, third, length);

        g.setColour (slider.findColour (juce::Slider::trackColourId));
        g.drawRect (left, 0, third, barHeight, 1);
    }
    else if (style == juce::Slider::LinearBar)
    {
        // The proportion follows the slider's range and skew. Limiting it to 0..1 keeps the fill
        // within the width: 0.5 of 120 px fills 60.
        const auto proportion = slider.valueToProportionOfLength (slider.getValue());
        g.setColour (slider.findColour (juce::Slider::trackColourId));
        g.fillRect (x, y, (int) (juce::jlimit (0.0, 1.0, proportion) * width), slider.getHeight());
    }
}

void LookAndFeelLimiter::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                           float sliderPos, float startAngle, float endAngle, juce::Slider& slider)
{
    const auto outline = slider.findColour (juce::Slider::rotarySliderOutlineColourId);
    const juce::ColourGradient fill (Colour (HouseColours::darkCyan), (float) x, (float) y,
                                     Colour (HouseColours::cyan), (float) x, (float) (y + height), false);

    const juce::Rectangle<float> bounds ((float) (x + 2), (float) (y + 2), (float) juce::jmax (width - 4, 0),
                                         (float) juce::jmax (height - 4, 0));
    // The radius comes from the width alone. A 60 px wide knob has radius 28, line width 8 and arc
    // radius 24, so the stroke's outer edge lands on 28; at 20 px the line narrows to 4.
    const float radius = bounds.getWidth() / 2.0f;
    const float toAngle = startAngle + sliderPos * (endAngle - startAngle);
    const float lineW = juce::jmin (radius * 0.5f, 8.0f);
    const float arcRadius = radius - lineW / 2.0f;
    const juce::PathStrokeType stroke (lineW, juce::PathStrokeType::mitered, juce::PathStrokeType::square);

    juce::Path background;
    background.addCentredArc (bounds.getCentreX(), bounds.getCentreY(), arcRadius, arcRadius, 0.0f,
                              startAngle, endAngle, true);
    g.setColour (outline);
    g.strokePath (background, stroke);

    if (slider.isEnabled())
    {
        // The value grows from straight up to either side.
        juce::Path value;
        // Two pi is straight up, so the angle range should lie around it. From 1.2 pi to 2.8 pi,
        // position 0.5 gives an empty arc, 0.75 ends at 2.4 pi on the right and 0.25 at 1.6 pi on
        // the left.
        value.addCentredArc (bounds.getCentreX(), bounds.getCentreY(), arcRadius, arcRadius, 0.0f,
                             juce::MathConstants<float>::twoPi, toAngle, true);
        g.setGradientFill (fill);
        g.strokePath (value, stroke);
    }
}

// Returns a new label that the calling slider takes over and deletes.
juce::Label* LookAndFeelLimiter::createSliderTextBox (juce::Slider& slider)
{
    auto* label = new juce::Label();
    const auto style = slider.getSliderStyle();
    const bool bar = style == juce::Slider::LinearBar || style == juce::Slider::LinearBarVertical;

    if (style == juce::Slider::LinearBarVertical)
    {
        label->setJustificationType (juce::Justification::centred);
        label->setFont (label->getFont().withHeight (12.0f));
    }
    else
    {
        label->setJustificationType (juce::Justification::left);
    }

    label->setKeyboardType (juce::TextInputTarget::decimalKeyboard);

    label->setColour (juce::Label::textColourId, slider.findColour (juce::Slider::textBoxTextColourId));
    // In the bar styles the label lies over the bar, so its background is transparent to let the
    // fill show through. While editing, the background is 0.7 opaque there and fully opaque in
    // other styles.
    label->setColour (juce::Label::backgroundColourId,
                      bar ? Colour (HouseColours::transparent) : slider.findColour (juce::Slider::textBoxBackgroundColourId));
    label->setColour (juce::Label::outlineColourId, slider.findColour (juce::Slider::textBoxOutlineColourId));
    label->setColour (juce::TextEditor::textColourId, slider.findColour (juce::Slider::textBoxTextColourId));
    label->setColour (juce::TextEditor::backgroundColourId,
                      slider.findColour (juce::Slider::textBoxBackgroundColourId).withAlpha (bar ? 0.7f : 1.0f));
    label->setColour (juce::TextEditor::outlineColourId, slider.findColour (juce::Slider::textBoxOutlineColourId));
    label->setColour (juce::TextEditor::highlightColourId, slider.findColour (juce::Slider::textBoxHighlightColourId));
    // Lets long values be squeezed far before they are cut off.
    label->setMinimumHorizontalScale (0.1f);
    return label;
}
