#pragma once

#include "CircularQueue.h"

/** The look-ahead gain path of the limiters.

    Turns the release envelope E of each sample into a smoothed, averaged
    sliding maximum over the look-ahead L. A sliding maximum in three levels
    (single samples, steps of 0.05 ms and blocks of twenty steps) finds the
    largest attack target of the newest L samples; a one-pole attack smoother
    rises towards it so that it arrives within L + 1 samples; a running mean
    over the averaging window (about 4 ms) smooths the result. The owner
    divides its threshold gain by the averaged envelope.

    The look-ahead is the requested time rounded up to whole blocks of twenty
    steps. A look-ahead of one block (1 ms) or less is not supported: the
    first step end then fails with an empty-queue error.

    update() and reset() never allocate.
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
    static void refreshMaximum (double& maximum, double leaving, const CircularQueue<double>& window);
    static void refill (CircularQueue<double>& window, double value);

    float sampleRate;
    int lookaheadSamples;
    int stepSize;
    int numBlocks;
    int stepsPerBlock = 20;
    int averagingSamples;
    double attackCoefficient;
    double attackResidual;
    CircularQueue<double> targetDelay;
    CircularQueue<double> levelOneWindow;
    CircularQueue<double> levelTwoDelay;
    CircularQueue<double> levelTwoWindow;
    CircularQueue<double> levelThreeWindow;
    CircularQueue<double> averagingWindow;
    double blockMaximum;
    double stepMaximum;
    double levelThreeMaximum;
    double levelTwoMaximum;
    double levelOneMaximum;
    int stepCountdown;
    int blockCountdown;
    double smoothedEnvelope = 0.0;
    double averagedEnvelope = 0.0;
};
