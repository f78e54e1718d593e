/*
 * Drives a ThresholdSlider through its typed text, its pointer, its parameter slider and its
 * converter, and checks that the others follow. The parameter slider holds the value in -60 to 0
 * dB, while the pointer's slider holds the converter's fraction for it. Some updates arrive only
 * through the message loop, so tests pump messages before reading settled values or resetting the
 * listener's count. The last two tests check the painted pixels and a listener that deletes the
 * slider.
 */
#include "EditorTestSupport.h"
#include "ThresholdSlider.h"

#include <limits>

namespace
{
using editortest::findChild;
using editortest::pumpMessages;

struct CountingListener : ThresholdSlider::Listener
{
    void thresholdChanged (ThresholdSlider*) override
    {
        // Counted before the action runs, since the action may delete the slider that is calling.
        ++calls;
        if (action)
            action();
    }
    int calls = 0;
    std::function<void()> action;
};

struct SliderFixture : ::testing::Test
{
    SliderFixture()
    {
        slider.setSize (55, 500);
        slider.addListener (&listener);
        slider.setValue (-30.0f);
        pumpMessages();
        // Clears whatever the set-up caused, so a test counts its own notifications alone.
        listener.calls = 0;
    }

    juce::TextEditor& text() { return *findChild<juce::TextEditor> (slider, "threshold"); }
    juce::Slider& position() { return *findChild<juce::Slider> (slider, "minMaxSlider"); }

    // Declared before the slider, because members are built in this order and the slider's
    // initialiser takes the converter.
    std::shared_ptr<ScalingValueConverter> converter = std::make_shared<ScalingValueConverter> (16.0f, 50.0f);
    ThresholdSlider slider { converter, true };
    CountingListener listener;
};

// Each case starts from -30 dB; escape throws the typed text away and commits
// the current value instead.
TEST_F (SliderFixture, TypedTextsCommit)
{
    // The text shows the typed number at once, limited to -1000000 to 0, and the parameter's own
    // range takes effect once messages have run. So -75 first reads -75.0dBFS and then -60.0dBFS.
    struct Case
    {
        const char* typed;
        bool escape;
        const char* shownAtOnce;
        double parameter;
        const char* shownAfterwards;
        int notifications;
    };
    // Text that is no number counts as 0 dB. The display rounds but the value does not: -12.54 is
    // shown as -12.5 and kept as -12.54. Escape commits the unchanged -30, which notifies nobody.
    const Case cases[] = {
        { "-75", false, "-75.0dBFS", -60.0, "-60.0dBFS", 1 },
        { "-150", false, "-150dBFS", -60.0, "-60.0dBFS", 1 },
        { "-12dBFS", false, "-12.0dBFS", -12.0, "-12.0dBFS", 1 },
        { "-12.54", false, "-12.5dBFS", -12.54, "-12.5dBFS", 1 },
        { "3", false, "0dBFS", 0.0, "0dBFS", 1 },
        { "0", false, "0dBFS", 0.0, "0dBFS", 1 },
        { "abc", false, "0dBFS", 0.0, "0dBFS", 1 },
        { "nan", false, "0dBFS", 0.0, "0dBFS", 1 },
        { "-inf", false, "-1000000dBFS", -60.0, "-60.0dBFS", 1 },
        { "-1e30", false, "-1000000dBFS", -60.0, "-60.0dBFS", 1 },
        { "1e40", false, "0dBFS", 0.0, "0dBFS", 1 },
        { "-5", true, "-30.0dBFS", -30.0, "-30.0dBFS", 0 },
    };

    for (const auto& c : cases)
    {
        slider.setValue (-30.0f);
        pumpMessages();
        listener.calls = 0;

        // False keeps the editor from announcing the change, so the key handler below is what
        // commits the text.
        text().setText (c.typed, false);
        if (c.escape)
            slider.textEditorEscapeKeyPressed (text());
        else
            slider.textEditorReturnKeyPressed (text());
        EXPECT_EQ (text().getText(), c.shownAtOnce) << c.typed;

        pumpMessages();
        EXPECT_NEAR (slider.getParameterSlider().getValue(), c.parameter, 1.0e-4) << c.typed;
        EXPECT_EQ (text().getText(), c.shownAfterwards) << c.typed;
        EXPECT_NEAR (slider.getValue(), (float) c.parameter, 1.0e-3f) << c.typed;
        EXPECT_EQ (listener.calls, c.notifications) << c.typed;
    }
}

TEST_F (SliderFixture, RestoredValuesThatAreNotNumbersBecomeZero)
{
    for (const float restored : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        slider.setValue (restored);
        pumpMessages();
        EXPECT_EQ (text().getText(), "0dBFS");
        EXPECT_EQ (slider.getParameterSlider().getValue(), 0.0);
        // 0 dB is the fraction 10^0 = 1, the top of the pointer's range.
        EXPECT_EQ (position().getValue(), 1.0);
    }
}

TEST_F (SliderFixture, DraggingBelowTheParameterRangeBringsThePointerBack)
{
    // -80 dB is the fraction 10^(-80 / 16) = 0.00001, which the pointer can reach but the
    // parameter cannot. The parameter stops at -60, and the value and text must follow it back.
    position().setValue (converter->dbToGain (-80.0f), juce::sendNotificationSync);
    pumpMessages();
    EXPECT_EQ (slider.getParameterSlider().getValue(), -60.0);
    EXPECT_NEAR (slider.getValue(), -60.0f, 1.0e-3f);
    EXPECT_EQ (text().getText(), "-60.0dBFS");
    // At least one, not exactly one: bringing the pointer back may notify again.
    EXPECT_GE (listener.calls, 1);

    position().setValue (converter->dbToGain (-9.0f), juce::sendNotificationSync);
    pumpMessages();
    EXPECT_NEAR (slider.getParameterSlider().getValue(), -9.0, 1.0e-3);
    EXPECT_EQ (text().getText(), "-9.0dBFS");
}

TEST_F (SliderFixture, ParameterChangesFromTheHostMoveEverything)
{
    // No messages are pumped here: text, pointer and listener must all be up to date when the
    // synchronous call returns.
    slider.getParameterSlider().setValue (-6.0, juce::sendNotificationSync);
    EXPECT_EQ (text().getText(), "-6.0dBFS");
    EXPECT_NEAR (position().getValue(), converter->dbToGain (-6.0f), 1.0e-6);
    EXPECT_EQ (listener.calls, 1);
}

TEST_F (SliderFixture, RescalingKeepsTheValueAndMovesThePointer)
{
    slider.setValue (-12.0f);
    pumpMessages();
    converter->setVerticalScaling (32.0f);
    // The same -12 dB moves from 10^(-12 / 16) = 0.178 to 10^(-12 / 32) = 0.422, within the
    // converter's call to its listeners.
    EXPECT_NEAR (position().getValue(), std::pow (10.0, -12.0 / 32.0), 1.0e-5);
    EXPECT_NEAR (slider.getValue(), -12.0f, 1.0e-3f);
    EXPECT_EQ (text().getText(), "-12.0dBFS");
}

TEST_F (SliderFixture, StackedLayout)
{
    // The text box is twice the slider's width of 55 and overlaps the top of the pointer's slider,
    // which starts at 25.
    EXPECT_EQ (text().getBounds(), juce::Rectangle<int> (0, 8, 110, 26));
    EXPECT_EQ (position().getBounds(), juce::Rectangle<int> (0, 25, 55, 474));
    EXPECT_EQ (position().getTooltip(), "Hold shift key to match gain");
    // The parameter slider has no parent, so it holds the value without being shown.
    EXPECT_EQ (slider.getParameterSlider().getParentComponent(), nullptr);
}

TEST (ThresholdSliderPicture, PointerPointsLeftAtTheThresholdBesideAThinTrack)
{
    // Made after the house look is installed, as in the editor, so its text is in Open Sans.
    const editortest::HouseLookInstalled look;
    ThresholdSlider slider (std::make_shared<ScalingValueConverter> (16.0f, 50.0f), true);
    slider.setSize (55, 500);
    auto& position = *findChild<juce::Slider> (slider, "minMaxSlider");
    slider.setValue (-3.0f);
    pumpMessages();
    slider.setTextColour (juce::Colours::orange); // keeps the text apart from the pointer's colour
    const auto image = editortest::render (slider);
    editortest::keepPicture (image, "threshold_slider");

    // The pointer: off-white pixels below the text box, in a 10 px square left of the track.
    juce::Rectangle<int> pointer;
    // Starts below the text box, which ends at 8 + 26 = 34, so no text pixel can join the
    // pointer's rectangle.
    for (int y = 36; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if (p.getAlpha() > 200 && editortest::nearColour (p, juce::Colour (0xffe0dfe4), 10))
                pointer = pointer.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : pointer.getUnion ({ x, y, 1, 1 });
        }
    ASSERT_FALSE (pointer.isEmpty());
    const float trackX = 0.4f * 55.0f;
    // The position is relative to the inner slider, so its top is added to get a row of the
    // picture.
    const float sliderPos = (float) position.getY() + position.getPositionOfValue (position.getValue());
    // Drawn from (track - 6, position - 4), 10 px across, so centred a pixel below the position.
    EXPECT_NEAR (pointer.getX(), trackX - 6.0f, 1.0f);
    EXPECT_NEAR (pointer.getRight(), trackX + 4.0f, 1.0f);
    EXPECT_NEAR (pointer.toFloat().getCentreY(), sliderPos + 1.0f, 1.5f);

    // Pointing left: its leftmost pixels lie on the middle row.
    int tipRow = -1;
    // Takes the first opaque row in the leftmost column. A triangle pointing right would have its
    // flat side there, and the row found would be near the top corner instead of the middle.
    for (int y = pointer.getY(); y < pointer.getBottom() && tipRow < 0; ++y)
        if (image.getPixelAt (pointer.getX(), y).getAlpha() > 200)
            tipRow = y;
    EXPECT_NEAR (tipRow, pointer.toFloat().getCentreY(), 2.0f);

    // The track: a 2 px line in the background colour at 0.4 of the width, the whole slider high.
    int trackPixels = 0;
    for (int y = position.getY(); y < position.getBottom(); ++y)
        trackPixels += editortest::nearColour (image.getPixelAt ((int) trackX, y), juce::Colour (0xff23183e), 3)
                       && image.getPixelAt ((int) trackX, y).getAlpha() > 100;
    // Four fifths is enough, because the pointer covers some rows of the track.
    EXPECT_GT (trackPixels, position.getHeight() * 8 / 10);
    EXPECT_EQ (image.getPixelAt ((int) trackX + 3, 300).getAlpha(), 0);
}

TEST (ThresholdSliderLifetime, ListenerMayDeleteTheSliderAndTheConverterOutlivesIt)
{
    auto converter = std::make_shared<ScalingValueConverter> (16.0f, 50.0f);
    auto* slider = new ThresholdSlider (converter, false);
    slider->setSize (100, 300);
    EXPECT_EQ (findChild<juce::Slider> (*slider, "minMaxSlider")->getBounds(), juce::Rectangle<int> (5, 0, 50, 300));

    CountingListener first, deleting;
    slider->addListener (&first);
    slider->addListener (&deleting);
    // Clearing the captured pointer lets the test see that the deletion happened, and during the
    // parameter's own synchronous callback.
    deleting.action = [&] { delete slider; slider = nullptr; };

    slider->getParameterSlider().setValue (-10.0, juce::sendNotificationSync);
    EXPECT_EQ (slider, nullptr);
    EXPECT_EQ (deleting.calls, 1);
    // The listener added last ran first and deleted the slider, so the walk must stop there
    // without reaching the earlier one.
    EXPECT_EQ (first.calls, 0);

    // The converter's listener of the deleted slider stays harmless.
    converter->setVerticalScaling (20.0f);
    // Gives messages still pending from the deleted slider a chance to run.
    pumpMessages();
}
} // namespace
