#pragma once

#include <juce_graphics/juce_graphics.h>

// The three embedded Open Sans faces. Each is made from the library's own copy
// of the font file on first use and lives until the library unloads, so that a
// host that only scans the plug-in never loads a typeface. Callers take copies
// (withHeight) and never change the shared objects.
const juce::Font& openSansRegularFont();
const juce::Font& openSansLightFont();
const juce::Font& openSansSemiboldFont();

// A typeface of its own made from the embedded Open Sans Regular data.
juce::Typeface::Ptr createOpenSansRegularTypeface();
