#pragma once

#include "AAX_Types.h"

// The offline host's side of a host processor: where in the clip the current
// window lies and random access to the clip's input audio.
class AAX_IHostProcessorDelegate
{
public:
    virtual ~AAX_IHostProcessorDelegate() = default;

    // Index of the host's side-chain buffer among the render and analysis
    // inputs; 0 or less when there is none.
    virtual std::int32_t GetSideChainInputNum() = 0;

    // Clip position of the first sample of the current window.
    virtual std::int64_t GetLocation() = 0;

    // Copies up to *ioNumSamples samples of the host's input channels
    // (in the order of the render inputs) from clip position `location` into
    // `channels`, and sets *ioNumSamples to the count delivered: fewer at the
    // end of the clip, none beyond it.
    virtual AAX_Result GetAudio (float* const channels[], std::int32_t numChannels, std::int64_t location,
                                 std::int32_t* ioNumSamples) = 0;
};
