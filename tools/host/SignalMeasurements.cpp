/*
 * Feeds the input's peak meter from addInput alone, while addOutput feeds the output's peak meter
 * and the estimate, so the aligned input is not counted twice in the peak.
 */
#include "SignalMeasurements.h"

SignalMeasurements::SignalMeasurements (int numChannels, double sampleRate, double preGain)
    : inputPeak (numChannels, sampleRate), outputPeak (numChannels, sampleRate), estimate (numChannels, sampleRate, preGain)
{
}

void SignalMeasurements::addInput (const float* const* input, int numFrames)
{
    inputPeak.add (input, numFrames);
}

void SignalMeasurements::addOutput (const float* const* input, const float* const* output, int numFrames)
{
    outputPeak.add (output, numFrames);
    estimate.add (input, output, numFrames);
}
