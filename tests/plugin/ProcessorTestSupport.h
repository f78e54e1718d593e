#pragma once

#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <vector>

// Helpers for tests that drive PelnLimiterAudioProcessor directly, as a
// format wrapper does.
using Channels = std::vector<std::vector<float>>;

// Plays the channels through the processor in place, in blocks of the given
// size (the last may be shorter), through the host's bypass when asked.
void playThrough (juce::AudioProcessor& processor, Channels& channels, int blockSize, bool hostBypassed = false);

// Sets a parameter to a value in its own units, as the host does.
void setParameterValue (PelnLimiterAudioProcessor& processor, const juce::String& id, float value);

std::size_t indexOfPeak (const std::vector<float>& channel);
Channels twoChannels (const std::vector<float>& channel);
