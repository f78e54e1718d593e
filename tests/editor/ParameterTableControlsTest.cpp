// The editor's controls span the ranges of the parameter table.
#include "ParameterTable.h"
#include "PluginEditorFixture.h"

namespace
{
void expectRange (const juce::Slider& slider, const ParameterSpec& spec)
{
    // Failures below are reported at lines shared by all four calls, so the trace adds the id of
    // the parameter that was being compared.
    SCOPED_TRACE (spec.id);
    EXPECT_EQ (slider.getMinimum(), spec.minimum);
    EXPECT_EQ (slider.getMaximum(), spec.maximum);
}
} // namespace

TEST_F (EditorFixture, TheControlsSpanTheRangesOfTheTable)
{
    // The fixture's editor pointer is null until this call, so it must precede every slider
    // access.
    open();
    expectRange (editor->thresholdSlider.getParameterSlider(), ParameterTable::threshold);
    expectRange (editor->preGainSlider, ParameterTable::preGain);
    expectRange (editor->releaseTimeSlider, ParameterTable::releaseTime);
    expectRange (editor->reactivitySlider, ParameterTable::reactivity);
    EXPECT_EQ (editor->releaseTimeSlider.getInterval(), ParameterTable::releaseTime.step);
    EXPECT_EQ (editor->reactivitySlider.getInterval(), ParameterTable::reactivity.step);

    // A differing count ends the test here, which keeps the loop from indexing past the end of the
    // name table.
    ASSERT_EQ ((size_t) editor->releaseCurveBox.getNumItems(), ParameterTable::releaseCurveNames.size());
    for (int i = 0; i < editor->releaseCurveBox.getNumItems(); ++i)
        EXPECT_EQ (editor->releaseCurveBox.getItemText (i), ParameterTable::releaseCurveNames[(size_t) i]);
}
