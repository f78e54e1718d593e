#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "FloatExp.h"
#include "FrameCollector.h"
#include "ReleaseCurveType.h"

/** The release stage of the look-ahead limiters.

    Once per sample it turns the sample's peak into the release envelope E that
    the gain path limits against: E jumps up to any peak above it at once and
    otherwise falls from the last peak towards the threshold gain along one of
    the five release curves (ReleaseCurveType). The release length is either
    set in milliseconds or derived automatically: the period of the signal's
    dominant oscillation (found by a tracking filter pair), times a crest
    multiplier of 1 to 50 that grows as the sample's level nears the signal's
    RMS level over 600 ms, times a user factor.

    Two things keep a render reproducible. The RMS level of a 600 ms frame of
    peaks takes effect at the sample after the frame's last one, wherever the
    blocks begin and end. And once the peaks have been silent (under
    -120 dBFS) for as long as an RMS frame, the release is over (E rests at
    the threshold gain) and the estimators and the RMS measurement are as new,
    and so they stay while the silence lasts: what follows a pause comes out
    the same whatever its length and whatever played before it.

    processBlock(), step() and reset() belong to the audio thread and never
    allocate; the settings are atomics and may be changed from any thread.
*/
class ReleaseEnvelope
{
public:
    /** vectorised false keeps to the plain loops whatever the processor has (the results are the same). */
    explicit ReleaseEnvelope (float sampleRate, bool vectorised = true);

    ReleaseEnvelope (const ReleaseEnvelope&) = delete;
    ReleaseEnvelope& operator= (const ReleaseEnvelope&) = delete;

    /** One sample: the signed peak and the threshold gain in force; returns the release envelope E. */
    float step (float signedPeak, double thresholdGain);

    /** numSamples steps at once: envelopes[i] = step (signedPeaks[i], thresholdGain + i steps of
        thresholdStep, added one by one), the peaks also feeding the RMS measurement. The settings are
        read once for the block. envelopes may be signedPeaks. */
    void processBlock (int numSamples, const float* signedPeaks, double thresholdGain, double thresholdStep, float* envelopes);

    /** Restarts the estimators and the release; E and the settings stay. */
    void reset();

    void setReleaseCurve (int type) noexcept { releaseCurve.store (type, std::memory_order_relaxed); }
    int getReleaseCurve() const noexcept { return releaseCurve.load (std::memory_order_relaxed); }

    /** Fixed release length in milliseconds; in automatic mode the next release sample replaces it. */
    void setReleaseTimeMs (int ms) noexcept;
    /** The release length in force, in milliseconds (the automatic one while automatic release is on). */
    int getReleaseTimeMs() const noexcept;

    void setAutoReleaseEnabled (bool enabled) noexcept { autoReleaseEnabled.store (enabled, std::memory_order_relaxed); }
    bool isAutoReleaseEnabled() const noexcept { return autoReleaseEnabled.load (std::memory_order_relaxed); }

    /** Multiplier of the automatic release length. */
    void setAutoReleaseFactor (float factor) noexcept { autoReleaseFactor.store (factor, std::memory_order_relaxed); }
    float getAutoReleaseFactor() const noexcept { return autoReleaseFactor.load (std::memory_order_relaxed); }

    /** The curve's value at release progress x (0 at the start, 1 at the nominal end). */
    static double evaluateReleaseCurve (int type, double x);

    /** Listener of the RMS collector: takes the RMS level of a 600 ms frame of peaks. */
    void onRmsFrame (int frameLength, float** frame);

    // Read-only views of the estimator for tests; plain members, so read them on the audio thread only.
    float getEnvelope() const noexcept { return state.releaseEnvelope; }
    std::int64_t getReleaseLengthSamples() const noexcept { return releaseLengthSamples.load (std::memory_order_relaxed); }
    /** The crest multiplier of the latest sample's peak. */
    int getCrestMultiplier() const noexcept;
    float getSmoothedPeriod() const noexcept { return state.smoothedPeriod; }
    float getRmsDb() const noexcept { return rmsDb; }
    bool isRmsPending() const noexcept { return rmsPending; }
    float getSlowCoefficient() const noexcept { return slowCoefficient; }
    float getPeriodCoefficient() const noexcept { return periodCoefficient; }
    float getFastCoefficient() const noexcept { return state.fastCoefficient; }
    int getRmsFrameLength() const noexcept { return rmsCollector.getFrameLength(); }

private:
    // Everything a step changes, copied into a local for a block so that it
    // stays in registers.
    struct State
    {
        float releaseEnvelope;
        float fastFrequency = 1000.0f;
        bool fastCoefficientStale = true;
        float fastCoefficient = 0.0f;
        FloatExp::NearbyExp coefficientExp; // the cutoff moves little from sample to sample
        float fastEnvelope = 0.0f;
        float slowEnvelope = 0.0f;
        bool belowSlow = false;
        std::int64_t lastPeriod = 0;
        std::int64_t samplesSinceCrossing = 0;
        float smoothedPeriod = 0.0f;
        std::int64_t releaseCounter = 0;
        float releaseStartLevel = 0.0f;
        double releaseSpan = 0.0;
        double releaseFloorGain = 0.0;
        // Only automatic release needs the crest multiplier of a sample: for
        // the others it is worked out from the latest peak when asked for.
        float latestPeak = 0.0f;
        bool crestPending = false;
        int crestMultiplier = 1;
    };

    // What a step reads and does not change.
    struct Constants
    {
        float sampleRate, slowCoefficient, periodCoefficient, rmsDb;
        bool rmsPending;
        // The crest multiplier's 50 r as a multiple of ln(peak), and how close
        // to a step of the multiplier that estimate may come (NaN: never used).
        double crestScale, crestMargin;
        const double* logOfCentre;     // ln c for the centre c of each of 128 slices of [1, 2)
        const double* inverseOfCentre; // 1 / c
    };

    static constexpr int logSlices = 128;

    struct LinearCurve;
    struct NaturalCurve;
    struct TransparentCurve;
    struct SmoothCurve;
    struct PumpingCurve;
    struct AnyCurve;

    template <typename Curve>
    void processBlockWith (int numSamples, const float* signedPeaks, double thresholdGain, double thresholdStep, float* envelopes);
    template <typename Curve, bool automatic>
    void processBlockWith (int numSamples, const float* signedPeaks, double thresholdGain, double thresholdStep, float* envelopes);
    static float trackPeriod (State& s, const Constants& k, float signedPeak);
    void trackPeriods (State& s, const Constants& k, int count, const float* signedPeaks, float* periods) const noexcept;
    __attribute__ ((target ("avx2"))) static void trackPeriodsWithAvx2 (State& s, const Constants& k, int count, const float* signedPeaks,
                                                                       float* periods) noexcept;
    template <typename Curve, bool automatic>
    static float release (State& s, float signedPeak, int crestMultiplier, std::int64_t automaticLength, double thresholdGain,
                          std::int64_t& length, int curve);
    void computeAutomaticLengths (const Constants& k, float factor, int count, const float* signedPeaks, const float* periods,
                                  int* crestMultipliers, std::int64_t* lengths) const noexcept;
    template <typename Curve, bool automatic>
    void processStretch (State& s, const Constants& k, int count, const float* signedPeaks, double& thresholdGain,
                         double thresholdStep, float* envelopes, std::int64_t& length, float factor, int curve);
    int findSilence (const float* signedPeaks, int from, int to) noexcept;
    void feedRms (State& s, int numSamples, const float* signedPeaks);
    void becomeSilent (State& s, double thresholdGain);
    void restartEstimators (State& s);
    static int crestMultiplierOf (float peak, const Constants& k) noexcept;
    static int estimateCrestMultiplier (float peak, const Constants& k) noexcept;
    Constants getConstants() const noexcept;

    float sampleRate;
    bool useAvx2;
    std::array<double, logSlices> logOfCentre {}, inverseOfCentre {};
    State state;
    FrameCollector rmsCollector;
    int rmsFramePosition = 0; // peaks in the RMS frame being collected
    int silenceSamples;       // silent peaks in a row that end the release: one RMS frame
    int silentRun = 0;        // silent peaks in a row up to the latest sample, at most silenceSamples
    float rmsDb = 0.0f;
    bool rmsPending = true;
    float slowCoefficient;
    float periodCoefficient;
    std::atomic<std::int64_t> releaseLengthSamples { 0 };
    std::atomic<int> releaseCurve { static_cast<int> (ReleaseCurveType::natural) };
    std::atomic<float> autoReleaseFactor { 1.0f };
    std::atomic<bool> autoReleaseEnabled { true };
};
