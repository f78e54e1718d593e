#pragma once

#include "AAX_CEffectParameters.h"
#include "AAX_IHostProcessorDelegate.h"

// Base of an offline (AudioSuite) host processor. The host creates it through
// the effect description's factory, initialises it with the instance's
// parameters object and its own delegate, and then calls a pre, a per-window
// and a post operation for each render or analysis pass over a clip. The
// defaults do nothing and report success.
class AAX_CHostProcessor
{
public:
    virtual ~AAX_CHostProcessor() = default;

    AAX_Result Initialize (AAX_CEffectParameters* effectParameters, AAX_IHostProcessorDelegate* hostDelegate);
    virtual AAX_Result Uninitialize() { return AAX_SUCCESS; }

    // One window of the clip: `ins` holds inCount host input channels, `outs`
    // outCount host output channels, each *ioWindowSize samples long.
    virtual AAX_Result RenderAudio (const float* const ins[], std::int32_t inCount, float* const outs[],
                                    std::int32_t outCount, std::int32_t* ioWindowSize);
    virtual AAX_Result PreRender (std::int32_t inCount, std::int32_t outCount, std::int32_t windowSize);
    virtual AAX_Result PostRender() { return AAX_SUCCESS; }

    virtual AAX_Result AnalyzeAudio (const float* const ins[], std::int32_t inCount, std::int32_t* ioWindowSize);
    virtual AAX_Result PreAnalyze (std::int32_t inCount, std::int32_t windowSize);
    virtual AAX_Result PostAnalyze() { return AAX_SUCCESS; }

protected:
    AAX_CEffectParameters* EffectParameters() const noexcept { return parameters; }
    AAX_IHostProcessorDelegate* HostProcessorDelegate() const noexcept { return delegate; }

    // The host's side-chain input index, 0 when there is none or no host.
    virtual std::int32_t GetSideChainInputNum();
    // Clip position of the current window, 0 without a host.
    std::int64_t GetLocation();
    // Random access to the clip's input; without a host nothing is delivered.
    AAX_Result GetAudio (float* const channels[], std::int32_t numChannels, std::int64_t location,
                         std::int32_t* ioNumSamples);

private:
    AAX_CEffectParameters* parameters = nullptr;
    AAX_IHostProcessorDelegate* delegate = nullptr;
};
