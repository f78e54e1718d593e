#pragma once

#include <vector>

/** Upsamples one channel by a whole factor with a linear-phase windowed-sinc
    interpolation filter, run as one short filter per phase.

    The filter's zeros fall on every factor-th tap, so phase 0 of the output
    is the input itself, delayed by getLatency() input samples: where nothing
    else changes the signal, decimating the output gives back the input's own
    samples, bit for bit. The other phases interpolate between them; the
    passband ends where the transition band begins below half the input rate
    (about 0.9 of it for 24 taps each side at 80 dB).

    The filters run sixteen output samples at a time with AVX-512 or eight with
    AVX2/FMA where the processor has them (checked at run time), else with
    plain arithmetic. Each output sample adds its taps in the same order
    whatever block it falls in, with the same fused operations in both vector
    forms, so the output does not depend on how the stream is cut into blocks
    nor on which of the two runs.
    process() allocates nothing; after 2 x getLatency() samples of silence the
    state is silence again. */
class PolyphaseUpsampler
{
public:
    /** factor >= 1; halfLength taps each side of the centre, in input samples (>= 1 when factor > 1);
        stopbandDb the Kaiser window's stop-band attenuation; maxBlockSize the largest numSamples. */
    /** cutoff: the sinc's cutoff relative to half the input rate; below 1 the filter is a low-pass whose
        phase 0 is filtered too. extraDelay: input samples of delay on top of halfLength. */
    /** vectorised false keeps to the plain arithmetic whatever the processor has; wide false to AVX2
        where it has AVX-512 too. */
    PolyphaseUpsampler (int factor, int halfLength, double stopbandDb, int maxBlockSize, double cutoff = 1.0, int extraDelay = 0,
                        bool vectorised = true, bool wide = true);

    /** Writes factor x numSamples samples to output (numSamples at most the prepared maximum). */
    void process (const float* input, float* output, int numSamples) noexcept;

    /** Back to silence. */
    void reset() noexcept;

    /** Delay of phase 0 behind the input, in input samples. */
    int getLatency() const noexcept { return halfLength + extraDelay; }
    int getFactor() const noexcept { return factor; }

private:
    int factor;
    bool identityPhase;
    int halfLength;
    int tapsPerPhase;
    int extraDelay;
    int maxBlockSize;
    bool useAvx2;
    bool useAvx512;
    // (factor - 1) x tapsPerPhase, phase 1 first, taps in the order they meet the work buffer.
    std::vector<float> coefficients;
    // The last 2 x halfLength - 1 inputs, then the block.
    std::vector<float> work;
};
