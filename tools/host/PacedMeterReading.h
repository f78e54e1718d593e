#pragma once

#include "GainReductionFigures.h"
#include "HostedPlugin.h"

#include <cstdint>

// The plug-in's "GainReduction" meter read as a live host reads it: after every meter period (40 ms) of audio
// played, the message loop runs for a little longer than that period, so the plug-in's timer publishes the
// meter, which is then read. Playback is paced at about real time, and a reading depends on where the timer
// fell, so figures vary slightly from run to run.
class PacedMeterReading
{
public:
    PacedMeterReading (HostedPlugin& plugin, double sampleRate, std::int64_t inputLength);

    // After each block: the frames fed to the plug-in so far.
    void afterBlock (std::int64_t framesFed);
    GainReductionFigures getFigures() const;

private:
    juce::AudioProcessorParameter* meter;
    juce::NormalisableRange<float> range { 0.0f, 60.0f };
    std::int64_t period, inputLength;
    std::int64_t sinceReading = 0, lastFed = 0, periodStart = 0;
    double sum = 0.0, maximum = 0.0;
    int readings = 0;
};
