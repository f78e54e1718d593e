#pragma once

#include "GainReductionEstimate.h"
#include "Ebur128TruePeakMeter.h"

// The figures measured on the signal of a render: the input's and the output's true peak, and the gain
// reduction computed from the two.
class SignalMeasurements
{
public:
    SignalMeasurements (int numChannels, double sampleRate, double preGain);

    // The file's channels as read.
    void addInput (const float* const* input, int numFrames);
    // The output, latency-compensated, beside the input it came from.
    void addOutput (const float* const* input, const float* const* output, int numFrames);

    double getInputTruePeakDb() const { return inputPeak.getTruePeakDb(); }
    double getOutputTruePeakDb() const { return outputPeak.getTruePeakDb(); }
    // Closes the last meter period.
    GainReductionFigures finishGainReduction() { return estimate.finish(); }

private:
    Ebur128TruePeakMeter inputPeak, outputPeak;
    GainReductionEstimate estimate;
};
