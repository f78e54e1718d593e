#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "AveragedMaxEnvelope.h"
#include "CircularQueue.h"
#include "ReleaseEnvelope.h"

/** The block processing shared by the look-ahead limiters (BrickWallLimiter and
    DynamicsProcessor): the signal delay, the per-sample peak, the release
    stage, the gain path and the threshold with its ramp.

    Every channel is delayed so that it lags the input by
    getLookaheadInSamples() - 1 samples; one gain per sample, common to all
    channels, is the threshold gain (0.05 dB under the threshold) divided by
    the averaged envelope, at most 1. While the look-ahead fills, process()
    writes fewer samples than it is given, packed at the start of the block.

    A sample that is not finite (NaN or infinite) is replaced by silence on
    entry, and one beyond +120 dBFS is clipped to that level, so that neither
    can leave the gain wrong after it has passed.

    process() and reset() belong to one thread and never allocate; the
    threshold and the release settings may be changed from any thread.
*/
class LookaheadLimiterCore
{
public:
    /** How the averaged envelope is taken when the gain is divided by it. */
    enum class EnvelopePrecision
    {
        full,
        roundedToFloat
    };

    LookaheadLimiterCore (float sampleRate, int maxBlockSize, int numChannels, float lookaheadMs, double attackFactor,
                          float averagingWindowMs, EnvelopePrecision precision);

    LookaheadLimiterCore (const LookaheadLimiterCore&) = delete;
    LookaheadLimiterCore& operator= (const LookaheadLimiterCore&) = delete;

    /** Limits numSamples (at most the maximum block size) in place and writes every output sample's gain;
        returns the number of samples written at the start of each channel. */
    int process (int numSamples, float** channelData, float** gainData);

    /** The release stage, every delay and the gain path start again; threshold and settings stay. */
    void reset();

    void setThreshold (float thresholdDb);
    void setThresholdRamped (float thresholdDb);
    float getThreshold() const;

    int getLookaheadInSamples() const noexcept { return gainPath.getLookaheadInSamples(); }
    float getSampleRate() const noexcept { return sampleRate; }
    int getMaxBlockSize() const noexcept { return maxBlockSize; }
    int getNumChannels() const noexcept { return numChannels; }

    ReleaseEnvelope& getReleaseStage() noexcept { return releaseStage; }
    const ReleaseEnvelope& getReleaseStage() const noexcept { return releaseStage; }

    /** A sample the running mean can take: NaN and infinities become silence, and anything beyond
        +120 dBFS is clipped there. Far above any real signal, yet small enough that the running mean,
        which adds a value and later subtracts it again, keeps its precision once such a sample has left
        the window; a larger one would leave the gain wrong (unlimited or silent) for good. */
    static float sanitiseSample (float x) noexcept
    {
        constexpr float largestSample = 1.0e6f;
        if (! std::isfinite (x))
            return 0.0f;
        return std::abs (x) > largestSample ? std::copysign (largestSample, x) : x;
    }

    static float dbToGain (float db);
    static float gainToDb (float gain);

private:
    float sampleRate;
    int maxBlockSize;
    int numChannels;
    EnvelopePrecision envelopePrecision;
    std::atomic<double> thresholdDb { -2.0 };
    std::atomic<bool> thresholdPending { false };
    std::atomic<double> pendingThresholdDb { -2.0 };
    AveragedMaxEnvelope gainPath;
    std::vector<float> peakBuffer; // the block's peaks, then its release envelope
    std::vector<double> gainBuffer;
    // One ring per channel holding the look-ahead delay and the block on its way through.
    std::vector<std::unique_ptr<CircularQueue<float>>> delayLines;
    std::uint32_t delayCount = 0; // samples held in every ring, also where there are no channels
    ReleaseEnvelope releaseStage;

    template <EnvelopePrecision precision>
    void computeGains (int numSamples, double thresholdGain, double thresholdStep);
    int delayAndApplyGains (int numSamples, float** channelData, float** gainData);
};
