#include "PluginEditorFixture.h"

using R = juce::Rectangle<int>;

TEST_F (EditorFixture, ExpandedLayoutOfANewInstance)
{
    open();
    ASSERT_EQ (editor->getWidth(), 800);
    ASSERT_EQ (editor->getHeight(), 600);
    const int W = 800, H = 600;

    struct Case { const char* what; juce::Component* c; R bounds; };
    const Case cases[] = {
        { "title", &editor->title, { 10, 10, 110, 20 } },
        { "bypass", &editor->bypassButton, { W - 112, 10, 20, 20 } },
        { "reset", &editor->resetButton, { W - 84, 10, 20, 20 } },
        { "info", &editor->infoButton, { W - 56, 10, 20, 20 } },
        { "expand", &editor->expandButton, { W - 28, 10, 20, 20 } },
        { "panel", &editor->readoutPanel, { W - 151, 39, 142, 64 } },
        { "pre-gain", &editor->preGainSlider, { W - 185, 40, 35, 42 } },
        { "pre-gain caption", &editor->preGainCaption, { W - 188, 41, 30, 42 } },
        { "release caption", &editor->releaseCaption, { W - 188, 83, 40, 24 } },
        { "toggle", &editor->autoReleaseButton, { W - 182, 107, 15, 15 } },
        { "release bar", &editor->releaseTimeSlider, { W - 167, 107, 35, 15 } },
        { "reactivity bar", &editor->reactivitySlider, { W - 167, 107, 35, 15 } },
        { "curve box", &editor->releaseCurveBox, { W - 132, 103, 70, 25 } },
        { "true peak", &editor->truePeakReadout, { W - 150, 54, 58, 48 } },
        // Ends 5 px before its turned unit at W - 23, as the true peak's ends 5 px before its own.
        { "gain reduction", &editor->gainReductionReadout, { W - 73, 54, 45, 48 } },
        { "threshold caption", &editor->thresholdCaption, { W - 59, 102, 50, 15 } },
        { "visualization", &editor->visualization, { 10, 40, W - 70, H - 50 } },
        { "threshold slider", &editor->thresholdSlider, { W - 59, 102, 55, H - 100 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.c->getBounds(), c.bounds) << c.what;

    // The units read upwards at x = W - 87 and W - 23, from y 35 to 95 (the turned bounds round outwards).
    for (auto [unit, x] : { std::pair<juce::Label*, int> { &editor->truePeakUnit, W - 87 }, { &editor->gainReductionUnit, W - 23 } })
    {
        const auto b = unit->getBoundsInParent();
        EXPECT_EQ (b.getX(), x);
        EXPECT_EQ (b.getWidth(), 12);
        EXPECT_NEAR (b.getY(), 35, 1);
        EXPECT_NEAR (b.getBottom(), 95, 1);
    }

    EXPECT_TRUE (editor->isResizable());
    EXPECT_EQ (editor->getTimerHz(), 20);
    EXPECT_EQ (editor->truePeakHold.holdTicks, 18);
    EXPECT_EQ (editor->gainReductionHold.holdTicks, 20);
    EXPECT_EQ (editor->truePeakReadout.getText(), "-inf");
    EXPECT_EQ (editor->gainReductionReadout.getText(), "-inf");
    EXPECT_TRUE (editor->thresholdSlider.isVisible());
}

TEST_F (EditorFixture, NarrowAndShortWindows)
{
    open();
    struct Case { int w, h; R expected; int titleWidth; };
    const Case cases[] = {
        { 232, 600, { 0, 0, 232, 600 }, 20 },
        { 233, 600, { 0, 0, 233, 600 }, 110 },
        { 800, 174, { 0, 0, 190, 135 }, 20 },  // below 175 the window snaps to the smallest size
        { 800, 175, { 0, 0, 800, 175 }, 110 },
        { 100, 100, { 0, 0, 190, 135 }, 20 },
    };
    for (const auto& c : cases)
    {
        editor->setSize (c.w, c.h);
        EXPECT_EQ (editor->getLocalBounds(), c.expected) << c.w << " x " << c.h;
        EXPECT_EQ (editor->title.getWidth(), c.titleWidth) << c.w << " x " << c.h;
        EXPECT_TRUE (editor->visualization.isVisible());
        EXPECT_TRUE (editor->thresholdSlider.isVisible());
    }
}

TEST_F (EditorFixture, CollapseAndExpandKeepTheExpandedSize)
{
    open();
    editor->switchView();
    EXPECT_FALSE (processor->getViewState().isViewExpanded());
    EXPECT_EQ (processor->getViewState().getWindowWidth(), 800);
    EXPECT_EQ (processor->getViewState().getWindowHight(), 600);
    EXPECT_EQ (editor->getLocalBounds(), R (0, 0, 190, 135));
    EXPECT_FALSE (editor->isResizable());
    EXPECT_EQ (editor->getTimerHz(), 10);
    EXPECT_EQ (editor->truePeakHold.holdTicks, 10);

    // The collapsed view is the expanded layout at 190 x 135: controls and read-outs, meters only.
    struct Case { const char* what; juce::Component* c; R bounds; };
    const Case collapsed[] = {
        { "title", &editor->title, { 10, 10, 20, 20 } },
        { "bypass", &editor->bypassButton, { 78, 10, 20, 20 } },
        { "expand", &editor->expandButton, { 162, 10, 20, 20 } },
        { "panel", &editor->readoutPanel, { 39, 39, 142, 64 } },
        { "pre-gain", &editor->preGainSlider, { 5, 40, 35, 42 } },
        { "toggle", &editor->autoReleaseButton, { 8, 107, 15, 15 } },
        { "release bar", &editor->releaseTimeSlider, { 23, 107, 35, 15 } },
        { "curve box", &editor->releaseCurveBox, { 58, 103, 70, 25 } },
        { "threshold caption", &editor->thresholdCaption, { 131, 102, 50, 15 } },
        { "visualization", &editor->visualization, { 10, 40, 120, 85 } },
        { "threshold slider", &editor->thresholdSlider, { 131, 102, 55, 35 } },
    };
    for (const auto& c : collapsed)
        EXPECT_EQ (c.c->getBounds(), c.bounds) << c.what;

    editor->switchView();
    EXPECT_TRUE (processor->getViewState().isViewExpanded());
    EXPECT_EQ (editor->getLocalBounds(), R (0, 0, 800, 600));
    EXPECT_TRUE (editor->isResizable());
    EXPECT_EQ (editor->getTimerHz(), 20);

    // Closing while collapsed keeps the expanded size: the window reopens collapsed and expands to 800 x 600
    // with its display, not to 190 x 135 without one.
    editor->switchView();
    close();
    EXPECT_EQ (processor->getViewState().getWindowWidth(), 800);
    EXPECT_EQ (processor->getViewState().getWindowHight(), 600);
    open();
    EXPECT_EQ (editor->getLocalBounds(), R (0, 0, 190, 135));
    EXPECT_EQ (editor->getTimerHz(), 10);
    editor->switchView();
    EXPECT_EQ (editor->getLocalBounds(), R (0, 0, 800, 600));
    EXPECT_TRUE (editor->visualization.historyView.isVisible());
}

TEST_F (EditorFixture, OverlaysGrowTheWindowAndRestoreIt)
{
    open();
    editor->switchView();
    ASSERT_EQ (editor->getLocalBounds(), R (0, 0, 190, 135));

    editor->informationWindow.show();
    EXPECT_EQ (editor->getLocalBounds(), R (0, 0, 450, 460));
    EXPECT_EQ (editor->informationWindow.getBounds(), R (0, 0, 450, 460));
    EXPECT_FALSE (editor->isResizable());
    editor->informationWindow.hide();
    EXPECT_EQ (editor->getLocalBounds(), R (0, 0, 190, 135));
    EXPECT_TRUE (editor->isResizable());

    // The bypass overlay has no content size: the window keeps its size, and hiding it ends bypass.
    editor->switchView();
    editor->buttonClicked (&editor->bypassButton);
    EXPECT_TRUE (editor->bypassed);
    EXPECT_TRUE (editor->bypassOverlay.isVisible());
    EXPECT_EQ (editor->getLocalBounds(), R (0, 0, 800, 600));
    editor->bypassOverlay.hide();
    EXPECT_FALSE (editor->bypassed);
    EXPECT_EQ (editor->getLocalBounds(), R (0, 0, 800, 600));
}

TEST_F (EditorFixture, OfflineInstanceHasNoBypassOrExpandButton)
{
    processor->isAudioSuiteInstance = true;
    open();
    EXPECT_EQ (editor->bypassButton.getParentComponent(), nullptr);
    EXPECT_EQ (editor->expandButton.getParentComponent(), nullptr);
    EXPECT_EQ (editor->resetButton.getBounds(), R (800 - 56, 10, 20, 20));
    EXPECT_EQ (editor->infoButton.getBounds(), R (800 - 28, 10, 20, 20));
    editor->setSize (100, 600);  // held at the smallest width, both buttons inside
    EXPECT_EQ (editor->getWidth(), 190);
    EXPECT_EQ (editor->infoButton.getBounds(), R (190 - 28, 10, 20, 20));
}

TEST_F (EditorFixture, WindowSizeAndViewSurviveClosingAndReopening)
{
    open();
    editor->setSize (900, 700);
    editor->visualization.converter->setVerticalScaling (30.0f);
    close();
    EXPECT_EQ (processor->getViewState().getWindowWidth(), 900);
    EXPECT_EQ (processor->getViewState().getWindowHight(), 700);
    EXPECT_FLOAT_EQ (processor->getViewState().getVerticalScaling(), 30.0f);
    open();
    EXPECT_EQ (editor->getLocalBounds(), R (0, 0, 900, 700));
    EXPECT_FLOAT_EQ (editor->visualization.converter->getVerticalScaling(), 30.0f);
}

TEST_F (EditorFixture, ReleaseBarKeepsItsSkewAfterAttaching)
{
    open();
    EXPECT_NEAR (editor->releaseTimeSlider.valueToProportionOfLength (500.0), 0.5, 1.0e-6);
    EXPECT_NEAR (editor->reactivitySlider.valueToProportionOfLength (1.0), 0.5, 1.0e-6);
    EXPECT_DOUBLE_EQ (editor->releaseTimeSlider.getMinimum(), 1.0);
    EXPECT_DOUBLE_EQ (editor->releaseTimeSlider.getMaximum(), 5000.0);

    editor->releaseTimeSlider.setValue (1500.0, juce::sendNotificationSync);
    EXPECT_NEAR (editor->releaseTimeSlider.valueToProportionOfLength (500.0), 0.5, 1.0e-6);
    EXPECT_EQ (editor->releaseTimeSlider.getTextFromValue (1500.0), "1.5s");
    EXPECT_EQ (editor->releaseTimeSlider.getTextFromValue (250.0), "250ms");
    EXPECT_EQ (editor->reactivitySlider.getTextFromValue (0.5), "X0.50");
    EXPECT_EQ (editor->reactivitySlider.getTextFromValue (2.0), "X2.0");

    // The processor's automatic release time moves the bar, not the parameter.
    const float before = processor->getValueTreeState().getRawParameterValue ("ReleaseTime")->load();
    editor->showAutoReleaseTime (250.0f);
    EXPECT_DOUBLE_EQ (editor->releaseTimeSlider.getValue(), 250.0);
    EXPECT_FLOAT_EQ (processor->getValueTreeState().getRawParameterValue ("ReleaseTime")->load(), before);
}

TEST_F (EditorFixture, CurveSelectorListsTheCurves)
{
    open();
    ASSERT_EQ (editor->releaseCurveBox.getNumItems(), 5);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (editor->releaseCurveBox.getItemId (i), i + 1);
        EXPECT_EQ (editor->releaseCurveBox.getItemText (i), processor->curveNames[i]);
    }
}

// The history view's background runs on from the window's without a seam, at any height.
TEST_F (EditorFixture, BackgroundHasNoSeamAtTheVisualization)
{
    open();
    for (int height : { 600, 240 })
    {
        editor->setSize (800, height);
        const auto picture = editor->createComponentSnapshot (editor->getLocalBounds());
        for (int y : { 92, 96 })
        {
            const auto outside = picture.getPixelAt (5, y), inside = picture.getPixelAt (14, y);
            EXPECT_NEAR (outside.getRed(), inside.getRed(), 1) << height << " " << y;
            EXPECT_NEAR (outside.getGreen(), inside.getGreen(), 1) << height << " " << y;
            EXPECT_NEAR (outside.getBlue(), inside.getBlue(), 1) << height << " " << y;
        }
    }
}

// The open window makes its house look the default for every font that carries no typeface, also for faces
// that something resolved before it opened; once it closes, such fonts resolve through the framework again.
TEST_F (EditorFixture, FontsWithoutATypefaceUseTheHouseFaceWhileTheWindowIsOpen)
{
    const juce::Font plain ("Some Other Face", 15.0f, juce::Font::plain);
    const auto before = plain.getTypefacePtr();
    ASSERT_NE (before, nullptr);
    ASSERT_NE (before->getName(), "Open Sans");

    open();
    auto during = juce::Font ("Some Other Face", 15.0f, juce::Font::plain).getTypefacePtr();
    ASSERT_NE (during, nullptr);
    EXPECT_EQ (during->getName(), "Open Sans");
    EXPECT_EQ (during->getStyle(), "Regular");

    close();
    auto after = juce::Font ("Some Other Face", 15.0f, juce::Font::plain).getTypefacePtr();
    ASSERT_NE (after, nullptr);
    EXPECT_EQ (after->getName(), before->getName());
}

// The outline round the release controls is drawn where its path says, at every layout: its left edge is the
// 1 px line centred on the pre-gain column's left edge px = W - 185, which the renderer spreads over the
// columns px - 1 and px, and the picture of the controls is the same after a resize as when the window opened.
TEST_F (EditorFixture, ControlsOutlineStaysOnItsPathAtEveryLayout)
{
    open();
    const auto controls = [this] { return editor->createComponentSnapshot ({ editor->getWidth() - 195, 75, 150, 60 }); };
    const auto opened = controls();

    const auto background = [] (juce::Colour c) { return c.getRed() < 0x30; };  // the outline is 0xff59516e
    for (int width : { 700, 801, 800 })
    {
        editor->setSize (width, 600);
        const auto picture = editor->createComponentSnapshot (editor->getLocalBounds());
        const int px = width - 185, y = 124;
        EXPECT_TRUE (background (picture.getPixelAt (px - 2, y))) << width;
        EXPECT_FALSE (background (picture.getPixelAt (px - 1, y))) << width;
        EXPECT_FALSE (background (picture.getPixelAt (px, y))) << width;
        EXPECT_TRUE (background (picture.getPixelAt (px + 1, y))) << width;
    }

    const auto relaid = controls();
    int differing = 0;
    for (int y = 0; y < opened.getHeight(); ++y)
        for (int x = 0; x < opened.getWidth(); ++x)
            differing += opened.getPixelAt (x, y) != relaid.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);
}
