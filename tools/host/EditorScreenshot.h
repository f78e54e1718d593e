#pragma once

#include "HostedPlugin.h"

// Opens the hosted plug-in's editor in a real desktop window, saves a picture of the expanded view to file,
// clicks the expand/collapse button and saves the collapsed view next to it ("NAME-collapsed.png").
// Needs an X display with a window manager, imagemagick's import and xdotool. Throws std::runtime_error.
void saveEditorScreenshots (HostedPlugin& plugin, const juce::File& file);
// Where the collapsed view goes: "NAME-collapsed.png" beside file.
juce::File collapsedScreenshotFile (const juce::File& file);
