/*
 * Sorts parameter changes into values that are simply read and release settings that have to be
 * pushed into the limiter. take() stores a release value and sets its bit in changedSettings;
 * applyChanged() collects the bits and passes on the matching values. The mode in autoReleaseOn
 * decides whether a release time or a reactivity is accepted. A limiter new to the audio thread
 * gets the whole set through applyRelease() instead.
 */
#include "LimiterControls.h"

#include "HistoryTruePeakBrickWallLimiter.h"
#include "ParameterTable.h"

#include <cmath>

LimiterControls::LimiterControls (juce::AudioProcessorValueTreeState& parameters)
    : releaseTimeValue (parameters.getRawParameterValue (ParameterTable::releaseTime.id)),
      releaseCurveValue (parameters.getRawParameterValue (ParameterTable::releaseCurve.id)),
      reactivityValue (parameters.getRawParameterValue (ParameterTable::reactivity.id))
{
}

const char* LimiterControls::take (const juce::String& parameterID, float newValue)
{
    if (parameterID == ParameterTable::threshold.id)
    {
        thresholdInDb.store (newValue);
        return "Threshold";
    }
    if (parameterID == ParameterTable::releaseTime.id)
    {
        if (autoReleaseOn.load())
            return "";
        acceptedReleaseTime.store (newValue);
        // The bit follows the value, so whoever collects the bit finds the value already stored.
        changedSettings.fetch_or (releaseTimeBit);
        return "Release";
    }
    if (parameterID == ParameterTable::autoRelease.id)
    {
        const bool on = newValue != 0.0f;
        autoReleaseOn.store (on);
        // Leaving automatic release, the limiter goes back to the release
        // time the control shows, not the last automatic one.
        if (! on)
        {
            acceptedReleaseTime.store (releaseTimeValue->load());
            changedSettings.fetch_or (releaseTimeBit);
        }
        changedSettings.fetch_or (autoReleaseBit);
        return "Auto Release";
    }
    if (parameterID == ParameterTable::preGain.id)
    {
        // Decibels to a factor: 20 gives 10, -20 gives 0.1, and -100 or less gives exactly 0.
        targetGain.store (newValue > -100.0f ? std::pow (10.0f, 0.05f * newValue) : 0.0f);
        return "Pre Gain";
    }
    if (parameterID == ParameterTable::releaseCurve.id)
    {
        acceptedReleaseCurve.store (newValue);
        changedSettings.fetch_or (releaseCurveBit);
        return "";
    }
    if (parameterID == ParameterTable::reactivity.id)
    {
        if (! autoReleaseOn.load())
            return "";
        acceptedReactivity.store (newValue);
        changedSettings.fetch_or (reactivityBit);
        return "Release Factor";
    }
    return "";
}

void LimiterControls::takeRestoredControls()
{
    // The listener passes on only the values that changed, and drops a
    // reactivity in manual release and a release time in automatic release,
    // whichever order the tree was applied in.
    acceptedReactivity.store (reactivityValue->load());
    // The release curve needs no bit here, as take() accepts it in either mode.
    auto settings = static_cast<std::uint32_t> (reactivityBit);
    if (! autoReleaseOn.load())
    {
        acceptedReleaseTime.store (releaseTimeValue->load());
        settings |= releaseTimeBit;
    }
    changedSettings.fetch_or (settings);
}

// Reads the controls themselves, not the accepted copies, so a value that take() turned away for
// the mode is included too.
void LimiterControls::applyRelease (HistoryTruePeakBrickWallLimiter& limiter) const
{
    limiter.setReleaseCurve ((int) releaseCurveValue->load());
    limiter.setAutoReleaseFactor (reactivityValue->load());
    limiter.setReleaseTimeMs ((int) releaseTimeValue->load());
    limiter.setAutoReleaseEnabled (autoReleaseOn.load());
}

void LimiterControls::applyAll (HistoryTruePeakBrickWallLimiter& limiter) const
{
    applyRelease (limiter);
    limiter.setThreshold (thresholdInDb.load());
}

void LimiterControls::applyToTakenOver (HistoryTruePeakBrickWallLimiter& limiter)
{
    // Cleared before the controls are read: a change that comes in between sets its bit again and
    // is applied by the next applyChanged(). Cleared afterwards, it could be lost.
    changedSettings.store (0);
    applyRelease (limiter);
}

void LimiterControls::applyChanged (HistoryTruePeakBrickWallLimiter& limiter)
{
    // Reading and clearing in one step loses no bit set by another thread meanwhile. Several
    // changes of one setting between two calls leave one bit and the last value.
    const auto changed = changedSettings.exchange (0);
    if (changed == 0)
        return;
    if ((changed & releaseTimeBit) != 0)
        limiter.setReleaseTimeMs ((int) acceptedReleaseTime.load());
    if ((changed & autoReleaseBit) != 0)
        limiter.setAutoReleaseEnabled (autoReleaseOn.load());
    if ((changed & releaseCurveBit) != 0)
        if (const auto curve = (int) acceptedReleaseCurve.load(); curve != limiter.getReleaseCurve())
            limiter.setReleaseCurve (curve);
    if ((changed & reactivityBit) != 0)
        limiter.setAutoReleaseFactor (acceptedReactivity.load());
}
