#include "HistoryTruePeakBrickWallLimiter.h"
#include "LimiterControls.h"
#include "ParameterTree.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A tree of the plug-in's parameters, and the controls that read it.
struct LimiterControlsRules : public ::testing::Test
{
    // Sets a control as the host does, and passes it on as the listener does.
    void set (const ParameterSpec& spec, float value, const char* expectedEvent)
    {
        auto* parameter = tree.getParameter (spec.id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        EXPECT_STREQ (settings.take (spec.id, value), expectedEvent) << spec.id;
    }

    ParameterTree parameters;
    juce::AudioProcessorValueTreeState& tree = parameters.tree;
    LimiterControls settings { tree };
    HistoryTruePeakBrickWallLimiter limiter { 48000.0f, 512, 2, 8.0f, 4.0f, (std::uint16_t) 50, (std::uint64_t) 0 };
};
} // namespace

TEST_F (LimiterControlsRules, ANewLimiterGetsWhatTheControlsShow)
{
    set (ParameterTable::threshold, -4.0f, "Threshold");
    set (ParameterTable::releaseCurve, 4.0f, "");
    set (ParameterTable::reactivity, 2.5f, "Release Factor");
    set (ParameterTable::autoRelease, 0.0f, "Auto Release");
    set (ParameterTable::releaseTime, 300.0f, "Release");
    settings.applyAll (limiter);
    EXPECT_EQ (limiter.getThreshold(), -4.0f);
    EXPECT_EQ (limiter.getReleaseCurve(), 4);
    EXPECT_NEAR (limiter.getAutoReleaseFactor(), 2.5f, 1.0e-4);
    EXPECT_FALSE (limiter.isAutoReleaseEnabled());
    EXPECT_EQ (limiter.getReleaseTimeMs(), 300);
}

TEST_F (LimiterControlsRules, APreGainBecomesAFactor)
{
    set (ParameterTable::preGain, -6.0f, "Pre Gain");
    EXPECT_NEAR (settings.getTargetGain(), std::pow (10.0, -6.0 / 20.0), 1.0e-6);
    set (ParameterTable::preGain, 20.0f, "Pre Gain");
    EXPECT_NEAR (settings.getTargetGain(), 10.0, 1.0e-5);
}

// In automatic release a release time waits in its control, and in manual
// release a reactivity; each reaches the limiter with the mode that uses it.
TEST_F (LimiterControlsRules, EachReleaseValueWaitsForTheModeThatUsesIt)
{
    settings.applyAll (limiter);
    const auto reactivityBefore = limiter.getAutoReleaseFactor();
    const auto releaseBefore = limiter.getReleaseTimeMs();

    set (ParameterTable::releaseTime, 700.0f, "");   // automatic release: waits
    settings.applyChanged (limiter);
    EXPECT_EQ (limiter.getReleaseTimeMs(), releaseBefore);

    set (ParameterTable::autoRelease, 0.0f, "Auto Release");
    settings.applyChanged (limiter);
    EXPECT_FALSE (limiter.isAutoReleaseEnabled());
    EXPECT_EQ (limiter.getReleaseTimeMs(), 700);

    set (ParameterTable::reactivity, 3.0f, "");   // manual release: waits
    settings.applyChanged (limiter);
    EXPECT_EQ (limiter.getAutoReleaseFactor(), reactivityBefore);

    // A restored tree hands the waiting reactivity on.
    settings.takeRestoredControls();
    settings.applyChanged (limiter);
    EXPECT_NEAR (limiter.getAutoReleaseFactor(), 3.0f, 1.0e-4);
}

TEST_F (LimiterControlsRules, ALimiterTakenOverGetsTheControlsInsteadOfEarlierChanges)
{
    set (ParameterTable::autoRelease, 0.0f, "Auto Release");
    set (ParameterTable::releaseTime, 40.0f, "Release");
    settings.applyToTakenOver (limiter);
    EXPECT_EQ (limiter.getReleaseTimeMs(), 40);
    EXPECT_FALSE (limiter.isAutoReleaseEnabled());

    // The changes were taken with the controls: none is applied again.
    limiter.setReleaseTimeMs (5);
    settings.applyChanged (limiter);
    EXPECT_EQ (limiter.getReleaseTimeMs(), 5);
}
