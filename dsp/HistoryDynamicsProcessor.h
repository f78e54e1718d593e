#pragma once

#include <cstdint>
#include <vector>

#include "DynamicsProcessor.h"
#include "FrameCollector.h"
#include "SampleTime.h"
#include "SectorisedHistoryVector.h"
#include "SessionHistory.h"

/** A DynamicsProcessor that also records, every 50 ms of signal, the output
    peak, the gain reduction and the threshold into three session histories on
    the host's timeline, and keeps short windows of recent values for meters.

    The audio thread only pushes frame values into lock-free single-producer
    single-consumer queues; a history thread of the processor's own (its
    SessionHistory) drains them
    every 50 ms into the histories and the mutex-guarded recent windows. A
    failure of that thread is kept in this processor's own slot and rethrown
    by every later process() call of this processor only.

    process(), setPosition(), reset() and the threshold setters belong to the
    audio thread; the getters, the recent maxima and the histories may be read
    from any thread.
*/
class HistoryDynamicsProcessor : public DynamicsProcessor
{
public:
    /** recentWindowMs sets how far back the recent maxima look; maxPosition is the largest
        position already covered (a restored session's), in samples. */
    HistoryDynamicsProcessor (float sampleRate, int maxBlockSize, int numChannels, float lookaheadMs, float averagingWindowMs,
                              std::uint16_t recentWindowMs, std::uint64_t maxPosition);
    ~HistoryDynamicsProcessor() override;

    using DynamicsProcessor::process;

    /** Limits one block in place and records its frames; returns the number of samples written. */
    int process (int numSamples, float** channelData);

    /** The limiting chain starts again; histories, positions, queues and windows stay. */
    void reset() override;

    /** Moves the stream position; frames stay on multiples of 50 ms of the timeline.
        Returns false, changing nothing, when the position is the current one. */
    bool setPosition (std::uint64_t samplePosition);

    /** Ramped threshold change; the next frame records the higher of the old and the new threshold. */
    void setThresholdRamped (float thresholdDb) override;

    /** The output delay in samples. */
    int getLatencyInSamples() const noexcept { return getLookaheadInSamples(); }
    float getLookaheadMs() const noexcept { return lookaheadMs; }
    float getAveragingWindowMs() const noexcept { return averagingWindowMs; }
    std::uint64_t getCurrentPosition() const noexcept { return session.getCurrentPosition(); }
    std::uint64_t getMaxPosition() const noexcept { return session.getMaxPosition(); }
    /** The position of the output, after the warm-up, in ms. */
    std::uint64_t getCurrentPositionMs() const noexcept { return session.getCurrentPositionMs(); }
    /** The largest position of the output, in ms. */
    std::uint64_t getMaxPositionMs() const noexcept { return session.getMaxPositionMs (getLatencyInSamples()); }
    std::uint64_t samplesToMs (std::uint64_t samples) const noexcept { return session.samplesToMs (samples); }

    /** True when any of the three histories holds data in the span. */
    bool hasHistoryInRange (std::uint64_t startMs, std::uint64_t endMs) const noexcept
    {
        return session.hasHistoryInRange (startMs, endMs);
    }

    /** The largest recent value in dB, or -infinity while there is none. */
    float getRecentMaxPeakDb() const { return session.getRecentMaxPeakDb(); }
    float getRecentMaxGainReductionDb() const { return session.getRecentMaxGainReductionDb(); }
    float getRecentMaxChannelPeakDb (int channel) const { return session.getRecentMaxChannelPeakDb (channel); }

    void pause() noexcept { session.pause(); }
    void resume() noexcept { session.resume(); }
    bool isRunning() const noexcept { return session.isRunning(); }

    /** Per 50 ms frame: the largest channel peak (dBFS), the largest channel gain reduction (positive dB)
        and the threshold (dB); read in place from any thread. */
    SectorisedHistoryVector outputPeakHistory;
    SectorisedHistoryVector gainReductionHistory;
    SectorisedHistoryVector thresholdHistory;

private:
    void onSignalFrame (int frameLength, float** frame);
    void onGainFrame (int frameLength, float** frame);

    int numChannels;
    std::vector<std::vector<float>> gainBuffers;
    std::vector<float*> gainPointers;
    float lookaheadMs;
    float averagingWindowMs;
    FrameCollector signalFrameCollector;
    FrameCollector gainFrameCollector;
    StreamPosition signalFrameCounter = 0;
    StreamPosition gainFrameCounter = 0;

    // Last, so that its history thread stops before anything it could reach goes.
    SessionHistory session;
};
