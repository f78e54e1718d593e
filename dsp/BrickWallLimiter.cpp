/*
 * Forwards each call to a single LookaheadLimiterCore, so threshold, gain path and release stage
 * all live in the core and this class keeps no state of its own.
 */
#include "BrickWallLimiter.h"

// Only the envelope precision is fixed here; the other arguments reach the core unchanged.
BrickWallLimiter::BrickWallLimiter (float sampleRate, int maxBlockSize, int numChannels, float lookaheadMs, double attackFactor,
                                    float averagingWindowMs)
    : core (sampleRate, maxBlockSize, numChannels, lookaheadMs, attackFactor, averagingWindowMs,
            LookaheadLimiterCore::EnvelopePrecision::full)
{
}

BrickWallLimiter::~BrickWallLimiter() = default;

int BrickWallLimiter::process (int numSamples, float** channelData, float** gainData)
{
    return core.process (numSamples, channelData, gainData);
}

void BrickWallLimiter::reset()
{
    core.reset();
}

void BrickWallLimiter::setThreshold (float thresholdDb)
{
    core.setThreshold (thresholdDb);
}

void BrickWallLimiter::setThresholdRamped (float thresholdDb)
{
    core.setThresholdRamped (thresholdDb);
}

float BrickWallLimiter::getThreshold() const
{
    return core.getThreshold();
}
