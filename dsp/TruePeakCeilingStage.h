#pragma once

#include "PolyphaseUpsampler.h"

#include <memory>
#include <vector>

/** The last stage of the true-peak limiter: it measures the true peak of the
    host-rate output itself and takes off what is left above the ceiling.

    The oversampled limiter in front of it keeps the ceiling on the signal it
    sees; the host's samples that come out of it can still pass it a little
    between samples, mostly with content close to the host's Nyquist
    frequency, and the meters a master is checked with read that content
    through interpolation filters of their own, some of them above the signal.
    So every point between two samples is read here the ways those meters read
    it: eight points per sample through a Kaiser-windowed sinc (a close
    reconstruction), the four of the BS.1770-4 interpolation filter, and the
    four (two from 96 kHz, none from 192 kHz) of the Hanning-windowed sinc that
    libebur128 builds. Where one passes the ceiling, the gain it needs is held
    over the samples its filter reads, and smoothed by a running mean that
    reaches it before the first of them, so each meter reads the held gain
    times what it read before. One gain for all channels.

    Where nothing passes the ceiling the gain is exactly 1 and the samples go
    through untouched, delayed by getLatency(). Each sample carries the
    ceiling that was in force when it was limited (setCeiling() before each
    block). process() allocates nothing, does not depend on how the stream is
    cut into blocks, and after getLatency() + 64 samples of silence its state
    is the same as after construction.

    Where the processor has AVX2 and FMA (checked at run time) the readings run
    eight samples at a time (the own points sixteen with AVX-512), and a block
    in which no interval passes the ceiling and no gain is left from before
    goes through without the gain's per-sample loop; the plain form
    (vectorised false) takes every sample through that loop with the same
    arithmetic, so all forms give the same bits. */
class TruePeakCeilingStage
{
public:
    /** vectorised false keeps to the plain form whatever the processor has; wide false to AVX2 where it has
        AVX-512 too. */
    TruePeakCeilingStage (int numChannels, int maxBlockSize, double sampleRate, bool vectorised = true, bool wide = true);

    /** The ceiling, as a gain, for the samples of the next blocks. */
    void setCeiling (float gain) noexcept { ceiling = gain; }

    /** Takes numSamples of every channel and writes them back delayed by getLatency(), with the stage's
        gain applied. When gains is not null it holds the gain each input sample got before this stage, and
        receives the whole gain of each sample written. */
    void process (float* const* channels, int numSamples, float* gains) noexcept;

    void reset() noexcept;

    /** Delay in samples at the rate given. */
    static int getLatency (double sampleRate) noexcept;
    int getLatency() const noexcept { return latency; }

private:
    static constexpr int phases = 8;
    static constexpr int halfLength = 8;   // taps each side of the own interpolation
    static constexpr double stopbandDb = 50.0;
    static constexpr int before = 5;       // samples before an interval that its 4x meters read
    static constexpr int after = 6;        // and after it, its second sample included
    static constexpr int meanLength = 8;   // samples of the running mean that smooths the gain
    static constexpr int holdLength = meanLength + before + after; // intervals whose gains one sample's hold takes in

    static constexpr int ringSize = 64; // holds a latency's samples and every window; a power of two
    static constexpr int settledRows = 1 << 20;

    // A meter's filter: phase p, tap k multiplies the sample k places back;
    // the point it gives lies in the interval that starts delay samples back.
    struct MeterFilter
    {
        int numPhases = 0;
        int taps = 0;
        int delay = 0;
        std::vector<float> coefficients; // numPhases x taps
        std::vector<int> ownPhases;      // the own interpolation's point at the same place, per phase
        int ownRowAhead = 0;             // that point's row, samples after the meter's
        float reach = 0.0f;              // how far a point reads beyond the own one, per unit of the largest sample
    };

    static int meterDelay (double sampleRate) noexcept;
    static int countOn (int count, int numSamples) noexcept; // a count of samples in a row, numSamples further on
    void measureReach (MeterFilter& filter) const;
    void addMeterPeaks (const MeterFilter& filter, const float* window, int numSamples, float* peaks, float skipUnder) const noexcept;
    static std::vector<float> ownFilter();
    void addOwnPeaks (const float* x, int channel, int numSamples, float* peaks, float* quiet) noexcept;
    bool passesCeiling (int numSamples) const noexcept;
    void passThrough (float* const* channels, int numSamples, float* gains) noexcept;
    void computeGains (int numSamples, float* gains) noexcept;
    void delayThroughRing (float* ring, float* x, int numSamples) const noexcept;

    int numChannels;
    int maxBlockSize;
    float ceiling = 1.0f;
    std::vector<MeterFilter> meters;
    int delay;      // samples from the newest input to the newest interval every meter has read
    int historyLength; // input samples every meter's window reaches back
    int latency;
    bool useFusedArithmetic; // AVX2 and FMA: the meters' filters fuse their multiply-adds
    bool useVectors;         // AVX2 and FMA for the readings, and the blocks without reduction on their own path
    bool useWideVectors;     // AVX-512 for the own points

    std::vector<float> ownCoefficients; // the own interpolation's phases 1 ... 7, taps oldest first

    std::vector<std::unique_ptr<PolyphaseUpsampler>> interpolators;
    std::vector<float> rows;      // the own interpolation's points of one channel's block
    // Per channel: the last historyLength - 1 inputs, then the block.
    std::vector<std::vector<float>> windows;
    // The loudest point of every interval over the channels and meters, from
    // the first one the block completes on; the intervals after them that
    // some meter has read already follow.
    std::vector<float> intervalPeaks;
    std::vector<float> quietBlock; // the loudest sample or own point of every sample of the block
    std::vector<float> blockGains; // the stage's gain of every sample written

    // Rings indexed by stream position: the samples of every channel and their
    // ceilings, the gain each interval needs, and the smallest of the gains
    // needed by the intervals whose meters read a sample.
    std::vector<std::vector<float>> delayed;
    float ceilings[ringSize] {};
    float upstreamGains[ringSize] {};
    float needed[ringSize] {};
    float held[ringSize] {};
    unsigned long long position = 0;
    int rowsSinceReduction = settledRows;
    float smallestNeeded = 1.0f; // of the last holdLength intervals
    int quietSamples = settledRows; // samples in a row whose every point stayed well under the ceiling
};
