#pragma once

#include "ParameterLayout.h"
#include "StubAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in's parameters in a tree of their own, owned by a processor that
// does nothing else: for the parts that read the tree, tested without the
// plug-in's processor.
struct ParameterTree
{
    using Owner = StubAudioProcessor<>;

    juce::StringArray curveNames { ParameterTable::releaseCurveNames.data(), (int) ParameterTable::releaseCurveNames.size() };
    Owner owner;
    juce::AudioProcessorValueTreeState tree { owner, nullptr, "PelnLimiter", ParameterLayout::make (curveNames) };
};
