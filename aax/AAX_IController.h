#pragma once

#include "AAX_Types.h"

// What the host tells an effect instance about its context. The host
// implements it and hands it to the effect-parameters object at
// initialisation.
class AAX_IController
{
public:
    virtual ~AAX_IController() = default;

    virtual AAX_Result GetSampleRate (float* sampleRate) const = 0;
    virtual AAX_Result GetIsAudioSuite (bool* isAudioSuite) const = 0;
    virtual AAX_Result GetInputStemFormat (AAX_EStemFormat* format) const = 0;
    virtual AAX_Result GetOutputStemFormat (AAX_EStemFormat* format) const = 0;
    // Channels of the host's side-chain input (0 without one).
    virtual AAX_Result GetSideChainChannelCount (std::int32_t* numChannels) const = 0;
};
