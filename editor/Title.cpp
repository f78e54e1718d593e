/*
 * Shows a picture built into the program; it comes through JUCE's image cache, so several
 * instances can share one decoded image.
 */
#include "Title.h"

#include "HouseColours.h"

#include "PelnResources.h"

Title::Title()
    : picture (juce::ImageCache::getFromMemory (PelnResources::title_png, PelnResources::title_pngSize))
{
    setSize (516, 102);
}

void Title::paint (juce::Graphics& g)
{
    // Opaque, so the picture is drawn at full strength.
    g.setColour (juce::Colour (HouseColours::black));
    g.drawImageWithin (picture, 0, 0, getWidth(), getHeight(),
                       juce::RectanglePlacement::fillDestination | juce::RectanglePlacement::xLeft);
}
