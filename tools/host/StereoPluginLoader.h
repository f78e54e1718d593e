#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** Loads the first plug-in that format finds in fileOrIdentifier (a bundle's path, or an LV2 URI), asked
    for one stereo input and one stereo output bus. Throws std::runtime_error with the reason when nothing
    is found there or the plug-in does not load. */
std::unique_ptr<juce::AudioPluginInstance> loadStereoPlugin (juce::AudioPluginFormat& format,
                                                             const juce::String& fileOrIdentifier,
                                                             double sampleRate, int blockSize);
