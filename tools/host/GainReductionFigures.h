#pragma once

// The figures printed of the gain reduction over a render, in dB.
struct GainReductionFigures
{
    double mean = 0.0;
    double maximum = 0.0;
};
