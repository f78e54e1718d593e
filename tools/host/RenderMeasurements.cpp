#include "RenderMeasurements.h"

RenderMeasurements::RenderMeasurements (int numChannels, double sampleRate, double preGain, std::int64_t inputLength,
                                        std::unique_ptr<PacedMeterReading> paced)
    : inputPeak (numChannels, sampleRate), outputPeak (numChannels, sampleRate), estimate (numChannels, sampleRate, preGain),
      pacedMeter (std::move (paced)), progress (inputLength, sampleRate)
{
}

void RenderMeasurements::onInput (const float* const* input, int numFrames)
{
    inputPeak.add (input, numFrames);
}

void RenderMeasurements::onOutput (const float* const* input, const float* const* output, int numFrames)
{
    outputPeak.add (output, numFrames);
    if (pacedMeter == nullptr)
        estimate.add (input, output, numFrames);
}

void RenderMeasurements::afterBlock (std::int64_t framesFed, std::int64_t framesRead)
{
    if (pacedMeter != nullptr)
        pacedMeter->afterBlock (framesFed);
    progress.update (framesRead);
}

void RenderMeasurements::finish()
{
    progress.clear();
    figures = pacedMeter != nullptr ? pacedMeter->getFigures() : estimate.finish();
}
