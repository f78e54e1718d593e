#pragma once

#include <vector>

/** The interpolation filters of the true-peak meters a master is checked
    with, as phases of a polyphase filter: the four points per sample of the
    48-coefficient filter that ITU-R BS.1770-4 prints (Annex 2), and the points
    of the Hanning-windowed 49-tap sinc that libebur128 builds for its factor
    (four under 96 kHz, two under 192 kHz, none from there). Phase p, tap k
    multiplies the sample k places back; every point of a phase's output at
    sample n lies between the samples delay and delay - 1 places back. */
struct MeterInterpolation
{
    int numPhases = 0;
    int taps = 0;
    int delay = 0;
    std::vector<float> coefficients; // numPhases x taps
};

MeterInterpolation bs1770AnnexInterpolation();

/** Its phases are the points between the samples, 1/factor of the way apart;
    none at or above 192 kHz, where libebur128 reads the samples only. */
MeterInterpolation ebur128Interpolation (double sampleRate);

/** libebur128's oversampling factor at the rate. */
int ebur128Factor (double sampleRate) noexcept;
