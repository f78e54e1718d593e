#pragma once

#include "LookaheadLimiterCore.h"
#include "ReleaseCurveType.h"

/** The limiter core: a look-ahead brick-wall limiter at whatever rate it is given.

    Every channel is delayed by the look-ahead (about 8 ms, rounded up to whole
    blocks of twenty 0.05 ms steps); one gain per sample, common to all
    channels, is computed from the largest magnitude of all channels over the
    look-ahead and applied to the delayed samples, so that the output stays
    under a threshold gain set 0.05 dB below the threshold. The gain of every
    output sample is handed out as well.

    The output lags the input by getLookaheadInSamples() - 1 samples; while the
    look-ahead fills after construction or reset(), process() writes fewer
    samples than it is given, packed at the start of the block.

    A sample that is not finite (NaN or infinite) is replaced by silence on
    entry, and one beyond +120 dBFS is clipped to that level, so that neither
    can leave the gain wrong after it has passed.

    The output does not depend on how the signal is cut into blocks, and after
    a pause of at least 600 ms under -120 dBFS the release stage starts again
    (ReleaseEnvelope): what follows comes out the same whatever the pause's
    length and whatever played before it.

    process() and reset() belong to one thread (the audio thread) and never
    allocate; the threshold and release settings may be changed from any thread.

    Every member a derived limiter replaces is virtual, so that a reference to
    this class answers for the object it refers to: a limiter that runs this
    core at another rate reports its own rate and block size, and notes a
    ramped threshold for its histories. They are called per block, never per
    sample.
*/
class BrickWallLimiter
{
public:
    /** lookaheadMs and averagingWindowMs in milliseconds; attackFactor > 1 (1.0001 for true-peak limiting). */
    BrickWallLimiter (float sampleRate, int maxBlockSize, int numChannels, float lookaheadMs, double attackFactor,
                      float averagingWindowMs);
    virtual ~BrickWallLimiter();

    BrickWallLimiter (const BrickWallLimiter&) = delete;
    BrickWallLimiter& operator= (const BrickWallLimiter&) = delete;

    /** Limits numSamples (at most getMaxBlockSize()) of every channel in place and writes the gain of every
        output sample into gainData; returns the number of samples written at the start of each channel. */
    virtual int process (int numSamples, float** channelData, float** gainData);

    /** Returns the gain path and release stage to their starting state; the look-ahead fills again.
        The threshold and the release settings stay. */
    virtual void reset();

    /** Threshold in dB, in force at once; drops a pending ramped change. */
    void setThreshold (float thresholdDb);
    /** Threshold in dB, ramped in linearly over the next processed block. */
    virtual void setThresholdRamped (float thresholdDb);
    /** Threshold in dB. */
    float getThreshold() const;

    /** The look-ahead in samples; the output lags the input by one sample less. */
    int getLookaheadInSamples() const noexcept { return core.getLookaheadInSamples(); }
    virtual float getSampleRate() const noexcept { return core.getSampleRate(); }
    virtual int getMaxBlockSize() const noexcept { return core.getMaxBlockSize(); }
    virtual int getNumChannels() const noexcept { return core.getNumChannels(); }

    /** A ReleaseCurveType index, 0 ... 4. */
    void setReleaseCurve (int type) noexcept { core.getReleaseStage().setReleaseCurve (type); }
    int getReleaseCurve() const noexcept { return core.getReleaseStage().getReleaseCurve(); }
    /** Fixed release length in ms; while automatic release is on, the next release sample replaces it. */
    void setReleaseTimeMs (int ms) noexcept { core.getReleaseStage().setReleaseTimeMs (ms); }
    /** The release length in force in ms (the automatic one while automatic release is on). */
    int getReleaseTimeMs() const noexcept { return core.getReleaseStage().getReleaseTimeMs(); }
    void setAutoReleaseEnabled (bool enabled) noexcept { core.getReleaseStage().setAutoReleaseEnabled (enabled); }
    bool isAutoReleaseEnabled() const noexcept { return core.getReleaseStage().isAutoReleaseEnabled(); }
    /** Multiplier of the automatic release length. */
    void setAutoReleaseFactor (float factor) noexcept { core.getReleaseStage().setAutoReleaseFactor (factor); }
    float getAutoReleaseFactor() const noexcept { return core.getReleaseStage().getAutoReleaseFactor(); }

    /** The release curve's value at progress x; throws std::invalid_argument for a type outside 0 ... 4. */
    static double evaluateReleaseCurve (int type, double x) { return ReleaseEnvelope::evaluateReleaseCurve (type, x); }
    /** Listener of the 600 ms RMS measurement of the release stage. */
    void onRmsFrame (int frameLength, float** frame) { core.getReleaseStage().onRmsFrame (frameLength, frame); }

    /** 10^(dB / 20), computed in double and rounded to float. */
    static float dbToGain (float db) { return LookaheadLimiterCore::dbToGain (db); }
    /** 20 log10(gain), in single precision. */
    static float gainToDb (float gain) { return LookaheadLimiterCore::gainToDb (gain); }

private:
    LookaheadLimiterCore core;
};
