#pragma once

#include "HistoryRecorder.h"
#include "SectorisedHistoryVector.h"

#include <atomic>
#include <cstdint>

/** The session part of a history processor: the host-rate stream position,
    the largest position reached and the warm-up, the history thread that
    writes the owner's three session histories (a HistoryRecorder) with its
    windows of recent values, and the values of every frame the owner's
    collectors hand over: each channel's peak and the largest, the gain
    reduction, the threshold and the rule for a ramped threshold.

    The owner keeps the three histories, public, and this part beside them;
    owners differ only in their rates, frame lengths and history sizes.

    The frame values, the position moves and the warm-up belong to the
    owner's audio thread and never allocate or lock; the getters may be
    called from any thread. The histories have one writer, the history
    thread; others read them in place.
*/
class SessionHistory
{
public:
    /** sampleRate is the host's; updateRateMs the period of the frames; maxPosition the largest host sample
        position already covered (a restored session's). The history thread starts at once. */
    SessionHistory (SectorisedHistoryVector& outputPeakHistory, SectorisedHistoryVector& gainReductionHistory,
                    SectorisedHistoryVector& thresholdHistory, float sampleRate, int numChannels, int updateRateMs,
                    std::uint16_t recentWindowMs, std::uint64_t maxPosition);

    SessionHistory (const SessionHistory&) = delete;
    SessionHistory& operator= (const SessionHistory&) = delete;

    /** The duration to give a frame collector at frameRate so that its frames are exactly frameLength samples, one
        update of updateRateMs, also where that is no whole number of samples (11025 Hz, 22050 Hz, 44056 Hz ...):
        there the collector's rounding up of the duration gives that length. */
    static float frameSecondsFor (int updateRateMs, int frameLength, float frameRate) noexcept;

    /** Audio thread: rethrows what ended the history thread, if anything did. */
    void rethrowIfFailed() const { recorder.rethrowIfFailed(); }

    /** Audio thread: numSamples more host samples went in; the warm-up counts them up to latencyInSamples. */
    void advance (int numSamples, int latencyInSamples) noexcept;
    /** Audio thread: moves the position; false, changing nothing, when it already is there. */
    bool moveTo (std::uint64_t samplePosition) noexcept;
    /** Raises the largest position reached to samplePosition when that is larger. */
    void raiseMaxPosition (std::uint64_t samplePosition) noexcept;
    /** The warm-up starts again from no samples. */
    void restartWarmUp() noexcept { warmUpSamples.store (0, std::memory_order_relaxed); }

    /** Audio thread: one frame of frameLength samples of every channel, ending at the host position samplePosition:
        each channel's peak in dBFS and the largest, -infinity under -120 dBFS. */
    void recordPeaks (std::uint64_t samplePosition, int frameLength, float** frame) noexcept;
    /** Audio thread: one frame of numGainChannels channels of gains; the largest gain reduction, positive dB. */
    void recordGainReduction (std::uint64_t samplePosition, int frameLength, float** frame, int numGainChannels) noexcept
    {
        recordGainReduction (samplePosition, gainReductionOf (frameLength, frame, numGainChannels));
    }
    /** Audio thread: a frame's gain reduction, worked out earlier by gainReductionOf(). */
    void recordGainReduction (std::uint64_t samplePosition, float reductionDb) noexcept
    {
        recorder.pushGainReduction (samplePosition, reductionDb);
    }
    /** The largest gain reduction of a frame of numGainChannels channels of gains, positive dB. */
    static float gainReductionOf (int frameLength, float** frame, int numGainChannels) noexcept;
    void recordThreshold (std::uint64_t samplePosition, float thresholdDb) noexcept
    {
        recorder.pushThreshold (samplePosition, thresholdDb);
    }

    /** A ramped threshold change from thresholdBeforeDb: noted unless one is noted already, so the first one holds. */
    void noteThresholdRamp (float thresholdBeforeDb) noexcept;
    /** Audio thread: true, and the threshold before the ramp, when a ramp was noted since the last call. */
    bool takeThresholdRamp (double& thresholdBeforeDb) noexcept;

    std::uint64_t getCurrentPosition() const noexcept { return currentPosition.load (std::memory_order_relaxed); }
    std::uint64_t getMaxPosition() const noexcept { return maxPosition.load (std::memory_order_relaxed); }
    /** The position less the warm-up, in ms. */
    std::uint64_t getCurrentPositionMs() const noexcept;
    /** The largest position less the latency, in ms. */
    std::uint64_t getMaxPositionMs (int latencyInSamples) const noexcept;
    std::uint64_t samplesToMs (std::uint64_t samples) const noexcept;

    /** True when any of the three histories holds data in the span. */
    bool hasHistoryInRange (std::uint64_t startMs, std::uint64_t endMs) const noexcept;

    /** Largest of the recent values, -infinity while none is there. */
    float getRecentMaxPeakDb() const { return recorder.getRecentMaxPeakDb(); }
    float getRecentMaxGainReductionDb() const { return recorder.getRecentMaxGainReductionDb(); }
    float getRecentMaxChannelPeakDb (int channel) const { return recorder.getRecentMaxChannelPeakDb (channel); }

    /** Both restart the warm-up; a paused history thread drains nothing. */
    void pause() noexcept;
    void resume() noexcept;
    bool isRunning() const noexcept { return ! recorder.isPaused(); }

private:
    const float peakFloorDb = -120.0f;
    SectorisedHistoryVector& outputPeakHistory;
    SectorisedHistoryVector& gainReductionHistory;
    SectorisedHistoryVector& thresholdHistory;
    float sampleRate;
    int numChannels;
    std::atomic<bool> thresholdLatch { false };
    std::atomic<double> thresholdBeforeRamp { 0.0 };
    std::atomic<std::uint64_t> maxPosition;
    std::atomic<std::uint64_t> currentPosition { 0 };
    std::atomic<int> warmUpSamples { 0 };

    // Last, so that its thread stops before anything it could reach goes.
    HistoryRecorder recorder;
};
