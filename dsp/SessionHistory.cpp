/*
 * Tracks the host position, its maximum and the warm-up in atomics that the getters read, and
 * turns frames of samples and gains into decibel values for the recorder. Reported times have the
 * warm-up or the latency taken off before conversion to milliseconds. A threshold ramp passes
 * through a one-slot latch that holds the first value until it is taken.
 */
#include "SessionHistory.h"

#include "Decibels.h"
#include "Magnitudes.h"
#include "SampleTime.h"

#include <algorithm>
#include <cmath>

SessionHistory::SessionHistory (SectorisedHistoryVector& outputPeaks, SectorisedHistoryVector& gainReductions,
                                SectorisedHistoryVector& thresholds, float sampleRateToUse, int numChannelsToUse,
                                int updateRateMsToUse, std::uint16_t recentWindowMs, std::uint64_t maxPositionToUse)
    : outputPeakHistory (outputPeaks),
      gainReductionHistory (gainReductions),
      thresholdHistory (thresholds),
      sampleRate (sampleRateToUse),
      numChannels (numChannelsToUse),
      maxPosition (maxPositionToUse),
      recorder (outputPeaks, gainReductions, thresholds, numChannelsToUse, updateRateMsToUse, recentWindowMs)
{
}

float SessionHistory::frameSecondsFor (int updateRateMs, int frameLength, float frameRate) noexcept
{
    const float frameSeconds = static_cast<float> (updateRateMs) / 1000.0f;
    // At 11025 Hz, 10 ms are 110.25 samples, which round up to 111. For a frameLength of 110 the
    // result is therefore 109.5 / 11025 s, which rounds up to 110; the half sample leaves room for
    // float error.
    const bool exact = static_cast<int> (std::ceil (frameSeconds * frameRate)) == frameLength;
    return exact ? frameSeconds : (static_cast<float> (frameLength) - 0.5f) / frameRate;
}

void SessionHistory::advance (int numSamples, int latencyInSamples) noexcept
{
    const int warm = warmUpSamples.load (std::memory_order_relaxed);
    // Added in 64 bits, so that a large block cannot overflow int, and capped: 900 + 256 at a
    // latency of 1000 gives 1000.
    if (warm < latencyInSamples)
        warmUpSamples.store (static_cast<int> (std::min<std::int64_t> (static_cast<std::int64_t> (warm) + numSamples, latencyInSamples)),
                             std::memory_order_relaxed);

    const auto position = currentPosition.load (std::memory_order_relaxed) + static_cast<std::uint64_t> (numSamples);
    currentPosition.store (position, std::memory_order_relaxed);
    raiseMaxPosition (position);
}

bool SessionHistory::moveTo (std::uint64_t samplePosition) noexcept
{
    if (samplePosition == currentPosition.load (std::memory_order_relaxed))
        return false;

    currentPosition.store (samplePosition, std::memory_order_relaxed);
    // A move backwards leaves the maximum as it was; the warm-up is untouched either way.
    raiseMaxPosition (samplePosition);
    return true;
}

void SessionHistory::raiseMaxPosition (std::uint64_t samplePosition) noexcept
{
    if (samplePosition > maxPosition.load (std::memory_order_relaxed))
        maxPosition.store (samplePosition, std::memory_order_relaxed);
}

void SessionHistory::recordPeaks (std::uint64_t samplePosition, int frameLength, float** frame) noexcept
{
    float overall = minusInfinity;
    for (int c = 0; c < numChannels; ++c)
    {
        const float db = 20.0f * std::log10 (largestMagnitude (frame[c], frameLength));
        recorder.pushChannelPeak (c, samplePosition, db);
        if (db > overall)
            overall = db;
    }
    // The floor applies to the combined peak only: a channel at -140 dB has already been pushed as
    // -140.
    if (overall < peakFloorDb)
        overall = minusInfinity;
    recorder.pushPeak (samplePosition, overall);
}

float SessionHistory::gainReductionOf (int frameLength, float** frame, int numGainChannels) noexcept
{
    float overall = minusInfinity;
    for (int c = 0; c < numGainChannels; ++c)
    {
        // The smallest gain is the strongest reduction: 0.5 gives about 6 dB. With no channels the
        // result stays at minusInfinity.
        const float reduction = gainReductionDb<float> (smallestMagnitude (frame[c], frameLength));
        if (reduction > overall)
            overall = reduction;
    }
    return overall;
}

void SessionHistory::noteThresholdRamp (float thresholdBeforeDb) noexcept
{
    if (! thresholdLatch.load())
    {
        // Stored before the latch is set, so that whoever sees the latch set finds a value. Ramps
        // noted from -10 and then from -20 leave -10.
        thresholdBeforeRamp.store (static_cast<double> (thresholdBeforeDb));
        thresholdLatch.store (true);
    }
}

bool SessionHistory::takeThresholdRamp (double& thresholdBeforeDb) noexcept
{
    // Tests and clears in one step, so a noted ramp is taken once.
    if (! thresholdLatch.exchange (false))
        return false;
    thresholdBeforeDb = thresholdBeforeRamp.load();
    return true;
}

std::uint64_t SessionHistory::samplesToMs (std::uint64_t samples) const noexcept
{
    return samplesToMilliseconds (samples, static_cast<std::uint64_t> (sampleRate));
}

std::uint64_t SessionHistory::getCurrentPositionMs() const noexcept
{
    const auto position = currentPosition.load (std::memory_order_relaxed);
    const auto warm = static_cast<std::uint64_t> (warmUpSamples.load (std::memory_order_relaxed));
    // Both grow alike during the warm-up, so the reported time stands still until the latency is
    // reached. The comparison keeps the unsigned difference from wrapping, as after a move to 0.
    return samplesToMs (position > warm ? position - warm : 0);
}

std::uint64_t SessionHistory::getMaxPositionMs (int latencyInSamples) const noexcept
{
    const auto position = maxPosition.load (std::memory_order_relaxed);
    const auto latency = static_cast<std::uint64_t> (latencyInSamples);
    // Takes off the whole latency, even while the warm-up is still running.
    return samplesToMs (position > latency ? position - latency : 0);
}

bool SessionHistory::hasHistoryInRange (std::uint64_t startMs, std::uint64_t endMs) const noexcept
{
    return outputPeakHistory.hasDataInRange (startMs, endMs) || thresholdHistory.hasDataInRange (startMs, endMs)
           || gainReductionHistory.hasDataInRange (startMs, endMs);
}

void SessionHistory::pause() noexcept
{
    restartWarmUp();
    recorder.pause();
}

void SessionHistory::resume() noexcept
{
    restartWarmUp();
    recorder.resume();
}
