/*
 * Filters each channel in place through its own two biquads in series, the high shelf first and
 * the high pass on its output, so no filter state is shared between channels.
 */
#include "KWeightingFilter.h"

KWeightingFilter::KWeightingFilter (int numChannelsToUse, float sampleRateToUse)
    : LoudnessFilter (numChannelsToUse, sampleRateToUse),
      channelCount (numChannelsToUse),
      highShelfFilters (static_cast<std::size_t> (numChannelsToUse)),
      highPassFilters (static_cast<std::size_t> (numChannelsToUse))
{
    for (int c = 0; c < channelCount; ++c)
    {
        // The shelf takes its gain in dB first and then its corner in Hz; the high pass has no
        // gain, so its arguments begin with the corner.
        highShelfFilters[static_cast<std::size_t> (c)].designHighShelf (3.9998438f, 1681.9745f, sampleRateToUse, 0.70717525f);
        highPassFilters[static_cast<std::size_t> (c)].designHighPass (38.13547f, sampleRateToUse, 0.50032705f);
    }
}

void KWeightingFilter::process (int numSamples, float** channelData)
{
    if (numSamples <= 0)
        return;
    for (int c = 0; c < channelCount; ++c)
    {
        highShelfFilters[static_cast<std::size_t> (c)].process (channelData[c], numSamples);
        highPassFilters[static_cast<std::size_t> (c)].process (channelData[c], numSamples);
    }
}

void KWeightingFilter::reset()
{
    for (int c = 0; c < channelCount; ++c)
    {
        highShelfFilters[static_cast<std::size_t> (c)].reset();
        highPassFilters[static_cast<std::size_t> (c)].reset();
    }
}
