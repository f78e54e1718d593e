#include "LookaheadLimiterCore.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace
{
// The threshold gain sits this far under the threshold, so that rounding on
// the way out cannot reach the threshold itself.
constexpr double thresholdMarginDb = 0.05;

int checkedNonNegative (int value, const char* message)
{
    if (value < 0)
        throw std::invalid_argument (message);
    return value;
}

double thresholdGainFor (double thresholdDb)
{
    return static_cast<double> (LookaheadLimiterCore::dbToGain (static_cast<float> (thresholdDb - thresholdMarginDb)));
}
} // namespace

LookaheadLimiterCore::LookaheadLimiterCore (float sampleRateToUse, int maxBlockSizeToUse, int numChannelsToUse, float lookaheadMs,
                                            double attackFactor, float averagingWindowMs, EnvelopePrecision precision)
    : sampleRate (sampleRateToUse),
      maxBlockSize (checkedNonNegative (maxBlockSizeToUse, "Maximum block size must not be negative")),
      numChannels (checkedNonNegative (numChannelsToUse, "Number of channels must not be negative")),
      envelopePrecision (precision),
      gainPath (sampleRateToUse, lookaheadMs, attackFactor, averagingWindowMs),
      peakBuffer (static_cast<std::size_t> (maxBlockSizeToUse), 0.0f),
      releaseStage (sampleRateToUse)
{
    delayQueues.reserve (static_cast<std::size_t> (numChannels));
    for (int channel = 0; channel < numChannels; ++channel)
        delayQueues.push_back (std::make_unique<CircularQueue<double>> (gainPath.getLookaheadInSamples()));
}

int LookaheadLimiterCore::process (int numSamples, float** channelData, float** gainData)
{
    if (numSamples < 0)
        throw std::invalid_argument ("Number of samples must not be negative");
    if (numSamples > maxBlockSize)
        throw std::length_error ("Block of " + std::to_string (numSamples) + " samples exceeds the maximum block size of "
                                 + std::to_string (maxBlockSize) + " samples");

    std::fill_n (peakBuffer.begin(), numSamples, 0.0f);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = channelData[channel];

        for (int i = 0; i < numSamples; ++i)
        {
            samples[i] = sanitiseSample (samples[i]);

            if (std::abs (samples[i]) > std::abs (peakBuffer[static_cast<std::size_t> (i)]))
                peakBuffer[static_cast<std::size_t> (i)] = samples[i];
        }
    }

    releaseStage.processPeaks (numSamples, peakBuffer.data());

    double thresholdGain = thresholdGainFor (thresholdDb.load());
    double thresholdStep = 0.0;
    if (thresholdPending.load() && numSamples > 0)
        thresholdStep = (thresholdGainFor (pendingThresholdDb.load()) - thresholdGain) / numSamples;

    const auto lookahead = static_cast<std::uint32_t> (gainPath.getLookaheadInSamples());
    int missing = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        for (int channel = 0; channel < numChannels; ++channel)
            delayQueues[static_cast<std::size_t> (channel)]->push (static_cast<double> (channelData[channel][i]));

        const float envelope = releaseStage.step (peakBuffer[static_cast<std::size_t> (i)], thresholdGain);
        gainPath.update (envelope);
        const double mean = std::max (envelopePrecision == EnvelopePrecision::full
                                          ? gainPath.getAveragedEnvelopeExact()
                                          : static_cast<double> (gainPath.getAveragedEnvelope()),
                                      0.0);

        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto& delay = *delayQueues[static_cast<std::size_t> (channel)];

            if (delay.size() < lookahead)
            {
                if (channel == 0)
                    ++missing;
                continue;
            }

            const double gain = std::min (1.0, thresholdGain / mean);
            const double sample = delay.pop();
            channelData[channel][i - missing] = static_cast<float> (sample * gain);
            gainData[channel][i - missing] = static_cast<float> (gain);
        }

        thresholdGain += thresholdStep;
    }

    if (thresholdPending.exchange (false))
        thresholdDb.store (pendingThresholdDb.load());

    return numSamples - missing;
}

void LookaheadLimiterCore::reset()
{
    releaseStage.reset();

    for (auto& delay : delayQueues)
        delay->clear();

    gainPath.reset();
}

void LookaheadLimiterCore::setThreshold (float newThresholdDb)
{
    thresholdDb.store (static_cast<double> (newThresholdDb));
    thresholdPending.store (false);
}

void LookaheadLimiterCore::setThresholdRamped (float newThresholdDb)
{
    pendingThresholdDb.store (static_cast<double> (newThresholdDb));
    thresholdPending.store (true);
}

float LookaheadLimiterCore::getThreshold() const
{
    return static_cast<float> (thresholdDb.load());
}

float LookaheadLimiterCore::dbToGain (float db)
{
    return static_cast<float> (std::pow (10.0, static_cast<double> (db) / 20.0));
}

float LookaheadLimiterCore::gainToDb (float gain)
{
    return 20.0f * std::log10 (gain);
}
