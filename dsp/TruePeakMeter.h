#pragma once

#include <vector>

/** Reads the true peak of a host-rate signal, sample by sample, at least as
    high as the meters a master is checked with read it: for every sample, the
    largest of its own magnitude and of the points between it and the sample
    before that the BS.1770-4 interpolation filter and libebur128's
    interpolator read (MeterInterpolationFilters.h).

    Used on the audio thread: process() allocates nothing and its output does
    not depend on how the stream is cut into blocks; before the first block
    and after reset() the signal is taken to have been silent. */
class TruePeakMeter
{
public:
    /** Without vectorised, the plain loops without fused arithmetic; without wide, no AVX-512 (for tests). */
    TruePeakMeter (int numChannels, int maxBlockSize, double sampleRate, bool vectorised = true, bool wide = true);

    /** Reads numSamples (at most maxBlockSize) of every channel and writes into peaks[c][j] the true peak
        of channel c at the sample getLatency() before sample j. */
    void process (const float* const* channels, int numSamples, float* const* peaks) noexcept;

    void reset() noexcept;

    /** Samples the readings come after the samples they belong to: the meters read ahead. */
    int getLatency() const noexcept { return latency; }

private:
    // The phases of the meters' filters around the same middle of the window,
    // folded: every phase is the mirror of another one or of itself, so a
    // pair of them reads the sum and the difference of the window's mirrored
    // samples through half the taps each (a phase of its own mirror, a middle,
    // only the sum), and the larger of the pair's magnitudes is half the sum
    // of those two's. The window ends offset places after the history's
    // oldest sample and reaches half places each side of its middle.
    struct FoldedGroup
    {
        int half = 0;
        int offset = 0;
        int numPairs = 0, pairHalf = 0;
        int numMiddles = 0, middleHalf = 0;
        std::vector<float> pairSums, pairDifferences, middleSums; // the row's half per pair or middle
    };

    int numChannels;
    int maxBlockSize;
    int latency = 0;
    int historyLength = 0; // samples before the block that the filters read back to
    bool useFusedArithmetic; // AVX2 and FMA, with the plain loops fused as they are
    bool useAvx512;
    std::vector<FoldedGroup> groups;
    std::vector<std::vector<float>> windows; // per channel: historyLength samples, then the block
};
