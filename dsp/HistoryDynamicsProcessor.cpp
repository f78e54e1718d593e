#include "HistoryDynamicsProcessor.h"

#include "ChannelPointers.h"
#include "Decibels.h"
#include "SampleTime.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{
constexpr int historyBlockSize = 6000; // 5 minutes of 50 ms updates
constexpr int historySectorSize = 600; // 30 seconds
constexpr int updateRateMs = 50;
constexpr float frameSeconds = 0.05f;
constexpr float emptyHistoryValue = std::numeric_limits<float>::infinity();

// A frame is one update of the histories, a whole number of samples, so
// that every frame ends on their grid also where 50 ms is no whole number of
// samples (22050 Hz, 11025 Hz, ...): there the collector is given a duration
// that its rounding up turns into exactly that length.
float frameSecondsFor (int samplesPerUpdate, float sampleRate)
{
    const bool exact = static_cast<int> (std::ceil (frameSeconds * sampleRate)) == samplesPerUpdate;
    return exact ? frameSeconds : (static_cast<float> (samplesPerUpdate) - 0.5f) / sampleRate;
}

float peakDb (const float* samples, int length)
{
    float peak = 0.0f;
    for (int i = 0; i < length; ++i)
        peak = std::max (peak, std::abs (samples[i]));
    return 20.0f * std::log10 (peak);
}
} // namespace

HistoryDynamicsProcessor::HistoryDynamicsProcessor (float sampleRateToUse, int maxBlockSizeToUse, int numChannelsToUse,
                                                    float lookaheadMsToUse, float averagingWindowMsToUse,
                                                    std::uint16_t recentWindowMs, std::uint64_t maxPositionToUse)
    : DynamicsProcessor (sampleRateToUse, maxBlockSizeToUse, numChannelsToUse, lookaheadMsToUse, 1.0001, averagingWindowMsToUse),
      outputPeakHistory (historyBlockSize, historySectorSize, 1, updateRateMs, emptyHistoryValue, sampleRateToUse),
      gainReductionHistory (historyBlockSize, historySectorSize, 1, updateRateMs, emptyHistoryValue, sampleRateToUse),
      thresholdHistory (historyBlockSize, historySectorSize, 1, updateRateMs, emptyHistoryValue, sampleRateToUse),
      numChannels (numChannelsToUse),
      sampleRate (sampleRateToUse),
      // Unity until the limiter first writes them: the warm-up's frames then read as no gain reduction.
      gainBuffers (static_cast<std::size_t> (numChannelsToUse), std::vector<float> (static_cast<std::size_t> (maxBlockSizeToUse), 1.0f)),
      lookaheadMs (lookaheadMsToUse),
      averagingWindowMs (averagingWindowMsToUse),
      signalFrameCollector (frameSecondsFor (outputPeakHistory.getSamplesPerUpdate(), sampleRateToUse), sampleRateToUse,
                            numChannelsToUse),
      gainFrameCollector (frameSecondsFor (outputPeakHistory.getSamplesPerUpdate(), sampleRateToUse), sampleRateToUse,
                          numChannelsToUse),
      maxPosition (maxPositionToUse),
      recorder (outputPeakHistory, gainReductionHistory, thresholdHistory, numChannelsToUse, updateRateMs, recentWindowMs)
{
    if (signalFrameCollector.getFrameLength() != outputPeakHistory.getSamplesPerUpdate())
        throw std::logic_error ("Frame length does not match the history's update");

    gainPointers = pointersTo (gainBuffers);

    signalFrameCollector.addListener ([this] (int frameLength, float** frame) { onSignalFrame (frameLength, frame); });
    gainFrameCollector.addListener ([this] (int frameLength, float** frame) { onGainFrame (frameLength, frame); });
}

HistoryDynamicsProcessor::~HistoryDynamicsProcessor() = default;

int HistoryDynamicsProcessor::process (int numSamples, float** channelData)
{
    recorder.rethrowIfFailed();

    // A refused block (too long) leaves the positions untouched.
    const int produced = DynamicsProcessor::process (numSamples, channelData, gainPointers.data());

    const int latency = getLatencyInSamples();
    const int warmedUp = warmUpSamples.load (std::memory_order_relaxed);
    if (warmedUp < latency)
        warmUpSamples.store (static_cast<int> (std::min<std::int64_t> (static_cast<std::int64_t> (warmedUp) + numSamples, latency)),
                             std::memory_order_relaxed);

    const auto position = currentPosition.load (std::memory_order_relaxed) + static_cast<std::uint64_t> (numSamples);
    currentPosition.store (position, std::memory_order_relaxed);
    if (position > maxPosition.load (std::memory_order_relaxed))
        maxPosition.store (position, std::memory_order_relaxed);

    // The whole block, so that the frame counters stay in step with the position.
    gainFrameCollector.process (numSamples, gainPointers.data());
    signalFrameCollector.process (numSamples, channelData);
    return produced;
}

void HistoryDynamicsProcessor::reset()
{
    DynamicsProcessor::reset();
}

bool HistoryDynamicsProcessor::setPosition (std::uint64_t samplePosition)
{
    if (samplePosition == currentPosition.load (std::memory_order_relaxed))
        return false;

    const auto frameLength = static_cast<std::uint64_t> (signalFrameCollector.getFrameLength());
    const auto skip = (frameLength - samplePosition % frameLength) % frameLength;

    currentPosition.store (samplePosition, std::memory_order_relaxed);
    if (samplePosition > maxPosition.load (std::memory_order_relaxed))
        maxPosition.store (samplePosition, std::memory_order_relaxed);

    // A frame's end may pass 64 bits near their top.
    signalFrameCounter = static_cast<StreamPosition> (samplePosition) + skip;
    gainFrameCounter = signalFrameCounter;
    signalFrameCollector.reset (static_cast<int> (skip));
    gainFrameCollector.reset (static_cast<int> (skip));
    return true;
}

void HistoryDynamicsProcessor::setThreshold (float thresholdDb)
{
    DynamicsProcessor::setThreshold (thresholdDb);
}

void HistoryDynamicsProcessor::setThresholdRamped (float thresholdDb)
{
    const float before = getThreshold();
    DynamicsProcessor::setThresholdRamped (thresholdDb);

    if (! thresholdLatch.load())
    {
        thresholdBeforeRamp.store (static_cast<double> (before));
        thresholdLatch.store (true);
    }
}

void HistoryDynamicsProcessor::onSignalFrame (int frameLength, float** frame)
{
    signalFrameCounter += static_cast<std::uint64_t> (frameLength);
    const auto position = hostPositionOf (signalFrameCounter, 1, static_cast<std::uint64_t> (frameLength));

    float overall = minusInfinity;
    for (int channel = 0; channel < numChannels; ++channel)
    {
        const float value = peakDb (frame[channel], frameLength);
        recorder.pushChannelPeak (channel, position, value);
        overall = std::max (overall, value);
    }

    if (overall < peakFloorDb)
        overall = minusInfinity;
    recorder.pushPeak (position, overall);

    auto threshold = static_cast<double> (getThreshold());
    if (thresholdLatch.exchange (false))
        threshold = std::max (thresholdBeforeRamp.load(), threshold);
    recorder.pushThreshold (position, static_cast<float> (threshold));
}

void HistoryDynamicsProcessor::onGainFrame (int frameLength, float** frame)
{
    gainFrameCounter += static_cast<std::uint64_t> (frameLength);
    const auto position = hostPositionOf (gainFrameCounter, 1, static_cast<std::uint64_t> (frameLength));

    float overall = minusInfinity;
    for (int channel = 0; channel < numChannels; ++channel)
    {
        float smallest = 1.0f;
        for (int i = 0; i < frameLength; ++i)
            smallest = std::min (smallest, std::abs (frame[channel][i]));

        const float reduction = gainReductionDb<float> (smallest);
        overall = std::max (overall, reduction);
    }

    recorder.pushGainReduction (position, overall);
}

float HistoryDynamicsProcessor::getRecentMaxPeakDb() const
{
    return recorder.getRecentMaxPeakDb();
}

float HistoryDynamicsProcessor::getRecentMaxGainReductionDb() const
{
    return recorder.getRecentMaxGainReductionDb();
}

float HistoryDynamicsProcessor::getRecentMaxChannelPeakDb (int channel) const
{
    return recorder.getRecentMaxChannelPeakDb (channel);
}

std::uint64_t HistoryDynamicsProcessor::getCurrentPositionMs() const noexcept
{
    const auto position = currentPosition.load (std::memory_order_relaxed);
    const auto warmUp = static_cast<std::uint64_t> (warmUpSamples.load (std::memory_order_relaxed));
    return samplesToMs (position > warmUp ? position - warmUp : 0);
}

std::uint64_t HistoryDynamicsProcessor::getMaxPositionMs() const noexcept
{
    const auto position = maxPosition.load (std::memory_order_relaxed);
    const auto latency = static_cast<std::uint64_t> (getLatencyInSamples());
    return samplesToMs (position > latency ? position - latency : 0);
}

std::uint64_t HistoryDynamicsProcessor::samplesToMs (std::uint64_t samples) const noexcept
{
    return samplesToMilliseconds (samples, static_cast<std::uint64_t> (sampleRate));
}

bool HistoryDynamicsProcessor::hasHistoryInRange (std::uint64_t startMs, std::uint64_t endMs) const noexcept
{
    return outputPeakHistory.hasDataInRange (startMs, endMs) || thresholdHistory.hasDataInRange (startMs, endMs)
           || gainReductionHistory.hasDataInRange (startMs, endMs);
}

void HistoryDynamicsProcessor::pause() noexcept
{
    warmUpSamples.store (0, std::memory_order_relaxed);
    recorder.pause();
}

void HistoryDynamicsProcessor::resume() noexcept
{
    warmUpSamples.store (0, std::memory_order_relaxed);
    recorder.resume();
}
