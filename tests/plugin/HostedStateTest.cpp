#include "Eventually.h"
#include "HangWatchdog.h"
#include "HostedPlugin.h"
#include "StateBlockMutations.h"
#include "StateTestSupport.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>

namespace
{
// A hosted instance's state wraps the plug-in's own block as base-64 text in
// the element "IComponent".
juce::MemoryBlock pluginBlockOf (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock block;
    if (auto outer = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* component = outer->getChildByName ("IComponent"))
            block.fromBase64Encoding (component->getAllSubText());
    return block;
}

juce::MemoryBlock withPluginBlock (const juce::MemoryBlock& hostState, const juce::MemoryBlock& block)
{
    auto outer = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* component = outer->getChildByName ("IComponent");
    component->deleteAllTextElements();
    component->addTextElement (block.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*outer, result);
    return result;
}

juce::MemoryBlock stateOf (HostedPlugin& plugin)
{
    juce::MemoryBlock state;
    plugin.getInstance().getStateInformation (state);
    return state;
}
} // namespace

// A state block saved by one hosted instance and restored into a fresh one,
// through the VST3 interface as a host opens a project.
TEST (HostedState, RoundTripThroughTheBundle)
{
    juce::ScopedJuceInitialiser_GUI juce;
    HostedPlugin first (PELN_VST3_BUNDLE, 48000.0, 512);
    first.setParameterText ("Threshold", "-6.0");
    first.setParameterText ("PreGain", "4.0");
    first.setParameterText ("AutoRelease", "Manual");
    first.setParameterText ("ReleaseTime", "300");
    first.setParameterText ("AutoReleaseReactivity", "2.0");
    first.setParameterText ("ReleaseCurve", "Smooth");

    // Two seconds from the start of the timeline, then one from 400 s on:
    // the histories hold values, gaps and blocks missing between them.
    auto loud = std::vector<std::vector<float>> (2, TestSignals::sine (48000.0, 997.0, 0.9, 96000));
    first.process (loud, { 512 });
    first.setPosition (48000 * 400);
    auto more = std::vector<std::vector<float>> (2, TestSignals::sine (48000.0, 440.0, 0.7, 48000));
    first.process (more, { 512 });
    HostedPlugin::pumpMessages (300);

    auto hostState = stateOf (first);
    auto saved = pluginBlockOf (hostState);
    const auto session = sessionOf (saved);
    ASSERT_NE (elementOf (saved), nullptr);
    ASSERT_EQ (elementOf (saved)->getIntAttribute ("IsSynchronisedToHost"), 1);
    ASSERT_TRUE (elementOf (saved)->getStringAttribute ("CachedLimitingSession").isNotEmpty());
    ASSERT_GT (session.getSize(), 36u);
    const auto written = limiterOf (session);
    // Positions on the host timeline: the first stretch, a gap, and 400 s on
    // (index 20000, in the second block of the histories).
    EXPECT_GE (written->getMaxPosition(), (std::uint64_t) 48000 * 401);
    EXPECT_LT (written->outputPeakHistory.get (10), 0.0f);
    EXPECT_GT (written->gainReductionHistory.get (10), 0.0f) << "the loud stretch was limited";
    EXPECT_EQ (written->thresholdHistory.get (10), -6.0f);
    EXPECT_EQ (written->outputPeakHistory.get (1000), std::numeric_limits<float>::infinity()) << "the gap";
    EXPECT_LT (written->outputPeakHistory.get (20000 + 10), 0.0f);
    EXPECT_TRUE (written->outputPeakHistory.hasBlock (1));
    auto state = elementOf (saved);
    state->setAttribute ("WindowWidth", 900);
    state->setAttribute ("WindowHight", 650);
    state->setAttribute ("VerticalScaling", 24.0);
    state->setAttribute ("HorizontalScaling", 10.0);
    state->setAttribute ("IsViewExpanded", 0);
    hostState = withPluginBlock (hostState, blockOf (*state));

    HostedPlugin second (PELN_VST3_BUNDLE, 48000.0, 512);
    second.getInstance().setStateInformation (hostState.getData(), (int) hostState.getSize());
    HostedPlugin::pumpMessages (50);

    for (const auto* id : { "Threshold", "PreGain", "ReleaseTime", "AutoReleaseReactivity" })
        EXPECT_FLOAT_EQ (second.getParameterValue (id), first.getParameterValue (id)) << id;
    EXPECT_EQ (second.findParameter ("AutoRelease")->getCurrentValueAsText(), "Manual");
    EXPECT_EQ (second.findParameter ("ReleaseCurve")->getCurrentValueAsText(), "Smooth");

    const auto again = pluginBlockOf (stateOf (second));
    const auto reread = elementOf (again);
    ASSERT_NE (reread, nullptr);
    for (const auto* attribute : { "ThresholdInDb", "IsSynchronisedToHost", "HorizontalScaling", "IsViewExpanded",
                                   "VerticalScaling", "WindowWidth", "WindowHight" })
        EXPECT_EQ (reread->getDoubleAttribute (attribute), state->getDoubleAttribute (attribute)) << attribute;
    EXPECT_FLOAT_EQ ((float) reread->getDoubleAttribute ("ThresholdInDb"), -6.0f);

    const auto restored = limiterOf (sessionOf (again));
    EXPECT_EQ (restored->getMaxPosition(), written->getMaxPosition());
    EXPECT_EQ (restored->getSampleRate(), 48000.0f);
    expectSameHistories (*restored, *written);
}

// Played from the start of the timeline as Ardour plays it: the host holds
// position 0 through its latency pre-roll, then moves on. The project saved
// afterwards keeps the session, on the host's timeline.
TEST (HostedState, APlaybackFromTheStartAfterAPreRollKeepsItsSession)
{
    juce::ScopedJuceInitialiser_GUI juce;
    HostedPlugin plugin (PELN_VST3_BUNDLE, 48000.0, 512);
    plugin.setParameterText ("Threshold", "-6.0");
    const auto latency = plugin.getLatency();
    ASSERT_GT (latency, 0);

    const auto sine = TestSignals::sine (48000.0, 997.0, 0.9, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    auto playBlock = [&] {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, sine.data(), 512);
        plugin.processBlock (buffer);
    };
    const auto preRollBlocks = (latency + 511) / 512 + 4;
    for (int block = 0; block < preRollBlocks; ++block)
    {
        plugin.setPosition (0);
        playBlock();
    }
    plugin.setPosition (0);
    for (int block = 0; block < 48000 * 3 / 512; ++block)
        playBlock();

    // The history thread writes what the audio thread measured.
    juce::MemoryBlock saved, session;
    const auto holdsTwoSeconds = eventually ([&] {
        HostedPlugin::pumpMessages (20);
        saved = pluginBlockOf (stateOf (plugin));
        session = sessionOf (saved);
        return session.getSize() > 36u && limiterOf (session)->thresholdHistory.get (100) == -6.0f;
    });
    const auto state = elementOf (saved);
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getIntAttribute ("IsSynchronisedToHost"), 1);
    ASSERT_TRUE (holdsTwoSeconds);
    const auto written = limiterOf (session);
    // One and two seconds into the timeline, 20 ms a value.
    for (const auto index : { 50u, 100u })
    {
        EXPECT_LT (written->outputPeakHistory.get (index), 0.0f) << index;
        EXPECT_EQ (written->thresholdHistory.get (index), -6.0f) << index;
    }
}

// A project carrying a hostile block, opened through the VST3 interface:
// the repository's fuzzing corpus and thousands of damaged copies of a valid
// block each return, and the instance still plays and saves afterwards.
TEST (HostedState, EveryHostileBlockRestoresWithinAHangBound)
{
    juce::ScopedJuceInitialiser_GUI juce;
    HostedPlugin plugin (PELN_VST3_BUNDLE, 48000.0, 512);
    auto loud = std::vector<std::vector<float>> (2, TestSignals::sine (48000.0, 997.0, 0.9, 24000));
    plugin.process (loud, { 512 });
    HostedPlugin::pumpMessages (100);
    const auto hostState = stateOf (plugin);
    // The plug-in's own block, without what the framework's VST3 wrapper
    // appends to it for its own bypass.
    const auto valid = pluginBlockOf (hostState);
    ASSERT_NE (elementOf (valid), nullptr);
    const auto ownSize = 9 + juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (valid.getData(), 4));
    ASSERT_LE (ownSize, valid.getSize());
    const std::vector<char> validBytes (static_cast<const char*> (valid.getData()),
                                        static_cast<const char*> (valid.getData()) + ownSize);

    auto blocks = stateBlockCorpus();
    const auto mutations = stateBlockMutations (validBytes, 10000, 3);
    blocks.insert (blocks.end(), mutations.begin(), mutations.end());

    // Each block as the host's state of the instance, as a project carries it.
    std::vector<std::pair<std::string, juce::MemoryBlock>> states;
    for (const auto& [name, bytes] : blocks)
        states.emplace_back (name, withPluginBlock (hostState, juce::MemoryBlock (bytes.data(), bytes.size())));
    const auto [slowestMs, slowest] = runEachWithHangBound<juce::MemoryBlock> (
        states, std::chrono::seconds (10), [&] (const juce::MemoryBlock& state) {
            plugin.getInstance().setStateInformation (state.getData(), (int) state.getSize());
        });
    RecordProperty ("slowestRestoreMs", std::to_string (slowestMs));
    std::cout << blocks.size() << " hostile blocks restored through the VST3; slowest " << slowestMs << " ms (" << slowest
              << ")\n";

    plugin.getInstance().setStateInformation (hostState.getData(), (int) hostState.getSize());
    auto quiet = std::vector<std::vector<float>> (2, TestSignals::sine (48000.0, 440.0, 0.1, 4800));
    plugin.process (quiet, { 512 });
    EXPECT_NE (elementOf (pluginBlockOf (stateOf (plugin))), nullptr);
}
