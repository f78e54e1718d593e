#pragma once

#include "ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The host parameters of the table, as the processor's value tree holds them.
class ParameterLayout
{
public:
    // The curve names give the release curve's texts; they must outlive the parameters.
    static juce::AudioProcessorValueTreeState::ParameterLayout make (const juce::StringArray& curveNames);

    // The parameter's range for the host's 0 to 1 scale.
    static juce::NormalisableRange<float> rangeOf (const ParameterSpec& spec);
    // The parameter's text: one decimal place (whole numbers for a step of
    // 1 or more) with its unit, and the value read back from one.
    static juce::String valueToText (const ParameterSpec& spec, float value);
    static float textToValue (const ParameterSpec& spec, const juce::String& text);
};
