/*
 * Estimates a limiter's gain reduction by comparing its output with the pre-gained input, both
 * low-passed alike. Sums over 1 ms windows give a gain, the strongest reduction in each 20 ms
 * frame is kept, and every second frame yields a reading. Sample i of the input is paired with
 * sample i of the output, so the caller has to align them before add; finish comes after the last
 * add.
 */
#include "GainReductionEstimate.h"

#include <algorithm>
#include <cmath>

namespace
{
// Below this energy per sample (-100 dBFS) a window holds no signal to measure the gain on.
constexpr double silentEnergy = 1.0e-10;
} // namespace

GainReductionEstimate::GainReductionEstimate (int channels, double sampleRate, double gain)
    : numChannels (channels), preGain (gain),
      windowLength (std::max (1, (int) std::lround (sampleRate * 0.001))),
      frameLength (std::max (1, (int) std::lround (sampleRate * 0.02))),
      filters ((size_t) channels * 4)
{
    // A low-pass at a quarter of the rate (RBJ, Q of a Butterworth pair), twice.
    const double w = 2.0 * M_PI * 0.25;
    // At a quarter of the rate the cosine is practically 0 and the sine 1, so alpha is 0.7071, a0
    // 1.7071 and b0 about 0.293.
    const double alpha = std::sin (w) / (2.0 * 0.7071067811865476);
    const double a0 = 1.0 + alpha;
    LowPass lowPass;
    lowPass.b0 = (1.0 - std::cos (w)) / 2.0 / a0;
    lowPass.b1 = (1.0 - std::cos (w)) / a0;
    lowPass.b2 = lowPass.b0;
    lowPass.a1 = -2.0 * std::cos (w) / a0;
    lowPass.a2 = (1.0 - alpha) / a0;
    std::fill (filters.begin(), filters.end(), lowPass);
}

double GainReductionEstimate::LowPass::process (double x) noexcept
{
    // z1 and z2 carry the past into the next sample, so each stage of each signal needs a filter
    // of its own.
    const double y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
}

void GainReductionEstimate::add (const float* const* input, const float* const* output, int numFrames)
{
    for (int i = 0; i < numFrames; ++i)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            auto* f = &filters[(size_t) c * 4];
            const double x = f[1].process (f[0].process (preGain * (double) input[c][i]));
            const double y = f[3].process (f[2].process ((double) output[c][i]));
            crossSum += x * y;
            outputEnergy += y * y;
            inputEnergy += x * x;
        }
        frameOpen = true;
        if (++inWindow == windowLength)
            closeWindow();
        if (++inFrame == frameLength)
            closeFrame();
    }
}

void GainReductionEstimate::closeWindow()
{
    // Windows that are near silent, or where input and output do not correlate positively, give no
    // usable gain and are skipped.
    if (inputEnergy > silentEnergy * (double) (inWindow * numChannels) && crossSum > 0.0)
    {
        // For y = g * x this is g² / g = g: a gain of 0.5 reads as 6.02 dB. Gains above 1 count as
        // no reduction.
        const double gain = outputEnergy / crossSum;
        const double reduction = gain > 0.0 ? std::max (0.0, -20.0 * std::log10 (gain)) : 0.0;
        frameReduction = std::max (frameReduction, reduction);
    }
    inWindow = 0;
    crossSum = inputEnergy = outputEnergy = 0.0;
}

void GainReductionEstimate::closeFrame()
{
    // Keeps windows from spanning two frames: at 44.1 kHz, 882 samples hold 20 windows of 44 and a
    // rest of 2.
    if (inWindow > 0)
        closeWindow();
    recent[framesClosed % 3] = frameReduction;
    ++framesClosed;
    frameReduction = 0.0;
    inFrame = 0;
    frameOpen = false;

    // Each reading covers the last three frames, so neighbouring readings overlap by one.
    if (framesClosed % 2 == 0)
    {
        const double reading = std::max ({ recent[0], recent[1], recent[2] });
        sum += reading;
        maximum = std::max (maximum, reading);
        ++readings;
    }
}

GainReductionFigures GainReductionEstimate::finish()
{
    // The last period, even when shorter, is read once.
    if (frameOpen)
        closeFrame();
    // An odd count means the last frame has had no reading: of five frames, only the second and
    // fourth gave one. The increment makes the count even, so it is not read twice.
    if (framesClosed % 2 == 1)
    {
        ++framesClosed;
        const double reading = std::max ({ recent[0], recent[1], recent[2] });
        sum += reading;
        maximum = std::max (maximum, reading);
        ++readings;
    }
    return { readings > 0 ? sum / (double) readings : 0.0, maximum };
}
