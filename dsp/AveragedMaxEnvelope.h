#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <vector>

/** The look-ahead gain path of the limiters.

    Turns the release envelope E of each sample into a smoothed, averaged
    sliding maximum over the look-ahead L. The largest attack target of the
    newest L samples (the look-ahead is sized in steps of 0.05 ms and blocks
    of twenty steps) is followed by a one-pole attack smoother that rises
    towards it so that it arrives within L + 1 samples; a running mean over
    the averaging window (about 4 ms) smooths the result. The owner divides
    its threshold gain by the averaged envelope.

    The look-ahead is the requested time rounded up to whole blocks of twenty
    steps. A look-ahead of one block (1 ms) or less is not supported: the
    first step end then fails with an empty-queue error.

    update(), updateBlock() and reset() never allocate.
*/
class AveragedMaxEnvelope
{
public:
    /** attackFactor > 1 sets how closely the smoother reaches its target within
        the look-ahead: (attackFactor - 1) / attackFactor of a step is left. */
    AveragedMaxEnvelope (float sampleRate, float lookaheadMs, double attackFactor, float averagingWindowMs);
    virtual ~AveragedMaxEnvelope() = default;

    AveragedMaxEnvelope (const AveragedMaxEnvelope&) = delete;
    AveragedMaxEnvelope& operator= (const AveragedMaxEnvelope&) = delete;

    /** One sample of the gain path with release envelope value. */
    void update (float value);

    /** update() for numSamples values in turn, writing the running mean in full precision after each
        one to averaged. */
    void updateBlock (int numSamples, const float* values, double* averaged);

    /** The running mean of the smoothed envelope, rounded to float. */
    float getAveragedEnvelope() const noexcept { return static_cast<float> (averagedEnvelope); }
    /** The running mean in full precision, as the limiter core divides by it. */
    double getAveragedEnvelopeExact() const noexcept { return averagedEnvelope; }

    /** Returns the envelope to its state after construction. */
    virtual void reset();

    int getLookaheadInSamples() const noexcept { return lookaheadSamples; }
    float getSampleRate() const noexcept { return sampleRate; }
    int getStepSize() const noexcept { return stepSize; }
    int getNumBlocks() const noexcept { return numBlocks; }
    int getStepsPerBlock() const noexcept { return stepsPerBlock; }
    int getAveragingSamples() const noexcept { return averagingSamples; }
    double getAttackCoefficient() const noexcept { return attackCoefficient; }
    double getAttackResidual() const noexcept { return attackResidual; }

    /** The target the smoother aims at so that, starting from mean, it reaches value after L + 1 samples. */
    double computeAttackTarget (float value, double mean) const noexcept;
    /** One step of the attack smoother. */
    double smoothEnvelope (double previous, double value) const noexcept;

private:
    struct Sizes
    {
        int stepSize, numBlocks, lookaheadSamples, averagingSamples;
    };

    AveragedMaxEnvelope (float sampleRate, const Sizes& sizes, double attackFactor);
    static Sizes computeSizes (float sampleRate, float lookaheadMs, float averagingWindowMs);
    float slideMaximum (float target) noexcept;
    void finishSegment() noexcept;

    float sampleRate;
    int lookaheadSamples;
    int stepSize;
    int numBlocks;
    int stepsPerBlock = 20;
    int averagingSamples;
    double attackCoefficient;
    double attackResidual;
    double smootherKeep = 0.0;  // 1 - attackCoefficient
    double targetDivisor = 1.0; // 1 - attackResidual
    double meanDivisor = 1.0;   // N - 1
    double aboveMeanBound = 0.0; // relative to the mean: values at or under it are their own attack target

    // The sliding maximum over the newest L targets, in segments of L: the
    // largest of the running segment so far, and for every position of the
    // segment before it, the largest from there to its end. Every target is
    // a non-negative float, so the order of the comparisons does not matter.
    std::vector<float> segment;
    std::vector<float> suffixMaxima; // L + 1 values, the last one -infinity
    std::size_t segmentPosition = 0;
    float prefixMaximum;
    int failingStepCountdown = 0; // counts to each step end of the unsupported look-ahead of one block

    std::vector<double> averagingWindow; // always full: the newest value takes the oldest one's place
    std::size_t oldestAveraged = 0;
    double smoothedEnvelope = 0.0;
    double averagedEnvelope = 0.0;
};

inline double AveragedMaxEnvelope::computeAttackTarget (float value, double mean) const noexcept
{
    return std::max (static_cast<double> (value), (value - attackResidual * mean) / targetDivisor);
}

inline double AveragedMaxEnvelope::smoothEnvelope (double previous, double value) const noexcept
{
    return smootherKeep * previous + attackCoefficient * value;
}

inline float AveragedMaxEnvelope::slideMaximum (float target) noexcept
{
    segment[segmentPosition] = target;
    if (target > prefixMaximum)
        prefixMaximum = target;
    const float older = suffixMaxima[segmentPosition + 1];
    const float largest = older > prefixMaximum ? older : prefixMaximum;
    if (++segmentPosition == segment.size())
        finishSegment();
    return largest;
}

inline void AveragedMaxEnvelope::update (float value)
{
    if (failingStepCountdown > 0 && --failingStepCountdown == 0)
    {
        failingStepCountdown = stepSize;
        throw std::underflow_error ("Trying to pop from an empty queue");
    }

    const float magnitude = std::abs (value);

    // At or under the mean the attack target is the value itself (see the constructor).
    const auto target = magnitude <= averagedEnvelope * aboveMeanBound
                            ? magnitude
                            : static_cast<float> (computeAttackTarget (magnitude, averagedEnvelope));

    const float largest = slideMaximum (target);
    smoothedEnvelope = smoothEnvelope (smoothedEnvelope, largest);

    // The mean moves by the newest value against the one that leaves next.
    averagingWindow[oldestAveraged] = smoothedEnvelope;
    if (++oldestAveraged == averagingWindow.size())
        oldestAveraged = 0;
    averagedEnvelope += (smoothedEnvelope - averagingWindow[oldestAveraged]) / meanDivisor;
}
