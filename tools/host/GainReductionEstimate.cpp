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
      frameLength (std::max (1, (int) std::lround (sampleRate * 0.02)))
{
}

void GainReductionEstimate::add (const float* const* input, const float* const* output, int numFrames)
{
    for (int i = 0; i < numFrames; ++i)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            const double x = preGain * (double) input[c][i];
            const double y = output[c][i];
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
    if (inputEnergy > silentEnergy * (double) (inWindow * numChannels) && crossSum > 0.0)
    {
        const double gain = outputEnergy / crossSum;
        const double reduction = gain > 0.0 ? std::max (0.0, -20.0 * std::log10 (gain)) : 0.0;
        frameReduction = std::max (frameReduction, reduction);
    }
    inWindow = 0;
    crossSum = inputEnergy = outputEnergy = 0.0;
}

void GainReductionEstimate::closeFrame()
{
    if (inWindow > 0)
        closeWindow();
    recent[framesClosed % 3] = frameReduction;
    ++framesClosed;
    frameReduction = 0.0;
    inFrame = 0;
    frameOpen = false;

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
