/*
 * Feeds blocks of separate channels to libebur128 as interleaved frames and reports the highest
 * channel peak in dB. The library's state lives as long as the object, so one meter measures one
 * stream.
 */
#include "Ebur128TruePeakMeter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

Ebur128TruePeakMeter::Ebur128TruePeakMeter (int channels, double sampleRate) : numChannels (channels)
{
    state = ebur128_init ((unsigned) channels, (unsigned long) sampleRate, EBUR128_MODE_TRUE_PEAK);
    if (state == nullptr)
        throw std::runtime_error ("cannot measure the true peak");
}

Ebur128TruePeakMeter::~Ebur128TruePeakMeter()
{
    ebur128_destroy (&state);
}

void Ebur128TruePeakMeter::add (const float* const* channels, int numFrames)
{
    // The buffer is a member so that its memory is reused between blocks. In stereo, frame 3 of
    // channel 1 lands at index 7.
    interleaved.resize ((size_t) numFrames * (size_t) numChannels);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numFrames; ++i)
            interleaved[(size_t) i * (size_t) numChannels + (size_t) c] = channels[c][i];
    ebur128_add_frames_float (state, interleaved.data(), (size_t) numFrames);
}

double Ebur128TruePeakMeter::getTruePeakDb() const
{
    double peak = 0.0;
    for (int c = 0; c < numChannels; ++c)
    {
        double channelPeak = 0.0;
        ebur128_true_peak (state, (unsigned) c, &channelPeak);
        peak = std::max (peak, channelPeak);
    }
    // The library gives a linear peak: 1.0 reads as 0 dB, 0.5 as about -6.02.
    return peak > 0.0 ? 20.0 * std::log10 (peak) : -std::numeric_limits<double>::infinity();
}
