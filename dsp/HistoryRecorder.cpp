/*
 * Runs the thread that empties the frame queues into the histories and the recent windows. The
 * constructor sizes everything and starts historyUpdateLoop(), which alternates drainQueues() with
 * a timed wait until the destructor clears running. An exception in the loop is stored and flagged
 * for rethrowIfFailed(); the getters meet the thread only at the window mutexes.
 */
#include "HistoryRecorder.h"

#include "Decibels.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace
{
constexpr int queueSeconds = 60;

std::size_t recentWindowSize (std::uint16_t recentWindowMs, int updateRateMs)
{
    // Divided as floats and rounded up so that the window covers at least the time asked for: 125
    // ms at 50 ms updates gives 3 values, where integer division would give 2.
    return static_cast<std::size_t> (std::ceil (static_cast<float> (recentWindowMs) / static_cast<float> (updateRateMs)));
}
} // namespace

HistoryRecorder::HistoryRecorder (SectorisedHistoryVector& outputPeaks, SectorisedHistoryVector& gainReductions,
                                  SectorisedHistoryVector& thresholds, int numChannels, int updateRateMsToUse,
                                  std::uint16_t recentWindowMs)
    : outputPeakHistory (outputPeaks),
      gainReductionHistory (gainReductions),
      thresholdHistory (thresholds),
      updateRateMs (updateRateMsToUse),
      peakQueue (static_cast<std::size_t> (queueSeconds * 1000 / updateRateMsToUse)),
      gainReductionQueue (static_cast<std::size_t> (queueSeconds * 1000 / updateRateMsToUse)),
      thresholdQueue (static_cast<std::size_t> (queueSeconds * 1000 / updateRateMsToUse)),
      recentPeaks (recentWindowSize (recentWindowMs, updateRateMsToUse)),
      recentGainReductions (recentWindowSize (recentWindowMs, updateRateMsToUse))
{
    // Every channel's queue also holds 60 s of frames, times the channel count.
    const auto framesPerSecond = static_cast<float> (1000 / updateRateMs);
    const auto channelQueueSize = static_cast<std::size_t> (static_cast<float> (numChannels * queueSeconds) * framesPerSecond);
    for (int c = 0; c < numChannels; ++c)
    {
        // Held by pointer because an spsc_queue can be neither copied nor moved when the vector
        // grows.
        channelPeakQueues.push_back (std::make_unique<FrameQueue> (channelQueueSize));
        channelPeakWindows.emplace_back (recentWindowSize (recentWindowMs, updateRateMs));
    }

    // A thread of its own from this moment; it finds every member complete.
    historyTask = std::async (std::launch::async, [this] { historyUpdateLoop(); });
    // The thread may make its first pass before this store; it then finds paused still set and
    // drains nothing until the next period.
    paused.store (false, std::memory_order_release);
}

HistoryRecorder::~HistoryRecorder()
{
    {
        // The loop tests running under this mutex. Without the lock, the store and the notify
        // could fall between that test and the sleep, and the destructor would wait out a whole
        // period.
        const std::lock_guard<std::mutex> lock (wakeMutex);
        running.store (false);
    }
    wakeCondition.notify_all();
    if (historyTask.valid())
        historyTask.wait();
}

void HistoryRecorder::rethrowIfFailed() const
{
    // Without a failure this costs the audio thread one atomic load; the mutex is taken only once
    // the flag is up.
    if (! historyFailed.load (std::memory_order_acquire))
        return;
    std::exception_ptr failure;
    {
        const std::lock_guard<std::mutex> lock (historyExceptionMutex);
        failure = historyException;
    }
    std::rethrow_exception (failure);
}

void HistoryRecorder::historyUpdateLoop()
{
    try
    {
        std::unique_lock<std::mutex> lock (wakeMutex);
        while (running.load())
        {
            if (! paused.load (std::memory_order_acquire))
            {
                lock.unlock();
                drainQueues();
                lock.lock();
            }
            // Sleeps one period, but wakes at once when the destructor stops the loop.
            wakeCondition.wait_for (lock, std::chrono::milliseconds (updateRateMs), [this] { return ! running.load(); });
        }
    }
    catch (...)
    {
        {
            const std::lock_guard<std::mutex> lock (historyExceptionMutex);
            historyException = std::current_exception();
        }
        // Raised after the exception is stored: the release pairs with the acquire in
        // rethrowIfFailed(), so a caller that sees the flag also finds the pointer set.
        historyFailed.store (true, std::memory_order_release);
    }
}

void HistoryRecorder::drainQueues()
{
    FrameValue v {};
    // Each queue is popped until it is empty, so one drain catches up on what a pause or a late
    // wake-up left behind.
    while (peakQueue.pop (v))
        writePeakValue (v);
    while (gainReductionQueue.pop (v))
        writeGainReductionValue (v);
    while (thresholdQueue.pop (v))
        thresholdHistory.set (thresholdHistory.samplePositionToIndex (v.samplePosition), v.value);
    for (std::size_t c = 0; c < channelPeakQueues.size(); ++c)
        while (channelPeakQueues[c]->pop (v))
            writeChannelPeakValue (static_cast<int> (c), v.value);
}

void HistoryRecorder::writePeakValue (const FrameValue& v)
{
    outputPeakHistory.set (outputPeakHistory.samplePositionToIndex (v.samplePosition), v.value);
    const std::lock_guard<std::mutex> lock (peakWindowMutex);
    recentPeaks.push_back (v.value);
}

void HistoryRecorder::writeGainReductionValue (const FrameValue& v)
{
    gainReductionHistory.set (gainReductionHistory.samplePositionToIndex (v.samplePosition), v.value);
    const std::lock_guard<std::mutex> lock (gainReductionWindowMutex);
    recentGainReductions.push_back (v.value);
}

void HistoryRecorder::writeChannelPeakValue (int channel, float value)
{
    const std::lock_guard<std::mutex> lock (channelPeakWindowMutex);
    channelPeakWindows[static_cast<std::size_t> (channel)].push_back (value);
}

// The caller must hold the window's mutex. A NaN in the window is passed over, because std::max
// keeps its first argument when the comparison fails; swapping the arguments would change that.
float HistoryRecorder::largestIn (const Window& window)
{
    float largest = minusInfinity;
    for (float value : window)
        largest = std::max (largest, value);
    return largest;
}

float HistoryRecorder::getRecentMaxPeakDb() const
{
    const std::lock_guard<std::mutex> lock (peakWindowMutex);
    return largestIn (recentPeaks);
}

float HistoryRecorder::getRecentMaxGainReductionDb() const
{
    const std::lock_guard<std::mutex> lock (gainReductionWindowMutex);
    return largestIn (recentGainReductions);
}

float HistoryRecorder::getRecentMaxChannelPeakDb (int channel) const
{
    const std::lock_guard<std::mutex> lock (channelPeakWindowMutex);
    // at() throws std::out_of_range for a channel that does not exist, a negative one included,
    // since the cast makes it huge.
    return largestIn (channelPeakWindows.at (static_cast<std::size_t> (channel)));
}
