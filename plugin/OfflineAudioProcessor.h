#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The processor base shared by every build. Offline (clip-based) hosts hand
// whole windows of a clip to these hooks for analysis or rendering; real-time
// formats never call them, so the defaults do nothing and declare no analysis
// pass.
class OfflineAudioProcessor : public juce::AudioProcessor
{
public:
    using juce::AudioProcessor::AudioProcessor;

    // Set once, by the offline format's effect initialisation, before any
    // editor exists; the editor leaves out its real-time-only buttons then.
    bool isAudioSuiteInstance = false;

    // Called under the processor's callback lock, once per window of a clip.
    virtual void processOfflineAnalysisBlock (juce::AudioBuffer<float>& window) { juce::ignoreUnused (window); }
    virtual void processOfflineRenderBlock (juce::AudioBuffer<float>& window) { juce::ignoreUnused (window); }

    // Called before and after a pass, without the callback lock.
    virtual void prepareOfflineRender (int windowSize) { juce::ignoreUnused (windowSize); }
    virtual void finishOfflineRender() {}
    virtual void prepareOfflineAnalysis (int windowSize) { juce::ignoreUnused (windowSize); }
    virtual void finishOfflineAnalysis() {}

    // Asked once, while the plug-in describes itself to an offline host.
    virtual bool isOfflineAnalysisRequired() const { return false; }
    virtual bool isOfflineAnalysisOptional() const { return false; }

private:
    JUCE_DECLARE_NON_COPYABLE (OfflineAudioProcessor)
};
