#include "AveragedMaxEnvelope.h"

#include "Decibels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{
constexpr int blockSteps = 20;
} // namespace

AveragedMaxEnvelope::Sizes AveragedMaxEnvelope::computeSizes (float sampleRate, float lookaheadMs, float averagingWindowMs)
{
    const float samplesPerMs = sampleRate / 1000.0f;
    const int step = std::max (1, static_cast<int> (samplesPerMs * 0.05f));
    const int requested = static_cast<int> (samplesPerMs * lookaheadMs);
    const int blocks = static_cast<int> (std::ceil (static_cast<double> (requested) / static_cast<double> (blockSteps * step)) - 1.0);
    const int averaging = static_cast<int> (samplesPerMs * averagingWindowMs);

    // The running mean divides by N - 1.
    if (averaging < 2)
        throw std::invalid_argument ("Averaging window must span at least two samples");

    return { step, blocks, (blocks + 1) * blockSteps * step, averaging };
}

AveragedMaxEnvelope::AveragedMaxEnvelope (float sampleRateToUse, float lookaheadMs, double attackFactor, float averagingWindowMs)
    : AveragedMaxEnvelope (sampleRateToUse, computeSizes (sampleRateToUse, lookaheadMs, averagingWindowMs), attackFactor)
{
}

AveragedMaxEnvelope::AveragedMaxEnvelope (float sampleRateToUse, const Sizes& sizes, double attackFactor)
    : sampleRate (sampleRateToUse),
      lookaheadSamples (sizes.lookaheadSamples),
      stepSize (sizes.stepSize),
      numBlocks (sizes.numBlocks),
      stepsPerBlock (blockSteps),
      averagingSamples (sizes.averagingSamples)
{
    if (numBlocks < 0)
        throw std::invalid_argument ("Queue capacity must not be negative");

    segment.assign (static_cast<std::size_t> (lookaheadSamples), 0.0f);
    suffixMaxima.assign (static_cast<std::size_t> (lookaheadSamples) + 1, 0.0f);
    averagingWindow.assign (static_cast<std::size_t> (averagingSamples), 0.0);
    reset();

    const double exponent = static_cast<double> (lookaheadSamples) + 1.0;
    attackCoefficient = 1.0 - std::pow (10.0, std::log10 ((attackFactor - 1.0) / attackFactor) / exponent);
    attackResidual = lookaheadSamples + 1 == 2 ? (1.0 - attackCoefficient) * (1.0 - attackCoefficient)
                                               : std::pow (1.0 - attackCoefficient, exponent);
    smootherKeep = 1.0 - attackCoefficient;
    targetDivisor = 1.0 - attackResidual;
    meanDivisor = static_cast<double> (averagingSamples - 1);

    // At or under the mean, v <= m, the exact attack target (v - r m) / (1 - r)
    // is at most v, and the one computed in double at most v (1 + 1005 u),
    // u = 2^-53, for 0 <= r <= 0.999: within half a float step of v, so the
    // target rounded to float is v itself and the update skips the division.
    // Outside that range of r (or for NaN) it never does.
    const double r = attackResidual;
    aboveMeanBound = r >= 0.0 && r <= 0.999 ? 1.0 : std::numeric_limits<double>::quiet_NaN();
}

void AveragedMaxEnvelope::finishSegment() noexcept
{
    float largest = minusInfinity;
    for (std::size_t i = segment.size(); i-- > 0;)
    {
        if (segment[i] > largest)
            largest = segment[i];
        suffixMaxima[i] = largest;
    }
    segmentPosition = 0;
    prefixMaximum = minusInfinity;
}

void AveragedMaxEnvelope::updateBlock (int numSamples, const float* values, double* averaged)
{
    // The unsupported look-ahead fails part-way: one sample at a time then.
    if (failingStepCountdown > 0)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            update (values[i]);
            averaged[i] = averagedEnvelope;
        }
        return;
    }

    // The arithmetic of update(), with the state in locals: the stores to
    // the windows and to averaged (doubles and floats) could otherwise
    // overwrite the members as far as the compiler knows, and every sample
    // would store and reload them.
    float* const segmentData = segment.data();
    const float* const suffix = suffixMaxima.data();
    double* const window = averagingWindow.data();
    const std::size_t segmentSize = segment.size();
    const std::size_t windowSize = averagingWindow.size();
    const double bound = aboveMeanBound, residual = attackResidual, divisor = targetDivisor;
    const double keep = smootherKeep, coefficient = attackCoefficient, meanSteps = meanDivisor;
    std::size_t position = segmentPosition;
    std::size_t oldest = oldestAveraged;
    float prefix = prefixMaximum;
    double smoothed = smoothedEnvelope;
    double mean = averagedEnvelope;

    for (int i = 0; i < numSamples; ++i)
    {
        const float magnitude = std::abs (values[i]);
        const auto target = magnitude <= mean * bound
                                ? magnitude
                                : static_cast<float> (std::max (static_cast<double> (magnitude), (magnitude - residual * mean) / divisor));

        segmentData[position] = target;
        if (target > prefix)
            prefix = target;
        const float older = suffix[position + 1];
        const float largest = older > prefix ? older : prefix;
        if (++position == segmentSize)
        {
            finishSegment();
            position = segmentPosition;
            prefix = prefixMaximum;
        }

        smoothed = keep * smoothed + coefficient * largest;
        window[oldest] = smoothed;
        if (++oldest == windowSize)
            oldest = 0;
        mean += (smoothed - window[oldest]) / meanSteps;
        averaged[i] = mean;
    }

    segmentPosition = position;
    oldestAveraged = oldest;
    prefixMaximum = prefix;
    smoothedEnvelope = smoothed;
    averagedEnvelope = mean;
}

void AveragedMaxEnvelope::reset()
{
    // Before L targets have arrived, the older part of the window counts as 0.
    std::fill (suffixMaxima.begin(), suffixMaxima.end() - 1, 0.0f);
    suffixMaxima.back() = minusInfinity;
    segmentPosition = 0;
    prefixMaximum = minusInfinity;
    failingStepCountdown = numBlocks == 0 ? stepSize : 0;

    std::fill (averagingWindow.begin(), averagingWindow.end(), 0.0);
    oldestAveraged = 0;
    smoothedEnvelope = 0.0;
    averagedEnvelope = 0.0;
}
