#pragma once

#include <vector>

/** The detector channel that the limiter core computes its gain from.

    Per sample of the oversampled signal it carries the largest magnitude of
    every channel at that sample and at three points between it and its
    neighbours (an 8-tap Kaiser-windowed sinc, flat within 0.012 dB up to a
    quarter of the rate), with the sign of the loudest channel's own sample
    (the release stage follows that). Any number of channels: views of one
    signal through different filters count as channels of their own, and a
    view that another one already interpolates can be read at its samples
    only. Each interpolated view after the plain channels pairs with the plain
    channel as many places before it; where the view reaches the raising
    level, its estimate is raised by the weight times what the two differ by
    at the sample: content close to the host's Nyquist frequency, which the
    meters' long, steep filters read higher than the signal's interpolation
    once the gain moves. Only what that reads above an allowance, a share of
    the estimate, raises it. Material without such content, and material that
    stays under the level, keeps its estimate. The
    interpolation looks a few samples back, well inside the core's look-ahead.

    process() allocates nothing; its output does not depend on how the stream
    is cut into blocks; after eight samples of silence the state is silence. */
class InterSamplePeakDetector
{
public:
    /** The first numPlainChannels channels count at their samples only; nearNyquistWeight raises the
        estimate of each view paired with one of them, by what it reads above nearNyquistAllowance times
        the estimate. */
    InterSamplePeakDetector (int numChannels, int maxBlockSize, int numPlainChannels = 0, float nearNyquistWeight = 0.0f,
                             float nearNyquistAllowance = 0.0f);

    /** Reads numSamples of every channel and writes the detector channel. */
    void process (const float* const* channels, int numSamples, float* detector) noexcept;

    void reset() noexcept;

    /** Views are raised only where they reach this level (for the next blocks). */
    void setRaisingLevel (float level) noexcept { raiseFrom = level; }

private:
    static constexpr int taps = 8;
    static constexpr int points = 3;

    int numChannels;
    int numPlainChannels;
    bool hasAvx;
    float nearNyquistWeight;
    float nearNyquistAllowance;
    float raiseFrom = 0.0f;
    float filters[points][taps] {};
    std::vector<float> work, peaks;
    std::vector<std::vector<float>> history;
};
