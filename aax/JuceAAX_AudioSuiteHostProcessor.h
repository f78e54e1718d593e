#pragma once

#include "AAX_CHostProcessor.h"
#include "JuceAAX_Processor.h"

#include <cstdint>
#include <vector>

namespace AAXClasses
{
// The offline (AudioSuite) host processor: maps the host's channel buffers of
// each window onto the plug-in's channels and hands the window to the
// processor's offline hooks.
//
// Host indices (channel maps, the side-chain input) are checked against the
// counts the host passes; a channel without a valid host buffer reads silence
// or writes into memory of our own. The host's input buffers are never handed
// to the plug-in, so nothing writes into them.
//
// Rendering compensates the plug-in's latency when the host offers random
// access to the clip: a pass starts with a pre-roll of one latency of input,
// and each window is fed the input one latency ahead (silence past the end of
// the clip), so the rendered clip lines up with its source and is complete to
// its last sample.
class JuceAAX_AudioSuiteHostProcessor : public AAX_CHostProcessor
{
public:
    static AAX_CHostProcessor* Create();

    AAX_Result RenderAudio (const float* const ins[], std::int32_t inCount, float* const outs[],
                            std::int32_t outCount, std::int32_t* ioWindowSize) override;
    AAX_Result PreRender (std::int32_t inCount, std::int32_t outCount, std::int32_t windowSize) override;
    AAX_Result PostRender() override;
    AAX_Result AnalyzeAudio (const float* const ins[], std::int32_t inCount, std::int32_t* ioWindowSize) override;
    AAX_Result PreAnalyze (std::int32_t inCount, std::int32_t windowSize) override;
    AAX_Result PostAnalyze() override;

private:
    struct Channels
    {
        int numInputs = 0;       // N: the plug-in's input channels
        int numOutputs = 0;      // M: the plug-in's output channels
        int numMainInputs = 0;   // m: channels of the main input bus
        int sideChainInput = -1; // valid index among the host's inputs, or -1
    };

    JuceAAX_Processor* getProcessor() const;
    Channels describeChannels (JuceAAX_Processor&, std::int32_t inCount);
    bool checkWindow (JuceAAX_Processor&, int numSamples);
    std::vector<const float*> sourcesFor (JuceAAX_Processor&, const Channels&, const float* const hostIns[],
                                          int hostInCount, int numSamples);
    // The host's inputs from `location` on, silence past the clip's end;
    // null when the host cannot deliver them.
    const float* const* fetchClip (std::int64_t location, int numSamples, int hostInCount);
    bool preRoll (JuceAAX_Processor&, const Channels&, std::int64_t location, int latency, int hostInCount);
    float* scratchChannel (std::vector<std::vector<float>>& pool, size_t index, int numSamples);

    // The render pass under way: its pre-roll is due at the next window, and
    // the clip position the next window is expected at.
    bool preRollDue = true;
    std::int64_t nextLocation = -1;

    std::vector<std::vector<float>> fetched, scratch, preRollChannels;
    std::vector<float*> fetchedPointers;
};
} // namespace AAXClasses
