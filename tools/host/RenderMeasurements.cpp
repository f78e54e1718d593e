/*
 * Passes the render's audio to the measurement thread, and on finish takes the gain reduction from
 * the paced meter if there is one, else from the computed estimate.
 */
#include "RenderMeasurements.h"

RenderMeasurements::RenderMeasurements (int numChannels, double sampleRate, double preGain, std::int64_t inputLength,
                                        std::unique_ptr<PacedMeterReading> paced)
    : signal (numChannels, sampleRate, preGain), thread (signal, numChannels), pacedMeter (std::move (paced)),
      progress (inputLength, sampleRate)
{
}

void RenderMeasurements::onInput (const float* const* input, int numFrames)
{
    thread.addInput (input, numFrames);
}

void RenderMeasurements::onOutput (const float* const* input, const float* const* output, int numFrames)
{
    thread.addOutput (input, output, numFrames);
}

void RenderMeasurements::afterBlock (std::int64_t framesFed, std::int64_t framesRead)
{
    if (pacedMeter != nullptr)
        pacedMeter->afterBlock (framesFed);
    progress.update (framesRead);
}

void RenderMeasurements::finish()
{
    // Comes first because the thread works on signal: closing the estimate earlier would race with
    // blocks still being added.
    thread.finish();
    progress.clear();
    const auto computed = signal.finishGainReduction();
    figures = pacedMeter != nullptr ? pacedMeter->getFigures() : computed;
}
