#pragma once

// A second-order section with its coefficient designs, the building block of
// the K-weighting filter. a0 need not be 1: process() normalises by it once
// per call. A default-constructed section has every coefficient 0 and must
// be given a design before it processes anything. Designs set the
// coefficients and leave the histories alone. Frequencies in Hz, gains in dB.
class BiquadFilter
{
public:
    // Boost (or cut, for a negative gain) around frequency.
    void designPeak (float gainDb, float frequency, float sampleRate, float q);
    // Gain 1 at 0 Hz and 10^(gainDb/20) at half the sample rate: a boost
    // above frequency for a positive gain, a cut for a negative one.
    void designHighShelf (float gainDb, float frequency, float sampleRate, float q);
    // Gain 10^(gainDb/20) at 0 Hz and 1 at half the sample rate.
    void designLowShelf (float gainDb, float frequency, float sampleRate, float q);
    // Numerator 1, -2, 1 as in the K-weighting's published second stage, so
    // the gain at half the sample rate is not 1.
    void designHighPass (float frequency, float sampleRate, float q);
    // A peak whose gain at half the sample rate follows the analogue
    // prototype: peakGainDb at centreFrequency, bandwidthGainDb at the band
    // edges (bandwidth Hz apart), referenceGainDb at 0 Hz.
    void designPeakWithNyquistGain (float peakGainDb, float bandwidthGainDb, float referenceGainDb, float sampleRate,
                                    float centreFrequency, float bandwidth);

    // Filters in place; the histories carry over to the next call.
    void process (float* samples, int numSamples) noexcept;
    void reset() noexcept;

    float a0 = 0, a1 = 0, a2 = 0;
    float b0 = 0, b1 = 0, b2 = 0;
    float x[3] = { 0, 0, 0 };
    float y[3] = { 0, 0, 0 };

private:
    void setCoefficients (double b0, double b1, double b2, double a0, double a1, double a2);
};
