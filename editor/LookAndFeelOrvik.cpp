/*
 * Sets a shared palette and draws buttons, combo boxes and vertical sliders as flat shapes,
 * leaving other slider styles to LookAndFeel_V4. The constructor loads one typeface and fills the
 * colour table; the drawing code then looks colours up through the control, so a control's own
 * settings come first, or uses fixed house colours. After installAsDefault, components without a
 * look-and-feel of their own or from a parent are drawn by this object.
 */
#include "LookAndFeelOrvik.h"

#include "HouseColours.h"
#include "HouseFonts.h"

using juce::Colour;

LookAndFeelOrvik::LookAndFeelOrvik()
    : typeface (createOpenSansRegularTypeface())
{
    // The scheme has to come first: setting it rewrites the standard colour ids, which would undo
    // the colours set below.
    setColourScheme (LookAndFeel_V4::getMidnightColourScheme());

    setColour (juce::PopupMenu::backgroundColourId, Colour (HouseColours::darkViolet).withMultipliedBrightness (1.2f));
    setColour (juce::PopupMenu::textColourId, Colour (HouseColours::lightGrey));
    setColour (juce::TextEditor::backgroundColourId, Colour (HouseColours::transparent));
    setColour (juce::TextEditor::textColourId, Colour (HouseColours::offWhite));
    setColour (juce::TextEditor::outlineColourId, Colour (HouseColours::greyViolet));
    setColour (juce::FileBrowserComponent::currentPathBoxBackgroundColourId, Colour (HouseColours::greyViolet));
    setColour (juce::FileBrowserComponent::currentPathBoxTextColourId, Colour (HouseColours::offWhite));
    setColour (juce::FileBrowserComponent::filenameBoxBackgroundColourId, Colour (HouseColours::transparent));
    setColour (juce::FileBrowserComponent::filenameBoxTextColourId, Colour (HouseColours::offWhite));
    setColour (juce::FileBrowserComponent::currentPathBoxArrowColourId, Colour (HouseColours::offWhite));
    setColour (juce::DirectoryContentsDisplayComponent::textColourId, Colour (HouseColours::lightGrey));
    setColour (juce::DirectoryContentsDisplayComponent::highlightedTextColourId, Colour (HouseColours::offWhite));
    setColour (juce::DirectoryContentsDisplayComponent::highlightColourId, Colour (HouseColours::darkViolet));
    setColour (juce::TreeView::backgroundColourId, Colour (HouseColours::transparent));
    setColour (juce::ListBox::backgroundColourId, Colour (HouseColours::transparent));
    setColour (juce::SidePanel::titleTextColour, Colour (HouseColours::greyViolet));
    setColour (juce::SidePanel::backgroundColour, Colour (HouseColours::darkViolet));
    setColour (juce::SidePanel::shadowBaseColour, Colour (HouseColours::shadowViolet));
    setColour (juce::SidePanel::dismissButtonNormalColour, Colour (HouseColours::greyViolet));
    setColour (juce::SidePanel::dismissButtonOverColour, Colour (HouseColours::greyViolet));
}

void LookAndFeelOrvik::installAsDefault()
{
    // JUCE does not take ownership, so this object must stay alive while it is the default. The
    // cache is cleared afterwards, so that fonts looked up next are resolved through this object.
    juce::LookAndFeel::setDefaultLookAndFeel (this);
    juce::Typeface::clearTypefaceCache();
}

// The font's name and style are not looked at, so bold or italic requests get the same face.
// Height and scale still come from the font.
juce::Typeface::Ptr LookAndFeelOrvik::getTypefaceForFont (const juce::Font&)
{
    return typeface;
}

// The background colour passed in is ignored, so a colour set on the button has no effect on the
// fill.
void LookAndFeelOrvik::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                             bool highlighted, bool down)
{
    const auto bounds = button.getLocalBounds().toFloat();

    // The resting fill has alpha 0.1, halved to 0.05 when disabled. Keyboard focus only raises the
    // saturation.
    auto base = Colour (HouseColours::midGrey).withAlpha (0.1f)
                    .withMultipliedSaturation (button.hasKeyboardFocus (true) ? 1.3f : 0.9f)
                    .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f);

    // withAlpha replaces the alpha instead of scaling it, so these values do not depend on the
    // resting one. Pressed is tested first because a pressed button is usually highlighted as
    // well.
    if (down)
        base = base.withAlpha (0.4f);
    else if (highlighted)
        base = base.withAlpha (0.3f);

    // A stroked path is centred on the edge, so half the line falls outside the button and is
    // clipped. Joined neighbours thus each add half a line at the shared edge, whereas drawRect
    // keeps its full line inside.
    if (button.isConnectedOnLeft() || button.isConnectedOnRight())
    {
        juce::Path outline;
        outline.addRectangle (bounds);
        g.setColour (base);
        g.fillPath (outline);
        g.setColour (Colour (HouseColours::greyViolet));
        g.strokePath (outline, juce::PathStrokeType (1.0f));
    }
    else
    {
        g.setColour (base);
        g.fillRect (bounds);
        g.setColour (Colour (HouseColours::greyViolet));
        g.drawRect (bounds, 1.0f);
    }
}

void LookAndFeelOrvik::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto font = getTextButtonFont (button, button.getHeight());
    const auto& text = button.getButtonText();
    g.setFont (text == "-" || text == "+" ? font.withHeight (30.0f) : font);
    g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                            : juce::TextButton::textColourOffId)
                     .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));

    // Limits the vertical indent to 4 px, and to less on buttons too low for that: 30 % of a
    // height of 10 gives 3.
    const int yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
    const int cornerSize = juce::jmin (button.getHeight(), button.getWidth()) / 2;
    // The indents follow the normal font, also for the enlarged "+" and "-".
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    // A joined side gets a smaller indent. For a 100 x 24 button with a 15 px font, cornerSize is
    // 12 and fontHeight 9: a free side gets 8 and a joined side 5, so the text width is 84 with
    // both sides free and 87 with one joined.
    const int leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth = button.getWidth() - leftIndent - rightIndent;

    if (textWidth > 0)
        g.drawFittedText (text, leftIndent, yIndent, textWidth, button.getHeight() - yIndent * 2,
                          juce::Justification::centred, 2);
}

// The pointer is read at paint time, so the fill appears or goes only when the box is repainted.
void LookAndFeelOrvik::drawComboBoxHover (juce::Graphics& g, int width, int height, juce::ComboBox& box)
{
    const auto mouse = box.getMouseXYRelative();

    if (mouse.x > 0 && mouse.x < width && mouse.y > 0 && mouse.y < height)
    {
        g.setColour (Colour (HouseColours::greyViolet).withAlpha (0.3f));
        g.fillRect (0, 0, width, height);
    }
}

void LookAndFeelOrvik::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                     juce::ComboBox& box)
{
    drawComboBoxHover (g, width, height, box);

    g.setColour (Colour (HouseColours::greyViolet));
    g.drawRect (0, 0, width, height, 1);

    // In a box wider than 60 px the arrow zone is 20 px wide and ends 10 px before the right edge.
    // At width 100 it spans 70 to 90, and the arrow runs from 73 down to its tip at 80 and up to
    // 87.
    const auto zone = width > 60 ? juce::Rectangle<int> (width - 30, 0, 20, height) : juce::Rectangle<int>();
    juce::Path arrow;
    arrow.startNewSubPath ((float) zone.getX() + 3.0f, (float) zone.getCentreY() - 2.0f);
    arrow.lineTo ((float) zone.getCentreX(), (float) zone.getCentreY() + 3.0f);
    arrow.lineTo ((float) zone.getRight() - 3.0f, (float) zone.getCentreY() - 2.0f);
    g.strokePath (arrow, juce::PathStrokeType (2.0f));
}

// The size is fixed at 12 px, whatever the height of the box.
juce::Font LookAndFeelOrvik::getComboBoxFont (juce::ComboBox&)
{
    return openSansRegularFont().withHeight (12.0f);
}

// Draws the two vertical styles with one or two thumbs. The positions are pixel coordinates, with
// larger values lower down.
void LookAndFeelOrvik::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                         float sliderPos, float minSliderPos, float maxSliderPos,
                                         juce::Slider::SliderStyle style, juce::Slider& slider)
{
    if (style != juce::Slider::LinearVertical && style != juce::Slider::TwoValueVertical)
    {
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos,
                                          style, slider);
        return;
    }

    const bool single = style == juce::Slider::LinearVertical;
    // A single-value slider fills from the bottom of the track up to sliderPos; a two-value slider
    // fills between its two positions.
    const float start = single ? (float) (y + height) : minSliderPos;
    const float end = single ? sliderPos : maxSliderPos;
    const float trackWidth = (float) width * 0.4f;
    const float trackX = (float) x + trackWidth;
    // The square caps lengthen each line by half the stroke, 7.5 px, at both ends.
    const juce::PathStrokeType wide (15.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::square);

    juce::Path background;
    background.startNewSubPath (trackX, (float) (y + height));
    background.lineTo (trackX, (float) y);
    g.setColour (slider.findColour (juce::Slider::backgroundColourId));
    g.strokePath (background, wide);

    g.setColour (slider.findColour (juce::Slider::trackColourId));
    // The outline follows the stroke with its caps, hence 7.5 px above and 15 px more height. With
    // x = 0 and width 40, trackX is 16, the stroke covers 8.5 to 23.5 and the outline 8 to 24.
    g.drawRect ((int) (trackX - 7.5f), (int) ((float) y - 7.5f), 16, (int) ((float) height + 15.0f), 1);

    juce::Path value;
    value.startNewSubPath (trackX, start);
    value.lineTo (trackX, end);
    g.strokePath (value, wide);

    const auto thumb = slider.findColour (juce::Slider::thumbColourId);
    // Only a two-value slider has this lower thumb, which is held at least 5 px above the track's
    // bottom.
    if (! single)
        drawPointer (g, (float) x, (float) juce::jmin ((int) start, y + height - 5), 10.0f, thumb, 1);
    // The thumb is raised by up to 15 px from the value's end, but its y never goes below 2: with
    // trackWidth 16, an end of 100 puts it at 85 and an end of 10 at 2.
    drawPointer (g, (float) x, (float) juce::jmax ((int) (end - juce::jmin (trackWidth, 15.0f)), 2), 10.0f, thumb, 1);
}
