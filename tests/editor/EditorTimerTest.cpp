#include "EditorTestSupport.h"
#include "PluginEditorFixture.h"

#include "HistoryTruePeakBrickWallLimiter.h"

#include <cmath>
#include <thread>

namespace
{
// A prepared processor, so a limiter exists, and a way to play a loud sine through it as a host does.
struct PreparedEditorFixture : EditorFixture
{
    PreparedEditorFixture() { processor->prepareToPlay (48000.0, 512); }

    void play (double seconds, float amplitude = 1.5f)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        const int blocks = (int) (seconds * 48000.0 / 512.0);
        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, amplitude * (float) std::sin ((phase + i) * 0.0731));
            phase += 512;
            processor->processBlock (buffer, midi);
        }
        // The history thread drains every 20 ms.
        std::this_thread::sleep_for (std::chrono::milliseconds (80));
    }

    double phase = 0.0;
};

struct CountingListener : BlurBackgroundComponent::Listener
{
    void overlayVisibilityChanged (BlurBackgroundComponent*, bool shown) override { shown ? ++shows : ++hides; }
    int shows = 0, hides = 0;
};
} // namespace

TEST_F (EditorFixture, WithoutALimiterTheTimerChangesNothing)
{
    open();
    processor->handleException (std::runtime_error ("no limiter yet"));
    for (int i = 0; i < 5; ++i)
        editor->timerCallback();
    EXPECT_EQ (editor->truePeakReadout.getText(), "-inf");
    EXPECT_FALSE (editor->errorWindow.isVisible());
    // Both bars as built: visible, the reactivity bar in front.
    EXPECT_TRUE (editor->reactivitySlider.isVisible());
    EXPECT_TRUE (editor->releaseTimeSlider.isVisible());
}

// The two release bars lie on top of each other and draw their texts without a background. The window shows
// the bar that fits the switch from the start, also before the host has prepared the processor, just as the
// first tick with a limiter shows it: never both texts over each other.
TEST_F (EditorFixture, ReleaseBarsLookTheSameBeforeAndAfterTheFirstTickWithALimiter)
{
    auto* autoRelease = processor->getValueTreeState().getParameter ("AutoRelease");
    for (bool on : { true, false })
    {
        autoRelease->setValueNotifyingHost (on ? 1.0f : 0.0f);
        open();
        const auto bars = editor->releaseTimeSlider.getBounds();
        const auto before = editor->createComponentSnapshot (bars);
        editortest::keepPicture (before, on ? "release_bars_auto_before_first_tick" : "release_bars_manual_before_first_tick");

        if (processor->getLimiter() == nullptr)
            processor->prepareToPlay (48000.0, 512);
        editor->timerCallback();
        const auto after = editor->createComponentSnapshot (bars);

        int differing = 0;
        for (int y = 0; y < bars.getHeight(); ++y)
            for (int x = 0; x < bars.getWidth(); ++x)
                differing += before.getPixelAt (x, y) != after.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0) << (on ? "automatic" : "manual");
        close();
    }
}

TEST_F (PreparedEditorFixture, AutoReleaseShowsTheReactivityOverTheReleaseBar)
{
    open();
    auto* autoRelease = processor->getValueTreeState().getParameter ("AutoRelease");
    for (bool on : { true, false, true })
    {
        autoRelease->setValueNotifyingHost (on ? 1.0f : 0.0f);
        runMessages();
        ASSERT_EQ (editor->autoReleaseButton.getToggleState(), on);
        editor->timerCallback();
        EXPECT_EQ (editor->reactivitySlider.isVisible(), on);
        EXPECT_TRUE (editor->releaseTimeSlider.isVisible());
        EXPECT_EQ (editor->releaseTimeSlider.getTextBoxPosition(), on ? juce::Slider::NoTextBox : juce::Slider::TextBoxAbove);
        if (on)
        {
            EXPECT_EQ (editor->reactivitySlider.getTextBoxPosition(), juce::Slider::TextBoxAbove);
        }
        EXPECT_EQ (editor->releaseTimeSlider.findColour (juce::Slider::trackColourId),
                   on ? juce::Colour (0xffac80ce) : juce::Colour (0xff5b3499));
    }
}

// A host may change the switch after the window is built and before its first tick (a VST3 host syncs its
// parameters then): the first tick must still apply the bars, and a swap must not cover a shown overlay.
TEST_F (PreparedEditorFixture, TheFirstTickAppliesTheReleaseBarsWhateverTheSwitchDidBefore)
{
    auto* autoRelease = processor->getValueTreeState().getParameter ("AutoRelease");
    for (bool startOn : { false, true })
    {
        autoRelease->setValueNotifyingHost (startOn ? 1.0f : 0.0f);
        open();
        autoRelease->setValueNotifyingHost (startOn ? 0.0f : 1.0f);
        const bool on = ! startOn;
        ASSERT_EQ (editor->autoReleaseButton.getToggleState(), on);
        editor->timerCallback();
        EXPECT_EQ (editor->reactivitySlider.isVisible(), on) << startOn;
        EXPECT_EQ (editor->releaseTimeSlider.getTextBoxPosition(), on ? juce::Slider::NoTextBox : juce::Slider::TextBoxAbove);
        EXPECT_EQ (editor->releaseTimeSlider.findColour (juce::Slider::trackColourId),
                   on ? juce::Colour (0xffac80ce) : juce::Colour (0xff5b3499));
        close();
    }
}

TEST_F (PreparedEditorFixture, SwappingTheReleaseBarsKeepsAShownOverlayInFront)
{
    open();
    editor->timerCallback();
    editor->informationWindow.show();
    auto* autoRelease = processor->getValueTreeState().getParameter ("AutoRelease");
    for (bool on : { true, false })
    {
        autoRelease->setValueNotifyingHost (on ? 1.0f : 0.0f);
        editor->timerCallback();
        const auto overlay = editor->getIndexOfChildComponent (&editor->informationWindow);
        EXPECT_LT (editor->getIndexOfChildComponent (&editor->releaseTimeSlider), overlay) << on;
        EXPECT_LT (editor->getIndexOfChildComponent (&editor->reactivitySlider), overlay) << on;
    }
}

TEST_F (PreparedEditorFixture, ReadoutsHoldTheLimitersRecentValuesAndFallWhileBypassed)
{
    open();
    play (1.0);
    editor->timerCallback();
    const auto peak = editor->truePeakReadout.getText();
    EXPECT_NE (peak, "-inf");
    EXPECT_GT (peak.getFloatValue(), -3.0f);
    EXPECT_LE (peak.getFloatValue(), 0.1f);
    EXPECT_GT (editor->gainReductionReadout.getText().getFloatValue(), 1.0f);

    processor->setBypassed (true);
    play (0.5);
    ASSERT_TRUE (processor->isBypassed());
    // One hold time after the switch: 18 ticks and one for the true peak, 20 and one for the gain reduction.
    for (int i = 0; i < 19; ++i)
        editor->timerCallback();
    EXPECT_EQ (editor->truePeakReadout.getText(), "-inf");
    EXPECT_NE (editor->gainReductionReadout.getText(), "-inf");
    editor->timerCallback();
    editor->timerCallback();
    EXPECT_EQ (editor->gainReductionReadout.getText(), "-inf");
    for (int i = 0; i < 30; ++i)
        editor->timerCallback();
    EXPECT_EQ (editor->truePeakReadout.getText(), "-inf");
}

TEST_F (PreparedEditorFixture, AStandingErrorIsShownOnceAndStaysTheSame)
{
    open();
    editor->setSize (190, 135);
    CountingListener counter;
    editor->errorWindow.addListener (&counter);

    processor->handleException (std::runtime_error ("Disk on fire"));
    editor->timerCallback();
    ASSERT_TRUE (editor->errorWindow.isVisible());
    EXPECT_EQ (editor->errorWindow.errorText, "Disk on fire");
    EXPECT_EQ (editor->getWidth(), 300);
    EXPECT_EQ (editor->getHeight(), 400);
    const auto first = editor->createComponentSnapshot (editor->getLocalBounds());

    for (int i = 0; i < 40; ++i)
        editor->timerCallback();
    EXPECT_EQ (counter.shows, 1);
    EXPECT_EQ (counter.hides, 0);
    EXPECT_EQ (editor->getWidth(), 300);
    EXPECT_EQ (editor->getHeight(), 400);
    EXPECT_EQ (editor->errorWindow.savedWidth, 190);

    // Not one pixel darker after forty more ticks.
    const auto later = editor->createComponentSnapshot (editor->getLocalBounds());
    int differing = 0;
    for (int y = 0; y < first.getHeight(); y += 3)
        for (int x = 0; x < first.getWidth(); x += 3)
            differing += first.getPixelAt (x, y) != later.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);

    // A new message replaces the shown one at the next tick.
    processor->handleException (std::runtime_error ("Second fault"));
    editor->timerCallback();
    EXPECT_EQ (editor->errorWindow.errorText, "Second fault");
    EXPECT_EQ (counter.shows, 2);
}

TEST_F (EditorFixture, StateKeepsTheWindowSizeAndTheViewSettings)
{
    open();
    editor->setSize (900, 700);
    editor->visualization.converter->setVerticalScaling (24.0f);
    close();  // the editor leaves its size with the processor
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    if (state.getSize() == 0)
        GTEST_SKIP() << "the processor writes no state block yet";

    auto restored = std::make_unique<PelnLimiterAudioProcessor>();
    restored->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (restored->getViewState().getWindowWidth(), 900);
    EXPECT_EQ (restored->getViewState().getWindowHight(), 700);
    EXPECT_FLOAT_EQ (restored->getViewState().getVerticalScaling(), 24.0f);
    EXPECT_TRUE (restored->getViewState().isViewExpanded());
    {
        PelnLimiterAudioProcessorEditor reopened (*restored);
        EXPECT_EQ (reopened.getWidth(), 900);
        EXPECT_EQ (reopened.getHeight(), 700);
        EXPECT_FLOAT_EQ (reopened.visualization.converter->getVerticalScaling(), 24.0f);
        reopened.switchView();
    }
    juce::MemoryBlock collapsedState;
    restored->getStateInformation (collapsedState);
    auto again = std::make_unique<PelnLimiterAudioProcessor>();
    again->setStateInformation (collapsedState.getData(), (int) collapsedState.getSize());
    EXPECT_FALSE (again->getViewState().isViewExpanded());
    PelnLimiterAudioProcessorEditor collapsed (*again);
    EXPECT_EQ (collapsed.getWidth(), 190);
    EXPECT_EQ (collapsed.getHeight(), 135);
}

// A host saves its project while the window is open; collapsed then, the state holds the expanded view's size,
// as closing it would, and the window reopens collapsed and expands to that size.
TEST_F (EditorFixture, StateSavedWhileCollapsedReopensCollapsed)
{
    open();
    editor->setSize (900, 700);
    editor->switchView();
    juce::MemoryBlock state;
    processor->getStateInformation (state);

    auto restored = std::make_unique<PelnLimiterAudioProcessor>();
    restored->setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_FALSE (restored->getViewState().isViewExpanded());
    PelnLimiterAudioProcessorEditor reopened (*restored);
    EXPECT_EQ (reopened.getLocalBounds(), juce::Rectangle<int> (0, 0, 190, 135));
    EXPECT_EQ (reopened.getTimerHz(), 10);
    EXPECT_EQ (reopened.truePeakHold.holdTicks, 10);
    EXPECT_EQ (restored->getViewState().getWindowWidth(), 900);
    EXPECT_EQ (restored->getViewState().getWindowHight(), 700);
    reopened.switchView();
    EXPECT_EQ (reopened.getLocalBounds(), juce::Rectangle<int> (0, 0, 900, 700));
}

TEST (EditorSafety, NoStoredSizeOrScalingBreaksTheWindow)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { int width, height; float vertical, horizontal; bool expanded; };
    const Case cases[] = {
        { 0, 0, 0.0f, 0.0f, true },           { -100, -5, -16.0f, -50.0f, true },
        { 100000, 100000, inf, inf, true },   { 800, 600, NAN, NAN, false },
        { 1, 100000, 1.0e-30f, 1.0e30f, true }, { 800, 600, 16.0f, 1.0e-7f, true },
    };
    for (const auto& c : cases)
    {
        PelnLimiterAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        processor.getViewState().setWindowWidth (c.width);
        processor.getViewState().setWindowHight (c.height);
        processor.getViewState().setVerticalScaling (c.vertical);
        processor.getViewState().setHorizontalScaling (c.horizontal);
        processor.getViewState().setViewExpanded (c.expanded);

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < 200; ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, (float) std::sin ((b * 512 + i) * 0.05));
            processor.processBlock (buffer, midi);
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (60));

        PelnLimiterAudioProcessorEditor editor (processor);
        EXPECT_GE (editor.getWidth(), 190) << c.width;
        EXPECT_GE (editor.getHeight(), 135) << c.height;
        EXPECT_LE (editor.getWidth(), 10240) << c.width;
        EXPECT_LE (editor.getHeight(), 10240) << c.height;
        for (int i = 0; i < 3; ++i)
        {
            editor.timerCallback();
            editor.visualization.historyView.timerCallback();
        }
        juce::Image image (juce::Image::ARGB, 400, 300, true);
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
        EXPECT_FALSE (processor.getLastError().hasError) << processor.getLastError().message;
    }
}

TEST_F (PreparedEditorFixture, TheProcessorShowsTheAutomaticReleaseTimeOnTheBar)
{
    std::unique_ptr<juce::AudioProcessorEditor> active (processor->createEditorIfNeeded());
    auto* shown = dynamic_cast<PelnLimiterAudioProcessorEditor*> (active.get());
    ASSERT_NE (shown, nullptr);
    processor->getValueTreeState().getParameter ("AutoRelease")->setValueNotifyingHost (1.0f);
    runMessages();
    const float parameterBefore = processor->getValueTreeState().getRawParameterValue ("ReleaseTime")->load();

    play (1.0);
    runMessages (200);  // the processor's timer runs at 25 Hz
    const auto releaseMs = processor->getLimiter()->getReleaseTimeMs();
    ASSERT_GT (releaseMs, 0);
    ASSERT_LT (releaseMs, 5000);
    EXPECT_NEAR (shown->releaseTimeSlider.getValue(), releaseMs, 1.0);
    EXPECT_FLOAT_EQ (processor->getValueTreeState().getRawParameterValue ("ReleaseTime")->load(), parameterBefore);
    processor->editorBeingDeleted (active.get());
}

// The release bar shows the limiter's automatic time while automatic release is on, and the "ReleaseTime"
// parameter the limiter uses in manual release: from the switch on, whatever the automatic time was, whatever
// the processor's timer hands over meanwhile, and after every change of the parameter.
TEST_F (PreparedEditorFixture, ManualReleaseShowsTheReleaseTimeParameter)
{
    open();
    auto& state = processor->getValueTreeState();
    auto* autoRelease = state.getParameter ("AutoRelease");
    auto* releaseTime = state.getParameter ("ReleaseTime");
    const auto parameterMs = [&] { return (double) state.getRawParameterValue ("ReleaseTime")->load(); };
    releaseTime->setValueNotifyingHost (releaseTime->convertTo0to1 (3.0f));
    autoRelease->setValueNotifyingHost (1.0f);
    runMessages();
    ASSERT_DOUBLE_EQ (parameterMs(), 3.0);

    play (1.0);
    runMessages (200);  // the processor's timer (25 Hz) and the editor's
    const auto automaticMs = processor->getLimiter()->getReleaseTimeMs();
    // On a steady sine the automatic time moves between the period alone and
    // the period times the crest multiplier; neither is 3 ms.
    ASSERT_NE (automaticMs, 3) << "the automatic time must differ from the parameter for this test";
    EXPECT_NEAR (editor->releaseTimeSlider.getValue(), automaticMs, 1.0);

    // What a click on "A" does: the toggle flips and tells its listeners at once.
    editor->autoReleaseButton.setToggleState (false, juce::sendNotificationSync);
    ASSERT_FALSE (autoRelease->getValue() > 0.5f);
    EXPECT_DOUBLE_EQ (editor->releaseTimeSlider.getValue(), 3.0) << "at once, before any tick";
    EXPECT_EQ (editor->releaseTimeSlider.getTextFromValue (editor->releaseTimeSlider.getValue()), "3ms");
    EXPECT_FALSE (editor->reactivitySlider.isVisible());

    // Ticks of both timers while the limiter still runs its last automatic release.
    play (0.5);
    runMessages (200);
    editor->timerCallback();
    editor->showAutoReleaseTime ((float) automaticMs);
    EXPECT_DOUBLE_EQ (editor->releaseTimeSlider.getValue(), 3.0);
    EXPECT_DOUBLE_EQ (parameterMs(), 3.0);

    // The host moves the parameter: the bar follows.
    releaseTime->setValueNotifyingHost (releaseTime->convertTo0to1 (250.0f));
    runMessages();
    EXPECT_DOUBLE_EQ (editor->releaseTimeSlider.getValue(), 250.0);

    // Back to automatic: the bar shows the limiter's time at once, the parameter keeps its value.
    editor->autoReleaseButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_NEAR (editor->releaseTimeSlider.getValue(), processor->getLimiter()->getReleaseTimeMs(), 1.0);
    EXPECT_TRUE (editor->reactivitySlider.isVisible());
    EXPECT_DOUBLE_EQ (parameterMs(), 250.0);
}
