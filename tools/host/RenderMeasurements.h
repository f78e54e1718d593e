#pragma once

#include "MeasurementThread.h"
#include "PacedMeterReading.h"
#include "ProgressLine.h"
#include "RenderObserver.h"
#include "SignalMeasurements.h"

#include <memory>

// The figures a render prints, gathered as it streams: the signal's measurements (on a thread of their own),
// the gain reduction (computed from input and output, or read from the paced meter) and the progress line.
class RenderMeasurements : public RenderObserver
{
public:
    // With a paced meter the gain reduction is read from it (and the render paced by it).
    RenderMeasurements (int numChannels, double sampleRate, double preGain, std::int64_t inputLength,
                        std::unique_ptr<PacedMeterReading> pacedMeter);

    void onInput (const float* const* input, int numFrames) override;
    void onOutput (const float* const* input, const float* const* output, int numFrames) override;
    void afterBlock (std::int64_t framesFed, std::int64_t framesRead) override;

    // Waits for the measurements; throws what they threw.
    void finish();
    double getInputTruePeakDb() const { return signal.getInputTruePeakDb(); }
    double getOutputTruePeakDb() const { return signal.getOutputTruePeakDb(); }
    GainReductionFigures getGainReduction() const { return figures; }

private:
    SignalMeasurements signal;
    MeasurementThread thread;
    std::unique_ptr<PacedMeterReading> pacedMeter;
    ProgressLine progress;
    GainReductionFigures figures;
};
