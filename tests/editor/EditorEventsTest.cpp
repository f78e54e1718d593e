#include "PluginEditorFixture.h"

TEST_F (EditorFixture, EachButtonClickSendsOneUserEventWithoutALabel)
{
    open();
    EventRecorder recorder;

    struct Case { juce::Button* button; const char* name; };
    const Case cases[] = {
        { &editor->resetButton, "Reset Clicked" },
        { &editor->bypassButton, "Bypass Clicked" },
        { &editor->infoButton, "Info Clicked" },
        { &editor->expandButton, "Expand / Collapse Clicked" },
        { &editor->autoReleaseButton, "" },
    };
    for (const auto& c : cases)
    {
        recorder.take();
        c.button->triggerClick();
        runMessages();
        std::vector<EventRecorder::Event> clicks;
        for (auto& e : recorder.take())
            if (e.name == c.name)
                clicks.push_back (e);
        ASSERT_EQ (clicks.size(), 1u) << c.name;
        EXPECT_EQ (clicks[0].type, 1) << c.name;
        EXPECT_EQ (clicks[0].parameters.size(), 0) << c.name;

        for (auto* overlay : std::initializer_list<BlurBackgroundComponent*> { &editor->informationWindow, &editor->bypassOverlay })
            if (overlay->isVisible())
                overlay->hide();
    }

    // Choosing a curve logs it with the item text as label.
    recorder.take();
    editor->releaseCurveBox.setSelectedId (4, juce::sendNotificationSync);
    const auto curves = recorder.takeNamed ({ "Curve Selected" });
    ASSERT_EQ (curves.size(), 1u);
    EXPECT_EQ (curves[0].parameters["label"], "Smooth");
    EXPECT_EQ (curves[0].type, 1);
}

TEST_F (EditorFixture, ThresholdMovesThePreGainOnlyWithShift)
{
    open();
    auto& threshold = editor->thresholdSlider.getParameterSlider();
    const double preGainBefore = editor->preGainSlider.getValue();

    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    threshold.setValue (-2.0, juce::sendNotificationSync);
    runMessages();
    EXPECT_DOUBLE_EQ (editor->preGainSlider.getValue(), preGainBefore);
    EXPECT_NEAR (editor->visualization.getThreshold(), -2.0f, 1.0e-3f);

    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    threshold.setValue (-5.0, juce::sendNotificationSync);
    runMessages();
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    EXPECT_NEAR (editor->preGainSlider.getValue(), preGainBefore - 3.0, 0.051);
    EXPECT_NEAR (processor->getValueTreeState().getRawParameterValue ("PreGain")->load(), preGainBefore - 3.0, 0.051);
    EXPECT_NEAR (editor->visualization.getThreshold(), -5.0f, 1.0e-3f);
}

// A stored threshold reaches the threshold line when the window opens, so the first move with shift links
// the pre-gain by the distance actually moved.
TEST_F (EditorFixture, AStoredThresholdIsShownAndLinkedFromTheStart)
{
    processor->getValueTreeState().getParameter ("Threshold")->setValueNotifyingHost (
        processor->getValueTreeState().getParameterRange ("Threshold").convertTo0to1 (-4.0f));
    open();
    runMessages();
    EXPECT_NEAR (editor->visualization.getThreshold(), -4.0f, 1.0e-3f);

    const double preGainBefore = editor->preGainSlider.getValue();
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    editor->thresholdSlider.getParameterSlider().setValue (-6.0, juce::sendNotificationSync);
    runMessages();
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    EXPECT_NEAR (editor->preGainSlider.getValue(), preGainBefore - 2.0, 0.051);
}

TEST (PeakHold, HoldsForItsTicksThenTakesTheReading)
{
    using Hold = PelnLimiterAudioProcessorEditor::PeakHold;
    const float inf = std::numeric_limits<float>::infinity();

    // A single reading of -0.3 followed by silence holds for 18 ticks, then shows the current reading.
    Hold hold { 18, 0, -inf };
    hold.tick (-0.3f, true);
    for (int i = 0; i < 18; ++i)
    {
        hold.tick (-60.0f, true);
        EXPECT_FLOAT_EQ (hold.value, -0.3f) << i;
    }
    hold.tick (-60.0f, true);
    EXPECT_FLOAT_EQ (hold.value, -60.0f);

    // A higher reading replaces the held value at once.
    hold.tick (-1.0f, true);
    EXPECT_FLOAT_EQ (hold.value, -1.0f);

    // Bypassed: no reading, the value falls to -inf one hold time later and stays there.
    Hold bypassed { 10, 0, -3.0f };
    for (int i = 0; i < 10; ++i)
    {
        bypassed.tick (0.0f, false);
        EXPECT_FLOAT_EQ (bypassed.value, -3.0f);
    }
    bypassed.tick (0.0f, false);
    EXPECT_EQ (bypassed.value, -inf);
    for (int i = 0; i < 30; ++i)
        bypassed.tick (0.0f, false);
    EXPECT_EQ (bypassed.value, -inf);
}
