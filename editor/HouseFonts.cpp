/*
 * Turns embedded font data into JUCE fonts. Each accessor keeps its font in a function-local
 * static, so it is built once, on the first call, and later calls return a reference to the same
 * object.
 */
#include "HouseFonts.h"

#include "PelnResources.h"

namespace
{
juce::Font makeFont (const char* data, int size)
{
    return juce::Font (juce::Typeface::createSystemTypefaceFor (data, (size_t) size));
}
} // namespace

const juce::Font& openSansRegularFont()
{
    static const juce::Font font = makeFont (PelnResources::OpenSansRegular_ttf,
                                             PelnResources::OpenSansRegular_ttfSize);
    return font;
}

const juce::Font& openSansLightFont()
{
    static const juce::Font font = makeFont (PelnResources::OpenSansLight_ttf,
                                             PelnResources::OpenSansLight_ttfSize);
    return font;
}

const juce::Font& openSansSemiboldFont()
{
    static const juce::Font font = makeFont (PelnResources::OpenSansSemibold_ttf,
                                             PelnResources::OpenSansSemibold_ttfSize);
    return font;
}

// Parses the data again on each call, so the result is independent of the font shared by
// openSansRegularFont().
juce::Typeface::Ptr createOpenSansRegularTypeface()
{
    return juce::Typeface::createSystemTypefaceFor (PelnResources::OpenSansRegular_ttf,
                                                    (size_t) PelnResources::OpenSansRegular_ttfSize);
}
