#pragma once

#include <memory>

enum FilterType
{
    KWeighting = 0,
    LeqM = 1
};

// A weighting filter of the loudness meters: filters blocks of multichannel
// audio in place, one independent chain per channel. Made once for a sample
// rate and channel count; process() and reset() allocate nothing and must be
// called from one thread.
class LoudnessFilter
{
public:
    // Throws std::runtime_error "Invalid FilterType parameter" for a type
    // other than KWeighting and LeqM.
    static std::unique_ptr<LoudnessFilter> create (int type, int numChannels, float sampleRate);

    LoudnessFilter (int numChannels, float sampleRate);
    virtual ~LoudnessFilter() = default;

    // Filters the first numSamples samples of channelData[0 .. channels - 1];
    // the caller guarantees the channel count and the lengths.
    virtual void process (int numSamples, float** channelData) = 0;
    // Clears every history; the next block is filtered as by a new filter.
    virtual void reset() = 0;

    int getNumChannels() const { return numChannels; }
    float getSampleRate() const { return sampleRate; }

protected:
    int numChannels;
    float sampleRate;
};
