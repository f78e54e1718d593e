/*
 * Compares the processor's identity, its startup and shutdown log and its parameters with values
 * written out here as literals. Since the rows are not taken from ParameterTable, a change to that
 * table shows up as a failure. The same rows are used twice: on a processor created directly,
 * where ranges, skew and categories can be read, and on the built VST3 loaded as a host would,
 * where names, texts and normalised values are compared.
 */
#include "HostedPlugin.h"
#include "PluginProcessor.h"
#include "RecordingAnalytics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Category = juce::AudioProcessorParameter::Category;

// One parameter as the host should see it. The row's position matters too, because the processor's
// list is compared with the table index by index.
struct ParameterRow
{
    const char* id;
    const char* name;
    // In the parameter's own unit, not normalised to 0 to 1. An interval of 0 means the range has
    // no steps.
    float start, end, interval, defaultValue;
    bool automatable, discrete;
    Category category;
    // The whole text including the unit, since it is compared for equality.
    const char* defaultText;
};

const ParameterRow parameterTable[] = {
    { "Threshold", "Threshold", -60, 0, 0, 0, true, false, Category::genericParameter, "0.0dBFS" },
    { "PreGain", "Pre Gain", -20, 20, 0, 0, true, false, Category::inputGain, "0.0dB" },
    { "AutoRelease", "Auto Release", 0, 1, 1, 1, true, true, Category::genericParameter, "Auto" },
    { "ReleaseTime", "Release Time", 1, 5000, 1, 1, true, false, Category::genericParameter, "1ms" },
    { "AutoReleaseReactivity", "Auto Release Reactivity", 0.1f, 10, 0.01f, 1, true, false, Category::genericParameter, "X1.0" },
    { "ReleaseCurve", "Release Curve", 0, 4, 1, 2, true, true, Category::genericParameter, "Transparent" },
    { "TruePeak", "True Peak", -100, 20, 0, 0, false, false, Category::inputMeter, "0.0dBFS" },
    { "GainReduction", "Gain Reduction", 0, 60, 0, 0, false, false, Category::compressorLimiterGainReductionMeter, "0.0dB" },
};

// Read from value to text in one table and from text to value in the other, so the expected side
// depends on the table the row stands in.
struct TextRow
{
    const char* id;
    float value;
    const char* text;
};

// Value to text.
const TextRow valueToText[] = {
    { "Threshold", -3.5f, "-3.5dBFS" },
    { "TruePeak", -100.0f, "-100.0dBFS" },
    { "PreGain", 6.0f, "6.0dB" },
    { "GainReduction", 12.0f, "12.0dB" },
    { "AutoRelease", 0.0f, "Manual" },
    { "AutoRelease", 1.0f, "Auto" },
    { "ReleaseTime", 250.0f, "250ms" },
    { "ReleaseTime", 5000.0f, "5000ms" },
    { "AutoReleaseReactivity", 1.0f, "X1.0" },
    { "AutoReleaseReactivity", 1.5f, "X1.5" },
    { "ReleaseCurve", 0.0f, "Linear" },
    { "ReleaseCurve", 4.0f, "Pumping" },
};

// Text to value, as the host's text entry reaches it (clamped into range).
const TextRow textToValue[] = {
    { "Threshold", -12.5f, "-12.5dBFS" },
    { "Threshold", -7.0f, "-7 dB" },
    { "Threshold", 0.0f, "loud" },
    { "PreGain", 3.0f, "3dB" },
    { "AutoRelease", 1.0f, "Auto" },
    { "AutoRelease", 0.0f, "auto" },
    { "AutoRelease", 0.0f, "Manual" },
    { "ReleaseTime", 300.0f, "300 ms" },
    { "ReleaseTime", 42.0f, "42" },
    { "AutoReleaseReactivity", 2.5f, "X2.5" },
    { "AutoReleaseReactivity", 2.5f, "XX2.5" },
    { "ReleaseCurve", 4.0f, "Pumping" },
    { "ReleaseCurve", 3.0f, "Smooth" },
    { "ReleaseCurve", 0.0f, "pumping" },   // not a name: -1, clamped to the range
};

// The aliases below give this one fixture three suite names, so the results are grouped by
// subject.
struct JuceFixture : public ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
};

using ProcessorParameters = JuceFixture;
using ProcessorIdentity = JuceFixture;
using HostedParameters = JuceFixture;
} // namespace

TEST_F (ProcessorIdentity, ReportsItselfAndItsTrivialAnswers)
{
    PelnLimiterAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Peln Limiter");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.isAudioSuiteInstance);
    EXPECT_EQ (processor.getFadeLength(), 256);
    EXPECT_EQ (processor.getBusCount (true), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getChannelCountOfBus (true, 0), 2);
    // The extra parentheses keep the preprocessor from taking the commas in the braces as
    // separators between macro arguments.
    EXPECT_EQ (processor.curveNames, (juce::StringArray { "Linear", "Natural", "Transparent", "Smooth", "Pumping" }));
    EXPECT_EQ (processor.getValueTreeState().state.getType().toString(), "PelnLimiter");
    // Meter publication must never fill an undo history.
    EXPECT_EQ (processor.getValueTreeState().undoManager, nullptr);
}

TEST_F (ProcessorIdentity, StartupLogsItsFourEventsInOrderAndShutdownOne)
{
    // Must exist before the processor, whose constructor already logs. The inner scope then ends
    // the processor's life before the second takeEvents, so that the shutdown event is in it.
    RecordingAnalytics analytics;
    {
        PelnLimiterAudioProcessor processor;
        const auto events = analytics.takeEvents();
        ASSERT_EQ (events.size(), 4u);
        EXPECT_EQ (events[0].name, "Startup");
        EXPECT_EQ (events[0].type, 0);
        // This name and the next are asked from JUCE at run time, so the test holds on any host
        // program and operating system.
        EXPECT_EQ (events[1].name, juce::PluginHostType().getHostDescription());
        EXPECT_EQ (events[2].name, juce::SystemStats::getOperatingSystemName());
        EXPECT_EQ (events[3].name, "Undefined");   // constructed outside any format wrapper
        for (size_t i = 1; i < 4; ++i)
            EXPECT_EQ (events[i].type, 1);
        for (auto& event : events)
        {
            EXPECT_EQ (event.parameters.size(), 1);
            // Reading a missing key also gives an empty string, so the key's presence is checked
            // apart from its empty value.
            EXPECT_TRUE (event.parameters.containsKey ("label"));
            EXPECT_EQ (event.parameters["label"], "");
        }
    }
    // The first takeEvents emptied the recorder, so only what the destructor logged is left.
    const auto events = analytics.takeEvents();
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].name, "Shutdown");
    EXPECT_EQ (events[0].type, 0);
}

TEST_F (ProcessorParameters, MatchTheTableInOrder)
{
    PelnLimiterAudioProcessor processor;
    auto& state = processor.getValueTreeState();
    const auto& all = processor.getParameters();
    ASSERT_EQ (all.size(), (int) std::size (parameterTable));

    for (size_t i = 0; i < std::size (parameterTable); ++i)
    {
        const auto& row = parameterTable[i];
        SCOPED_TRACE (row.id);
        auto* parameter = state.getParameter (row.id);
        ASSERT_NE (parameter, nullptr);
        // Both lookups must give the same object, which ties the ID to its place in the list and
        // so fixes the order.
        EXPECT_EQ (all[(int) i], parameter);
        EXPECT_EQ (parameter->getName (100), row.name);
        EXPECT_EQ (parameter->getLabel(), row.name);
        const auto& range = parameter->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.start);
        EXPECT_FLOAT_EQ (range.end, row.end);
        EXPECT_FLOAT_EQ (range.interval, row.interval);
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (parameter->getDefaultValue()), row.defaultValue);
        // The raw value is in the parameter's own unit, so it is compared with the default without
        // conversion.
        EXPECT_FLOAT_EQ (*state.getRawParameterValue (row.id), row.defaultValue);
        EXPECT_EQ (parameter->isAutomatable(), row.automatable);
        EXPECT_EQ (parameter->isDiscrete(), row.discrete);
        EXPECT_EQ (parameter->getCategory(), row.category);
        EXPECT_FALSE (parameter->isMetaParameter());
        EXPECT_FALSE (parameter->isBoolean());
        EXPECT_EQ (parameter->getCurrentValueAsText(), row.defaultText);
        // A skew s maps a proportion p to p^s. For 12 out of 60 to land on 0.5, s has to be
        // log(0.5) / log(0.2), about 0.431. The other ranges are linear, with a skew of 1.
        if (std::string (row.id) == "GainReduction")
            EXPECT_NEAR (range.skew, std::log (0.5) / std::log (12.0 / 60.0), 1e-5);
        else
            EXPECT_FLOAT_EQ (range.skew, 1.0f);
    }
    // 12 dB of gain reduction sits at mid-scale.
    EXPECT_NEAR (state.getParameter ("GainReduction")->convertTo0to1 (12.0f), 0.5f, 1e-6);
}

TEST_F (ProcessorParameters, ConvertBetweenValuesAndTexts)
{
    PelnLimiterAudioProcessor processor;
    auto& state = processor.getValueTreeState();
    for (const auto& row : valueToText)
    {
        auto* parameter = state.getParameter (row.id);
        // The text is made from the normalised value: -3.5 in a range of -60 to 0 becomes about
        // 0.942 and must still read "-3.5dBFS".
        EXPECT_EQ (parameter->getText (parameter->convertTo0to1 (row.value), 100), row.text) << row.id << " " << row.value;
    }
    for (const auto& row : textToValue)
    {
        auto* parameter = state.getParameter (row.id);
        // getValueForText gives a normalised value, so it is converted back before comparing.
        // Names are matched by case: "Auto" gives 1 but "auto" gives 0. Text without a number,
        // such as "loud", reads as 0.
        EXPECT_NEAR (parameter->convertFrom0to1 (parameter->getValueForText (row.text)), row.value, 1e-4)
            << row.id << " \"" << row.text << "\"";
    }
}

TEST_F (HostedParameters, TheHostSeesTheTableAndTheMetersReadOnly)
{
    HostedPlugin plugin (PELN_VST3_BUNDLE, 48000.0, 512);
    auto& instance = plugin.getInstance();
    EXPECT_EQ (instance.getName(), "Peln Limiter");
    EXPECT_EQ (instance.getPluginDescription().manufacturerName, juce::String (PELN_COMPANY_NAME_FOR_TESTS));
    EXPECT_EQ (instance.getPluginDescription().version, "1.1.0");
    EXPECT_EQ (instance.getPluginDescription().category, "Fx|Dynamics");
    // The host adds its own bypass parameter to the eight.
    EXPECT_EQ (instance.getParameters().size(), 9);
    // The ninth parameter has to be the one the host itself treats as bypass, not just any extra
    // one.
    ASSERT_NE (instance.getBypassParameter(), nullptr);

    for (const auto& row : parameterTable)
    {
        SCOPED_TRACE (row.id);
        // Found by ID, so this loop says nothing about the order in the host.
        auto* parameter = plugin.findParameter (row.id);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getName (100), row.name);
        EXPECT_EQ (parameter->getLabel(), row.name);
        EXPECT_EQ (parameter->isAutomatable(), row.automatable);
        // Uses the default, not the current value, so the result does not depend on the state the
        // plug-in was loaded in.
        EXPECT_EQ (parameter->getText (parameter->getDefaultValue(), 100), row.defaultText);
    }
    for (const auto& row : valueToText)
    {
        auto* parameter = plugin.findParameter (row.id);
        // Goes from text to normalised value and back to text, which needs no access to the range;
        // the row's value is not used here. "X1.5" has to come back as "X1.5", so both directions
        // must agree across the plug-in boundary.
        const auto normalised = parameter->getValueForText (row.text);
        EXPECT_EQ (parameter->getText (normalised, 100), row.text) << row.id;
    }
}
