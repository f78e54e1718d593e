#pragma once

#include "BiquadFilter.h"
#include "LoudnessFilter.h"

#include <vector>

// The K weighting of ITU-R BS.1770: a high shelf of +4 dB above about
// 1.7 kHz followed by a high pass at 38 Hz, designed from the analogue
// prototypes for any sample rate.
class KWeightingFilter : public LoudnessFilter
{
public:
    // Throws std::length_error for a negative channel count.
    KWeightingFilter (int numChannels, float sampleRate);

    void process (int numSamples, float** channelData) override;
    void reset() override;

    const BiquadFilter& getHighShelf (int channel) const { return highShelfFilters[static_cast<std::size_t> (channel)]; }
    const BiquadFilter& getHighPass (int channel) const { return highPassFilters[static_cast<std::size_t> (channel)]; }

private:
    int channelCount;
    std::vector<BiquadFilter> highShelfFilters;
    std::vector<BiquadFilter> highPassFilters;
};
