#pragma once

#include "BrickWallLimiter.h"
#include "ChannelConfiguration.h"
#include "ChannelResampler.h"
#include "FrameCollector.h"
#include "FrameValue.h"
#include "LoudnessFilter.h"
#include "SampleTime.h"
#include "SignalDelayBuffer.h"

#include <boost/circular_buffer.hpp>
#include <boost/lockfree/spsc_queue.hpp>

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

// Settings of the optional limiter of a metering core.
struct LimiterSettings
{
    bool limiterEnabled = false; // build a limiter and a dry delay line of the same latency
    bool limiterActive = false; // the limiter path carries the output
    float lookaheadMs = 8.0f;
    float averagingWindowMs = 4.0f;
    float thresholdDb = -1.0f;
};

// The audio-thread half of a loudness meter: every 20 ms of signal it queues
// momentary and short-term loudness (LUFS, ITU-R BS.1770 weighting through
// the given filter and the channel layout's weights), RMS, true peak (the
// signal oversampled to at least 192 kHz) and gain reduction, per channel and
// overall, as FrameValue records ending at host sample positions. Optionally
// it limits the signal like the product's true-peak limiter, with a dry path
// of the same latency to switch to and a cross-fade between them.
// process(), setPosition() and resetLimiter() belong to one thread and never
// allocate or lock; each queue has that thread as its only producer and one
// consumer. A push onto a full queue is dropped.
class MeteringCore
{
public:
    using FrameQueue = boost::lockfree::spsc_queue<FrameValue>;

    // Throws std::runtime_error for the rates and for dialogue gating, and
    // std::invalid_argument for an RMS length of 0, a maximum block size
    // below one sample and a sample rate at which 20 ms is no whole number of
    // samples. historyBlockSeconds is accepted for the callers' sake; the
    // core keeps only the frames its windows need.
    MeteringCore (const LimiterSettings& settings, float sampleRate, int maxBlockSize,
                  ChannelConfiguration channelConfiguration, int rmsFrameLengthMs,
                  std::unique_ptr<LoudnessFilter> loudnessFilter, bool dialogueGatingRequired, int historyBlockSeconds,
                  int queueSeconds, std::uint64_t maxPosition);
    virtual ~MeteringCore();

    MeteringCore (const MeteringCore&) = delete;
    MeteringCore& operator= (const MeteringCore&) = delete;

    // 1, 2, 4 or 8 (any factor from 1 to 6, or 8, when anyFactor): the
    // smallest that brings the rate to 192 kHz.
    static int getOversamplingFactor (double sampleRate, bool anyFactor);

    // Measures one block and, with a limiter, limits it in place; returns the
    // number of valid samples at the start. Blocks longer than maxBlockSize
    // are taken in pieces.
    virtual int process (int numSamples, float** channelData);

    // Delay of the output behind the input in host samples; 0 without a limiter.
    int getLatencyInSamples() const noexcept { return latencyInSamples; }

    // Moves the stream to a host position and realigns every frame on the
    // timeline's 20 ms grid; false when it already is there.
    bool setPosition (std::uint64_t samplePosition);

    void resetLimiter();
    void activateLimiter() noexcept { limiterRequested.store (true); }
    void deactivateLimiter() noexcept { limiterRequested.store (false); }
    void setThreshold (float thresholdDb);
    LimiterSettings getLimiterSettings() const { return settings; }

    std::uint64_t getCurrentPositionMs() const noexcept;
    std::uint64_t getMaxPositionMs() const noexcept;
    std::uint64_t getCurrentPosition() const noexcept { return position.load(); }
    std::uint64_t getMaxPosition() const noexcept { return maxPosition.load(); }
    float getSampleRate() const noexcept { return sampleRate; }
    int getMaxBlockSize() const noexcept { return maxBlockSize; }
    int getNumChannels() const noexcept { return numChannels; }
    int getRmsFrameLengthMs() const noexcept { return RmsFrameLengthMs; }
    int getChannelConfigurationId() const noexcept { return channelConfiguration.getId(); }
    int getOversamplingFactor() const noexcept { return oversamplingFactor; }
    int getFadeLength() const noexcept { return fadeLength; }
    std::uint64_t samplesToMs (std::uint64_t numSamples, int rateMultiplier) const noexcept;

    const int MomentaryFrameLengthMs = 400;
    const int ShortTermFrameLengthMs = 3000;
    const int S_UpdateRateMs = 100;
    const int M_UpdateRateMs = 20;
    const int RMS_UpdateRateMs = 100;
    const int TP_UpdateRateMs = 20;
    const int AccumulatorUpdateRateMs = 20;
    const int RmsFrameLengthMs;

protected:
    const int numChannels;
    const float sampleRate;
    const int maxBlockSize;
    std::atomic<std::uint64_t> maxPosition;

public:
    // Read by the owner's consumer, one thread.
    FrameQueue shortTermQueue, momentaryQueue;
    FrameQueue truePeakQueue, gainReductionQueue, rmsQueue;
    std::vector<std::unique_ptr<FrameQueue>> channelTruePeakQueues, channelGainReductionQueues, channelRmsQueues;

private:
    struct RmsEntry
    {
        float sumOfSquares;
        int sampleCount;
    };

    void onEnergyFrame (int frameLength, float** frame);
    void onRmsFrame (int frameLength, float** frame);
    void onTruePeakFrame (int frameLength, float** frame);
    void onGainFrame (int frameLength, float** frame);
    float windowLoudness (std::uint64_t index, int numFrames) const;
    // Feeds the limiter numZeros samples of silence, its output to the downsamplers.
    void primeLimiter (int numZeros);
    // After a limiter reset: refills its look-ahead with silence so that the
    // limited path keeps exactly the delay it had.
    void reprimeLimiter();
    int processBlock (int numSamples, float** channelData);

    struct EnergyFrame
    {
        std::uint64_t index; // unmeasuredFrame while the slot holds none
        float energy;
    };
    static constexpr std::uint64_t unmeasuredFrame = std::numeric_limits<std::uint64_t>::max();

    // The weighted energies of the last frames, as many as the longest
    // window needs, by frame index modulo their count. A ring rather than a
    // session history: the audio thread never allocates as the session grows.
    std::vector<EnergyFrame> energyFrames;
    const float levelFloorDb = -120.0f;
    // Frame ends on the collectors' streams (k x the host position for the
    // oversampled two), in 128 bits: see StreamPosition.
    StreamPosition truePeakSampleCounter = 0, gainSampleCounter = 0;
    StreamPosition energySampleCounter = 0, rmsSampleCounter = 0;
    std::atomic<std::uint64_t> position { 0 };
    ChannelConfiguration channelConfiguration;
    int oversamplingFactor;
    FrameCollector truePeakCollector, energyCollector, gainCollector, rmsCollector;
    int momentaryCountdown = 1, shortTermCountdown = 5, rmsCountdown = 5;
    boost::circular_buffer<RmsEntry> rmsWindow;
    std::vector<std::unique_ptr<ChannelResampler>> upsamplers, downsamplers;
    std::vector<std::vector<float>> upsampledChannelData, dryOversampledData, loudnessChannelData,
        alternateChannelData, gainChannelData;
    std::vector<float*> upsampledPointers, dryOversampledPointers, loudnessPointers, alternatePointers, gainPointers,
        piecePointers;
    int upsampledCapacity;
    std::unique_ptr<LoudnessFilter> loudnessFilter;
    std::shared_ptr<BrickWallLimiter> limiter;
    std::shared_ptr<SignalDelayBuffer> delayBuffer;
    std::atomic<bool> limiterRequested { false };
    int switchCountdown = 0;
    bool switchArmed = false;
    int fadePosition = 0;
    LimiterSettings settings;
    std::vector<float> fadeOutRamp, fadeInRamp;
    int fadeLength;
    int primingSamples = 0;
    int latencyInSamples = 0;
    bool dialogueGatingRequired;
};

float gainToDecibels (float gain);
std::int64_t currentTimeMs();
