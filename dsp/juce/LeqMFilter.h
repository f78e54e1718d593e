#pragma once

#include "LoudnessFilter.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

// The M weighting of the Leq(M) measurement (the BS.468 noise weighting
// lowered by 5.6 dB, 0 dB at 2 kHz): a fixed 33-tap linear-phase FIR, then
// a cascade of second-order sections tabled for 44.1, 48, 88.2, 96 and
// 192 kHz. At any other rate the FIR runs alone.
class LeqMFilter : public LoudnessFilter
{
public:
    // Throws std::length_error for a negative channel count.
    LeqMFilter (int numChannels, float sampleRate);

    void process (int numSamples, float** channelData) override;
    void reset() override;

    // The FIR taps, h[0] to h[32].
    static const std::array<float, 33>& getFirTaps();
    int getNumIirStages() const;

private:
    // The framework's locking IIR filter would take a lock per call on the
    // audio path; the owner serialises all calls anyway.
    std::vector<std::vector<juce::SingleThreadedIIRFilter>> iirFilters;
    std::vector<juce::dsp::FIR::Filter<float>> firFilters;
    int channelCount;
};
