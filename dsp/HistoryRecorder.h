#pragma once

#include "FrameValue.h"
#include "SectorisedHistoryVector.h"

#include <boost/circular_buffer.hpp>
#include <boost/lockfree/spsc_queue.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

/** Carries a processor's frame values from its audio thread to its three
    session histories and to short windows of recent values.

    The audio thread pushes one value per frame into lock-free single-producer
    single-consumer queues that hold 60 s of frames (a push into a full queue
    drops the value). A history thread of the recorder's own drains them once
    per update period, in the order overall peaks, gain reductions,
    thresholds, channel peaks: into the histories and into the recent windows,
    which hold the last ceil(recentWindowMs / updateRateMs) values each and
    are read under their mutexes. A failure of that thread ends it; it is kept
    here and rethrown by rethrowIfFailed() from then on.

    The histories belong to the owner and must outlive the recorder; the
    recorder is their only writer. The destructor stops the thread and waits
    for it, which takes at most one drain.
*/
class HistoryRecorder
{
public:
    /** updateRateMs is the period of the frames and of the drain; the thread starts draining at once. */
    HistoryRecorder (SectorisedHistoryVector& outputPeakHistory, SectorisedHistoryVector& gainReductionHistory,
                     SectorisedHistoryVector& thresholdHistory, int numChannels, int updateRateMs, std::uint16_t recentWindowMs);
    ~HistoryRecorder();

    HistoryRecorder (const HistoryRecorder&) = delete;
    HistoryRecorder& operator= (const HistoryRecorder&) = delete;

    /** Audio thread: one frame's values, the position being the host-rate sample at the frame's end. */
    void pushPeak (std::uint64_t samplePosition, float peakDb) noexcept { peakQueue.push (FrameValue { samplePosition, peakDb }); }
    void pushGainReduction (std::uint64_t samplePosition, float reductionDb) noexcept
    {
        gainReductionQueue.push (FrameValue { samplePosition, reductionDb });
    }
    void pushThreshold (std::uint64_t samplePosition, float thresholdDb) noexcept
    {
        thresholdQueue.push (FrameValue { samplePosition, thresholdDb });
    }
    void pushChannelPeak (int channel, std::uint64_t samplePosition, float peakDb) noexcept
    {
        channelPeakQueues[static_cast<std::size_t> (channel)]->push (FrameValue { samplePosition, peakDb });
    }

    /** Audio thread: rethrows what ended the history thread, if anything did. */
    void rethrowIfFailed() const;

    /** Largest of the recent values, -infinity while none is there. */
    float getRecentMaxPeakDb() const;
    float getRecentMaxGainReductionDb() const;
    float getRecentMaxChannelPeakDb (int channel) const;

    /** A paused recorder drains nothing; its queues fill up. */
    void pause() noexcept { paused.store (true, std::memory_order_release); }
    void resume() noexcept { paused.store (false, std::memory_order_release); }
    bool isPaused() const noexcept { return paused.load (std::memory_order_acquire); }

private:
    using FrameQueue = boost::lockfree::spsc_queue<FrameValue>;
    using Window = boost::circular_buffer<float>;

    void historyUpdateLoop();
    void drainQueues();
    void writePeakValue (const FrameValue& value);
    void writeGainReductionValue (const FrameValue& value);
    void writeChannelPeakValue (int channel, float value);
    static float largestIn (const Window& window);

    SectorisedHistoryVector& outputPeakHistory;
    SectorisedHistoryVector& gainReductionHistory;
    SectorisedHistoryVector& thresholdHistory;
    const int updateRateMs;

    FrameQueue peakQueue;
    FrameQueue gainReductionQueue;
    FrameQueue thresholdQueue;
    std::vector<std::unique_ptr<FrameQueue>> channelPeakQueues;
    std::vector<Window> channelPeakWindows;
    Window recentPeaks;
    Window recentGainReductions;
    mutable std::mutex peakWindowMutex;
    mutable std::mutex gainReductionWindowMutex;
    mutable std::mutex channelPeakWindowMutex;

    std::exception_ptr historyException;
    std::atomic<bool> historyFailed { false };
    mutable std::mutex historyExceptionMutex;

    std::atomic<bool> running { true };
    std::atomic<bool> paused { true };
    std::mutex wakeMutex;
    std::condition_variable wakeCondition;
    std::future<void> historyTask;
};
