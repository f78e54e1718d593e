#include "AveragedMaxEnvelope.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{
constexpr double emptyPlace = -std::numeric_limits<double>::infinity();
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
      averagingSamples (sizes.averagingSamples),
      targetDelay (sizes.lookaheadSamples - sizes.stepSize),
      levelOneWindow (sizes.stepSize),
      levelTwoDelay (blockSteps * sizes.numBlocks),
      levelTwoWindow (blockSteps - 1),
      levelThreeWindow (sizes.numBlocks),
      averagingWindow (sizes.averagingSamples)
{
    reset();

    const double exponent = static_cast<double> (lookaheadSamples) + 1.0;
    attackCoefficient = 1.0 - std::pow (10.0, std::log10 ((attackFactor - 1.0) / attackFactor) / exponent);
    attackResidual = lookaheadSamples + 1 == 2 ? (1.0 - attackCoefficient) * (1.0 - attackCoefficient)
                                               : std::pow (1.0 - attackCoefficient, exponent);
}

double AveragedMaxEnvelope::computeAttackTarget (float value, double mean) const noexcept
{
    return std::max (static_cast<double> (value), (value - attackResidual * mean) / (1.0 - attackResidual));
}

double AveragedMaxEnvelope::smoothEnvelope (double previous, double value) const noexcept
{
    return (1.0 - attackCoefficient) * previous + attackCoefficient * value;
}

void AveragedMaxEnvelope::refreshMaximum (double& maximum, double leaving, const CircularQueue<double>& window)
{
    // A leaving zero cannot have been the maximum of a window of non-negative values.
    if (leaving == 0.0 ? maximum > 1.0 : maximum > 0.0)
        maximum = window.max();
}

void AveragedMaxEnvelope::update (float value)
{
    const auto target = static_cast<float> (computeAttackTarget (std::abs (value), averagedEnvelope));

    // Level one: single samples, after a delay of L - t.
    const auto delayedTarget = static_cast<float> (targetDelay.pop());
    targetDelay.push (target);
    auto leaving = levelOneWindow.pop();
    levelOneWindow.push (delayedTarget);
    if (delayedTarget > levelOneMaximum)
        levelOneMaximum = delayedTarget;
    refreshMaximum (levelOneMaximum, leaving, levelOneWindow);

    if (target > blockMaximum)
        blockMaximum = target;
    if (target > stepMaximum)
        stepMaximum = target;

    // Level two: step maxima, after a delay of C blocks.
    if (--stepCountdown == 0)
    {
        stepCountdown = stepSize;
        leaving = levelTwoWindow.pop();
        const auto delayedStep = levelTwoDelay.pop();
        levelTwoWindow.push (delayedStep);
        levelTwoDelay.push (stepMaximum);
        if (delayedStep > levelTwoMaximum)
            levelTwoMaximum = delayedStep;
        refreshMaximum (levelTwoMaximum, leaving, levelTwoWindow);
        stepMaximum = emptyPlace;
    }

    // Level three: the C complete blocks before the current one.
    if (--blockCountdown == 0)
    {
        blockCountdown = stepsPerBlock * stepSize;
        leaving = levelThreeWindow.pop();
        levelThreeWindow.push (blockMaximum);
        if (blockMaximum > levelThreeMaximum)
            levelThreeMaximum = blockMaximum;
        refreshMaximum (levelThreeMaximum, leaving, levelThreeWindow);
        blockMaximum = 0.0;
    }

    const auto largest = static_cast<float> (std::max ({ blockMaximum, levelThreeMaximum, levelTwoMaximum, levelOneMaximum }));
    smoothedEnvelope = smoothEnvelope (smoothedEnvelope, largest);

    averagingWindow.pop();
    averagingWindow.push (smoothedEnvelope);
    averagedEnvelope += (smoothedEnvelope - averagingWindow.front()) / static_cast<double> (averagingSamples - 1);
}

void AveragedMaxEnvelope::refill (CircularQueue<double>& window, double value)
{
    window.clear();
    for (std::uint32_t i = 0; i < window.capacity(); ++i)
        window.push (value);
}

void AveragedMaxEnvelope::reset()
{
    refill (targetDelay, 0.0);
    refill (levelOneWindow, emptyPlace);
    refill (levelTwoDelay, emptyPlace);
    refill (levelTwoWindow, emptyPlace);
    refill (levelThreeWindow, emptyPlace);
    refill (averagingWindow, 0.0);

    blockMaximum = emptyPlace;
    stepMaximum = emptyPlace;
    levelThreeMaximum = emptyPlace;
    levelTwoMaximum = emptyPlace;
    levelOneMaximum = emptyPlace;
    stepCountdown = stepSize;
    blockCountdown = stepsPerBlock * stepSize;
    smoothedEnvelope = 0.0;
    averagedEnvelope = 0.0;
}
