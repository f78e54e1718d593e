#pragma once

#include "AAX_CEffectParameters.h"
#include "OfflineAudioProcessor.h"

#include <memory>
#include <vector>

namespace AAXClasses
{
// The effect-parameters object of one AAX instance: it owns the plug-in
// instance and keeps what the offline host processor needs to map the
// host's channels onto the plug-in's. Its fields are the host processor's to
// read and write, on the host's offline thread.
class JuceAAX_Processor : public AAX_CEffectParameters
{
public:
    explicit JuceAAX_Processor (std::unique_ptr<OfflineAudioProcessor> plugin);
    ~JuceAAX_Processor() override;

    // The factory registered in the effect description: a new instance around
    // the plug-in's own processor; null when that cannot be made.
    static AAX_CEffectParameters* Create();

    AAX_Result Uninitialize() override;

    std::unique_ptr<OfflineAudioProcessor> pluginInstance;
    std::vector<float*> channelList;
    float sampleRate = 0.0f;
    int lastBufferSize = 1024;
    int maxBufferSize = 1024;
    bool hasSidechain = false;
    std::vector<float> sideChainBuffer;     // zeros, maxBufferSize long
    std::vector<int> inputLayoutMap;        // plug-in main-input channel -> host input
    std::vector<int> outputLayoutMap;       // plug-in output channel -> host output
    bool processingSidechainChange = false;

    // Identifiers of the parameters published to the host, in order.
    std::vector<juce::String> registeredParameters;

    static constexpr int audioSuiteBufferSize = 65536;

protected:
    AAX_Result EffectInit() override;

private:
    AAX_Result preparePlugin();
    void addAudioProcessorParameters();

    JUCE_DECLARE_NON_COPYABLE (JuceAAX_Processor)
};
} // namespace AAXClasses
