#include <gtest/gtest.h>

#include "Eventually.h"
#include "HistoryRecorder.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float rate = 48000.0f;

// The owner's three histories, built as the processors build theirs.
struct Histories
{
    explicit Histories (int updateRateMs)
        : peaks (6000, 600, 1, updateRateMs, inf, rate),
          gainReductions (6000, 600, 1, updateRateMs, inf, rate),
          thresholds (6000, 600, 1, updateRateMs, inf, rate)
    {
    }

    // The host position at the end of the frame stored at index.
    std::uint64_t endOfFrame (std::uint64_t index) const
    {
        return (index + 1) * static_cast<std::uint64_t> (peaks.getSamplesPerUpdate());
    }

    // Whether all three histories hold the frame at index. The history thread
    // drains one queue after the other, so a frame can reach one history
    // before another: a test waits for every history it reads.
    bool holdFrame (std::uint64_t index) const
    {
        for (const auto* history : { &peaks, &gainReductions, &thresholds })
            if (history->getLastIndex() < index || history->get (index) == inf)
                return false;
        return true;
    }

    SectorisedHistoryVector peaks, gainReductions, thresholds;
};

struct RecorderCase
{
    int updateRateMs;
    std::uint16_t recentWindowMs;
    int numChannels;
    std::size_t windowValues;     // ceil (recentWindowMs / updateRateMs)
    std::size_t overallCapacity;  // 60 s of frames
    std::size_t channelCapacity;  // 60 s of frames times the channel count
};

// The true-peak limiter's settings and the history dynamics processor's.
const RecorderCase recorderCases[] = {
    { 20, 50, 2, 3, 3000, 6000 },
    { 50, 50, 2, 1, 1200, 2400 },
    { 50, 120, 1, 3, 1200, 1200 },
    { 20, 0, 3, 0, 3000, 9000 },
};

std::string describe (const RecorderCase& c)
{
    return std::to_string (c.updateRateMs) + " ms frames, " + std::to_string (c.recentWindowMs) + " ms window, "
           + std::to_string (c.numChannels) + " channels";
}
} // namespace

// Every value reaches its history at the index of its frame, and the windows
// keep the last values written, the threshold none.
TEST (HistoryRecorder, ValuesReachTheirHistoriesAndWindows)
{
    for (const auto& c : recorderCases)
    {
        Histories h (c.updateRateMs);
        HistoryRecorder recorder (h.peaks, h.gainReductions, h.thresholds, c.numChannels, c.updateRateMs, c.recentWindowMs);
        EXPECT_EQ (recorder.getRecentMaxPeakDb(), -inf) << describe (c);
        EXPECT_EQ (recorder.getRecentMaxGainReductionDb(), -inf) << describe (c);

        // Frames 0 ... 9 with falling values, so that the window's maximum is its oldest value.
        constexpr int frames = 10;
        for (int k = 0; k < frames; ++k)
        {
            const auto position = h.endOfFrame (static_cast<std::uint64_t> (k));
            for (int channel = 0; channel < c.numChannels; ++channel)
                recorder.pushChannelPeak (channel, position, -1.0f - static_cast<float> (k) - 100.0f * static_cast<float> (channel));
            recorder.pushPeak (position, -1.0f - static_cast<float> (k));
            recorder.pushGainReduction (position, 20.0f - static_cast<float> (k));
            recorder.pushThreshold (position, -0.5f * static_cast<float> (k));
        }
        const auto oldestKept = static_cast<float> (frames - static_cast<int> (c.windowValues));
        const float expectedPeak = c.windowValues == 0 ? -inf : -1.0f - oldestKept;
        const float lastChannelPeak = expectedPeak - 100.0f * static_cast<float> (c.numChannels - 1);
        // The last channel's queue is drained last.
        ASSERT_TRUE (eventually ([&] { return h.holdFrame (frames - 1); })) << describe (c);
        ASSERT_TRUE (eventually ([&] { return recorder.getRecentMaxChannelPeakDb (c.numChannels - 1) == lastChannelPeak; }))
            << describe (c);

        for (int k = 0; k < frames; ++k)
        {
            const auto index = static_cast<std::uint64_t> (k);
            EXPECT_EQ (h.peaks.get (index), -1.0f - static_cast<float> (k)) << describe (c) << ", frame " << k;
            EXPECT_EQ (h.gainReductions.get (index), 20.0f - static_cast<float> (k)) << describe (c) << ", frame " << k;
            EXPECT_EQ (h.thresholds.get (index), -0.5f * static_cast<float> (k)) << describe (c) << ", frame " << k;
        }
        EXPECT_EQ (h.peaks.get (frames), inf) << describe (c);

        EXPECT_EQ (recorder.getRecentMaxPeakDb(), expectedPeak) << describe (c);
        EXPECT_EQ (recorder.getRecentMaxGainReductionDb(), c.windowValues == 0 ? -inf : 20.0f - oldestKept) << describe (c);
        for (int channel = 0; channel < c.numChannels; ++channel)
            EXPECT_EQ (recorder.getRecentMaxChannelPeakDb (channel),
                       c.windowValues == 0 ? -inf : expectedPeak - 100.0f * static_cast<float> (channel))
                << describe (c) << ", channel " << channel;
    }
}

// While paused nothing is drained; each queue holds 60 s of frames and drops
// what comes beyond; after resume everything held arrives.
TEST (HistoryRecorder, QueuesHoldSixtySecondsOfFramesWhilePaused)
{
    for (const auto& c : recorderCases)
    {
        if (c.windowValues == 0)
            continue; // the channel values show only in the windows
        Histories h (c.updateRateMs);
        HistoryRecorder recorder (h.peaks, h.gainReductions, h.thresholds, c.numChannels, c.updateRateMs, c.recentWindowMs);
        recorder.pause();
        EXPECT_TRUE (recorder.isPaused());

        // Rising channel values: the window's maximum is the last value the queue took.
        const auto channelFrames = c.channelCapacity + 5;
        for (std::size_t k = 0; k < channelFrames; ++k)
        {
            const auto position = h.endOfFrame (k);
            if (k <= c.overallCapacity)
            {
                recorder.pushPeak (position, -3.0f);
                recorder.pushGainReduction (position, 1.0f);
                recorder.pushThreshold (position, -1.0f);
            }
            recorder.pushChannelPeak (0, position, static_cast<float> (k));
        }
        EXPECT_EQ (h.peaks.getLastIndex(), 0u) << describe (c) << ": nothing drained while paused";
        EXPECT_EQ (h.peaks.get (0), inf) << describe (c);

        recorder.resume();
        EXPECT_FALSE (recorder.isPaused());
        const auto lastHeld = c.overallCapacity - 1;
        ASSERT_TRUE (eventually ([&] { return h.thresholds.getLastIndex() >= lastHeld && h.thresholds.get (lastHeld) != inf; }))
            << describe (c);
        const auto lastTaken = static_cast<float> (c.channelCapacity - 1);
        EXPECT_TRUE (eventually ([&] { return recorder.getRecentMaxChannelPeakDb (0) == lastTaken; }))
            << describe (c) << ": " << recorder.getRecentMaxChannelPeakDb (0);
        EXPECT_EQ (h.peaks.get (lastHeld), -3.0f) << describe (c);
        EXPECT_EQ (h.gainReductions.get (lastHeld), 1.0f) << describe (c);
        EXPECT_EQ (h.peaks.get (lastHeld + 1), inf) << describe (c) << ": the frame beyond the queue was dropped";
        EXPECT_EQ (h.gainReductions.get (lastHeld + 1), inf) << describe (c);
        EXPECT_EQ (h.thresholds.get (lastHeld + 1), inf) << describe (c);

        recorder.pushPeak (h.endOfFrame (lastHeld + 2), -4.0f);
        EXPECT_TRUE (eventually ([&] { return h.peaks.get (lastHeld + 2) == -4.0f; })) << describe (c) << ": new values arrive again";
    }
}

// A failure of the history thread ends it and is rethrown from then on, to
// its own owner only.
TEST (HistoryRecorderConcurrency, AFailureIsRethrownToItsOwnerOnly)
{
    Histories failingHistories (20), healthyHistories (20);
    HistoryRecorder failing (failingHistories.peaks, failingHistories.gainReductions, failingHistories.thresholds, 1, 20, 50);
    HistoryRecorder healthy (healthyHistories.peaks, healthyHistories.gainReductions, healthyHistories.thresholds, 1, 20, 50);

    failing.pushPeak (failingHistories.endOfFrame (0) + 2, -1.0f); // off the 20 ms grid
    std::string message;
    ASSERT_TRUE (eventually ([&] {
        try
        {
            failing.rethrowIfFailed();
            return false;
        }
        catch (const std::exception& e)
        {
            message = e.what();
            return true;
        }
    }));
    EXPECT_EQ (message, "Sample position doesn't fall onto updateRateMs boundary, please use aligned sample position");
    EXPECT_THROW (failing.rethrowIfFailed(), std::runtime_error) << "the failure stays";

    failing.pushPeak (failingHistories.endOfFrame (1), -2.0f);
    healthy.pushPeak (healthyHistories.endOfFrame (1), -2.0f);
    EXPECT_TRUE (eventually ([&] { return healthyHistories.peaks.get (1) == -2.0f; }));
    EXPECT_NO_THROW (healthy.rethrowIfFailed());
    EXPECT_EQ (failingHistories.peaks.get (1), inf) << "nothing is written after the failure";
}

// The destructor wakes the thread from its pause instead of waiting it out:
// with a pause of 2 s a release that waited would take about that long; one
// that wakes it, well under a millisecond. The bound guards against the wait.
TEST (HistoryRecorderConcurrency, ReleaseWakesTheThreadFromItsPause)
{
    Histories h (20);
    auto recorder = std::make_unique<HistoryRecorder> (h.peaks, h.gainReductions, h.thresholds, 2, 2000, 50);
    std::this_thread::sleep_for (std::chrono::milliseconds (50)); // the thread has drained its empty queues and begun its pause
    const auto start = std::chrono::steady_clock::now();
    recorder.reset();
    EXPECT_LT (std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count(), 1000);
}

// A producer pushing, pausing and resuming, the history thread draining and a
// reader of the windows and histories, all at once (run under
// ThreadSanitizer as well): every value arrives, none is torn.
TEST (HistoryRecorderConcurrency, ReadersBesideTheProducerAndTheHistoryThread)
{
    Histories h (20);
    HistoryRecorder recorder (h.peaks, h.gainReductions, h.thresholds, 2, 20, 50);
    constexpr std::uint64_t frames = 2000; // within the queues' 3000
    std::atomic<bool> done { false };
    std::atomic<int> torn { 0 };

    std::thread reader ([&] {
        while (! done.load())
        {
            for (const float v : { recorder.getRecentMaxPeakDb(), recorder.getRecentMaxGainReductionDb(),
                                   recorder.getRecentMaxChannelPeakDb (0), recorder.getRecentMaxChannelPeakDb (1) })
                if (std::isnan (v) || (v != -inf && (v > 0.0f || v < -static_cast<float> (frames))))
                    torn.fetch_add (1);
            const auto last = h.peaks.getLastIndex();
            const float v = h.peaks.get (last);
            if (v != inf && v != -static_cast<float> (last))
                torn.fetch_add (1);
        }
    });

    for (std::uint64_t k = 0; k < frames; ++k)
    {
        const auto position = h.endOfFrame (k);
        const auto value = -static_cast<float> (k);
        recorder.pushChannelPeak (0, position, value);
        recorder.pushChannelPeak (1, position, value);
        recorder.pushPeak (position, value);
        recorder.pushGainReduction (position, value);
        recorder.pushThreshold (position, value);
        if (k % 200 == 100)
            recorder.pause();
        if (k % 200 == 150)
            recorder.resume();
        if (k % 20 == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    recorder.resume();
    EXPECT_TRUE (eventually ([&] { return h.holdFrame (frames - 1); }));
    done.store (true);
    reader.join();

    EXPECT_EQ (torn.load(), 0);
    for (std::uint64_t k = 0; k < frames; ++k)
        ASSERT_EQ (h.peaks.get (k), -static_cast<float> (k)) << "frame " << k;
}
