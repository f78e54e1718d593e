/*
 * Both the button's callback and a press beside it end in the base class's hide(), while show()
 * and resized() add the button's layout to the base's snapshot handling.
 */
#include "BypassOverlay.h"

#include "HouseColours.h"
#include "IconPaths.h"

BypassOverlay::BypassOverlay()
    : resumeButton ("bypass", juce::Colour (HouseColours::red), juce::Colour (HouseColours::greyViolet),
                    juce::Colour (HouseColours::offWhite))
{
    resumeButton.onClick = [this] { hide(); };
    resumeButton.setTooltip ("Resume");
    resumeButton.setShape (getIconPath (31), false, true, true);
    addAndMakeVisible (resumeButton);
}

void BypassOverlay::show()
{
    // A listener told by the base call may delete this overlay, so members are touched afterwards
    // only if this pointer still holds.
    const juce::Component::SafePointer<BypassOverlay> self (this);
    BlurBackgroundComponent::show();

    // Setting unchanged bounds triggers no resized(), so it is called directly.
    if (self != nullptr)
        resized();
}

void BypassOverlay::paint (juce::Graphics& g)
{
    paintBackground (g);
}

void BypassOverlay::resized()
{
    BlurBackgroundComponent::resized();

    // Fractions are cut off: a width of 801 gives a 240-pixel button starting at x = 280.
    const int buttonWidth = (int) (getWidth() * 0.3);
    const int buttonHeight = (int) (getHeight() * 0.3);
    resumeButton.setBounds ((getWidth() - buttonWidth) / 2, (getHeight() - buttonHeight) / 2, buttonWidth, buttonHeight);
}

void BypassOverlay::mouseDown (const juce::MouseEvent&)
{
    hide();
}
