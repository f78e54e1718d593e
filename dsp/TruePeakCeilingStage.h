#pragma once

#include "PolyphaseUpsampler.h"

#include <memory>
#include <vector>

/** The last stage of the true-peak limiter: it measures the true peak of the
    host-rate output itself and takes off what is left above the ceiling.

    The oversampled limiter in front of it keeps the ceiling on the signal it
    sees; the host's samples that come out of it can still pass it a little
    between samples, mostly with content close to the host's Nyquist
    frequency, which no filter short enough for the latency interpolates
    exactly. This stage interpolates eight points per host sample (a
    24-tap-per-phase Kaiser-windowed sinc), refines the largest by a parabola
    through its neighbours, and where a peak passes the ceiling holds the
    needed gain over the samples around it and smooths it with a running mean,
    so the gain is down before the peak arrives. One gain for all channels.

    Where nothing passes the ceiling the gain is exactly 1 and the samples go
    through untouched, delayed by getLatency(). Each sample carries the
    ceiling that was in force when it was limited (setCeiling() before each
    block). process() allocates nothing, does not depend on how the stream is
    cut into blocks, and after getLatency() + 32 samples of silence its state
    is the same as after construction. */
class TruePeakCeilingStage
{
public:
    TruePeakCeilingStage (int numChannels, int maxBlockSize);

    /** The ceiling, as a gain, for the samples of the next blocks. */
    void setCeiling (float gain) noexcept { ceiling = gain; }

    /** Takes numSamples of every channel and writes them back delayed by getLatency(), with the stage's
        gain applied. When gains is not null it holds the gain each input sample got before this stage, and
        receives the whole gain of each sample written. */
    void process (float* const* channels, int numSamples, float* gains) noexcept;

    void reset() noexcept;

    /** Delay in samples. */
    static constexpr int getLatency() noexcept { return halfLength + meanLength + holdRadius; }

private:
    static constexpr int phases = 8;
    static constexpr int halfLength = 8;       // taps each side of the interpolation
    static constexpr double stopbandDb = 50.0;
    static constexpr int holdRadius = 2;       // samples each side of an interval that get the gain it needs
    static constexpr int meanLength = 8;       // samples of the running mean that smooths the gain
    static constexpr int holdLength = meanLength + 2 * holdRadius + 1;

    static constexpr int ringSize = 32; // holds a latency's samples and every window; a power of two
    static constexpr int settledRows = 1 << 20;

    float estimatePeak (const float* previous, const float* row, const float* next) const noexcept;

    int numChannels;
    int maxBlockSize;
    float ceiling = 1.0f;

    std::vector<std::unique_ptr<PolyphaseUpsampler>> interpolators;
    // Per channel: the interpolated points of the two rows before the block, then the block's rows.
    std::vector<std::vector<float>> rows;
    std::vector<float> rowPeaks; // the loudest point of every row of the block, over the channels

    // Rings indexed by stream position: the samples of every channel and their
    // ceilings, the gain each interval between two samples needs, and that
    // gain held over the samples around it.
    std::vector<std::vector<float>> delayed;
    float ceilings[ringSize] {};
    float upstreamGains[ringSize] {};
    float needed[ringSize] {};
    float held[ringSize] {};
    unsigned long long position = 0;
    int rowsSinceReduction = settledRows;
};
