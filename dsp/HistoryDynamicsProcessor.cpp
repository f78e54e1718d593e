#include "HistoryDynamicsProcessor.h"

#include "SampleTime.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{
constexpr int historyBlockSize = 6000; // 5 minutes of 50 ms updates
constexpr int historySectorSize = 600; // 30 seconds
constexpr int updateRateMs = 50;
constexpr float frameSeconds = 0.05f;
constexpr std::size_t overallQueueSize = 1200; // 60 s of frames
constexpr float emptyHistoryValue = std::numeric_limits<float>::infinity();
constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

std::size_t channelQueueSize (int numChannels)
{
    return static_cast<std::size_t> (static_cast<float> (numChannels * 60) * 20.0f);
}

std::size_t recentWindowSize (std::uint16_t recentWindowMs)
{
    return static_cast<std::size_t> (std::ceil (static_cast<float> (recentWindowMs) / static_cast<float> (updateRateMs)));
}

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
      maxBlockSize (maxBlockSizeToUse),
      // Unity until the limiter first writes them: the warm-up's frames then read as no gain reduction.
      gainBuffers (static_cast<std::size_t> (numChannelsToUse), std::vector<float> (static_cast<std::size_t> (maxBlockSizeToUse), 1.0f)),
      lookaheadMs (lookaheadMsToUse),
      averagingWindowMs (averagingWindowMsToUse),
      signalFrameCollector (frameSecondsFor (outputPeakHistory.getSamplesPerUpdate(), sampleRateToUse), sampleRateToUse,
                            numChannelsToUse),
      gainFrameCollector (frameSecondsFor (outputPeakHistory.getSamplesPerUpdate(), sampleRateToUse), sampleRateToUse,
                          numChannelsToUse),
      maxPosition (maxPositionToUse),
      peakQueue (overallQueueSize),
      gainReductionQueue (overallQueueSize),
      thresholdQueue (overallQueueSize),
      recentPeaks (recentWindowSize (recentWindowMs)),
      recentGainReductions (recentWindowSize (recentWindowMs))
{
    if (signalFrameCollector.getFrameLength() != outputPeakHistory.getSamplesPerUpdate())
        throw std::logic_error ("Frame length does not match the history's update");

    for (auto& buffer : gainBuffers)
        gainPointers.push_back (buffer.data());

    for (int channel = 0; channel < numChannels; ++channel)
    {
        channelPeakWindows.emplace_back (recentWindowSize (recentWindowMs));
        channelPeakQueues.push_back (std::make_unique<FrameQueue> (channelQueueSize (numChannels)));
    }

    signalFrameCollector.addListener ([this] (int frameLength, float** frame) { onSignalFrame (frameLength, frame); });
    gainFrameCollector.addListener ([this] (int frameLength, float** frame) { onGainFrame (frameLength, frame); });

    // A thread of its own from this moment; it finds every member complete.
    historyTask = std::async (std::launch::async, [this] { historyUpdateLoop(); });
    paused.store (false, std::memory_order_release);
}

HistoryDynamicsProcessor::~HistoryDynamicsProcessor()
{
    {
        const std::lock_guard<std::mutex> lock (wakeMutex);
        running.store (false);
    }
    wakeCondition.notify_all();

    if (historyTask.valid())
        historyTask.wait();
}

int HistoryDynamicsProcessor::process (int numSamples, float** channelData)
{
    if (historyFailed.load (std::memory_order_acquire))
    {
        std::exception_ptr failure;
        {
            const std::lock_guard<std::mutex> lock (historyExceptionMutex);
            failure = historyException;
        }
        std::rethrow_exception (failure);
    }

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

    signalFrameCounter = samplePosition + skip;
    gainFrameCounter = samplePosition + skip;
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
    const auto position = signalFrameCounter;

    float overall = minusInfinity;
    for (int channel = 0; channel < numChannels; ++channel)
    {
        const float value = peakDb (frame[channel], frameLength);
        channelPeakQueues[static_cast<std::size_t> (channel)]->push ({ position, value });
        overall = std::max (overall, value);
    }

    if (overall < peakFloorDb)
        overall = minusInfinity;
    peakQueue.push ({ position, overall });

    auto threshold = static_cast<double> (getThreshold());
    if (thresholdLatch.exchange (false))
        threshold = std::max (thresholdBeforeRamp.load(), threshold);
    thresholdQueue.push ({ position, static_cast<float> (threshold) });
}

void HistoryDynamicsProcessor::onGainFrame (int frameLength, float** frame)
{
    gainFrameCounter += static_cast<std::uint64_t> (frameLength);
    const auto position = gainFrameCounter;

    float overall = minusInfinity;
    for (int channel = 0; channel < numChannels; ++channel)
    {
        float smallest = 1.0f;
        for (int i = 0; i < frameLength; ++i)
            smallest = std::min (smallest, std::abs (frame[channel][i]));

        const auto reduction = static_cast<float> (std::abs (static_cast<double> (20.0f * std::log (smallest)) / std::log (10.0)));
        overall = std::max (overall, reduction);
    }

    gainReductionQueue.push ({ position, overall });
}

void HistoryDynamicsProcessor::drainQueues()
{
    FrameValue v;

    while (peakQueue.pop (v))
    {
        outputPeakHistory.set (outputPeakHistory.samplePositionToIndex (v.samplePosition), v.value);
        const std::lock_guard<std::mutex> lock (peakWindowMutex);
        recentPeaks.push_back (v.value);
    }

    while (gainReductionQueue.pop (v))
    {
        gainReductionHistory.set (gainReductionHistory.samplePositionToIndex (v.samplePosition), v.value);
        const std::lock_guard<std::mutex> lock (gainReductionWindowMutex);
        recentGainReductions.push_back (v.value);
    }

    while (thresholdQueue.pop (v))
        thresholdHistory.set (thresholdHistory.samplePositionToIndex (v.samplePosition), v.value);

    for (std::size_t channel = 0; channel < channelPeakQueues.size(); ++channel)
        while (channelPeakQueues[channel]->pop (v))
        {
            const std::lock_guard<std::mutex> lock (channelPeakWindowMutex);
            channelPeakWindows[channel].push_back (v.value);
        }
}

void HistoryDynamicsProcessor::historyUpdateLoop()
{
    try
    {
        while (running.load())
        {
            if (! paused.load (std::memory_order_acquire))
                drainQueues();

            // Sleeps 50 ms, but wakes at once when the destructor stops the loop.
            std::unique_lock<std::mutex> lock (wakeMutex);
            wakeCondition.wait_for (lock, std::chrono::milliseconds (updateRateMs), [this] { return ! running.load(); });
        }
    }
    catch (...)
    {
        {
            const std::lock_guard<std::mutex> lock (historyExceptionMutex);
            historyException = std::current_exception();
        }
        historyFailed.store (true, std::memory_order_release);
    }
}

float HistoryDynamicsProcessor::largestIn (const Window& window)
{
    float largest = minusInfinity;
    for (float value : window)
        largest = std::max (largest, value);
    return largest;
}

float HistoryDynamicsProcessor::getRecentMaxPeakDb() const
{
    const std::lock_guard<std::mutex> lock (peakWindowMutex);
    return largestIn (recentPeaks);
}

float HistoryDynamicsProcessor::getRecentMaxGainReductionDb() const
{
    const std::lock_guard<std::mutex> lock (gainReductionWindowMutex);
    return largestIn (recentGainReductions);
}

float HistoryDynamicsProcessor::getRecentMaxChannelPeakDb (int channel) const
{
    const std::lock_guard<std::mutex> lock (channelPeakWindowMutex);
    return largestIn (channelPeakWindows.at (static_cast<std::size_t> (channel)));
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
    paused.store (true, std::memory_order_release);
}

void HistoryDynamicsProcessor::resume() noexcept
{
    warmUpSamples.store (0, std::memory_order_relaxed);
    paused.store (false, std::memory_order_release);
}
