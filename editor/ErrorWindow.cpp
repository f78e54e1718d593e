/*
 * Lays a full-width band across the middle of the window, over what paintBackground draws, and
 * places the heading and errorText from the band's top edge.
 */
#include "ErrorWindow.h"

#include "HouseColours.h"
#include "HouseFonts.h"

void ErrorWindow::paint (juce::Graphics& g)
{
    paintBackground (g);

    const int width = getWidth();
    // A 600 px high window gives 300 - 200 = 100; below 400 px top turns negative and the band
    // loses both edges.
    const int top = getHeight() / 2 - bandHeight / 2;

    g.setGradientFill (juce::ColourGradient (juce::Colour (HouseColours::nearBlack), 0.0f, (float) top,
                                             juce::Colour (HouseColours::darkViolet), (float) width,
                                             (float) (top + bandHeight), true));
    g.fillRect (0, top, width, bandHeight);

    g.setColour (juce::Colour (HouseColours::red));
    g.setFont (openSansSemiboldFont().withHeight (35.0f));
    g.drawText ("An error occured!", juce::Rectangle<int> (0, top + 20, width, 40), juce::Justification::centred, true);

    g.setFont (openSansRegularFont().withHeight (15.0f));
    g.drawMultiLineText (errorText + "\n\nPlease report to Varnel Audio", 100, top + 120, width - 100,
                         juce::Justification::left);
}
