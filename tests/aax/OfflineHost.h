#pragma once

#include "AAX_CHostProcessor.h"
#include "AAX_IController.h"
#include "JuceAAX_Processor.h"

#include <memory>
#include <vector>

// The host's answers to an effect instance's questions at initialisation.
struct TestController : AAX_IController
{
    float sampleRate = 48000.0f;
    bool audioSuite = true;
    AAX_EStemFormat inputFormat = AAX_eStemFormat_Stereo;
    AAX_EStemFormat outputFormat = AAX_eStemFormat_Stereo;
    std::int32_t sideChainChannels = 0;

    AAX_Result GetSampleRate (float* rate) const override { *rate = sampleRate; return AAX_SUCCESS; }
    AAX_Result GetIsAudioSuite (bool* isAudioSuite) const override { *isAudioSuite = audioSuite; return AAX_SUCCESS; }
    AAX_Result GetInputStemFormat (AAX_EStemFormat* f) const override { *f = inputFormat; return AAX_SUCCESS; }
    AAX_Result GetOutputStemFormat (AAX_EStemFormat* f) const override { *f = outputFormat; return AAX_SUCCESS; }
    AAX_Result GetSideChainChannelCount (std::int32_t* n) const override { *n = sideChainChannels; return AAX_SUCCESS; }
};

// An offline host of our own: it holds a clip (its input channels, the
// side-chain input among them) and an output clip, and drives a host
// processor over it in windows, with random access to the clip.
class OfflineHost : public AAX_IHostProcessorDelegate
{
public:
    using Channels = std::vector<std::vector<float>>;

    OfflineHost (Channels clipInput, int numOutputs);

    Channels input;
    Channels output;
    std::int32_t sideChainInputNum = 0;
    bool deliversAudio = true;   // false: random access to the clip fails

    // A render pass: PreRender, one RenderAudio per window (the last one
    // shorter), PostRender. Returns the first result that is not success.
    AAX_Result render (AAX_CHostProcessor& hostProcessor, int windowSize);
    AAX_Result analyze (AAX_CHostProcessor& hostProcessor, int windowSize);

    std::int32_t GetSideChainInputNum() override { return sideChainInputNum; }
    std::int64_t GetLocation() override { return location; }
    AAX_Result GetAudio (float* const channels[], std::int32_t numChannels, std::int64_t from,
                         std::int32_t* ioNumSamples) override;

    std::size_t length() const { return input.empty() ? 0 : input[0].size(); }

private:
    std::int64_t location = 0;
};

// An initialised instance around a given processor, with its host processor.
struct AaxInstance
{
    AaxInstance (std::unique_ptr<OfflineAudioProcessor> plugin, const TestController& controller, OfflineHost* host);

    TestController controller;
    std::unique_ptr<AAXClasses::JuceAAX_Processor> effect;
    std::unique_ptr<AAX_CHostProcessor> hostProcessor;
    AAX_Result initResult = AAX_SUCCESS;
};
