/*
 * Supplies do-nothing passes for subclasses to override and forwards clip queries to the host's
 * delegate. Initialize stores both pointers and has to run before a subclass asks for audio; until
 * then the queries fall back to 0 or an error.
 */
#include "AAX_CHostProcessor.h"

AAX_Result AAX_CHostProcessor::Initialize (AAX_CEffectParameters* effectParameters,
                                           AAX_IHostProcessorDelegate* hostDelegate)
{
    if (effectParameters == nullptr)
        return AAX_ERROR_NULL_ARGUMENT;

    parameters = effectParameters;
    // Unlike the parameters object, the delegate may be null; the three query methods below check
    // for it.
    delegate = hostDelegate;
    return AAX_SUCCESS;
}

AAX_Result AAX_CHostProcessor::RenderAudio (const float* const[], std::int32_t, float* const[], std::int32_t,
                                            std::int32_t*)
{
    return AAX_SUCCESS;
}

AAX_Result AAX_CHostProcessor::PreRender (std::int32_t, std::int32_t, std::int32_t)
{
    return AAX_SUCCESS;
}

AAX_Result AAX_CHostProcessor::AnalyzeAudio (const float* const[], std::int32_t, std::int32_t*)
{
    return AAX_SUCCESS;
}

AAX_Result AAX_CHostProcessor::PreAnalyze (std::int32_t, std::int32_t)
{
    return AAX_SUCCESS;
}

std::int32_t AAX_CHostProcessor::GetSideChainInputNum()
{
    return delegate != nullptr ? delegate->GetSideChainInputNum() : 0;
}

std::int64_t AAX_CHostProcessor::GetLocation()
{
    return delegate != nullptr ? delegate->GetLocation() : 0;
}

AAX_Result AAX_CHostProcessor::GetAudio (float* const channels[], std::int32_t numChannels, std::int64_t location,
                                         std::int32_t* ioNumSamples)
{
    if (ioNumSamples == nullptr)
        return AAX_ERROR_NULL_ARGUMENT;

    // The count is zeroed as well, so a caller that reads it despite the error sees no samples
    // delivered.
    if (delegate == nullptr)
    {
        *ioNumSamples = 0;
        return AAX_ERROR_PLUGIN_NOT_INITIALIZED;
    }

    return delegate->GetAudio (channels, numChannels, location, ioNumSamples);
}
