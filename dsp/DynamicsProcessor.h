#pragma once

#include "LookaheadLimiterCore.h"
#include "ReleaseCurveType.h"

/** The library's look-ahead limiter for a signal at its own rate, without
    oversampling.

    Per sample it does what BrickWallLimiter does, with the same release
    stage, automatic release and look-ahead gain path (AveragedMaxEnvelope):
    the output stays under a threshold gain 0.05 dB below the threshold. The
    averaged envelope is taken in single precision when the gain is divided by
    it, so results agree with BrickWallLimiter's to float rounding.

    The output lags the input by getLookaheadInSamples() samples; while the
    look-ahead fills after construction or reset(), process() writes fewer
    samples than it is given, packed at the start of the block.

    process() and reset() belong to one thread and never allocate; the
    threshold and the release settings may be changed from any thread.
*/
class DynamicsProcessor
{
public:
    /** lookaheadMs and averagingWindowMs in milliseconds; attackFactor > 1. */
    DynamicsProcessor (float sampleRate, int maxBlockSize, int numChannels, float lookaheadMs, double attackFactor,
                       float averagingWindowMs);
    virtual ~DynamicsProcessor();

    DynamicsProcessor (const DynamicsProcessor&) = delete;
    DynamicsProcessor& operator= (const DynamicsProcessor&) = delete;

    /** Limits numSamples (at most getMaxBlockSize()) of every channel in place and writes the gain of every
        output sample into gainData; returns the number of samples written at the start of each channel. */
    virtual int process (int numSamples, float** channelData, float** gainData);

    /** Returns the gain path and release stage to their starting state; the look-ahead fills again. */
    virtual void reset();

    /** The delay of the output in samples: the latency an owner reports. */
    int getLookaheadInSamples() const noexcept { return core.getLookaheadInSamples() - 1; }

    /** Threshold in dB, in force at once; drops a pending ramped change. */
    void setThreshold (float thresholdDb) { core.setThreshold (thresholdDb); }
    /** Threshold in dB, ramped in linearly over the next processed block. Virtual, as the one member a derived
        processor replaces: a ramp set through this class is noted for the derived one's histories too. */
    virtual void setThresholdRamped (float thresholdDb) { core.setThresholdRamped (thresholdDb); }
    float getThreshold() const { return core.getThreshold(); }

    /** A ReleaseCurveType index, 0 ... 4. */
    void setReleaseCurve (int type) noexcept { core.getReleaseStage().setReleaseCurve (type); }
    int getReleaseCurve() const noexcept { return core.getReleaseStage().getReleaseCurve(); }
    /** Fixed release length in ms; while automatic release is on, the next release sample replaces it. */
    void setReleaseTimeMs (int ms) noexcept { core.getReleaseStage().setReleaseTimeMs (ms); }
    int getReleaseTimeMs() const noexcept { return core.getReleaseStage().getReleaseTimeMs(); }
    void setAutoReleaseEnabled (bool enabled) noexcept { core.getReleaseStage().setAutoReleaseEnabled (enabled); }
    bool isAutoReleaseEnabled() const noexcept { return core.getReleaseStage().isAutoReleaseEnabled(); }
    void setAutoReleaseFactor (float factor) noexcept { core.getReleaseStage().setAutoReleaseFactor (factor); }
    float getAutoReleaseFactor() const noexcept { return core.getReleaseStage().getAutoReleaseFactor(); }

    float getSampleRate() const noexcept { return core.getSampleRate(); }
    int getMaxBlockSize() const noexcept { return core.getMaxBlockSize(); }
    int getNumChannels() const noexcept { return core.getNumChannels(); }

    static float dbToGain (float db) { return LookaheadLimiterCore::dbToGain (db); }
    static float gainToDb (float gain) { return LookaheadLimiterCore::gainToDb (gain); }

    /** The release curve's value at progress x; throws std::invalid_argument for a type outside 0 ... 4. */
    static double evaluateReleaseCurve (int type, double x) { return ReleaseEnvelope::evaluateReleaseCurve (type, x); }
    /** Listener of the 600 ms RMS measurement of the release stage. */
    void onRmsFrame (int frameLength, float** frame) { core.getReleaseStage().onRmsFrame (frameLength, frame); }

private:
    LookaheadLimiterCore core;
};
