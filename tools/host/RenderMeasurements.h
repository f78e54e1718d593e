#pragma once

#include "GainReductionEstimate.h"
#include "PacedMeterReading.h"
#include "ProgressLine.h"
#include "RenderObserver.h"
#include "TruePeakMeter.h"

#include <memory>

// The figures a render prints, gathered as it streams: the input's and the output's true peak, the gain
// reduction (computed from input and output, or read from the paced meter) and the progress line.
class RenderMeasurements : public RenderObserver
{
public:
    // With a paced meter the gain reduction is read from it (and the render paced by it).
    RenderMeasurements (int numChannels, double sampleRate, double preGain, std::int64_t inputLength,
                        std::unique_ptr<PacedMeterReading> pacedMeter);

    void onInput (const float* const* input, int numFrames) override;
    void onOutput (const float* const* input, const float* const* output, int numFrames) override;
    void afterBlock (std::int64_t framesFed, std::int64_t framesRead) override;

    void finish();
    double getInputTruePeakDb() const { return inputPeak.getTruePeakDb(); }
    double getOutputTruePeakDb() const { return outputPeak.getTruePeakDb(); }
    GainReductionFigures getGainReduction() const { return figures; }

private:
    TruePeakMeter inputPeak, outputPeak;
    GainReductionEstimate estimate;
    std::unique_ptr<PacedMeterReading> pacedMeter;
    ProgressLine progress;
    GainReductionFigures figures;
};
