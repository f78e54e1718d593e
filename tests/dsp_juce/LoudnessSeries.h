#pragma once

#include "ChannelConfiguration.h"
#include "TestSignals.h"

#include <vector>

// The loudness values of a signal, formed from the library's K-weighting and
// channel weights the way the meters form them: weighted energies of 20 ms
// frames, momentary values over 400 ms every 20 ms and short-term values
// over 3 s every 100 ms, each once its window is full.
struct LoudnessSeries
{
    std::vector<float> momentary;
    std::vector<float> shortTerm;
};

LoudnessSeries measureLoudnessSeries (const TestSignals::Multichannel& channels, double sampleRate,
                                      const ChannelConfiguration& configuration, int filterType = 0);

// Integrated loudness (gate type 1) and loudness range of the series, from
// the library's gates and distributions.
float integratedLoudnessOf (const std::vector<float>& momentary);
float loudnessRangeOf (const std::vector<float>& shortTerm);

// Concatenated 1 kHz stereo (or wider) tone segments at peak levels in dBFS,
// with continuous phase, as in the EBU loudness test material.
struct ToneSegment
{
    double seconds;
    double levelDbfs;
};
TestSignals::Channel toneSequence (double sampleRate, const std::vector<ToneSegment>& segments, double frequencyHz = 1000.0);

#if PELN_HAVE_EBUR128
struct ReferenceLoudness
{
    double integrated;
    double range;
};
// libebur128 on the same samples; channels in the order of the configuration.
ReferenceLoudness referenceLoudness (const TestSignals::Multichannel& channels, double sampleRate,
                                     const ChannelConfiguration& configuration);
#endif
