/*
 * Forwards processing and resetting to the LookaheadLimiterCore it owns and holds no state besides
 * it. Its one decision is made at construction: the core is told to round its envelope to float.
 */
#include "DynamicsProcessor.h"

DynamicsProcessor::DynamicsProcessor (float sampleRate, int maxBlockSize, int numChannels, float lookaheadMs, double attackFactor,
                                      float averagingWindowMs)
    : core (sampleRate, maxBlockSize, numChannels, lookaheadMs, attackFactor, averagingWindowMs,
            LookaheadLimiterCore::EnvelopePrecision::roundedToFloat)
{
}

DynamicsProcessor::~DynamicsProcessor() = default;

int DynamicsProcessor::process (int numSamples, float** channelData, float** gainData)
{
    return core.process (numSamples, channelData, gainData);
}

void DynamicsProcessor::reset()
{
    core.reset();
}
