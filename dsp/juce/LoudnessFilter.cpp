/*
 * Builds the weighting filter that a type number asks for and hands its ownership to the caller;
 * the base class keeps the channel count and sample rate for the derived filters.
 */
#include "LoudnessFilter.h"

#include "KWeightingFilter.h"
#include "LeqMFilter.h"

#include <stdexcept>

std::unique_ptr<LoudnessFilter> LoudnessFilter::create (int type, int numChannels, float sampleRate)
{
    switch (type)
    {
        case KWeighting: return std::make_unique<KWeightingFilter> (numChannels, sampleRate);
        case LeqM: return std::make_unique<LeqMFilter> (numChannels, sampleRate);
        default: throw std::runtime_error ("Invalid FilterType parameter");
    }
}

LoudnessFilter::LoudnessFilter (int numChannelsToUse, float sampleRateToUse)
    : numChannels (numChannelsToUse), sampleRate (sampleRateToUse)
{
}
