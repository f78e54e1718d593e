#include "AnalyticsSetUp.h"
#include "PluginEditorFixture.h"

#include <atomic>
#include <thread>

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

namespace
{
// A destination whose removal keeps the analytics shut-down busy until it is allowed to go, or for half a
// second at most.
struct SlowToLeaveDestination : juce::AnalyticsDestination
{
    struct Flags
    {
        std::atomic<bool> leaving { false }, mayLeave { false }, left { false };
    };

    explicit SlowToLeaveDestination (Flags& f) : flags (f) {}
    ~SlowToLeaveDestination() override
    {
        flags.leaving = true;
        for (int i = 0; i < 50 && ! flags.mayLeave; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        flags.left = true;
    }
    void logEvent (const AnalyticsEvent&) override {}

    Flags& flags;
};
} // namespace

// A click's event waits while another thread changes the singleton's destinations, as every other event of
// the plug-in does; handed on meanwhile, it would walk a list that is being emptied.
TEST_F (EditorFixture, ButtonEventsWaitWhileTheDestinationsChange)
{
    open();
    SlowToLeaveDestination::Flags flags;
    juce::Analytics::getInstance()->addDestination (new SlowToLeaveDestination (flags));

    std::thread shutDown ([] { shutDownAnalytics(); });
    for (int i = 0; i < 5000 && ! flags.leaving; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    const bool shutDownWasUnderWay = flags.leaving;

    // The click is delivered by the message loop; once its window shows, its handler has returned.
    editor->infoButton.triggerClick();
    for (int i = 0; i < 100 && ! editor->informationWindow.isVisible(); ++i)
        runMessages();
    const bool clicked = editor->informationWindow.isVisible();
    const bool shutDownEndedFirst = flags.left;
    flags.mayLeave = true;
    shutDown.join();

    ASSERT_TRUE (shutDownWasUnderWay);
    ASSERT_TRUE (clicked);
    EXPECT_TRUE (shutDownEndedFirst);
    editor->informationWindow.hide();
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
