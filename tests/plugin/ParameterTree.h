#pragma once

#include "ParameterLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in's parameters in a tree of their own, owned by a processor that
// does nothing else: for the parts that read the tree, tested without the
// plug-in's processor.
struct ParameterTree
{
    struct Owner : public juce::AudioProcessor
    {
        const juce::String getName() const override { return {}; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}
    };

    juce::StringArray curveNames { ParameterTable::releaseCurveNames.data(), (int) ParameterTable::releaseCurveNames.size() };
    Owner owner;
    juce::AudioProcessorValueTreeState tree { owner, nullptr, "PelnLimiter", ParameterLayout::make (curveNames) };
};
