#pragma once

#include "BrickWallLimiter.h"
#include "CircularQueue.h"
#include "FrameCollector.h"
#include "InterSamplePeakDetector.h"
#include "PolyphaseUpsampler.h"
#include "SampleTime.h"
#include "SectorisedHistoryVector.h"
#include "SessionHistory.h"
#include "TruePeakCeilingStage.h"
#include "TruePeakMeter.h"

#include <cstdint>
#include <memory>
#include <vector>

/** The plug-in's true-peak limiter.

    Each channel is upsampled by a whole factor to at least 192 kHz (an
    interpolation filter whose phase 0 is the input itself) and limited there,
    so peaks between the host's samples are caught too: the BrickWallLimiter
    core computes the gain from a detector channel that also interpolates
    between the oversampled samples, and the gain is applied to the channels
    delayed by the core's look-ahead. The host-rate output is every k-th
    sample of the limited signal, the host's own samples with their gain, so
    a signal that needs no gain comes out bit for bit as it went in, delayed.
    The detector also sees the signal through a low-pass like the meters'
    interpolation filters. A last stage measures the true peak of the output
    and takes off what is left above the threshold. The core's look-ahead is
    lookaheadMs, rounded up to its whole blocks at the oversampled rate. The
    core is primed with silence with the first block after
    construction and reset(), so every call returns exactly as many samples as
    it is given, delayed by exactly getLatencyInSamples().

    Every 20 ms of host time (one update of the histories), the output true
    peak, overall and per channel, the core's gain reduction and the
    threshold go into lock-free queues; the limiter's own history thread (its
    SessionHistory) drains them into the three public session histories and
    into short windows of recent values. The true peak is that of what leaves
    the limiter, the host-rate output after the last stage, as the standard
    meters read it (TruePeakMeter). Every frame is recorded at the host
    position it was played at, so the output's frames are cut as much later
    than the core's as the output lags the core. Frames are aligned to the
    host timeline through setPosition().

    process(), setPosition(), reset() and the threshold setters belong to the
    audio thread and never allocate or lock (after construction); the getters
    may be called from any thread. The histories have one writer, the history
    thread; others read them in place.
*/
class HistoryTruePeakBrickWallLimiter : public BrickWallLimiter
{
public:
    /** lookaheadMs and averagingWindowMs in ms; recentWindowMs is the span of the recent-value windows;
        maxPosition the largest host sample position reached so far (from a restored session). */
    HistoryTruePeakBrickWallLimiter (float sampleRate, int maxBlockSize, int numChannels, float lookaheadMs,
                                     float averagingWindowMs, std::uint16_t recentWindowMs, std::uint64_t maxPosition);
    ~HistoryTruePeakBrickWallLimiter() override;

    /** 1 from 384 kHz up, 2 from 192 kHz; else the smallest of 2 ... 6 that reaches 192 kHz; else 8. */
    static int getOversamplingFactor (double sampleRate);

    /** The same as process (numSamples, channelData), and the gain applied to every output sample into
        gainData (one array per channel, numSamples each). */
    int process (int numSamples, float** channelData, float** gainData) override;

    /** Limits numSamples of every channel in place at the host rate; returns numSamples. Blocks longer than
        the prepared maximum are processed in pieces. Rethrows a failure of the history thread. */
    int process (int numSamples, float** channelData);

    /** Moves the host-rate stream position; false when it already is there. */
    bool setPosition (std::uint64_t samplePosition);

    /** Raises the largest position reached to samplePosition when that is larger: the extent of histories
        carried over from another limiter, before this one processes audio. */
    void raiseMaxPosition (std::uint64_t samplePosition) noexcept;

    /** Clears the chain (the priming repeats); positions and histories stay. Allocates nothing. */
    void reset() override;

    /** Ramped over the next block; every frame that holds samples from before the ramp's end records the
        higher of the old and the new threshold. */
    void setThresholdRamped (float thresholdDb) override;

    /** Delay of the output behind the input, in host samples. */
    int getLatencyInSamples() const noexcept { return latencyInSamples; }
    int getOversamplingFactor() const noexcept { return oversamplingFactor; }

    /** The host's rate and block size, not those the core runs at. */
    float getSampleRate() const noexcept override { return hostSampleRate; }
    int getNumChannels() const noexcept override { return numChannels; }
    int getMaxBlockSize() const noexcept override { return hostMaxBlockSize; }
    float getLookaheadMs() const noexcept { return lookaheadMs; }
    float getAveragingWindowMs() const noexcept { return averagingWindowMs; }

    std::uint64_t getCurrentPosition() const noexcept { return session.getCurrentPosition(); }
    std::uint64_t getMaxPosition() const noexcept { return session.getMaxPosition(); }
    std::uint64_t getCurrentPositionMs() const noexcept { return session.getCurrentPositionMs(); }
    std::uint64_t getMaxPositionMs() const noexcept { return session.getMaxPositionMs (latencyInSamples); }
    std::uint64_t samplesToMs (std::uint64_t samples) const noexcept { return session.samplesToMs (samples); }

    bool hasHistoryInRange (std::uint64_t startMs, std::uint64_t endMs) const noexcept
    {
        return session.hasHistoryInRange (startMs, endMs);
    }

    /** Largest of the recent values, -infinity while none is there. */
    float getRecentMaxPeakDb() const { return session.getRecentMaxPeakDb(); }
    float getRecentMaxGainReductionDb() const { return session.getRecentMaxGainReductionDb(); }
    float getRecentMaxChannelPeakDb (int channel) const { return session.getRecentMaxChannelPeakDb (channel); }

    void pause() { session.pause(); }
    void resume() { session.resume(); }
    bool isRunning() const noexcept { return session.isRunning(); }

    SectorisedHistoryVector outputPeakHistory;
    SectorisedHistoryVector gainReductionHistory;
    SectorisedHistoryVector thresholdHistory;

private:
    // A move of the frames' timeline. It takes effect once the signal in
    // flight inside the chain has reached a frame collector: at the
    // collector's stream position `at`.
    struct PendingAlignment
    {
        std::uint64_t at = 0;
        StreamPosition frameCounter = 0;
        int skip = 0;
    };

    // The timeline of one collector: every move still in flight, oldest first
    // (a ring sized for the most there can be), and the samples that reached
    // it. Its samples are samplesPerHostSample to the host's, and the signal
    // takes lag of them from the chain's input to the collector.
    struct FrameTimeline
    {
        std::vector<PendingAlignment> pending;
        std::size_t head = 0, count = 0;
        std::uint64_t streamPosition = 0;
        bool discarding = true; // the silence in flight at start-up and after reset()
        int lag = 0;
        int samplesPerHostSample = 1;
    };

    // What a frame of the core's gain leaves for the output's frame at the
    // same position: its gain reduction and the threshold it was limited to.
    struct CoreFrame
    {
        std::uint64_t position = 0;
        float reductionDb = 0.0f;
        float thresholdDb = 0.0f;
    };

    int processBlock (int numSamples, float** channelData, float** gainData);
    void processPiece (int numSamples, float** channelData, float** gainData);
    void delayAndApplyGain (int numIn, int numOut);
    void restartChain() noexcept;
    void primeChain() noexcept;
    void feedFrameCollectors (int numOversampled, int numHost);
    void feedAligned (FrameTimeline& timeline, FrameCollector& collector, StreamPosition& frameCounter, float* const* channels,
                      int numSamples);
    void alignFrames (std::uint64_t samplePosition);
    void alignFrames (FrameTimeline& timeline, std::uint64_t samplePosition);
    void onLimitedSignalFrame (int frameLength, float** frame);
    void onGainFrame (int frameLength, float** frame);

    int numChannels;
    int oversamplingFactor;
    float hostSampleRate;
    int hostMaxBlockSize;
    int upsampledCapacity;
    float lookaheadMs;
    float averagingWindowMs;
    int latencyInSamples = 0;
    int chainLagSamples = 0; // oversampled samples between the core's input and its output for one host sample
    int primingSamples = 0;
    bool primed = false; // the core's look-ahead holds its silence

    int decimationPhase = 0; // the oversampled sample of every k that is a host sample at the core's output

    std::vector<std::vector<float>> upsampledBuffers; // one per channel, then the detector
    std::vector<float*> upsampledPointers;
    std::vector<float> detectorGain;
    std::vector<std::unique_ptr<PolyphaseUpsampler>> upsamplers;
    std::unique_ptr<InterSamplePeakDetector> detector;
    std::vector<std::unique_ptr<PolyphaseUpsampler>> meterViewUpsamplers; // the detector's low-pass view
    std::vector<std::vector<float>> meterViewBuffers;
    std::vector<float*> detectorInputs;
    std::unique_ptr<TruePeakCeilingStage> ceilingStage;
    std::vector<float> hostGains;
    float* detectorPointers[1] {};
    float* detectorGainPointers[1] {};
    std::vector<std::unique_ptr<CircularQueue<float>>> delayLines;

    std::unique_ptr<TruePeakMeter> outputMeter;
    std::vector<std::vector<float>> outputPeakBuffers; // per channel: the output's true peak per host sample
    std::vector<float*> outputPeakPointers;

    // The output's true peak in frames of host samples, the core's gain in
    // frames of oversampled samples.
    std::unique_ptr<FrameCollector> signalFrameCollector, gainFrameCollector;
    std::vector<float*> collectorPointers, piecePointers;
    FrameTimeline signalTimeline, gainTimeline;
    // The core's frames whose output has not yet left the chain, oldest first.
    std::unique_ptr<CircularQueue<CoreFrame>> coreFrames;

    // A ramped threshold change goes through the core within one piece. Every
    // frame of the core's gain completed while its collector takes that
    // piece's output, and the first one after it, hold samples from before the
    // ramp's end: they record the higher of the threshold before the ramp and
    // the one in force.
    enum class RampRecord
    {
        none,
        ramping,
        lastFrame
    };
    RampRecord rampRecord = RampRecord::none;
    float thresholdBeforeRampInFlight = 0.0f;
    StreamPosition signalFrameCounter = 0;
    StreamPosition gainFrameCounter = 0;

    // Last, so that its history thread stops before anything it could reach goes.
    SessionHistory session;
};
