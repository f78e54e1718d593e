// Every reader of the parameter table agrees with it: the processor's
// parameters, its listener and the state block's checks. (The editor's
// controls and the harness's options are checked in their own suites.)
#include "ParameterTable.h"
#include "PluginProcessor.h"
#include "ProcessorTestSupport.h"
#include "StateBlock.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// GoogleTest builds a new fixture for each test, so every test starts with a processor at its
// default values. The initialiser is declared first because the processor needs JUCE running while
// it is built and destroyed.
struct ParameterTableReaders : public ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    PelnLimiterAudioProcessor processor;

    juce::RangedAudioParameter& parameterOf (const ParameterSpec& spec)
    {
        auto* parameter = processor.getValueTreeState().getParameter (spec.id);
        // Throws because the ASSERT macros return without a value and cannot be used in a function
        // that returns a reference. GoogleTest reports the exception as a failure of the running
        // test.
        if (parameter == nullptr)
            throw std::runtime_error (std::string ("no parameter ") + spec.id);
        return *parameter;
    }
};
} // namespace

TEST_F (ParameterTableReaders, TheHostSeesTheTableInItsOrder)
{
    const auto& parameters = processor.getParameters();
    // Stops here on a mismatch, since the loop uses one index for both lists.
    ASSERT_EQ ((size_t) parameters.size(), ParameterTable::all.size());
    for (size_t i = 0; i < ParameterTable::all.size(); ++i)
    {
        const auto& spec = ParameterTable::all[i];
        SCOPED_TRACE (spec.id);
        // The processor's list holds base class pointers; the range and the conversions below need
        // the ranged type.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[(int) i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), spec.id);
        EXPECT_EQ (parameter->getName (100), spec.name);
        EXPECT_EQ (parameter->getLabel(), spec.name);
        EXPECT_EQ (parameter->isAutomatable(), ! spec.isMeter());

        const auto& range = parameter->getNormalisableRange();
        // The table holds doubles and the range floats, so the table's value is narrowed first;
        // otherwise a step such as 0.01 would not compare equal.
        EXPECT_EQ (range.start, (float) spec.minimum);
        EXPECT_EQ (range.end, (float) spec.maximum);
        EXPECT_EQ (range.interval, (float) spec.step);
        EXPECT_EQ (range.convertFrom0to1 (parameter->getDefaultValue()), (float) spec.defaultValue);
        // A centre of 0.0 marks a range without skew, whose midpoint must be the mean of its ends,
        // give or take one step. Any other centre is the value expected at mid-scale.
        if (spec.centre != 0.0)
            EXPECT_NEAR (range.convertFrom0to1 (0.5f), spec.centre, 1.0e-4);
        else
            EXPECT_NEAR (range.convertFrom0to1 (0.5f), (spec.minimum + spec.maximum) / 2.0, spec.step + 1.0e-4);

        // The unit the table gives, on the side it gives, at both ends of the range.
        for (const auto value : { spec.minimum, spec.maximum })
        {
            const auto text = parameter->getText (parameter->convertTo0to1 ((float) value), 100);
            // A parameter without a unit has no side to check. With one, the text must begin with
            // it, as in "X1.0", or end with it, as in "250ms".
            if (*spec.unit != '\0')
            {
                EXPECT_TRUE (spec.unitFirst ? text.startsWith (spec.unit) : text.endsWith (spec.unit)) << text;
            }
        }
    }
}

TEST_F (ParameterTableReaders, TheSwitchAndTheCurveTakeTheTablesTexts)
{
    auto& autoRelease = parameterOf (ParameterTable::autoRelease);
    EXPECT_EQ (autoRelease.getText (0.0f, 100), ParameterTable::autoReleaseOff);
    EXPECT_EQ (autoRelease.getText (1.0f, 100), ParameterTable::autoReleaseOn);

    auto& curve = parameterOf (ParameterTable::releaseCurve);
    // Curves are numbered from 0, so a maximum of 4 needs five names. The assertion also bounds
    // the index used below.
    ASSERT_EQ ((double) ParameterTable::releaseCurveNames.size(), ParameterTable::releaseCurve.maximum + 1.0);
    for (size_t i = 0; i < ParameterTable::releaseCurveNames.size(); ++i)
    {
        EXPECT_EQ (curve.getText (curve.convertTo0to1 ((float) i), 100), ParameterTable::releaseCurveNames[i]);
        EXPECT_EQ (processor.curveNames[(int) i], ParameterTable::releaseCurveNames[i]);
    }
}

// The listener hears the table's threshold at both ends of its range.
TEST_F (ParameterTableReaders, TheListenerTakesTheThresholdOverItsWholeRange)
{
    // Both ends and the middle sit at 0, 1 and 0.5 of a linear range, which floats hold exactly,
    // so the comparison can be exact. No block is played and nothing is prepared: the processor's
    // own threshold follows at once.
    for (const auto value : { ParameterTable::threshold.minimum, ParameterTable::threshold.maximum,
                              (ParameterTable::threshold.minimum + ParameterTable::threshold.maximum) / 2.0 })
    {
        setParameterValue (processor, ParameterTable::threshold.id, (float) value);
        EXPECT_EQ (processor.getThresholdInDb(), (float) value);
    }
}

// A saved threshold is limited to the table's range, and kept within it.
TEST_F (ParameterTableReaders, TheStateBlockLimitsTheThresholdToTheTable)
{
    const auto& threshold = ParameterTable::threshold;
    struct Case
    {
        double saved, restored;
    };
    // One dB beyond each end must come back as that end, and the ends themselves must come back
    // unchanged.
    for (const auto& c : { Case { threshold.minimum - 1.0, threshold.minimum }, Case { threshold.maximum + 1.0, threshold.maximum },
                           Case { threshold.minimum, threshold.minimum }, Case { threshold.maximum, threshold.maximum } })
    {
        juce::XmlElement state (stateElementName);
        state.setAttribute ("ThresholdInDb", c.saved);
        ViewSettings settings;
        // Differs from both ends, so a read that left the setting alone would fail in every case.
        settings.thresholdInDb = -1.0f;
        readViewSettings (state, settings);
        EXPECT_EQ (settings.thresholdInDb, (float) c.restored) << c.saved;
    }
}
