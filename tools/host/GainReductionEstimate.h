#pragma once

#include "GainReductionFigures.h"

#include <cstdint>
#include <vector>

// The plug-in's "GainReduction" meter figures, computed from the input and the aligned output instead of
// read from the meter, so that they need no pacing and are the same every run.
//
// The gain applied is measured every millisecond as the output's energy over its correlation with the input
// (after the pre-gain), both low-passed at a quarter of the rate first: what the plug-in's band limit takes
// away near the Nyquist frequency is in the input only, and read as a gain it would show as reduction where
// there is none. The meter's figures follow from it as the plug-in forms them: each 20 ms frame holds its
// deepest reduction, and every 40 ms (the meter's period) the meter shows the deepest of the frames of the
// last 50 ms. Milliseconds where the input is silent say nothing of the gain and are left out; a frame of
// silence reads 0 dB.
class GainReductionEstimate
{
public:
    GainReductionEstimate (int numChannels, double sampleRate, double preGain);

    // input and output aligned, as many frames of each.
    void add (const float* const* input, const float* const* output, int numFrames);
    // Mean and largest meter reading; closes the last frame.
    GainReductionFigures finish();

private:
    struct LowPass
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0, z1 = 0.0, z2 = 0.0;
        double process (double x) noexcept;
    };

    void closeWindow();
    void closeFrame();

    int numChannels;
    double preGain;
    int windowLength, frameLength;
    std::vector<LowPass> filters; // per channel: the input's two, the output's two
    int inWindow = 0, inFrame = 0;
    double crossSum = 0.0, inputEnergy = 0.0, outputEnergy = 0.0;
    double frameReduction = 0.0;
    bool frameOpen = false;
    std::uint64_t framesClosed = 0;
    double recent[3] {};
    double sum = 0.0, maximum = 0.0;
    std::uint64_t readings = 0;
};
