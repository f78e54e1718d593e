#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

class HistoryTruePeakBrickWallLimiter;

// The parameter values the limiter plays with, on their way from the
// parameter listener (any thread) to the audio thread: the threshold and
// pre-gain as they are, the release settings as changes that the audio thread
// applies at its next block. A release time set in automatic release and a
// reactivity set in manual release wait in the controls for the mode that
// uses them. Values are kept whether or not a limiter exists, so that a new
// limiter starts with what the controls show. Nothing here allocates or locks.
class LimiterControls
{
public:
    // Reads the release controls' current values from the tree.
    explicit LimiterControls (juce::AudioProcessorValueTreeState& parameters);

    // Takes a control's new value; returns the name of the usage event it
    // makes, empty for none.
    const char* take (const juce::String& parameterID, float newValue);
    // After a restored parameter tree: the limiter in use takes over what the
    // controls show, the reactivity for when automatic release is next
    // switched on and, in manual release, the release time.
    void takeRestoredControls();

    float getThresholdInDb() const { return thresholdInDb.load(); }
    void setThresholdInDb (float value) { thresholdInDb.store (value); }
    // The pre-gain as a factor.
    float getTargetGain() const { return targetGain.load(); }

    // A limiter about to be used gets every setting.
    void applyAll (HistoryTruePeakBrickWallLimiter& limiter) const;
    // Audio thread: a limiter it took over gets the controls' release values,
    // which replace every change made before.
    void applyToTakenOver (HistoryTruePeakBrickWallLimiter& limiter);
    // Audio thread: the release changes since the last call.
    void applyChanged (HistoryTruePeakBrickWallLimiter& limiter);

private:
    void applyRelease (HistoryTruePeakBrickWallLimiter& limiter) const;

    enum SettingBits : std::uint32_t
    {
        releaseTimeBit = 1,
        autoReleaseBit = 2,
        releaseCurveBit = 4,
        reactivityBit = 8
    };

    std::atomic<float> thresholdInDb { 0.0f };
    std::atomic<float> targetGain { 1.0f };
    std::atomic<bool> autoReleaseOn { true };
    // Release settings changed since the audio thread last applied them, and
    // the values of those changes.
    std::atomic<std::uint32_t> changedSettings { 0 };
    std::atomic<float> acceptedReleaseTime { 1.0f }, acceptedReleaseCurve { 2.0f }, acceptedReactivity { 1.0f };
    std::atomic<float>* releaseTimeValue;
    std::atomic<float>* releaseCurveValue;
    std::atomic<float>* reactivityValue;
};
