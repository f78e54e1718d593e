#pragma once

#include <juce_core/juce_core.h>

#include <map>

// What the command line asks of the host harness.
struct HostOptions
{
    juce::String plugin, input, output;
    // Parameter identifier to the text a host's text entry would set it from.
    std::map<juce::String, juce::String> parameterTexts;
    juce::String autoRelease, releaseMs, curve;
    juce::String screenshot;
    int block = 512;
    bool varyBlocks = false;
    // Paced playback with the meter read as a live host reads it, instead of an export's render.
    bool realtime = false;
    bool help = false;
    // Linear gain before the limiter, as --pregain sets it.
    double preGain = 1.0;
};
