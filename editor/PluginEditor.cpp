#include "PluginEditor.h"

#include "AnalyticsEvent.h"
#include "AnalyticsSetUp.h"
#include "HistoryTruePeakBrickWallLimiter.h"
#include "HouseFonts.h"
#include "IconPaths.h"
#include "PluginProcessor.h"

#include <cmath>

namespace
{
constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

void setIcon (juce::ShapeButton& button, int icon)
{
    button.setShape (getIconPath (icon), false, true, true);
}

void setBypassIconColours (juce::ShapeButton& button)
{
    button.setColours (juce::Colour (0xff39a20c), juce::Colour (0xffe0dfe4), juce::Colour (0xffe0dfe4));
}
} // namespace

void PelnLimiterAudioProcessorEditor::PeakHold::tick (float reading, bool haveReading)
{
    if (haveReading && reading > value)
    {
        value = reading;
        counter = 0;
        return;
    }

    const auto c = (uint32_t) counter;
    counter = (int32_t) (c + 1);
    if (c >= (uint32_t) holdTicks)
    {
        value = haveReading ? reading : minusInfinity;
        counter = 0;
    }
}

juce::String PelnLimiterAudioProcessorEditor::releaseTimeText (double ms)
{
    if (ms < 1000.0)
        return juce::String (ms, 0) + "ms";
    return juce::String (ms / 1000.0, 1) + "s";
}

juce::String PelnLimiterAudioProcessorEditor::reactivityText (double value)
{
    return "X" + juce::String (value, value < 1.0 ? 2 : 1);
}

PelnLimiterAudioProcessorEditor::PelnLimiterAudioProcessorEditor (PelnLimiterAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      pluginProcessor (p),
      curveNames (p.curveNames),
      visualization (p),
      thresholdSlider (visualization.converter, true)
{
    setWantsKeyboardFocus (true);
    setLookAndFeel (&houseLookAndFeel);

    setUpChildren();

    setResizable (true, true);
    resized();
    showResizer();

    bypassOverlay.addListener (this);
    setResizeLimits (thresholdColumnWidth + 140, minimumHeight, 10240, 10240);
    setSize (pluginProcessor.WindowWidth, pluginProcessor.WindowHight);
    setOpaque (true);

    informationWindow.setContentSize (450, 460);
    informationWindow.addListener (this);
    errorWindow.setContentSize (300, 400);
    errorWindow.addListener (this);

    thresholdSlider.setValue (pluginProcessor.getThresholdInDb());
    thresholdSlider.addListener (this);
    addAndMakeVisible (thresholdSlider);
    thresholdSlider.toBack();

    preGainSlider.setNormalisableRange ({ -20.0, 20.0, 0.1, 1.0 });
    preGainSlider.setSliderStyle (juce::Slider::LinearVertical);
    preGainSlider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 38, 17);
    preGainSlider.setLookAndFeel (&limiterLookAndFeel);
    preGainSlider.setPopupDisplayEnabled (true, true, this, 2000);
    preGainSlider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    preGainSlider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xff00d0ce));

    autoReleaseButton.setButtonText ("A");
    autoReleaseButton.addListener (this);
    autoReleaseButton.setLookAndFeel (&limiterLookAndFeel);
    autoReleaseButton.setTooltip ("Auto Release Time");
    addAndMakeVisible (autoReleaseButton);

    releaseTimeSlider.setVelocityBasedMode (true);
    releaseTimeSlider.setRange (1.0, 5000.0, 1.0);
    releaseTimeSlider.setSkewFactorFromMidPoint (500.0);
    releaseTimeSlider.setSliderStyle (juce::Slider::LinearBar);
    releaseTimeSlider.setLookAndFeel (&limiterLookAndFeel);
    releaseTimeSlider.setTooltip ("Release Time");
    releaseTimeSlider.textFromValueFunction = releaseTimeText;
    releaseTimeSlider.onValueChange = [this] {
        releaseTimeSlider.textFromValueFunction = releaseTimeText;
        releaseTimeSlider.setSkewFactorFromMidPoint (500.0);
    };
    addAndMakeVisible (releaseTimeSlider);

    reactivitySlider.setVelocityBasedMode (true);
    reactivitySlider.setRange (0.1, 10.0, 0.01);
    reactivitySlider.setSkewFactorFromMidPoint (1.0);
    reactivitySlider.setSliderStyle (juce::Slider::LinearBar);
    reactivitySlider.setLookAndFeel (&limiterLookAndFeel);
    reactivitySlider.setTooltip ("Auto Release Reactivity");
    reactivitySlider.textFromValueFunction = reactivityText;
    reactivitySlider.onValueChange = [this] {
        reactivitySlider.textFromValueFunction = reactivityText;
        reactivitySlider.setSkewFactorFromMidPoint (1.0);
    };
    addAndMakeVisible (reactivitySlider);

    auto captionFont = openSansRegularFont();
    captionFont.setSizeAndStyle (12.0f, juce::Font::plain, 1.0f, 0.0f);
    preGainCaption.setText ("Pre\nGain", juce::dontSendNotification);
    preGainCaption.setJustificationType (juce::Justification::topLeft);
    preGainCaption.setFont (captionFont);
    preGainCaption.setColour (juce::Label::textColourId, juce::Colour (0xff00d0ce));
    addAndMakeVisible (preGainCaption);
    releaseCaption.setText ("Release", juce::dontSendNotification);
    releaseCaption.setJustificationType (juce::Justification::topLeft);
    releaseCaption.setColour (juce::Label::textColourId, juce::Colour (0xffac80ce));
    releaseCaption.setFont (captionFont);
    addAndMakeVisible (releaseCaption);

    addAndMakeVisible (releaseCurveBox);
    releaseCurveBox.addItemList (curveNames, 1);
    releaseCurveBox.setLookAndFeel (&limiterLookAndFeel);

    controlsOutline.setStrokeFill (juce::Colour (0xff59516e));
    controlsOutline.setStrokeThickness (1.0f);
    controlsOutline.setFill (juce::Colours::transparentWhite);
    addAndMakeVisible (controlsOutline);

    auto& state = pluginProcessor.getValueTreeState();
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    sliderAttachments.add (new SliderAttachment (state, "Threshold", thresholdSlider.getParameterSlider()));
    sliderAttachments.add (new SliderAttachment (state, "PreGain", preGainSlider));
    sliderAttachments.add (new SliderAttachment (state, "ReleaseTime", releaseTimeSlider));
    sliderAttachments.add (new SliderAttachment (state, "AutoReleaseReactivity", reactivitySlider));
    buttonAttachments.add (new juce::AudioProcessorValueTreeState::ButtonAttachment (state, "AutoRelease", autoReleaseButton));
    comboBoxAttachments.add (new juce::AudioProcessorValueTreeState::ComboBoxAttachment (state, "ReleaseCurve", releaseCurveBox));

    // The attachments replace each slider's range with one that maps through the parameter's own range and
    // ignores a skew set later. The bars get plain ranges back, so 500 ms and x1.0 lie at their middles; the
    // attachments pass values in the parameters' units, which the slider ranges do not change.
    releaseTimeSlider.setNormalisableRange ({ 1.0, 5000.0, 1.0 });
    releaseTimeSlider.setSkewFactorFromMidPoint (500.0);
    releaseTimeSlider.textFromValueFunction = releaseTimeText;
    releaseTimeSlider.updateText();
    reactivitySlider.setNormalisableRange ({ 0.1, 10.0, 0.01 });
    reactivitySlider.setSkewFactorFromMidPoint (1.0);
    reactivitySlider.textFromValueFunction = reactivityText;
    reactivitySlider.updateText();

    addAndMakeVisible (preGainSlider);

    addChildComponent (informationWindow, 100);
    addChildComponent (errorWindow, 100);
    addChildComponent (bypassOverlay, 100);

    setIcon (expandButton, pluginProcessor.IsViewExpanded ? 14 : 15);
    expandButton.setTooltip ("Expand/Collapse View");
    expandButton.addListener (this);

    lastAutoRelease = ! autoReleaseButton.getToggleState();
    // The two bars lie on top of each other and their texts have no background: until the first tick with a
    // limiter applies the switch, show the bar that fits it, so the window never shows both texts at once.
    showReleaseBars (autoReleaseButton.getToggleState());

    preGainSlider.addMouseListener (this, true);
    preGainSlider.setSliderSnapsToMousePosition (false);

    releaseCurveBox.onChange = [this] {
        logAnalyticsEvent ("Curve Selected", releaseCurveBox.getText(), AnalyticsEventType::user);
    };
}

void PelnLimiterAudioProcessorEditor::setUpChildren()
{
    addAndMakeVisible (title);
    addAndMakeVisible (tooltipWindow);
    addAndMakeVisible (visualization);

    bypassButton.addListener (this);
    resetButton.setTooltip ("Reset\nWill clear all history");
    bypassButton.setTooltip ("Bypass");
    resetButton.addListener (this);

    auto captionFont = openSansRegularFont();
    captionFont.setSizeAndStyle (12.0f, juce::Font::plain, 1.0f, 0.0f);

    // Also drops the faces resolved through the previous default, so every font without a typeface of its own
    // draws in the house face from now on.
    houseLookAndFeel.installAsDefault();

    if (! pluginProcessor.isAudioSuiteInstance)
    {
        addAndMakeVisible (bypassButton);
        addAndMakeVisible (expandButton);
    }
    addAndMakeVisible (resetButton);

    const auto caption = [&] (juce::Label& label, const char* text, juce::Colour colour) {
        label.setFont (captionFont);
        label.setText (text, juce::dontSendNotification);
        label.setJustificationType (juce::Justification::topLeft);
        label.setColour (juce::Label::textColourId, colour);
        addAndMakeVisible (label);
    };
    caption (truePeakCaption, "True Peak", juce::Colour (0xff00d0ce).withAlpha (0.8f));
    caption (gainReductionCaption, "Gain\nReduction", juce::Colour (0xffff2f6f).withAlpha (0.8f));
    caption (thresholdCaption, "Threshold", juce::Colours::orange);

    truePeakReadout.setColour (juce::Label::textColourId, juce::Colour (0xff00d0ce));
    truePeakReadout.setJustificationType (juce::Justification::left);
    truePeakReadout.setMinimumHorizontalScale (0.01f);
    addAndMakeVisible (truePeakReadout);
    truePeakUnit.setFont (captionFont);
    truePeakUnit.setColour (juce::Label::textColourId, juce::Colour (0xff00d0ce).withAlpha (0.7f));
    truePeakUnit.setText ("dBFS", juce::dontSendNotification);
    truePeakUnit.setJustificationType (juce::Justification::left);
    addAndMakeVisible (truePeakUnit);
    gainReductionReadout.setColour (juce::Label::textColourId, juce::Colour (0xffff2f6f));
    gainReductionReadout.setJustificationType (juce::Justification::left);
    addAndMakeVisible (gainReductionReadout);
    gainReductionUnit.setFont (captionFont);
    gainReductionUnit.setColour (juce::Label::textColourId, juce::Colour (0xffff2f6f).withAlpha (0.7f));
    gainReductionUnit.setText ("dB", juce::dontSendNotification);
    gainReductionUnit.setJustificationType (juce::Justification::left);
    addAndMakeVisible (gainReductionUnit);

    thresholdSlider.setThumbColour (juce::Colours::orange);
    thresholdSlider.setTextColour (juce::Colours::orange);

    setBypassIconColours (bypassButton);
    setIcon (bypassButton, 32);
    setIcon (resetButton, 7);
    resetButton.setColours (juce::Colour (0xff59516e), juce::Colour (0xffe0dfe4), juce::Colour (0xffe0dfe4));

    addAndMakeVisible (readoutPanel);

    for (auto* readout : { &truePeakReadout, &gainReductionReadout })
    {
        readout->setText (juce::String (minusInfinity, 1), juce::sendNotification);
        readout->setFont (openSansLightFont().withHeight (40.0f));
    }

    truePeakHold.holdTicks = 20;
    gainReductionHold.holdTicks = 20;
    truePeakHold.counter = 0;
    gainReductionHold.counter = 0;

    addAndMakeVisible (infoButton);
    infoButton.addListener (this);
    infoButton.setTooltip ("Show Plugin Information");
    setIcon (infoButton, 13);

    tooltipWindow.setMillisecondsBeforeTipAppears (200);
}

PelnLimiterAudioProcessorEditor::~PelnLimiterAudioProcessorEditor()
{
    stopTimer();
    visualization.pauseHistoryView();
    pluginProcessor.WindowHight = getHeight();
    pluginProcessor.WindowWidth = getWidth();

    setLookAndFeel (nullptr);
    preGainSlider.setLookAndFeel (nullptr);
    releaseCurveBox.setLookAndFeel (nullptr);
    releaseTimeSlider.setLookAndFeel (nullptr);
    reactivitySlider.setLookAndFeel (nullptr);
    autoReleaseButton.setLookAndFeel (nullptr);

    comboBoxAttachments.clear();
    buttonAttachments.clear();
    sliderAttachments.clear();

    // The framework default must not outlive the look-and-feel it points to, and fonts resolve through the
    // framework's own look again, not through faces cached from this one.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &houseLookAndFeel)
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
    }
}

void PelnLimiterAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.setGradientFill (backgroundGradient);
    g.fillAll();
}

template <typename Function>
void PelnLimiterAudioProcessorEditor::guarded (Function&& function)
{
    try
    {
        function();
    }
    catch (const std::exception& e)
    {
        pluginProcessor.handleException (e);
    }
    catch (const std::exception* e)
    {
        if (e != nullptr)
            pluginProcessor.handleException (*e);
        else
            pluginProcessor.handleException (std::runtime_error ("Unkown issue"));
    }
    catch (...)
    {
        pluginProcessor.handleException (std::runtime_error ("Unkown issue"));
    }
}

void PelnLimiterAudioProcessorEditor::resized()
{
    guarded ([this] { layout(); });
}

void PelnLimiterAudioProcessorEditor::showResizer()
{
    if (resizableCorner != nullptr)
    {
        resizableCorner->setVisible (true);
        resizableCorner->setBounds (getWidth() - 18, getHeight() - 18, 18, 18);
    }
}

void PelnLimiterAudioProcessorEditor::layout()
{
    const int M = thresholdColumnWidth;
    int W = getWidth();
    int H = getHeight();

    if (pluginProcessor.IsViewExpanded)
    {
        timerHz = 20;
        truePeakHold.holdTicks = 18;
        setIcon (expandButton, 14);
    }
    else
    {
        truePeakHold.holdTicks = 10;
        timerHz = 10;
        setIcon (expandButton, 15);
    }

    const int interval = 1000 / timerHz;
    if (! (isTimerRunning() && getTimerInterval() == interval && interval > 0))
        startTimerHz (timerHz);

    backgroundGradient = juce::ColourGradient (juce::Colour (0xff23183e), 0.0f, 0.0f, juce::Colour (0xff080016), 0.0f,
                                               (float) H, false);

    const bool offline = pluginProcessor.isAudioSuiteInstance;
    const int rowWidth = (offline ? 2 : 4) * 28;
    title.setBounds (10, 10, W - rowWidth <= 120 ? 20 : 110, 20);
    int x = W - rowWidth;
    if (! offline)
    {
        bypassButton.setBounds (x, 10, 20, 20);
        x += 28;
    }
    resetButton.setBounds (x, 10, 20, 20);
    x += 28;
    infoButton.setBounds (x, 10, 20, 20);
    if (! offline)
        expandButton.setBounds (x + 28, 10, 20, 20);

    readoutPanel.setStrokeFill (juce::Colour (0xff59516e));
    readoutPanel.setStrokeThickness (1.0f);
    readoutPanel.setFill (juce::Colours::transparentBlack);

    const int px = W - M - 135;
    const int panelX = W - M - 100;
    const int panelW = M + 120 - 30;

    auto panel = readoutPanel.getBounds();
    preGainSlider.setBounds (px, panel.getY() + 1, 35, 2 * (panel.getHeight() / 3));
    preGainSlider.textFromValueFunction = [] (double v) { return decibelValueToText ((float) v); };
    preGainSlider.setNumDecimalPlacesToDisplay (1);
    preGainCaption.setBounds (preGainSlider.getX() - 3, preGainSlider.getY() + 1, 30, preGainSlider.getHeight());
    releaseCaption.setBounds (px - 3, preGainCaption.getBottom(), 40, panel.getHeight() / 3 + 3);
    autoReleaseButton.setBounds (px + 3, releaseCaption.getBottom(), 15, 15);
    releaseTimeSlider.setBounds (autoReleaseButton.getRight(), releaseCaption.getBottom(), 35, 15);
    reactivitySlider.setBounds (autoReleaseButton.getRight(), releaseCaption.getBottom(), 35, 15);
    releaseCurveBox.setBounds (releaseTimeSlider.getRight(), panel.getBottom(), 70, 25);
    releaseCurveBox.setTooltip ("Release Curve");

    readoutPanel.setRectangle (juce::Parallelogram<float> ({ (float) panelX, 40.0f }, { (float) (panelX + panelW), 40.0f },
                                                           { (float) panelX, 102.0f }));
    panel = readoutPanel.getBounds();

    const int rw = (int) (panelW * 0.5 - 12);
    truePeakReadout.setBounds (panelX, 54, rw, 48);
    truePeakCaption.setBounds (truePeakReadout.getX(), 40, 140, 25);
    gainReductionReadout.setBounds ((int) (panelX + 19 + rw), 54, rw, 48);
    gainReductionCaption.setBounds (gainReductionReadout.getX(), 40, 140, 25);

    const auto quarterTurn = juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi);
    truePeakUnit.setTransform (quarterTurn);
    truePeakUnit.setBounds (-30 - truePeakCaption.getBottom(), W - 87, 60, 12);
    gainReductionUnit.setTransform (quarterTurn);
    gainReductionUnit.setBounds (-30 - gainReductionCaption.getBottom(), W - 23, 60, 12);

    juce::Path outline;
    const auto lineY = (float) (autoReleaseButton.getBottom() + 5);
    const auto right = (float) (releaseCurveBox.getRight() + 2);
    outline.startNewSubPath ((float) panel.getX(), (float) releaseCaption.getY());
    outline.lineTo ((float) px, (float) releaseCaption.getY());
    outline.lineTo ((float) px, lineY);
    outline.lineTo (right, lineY);
    outline.lineTo (right, (float) panel.getBottom());
    // The framework gives the outline the bounds of its stroked path, so nothing of it is clipped; bounds set
    // over them would move the drawing a pixel off the path's coordinates.
    controlsOutline.setPath (outline);

    thresholdCaption.setJustificationType (juce::Justification::topLeft);
    thresholdCaption.setBounds (panel.getRight() - M, panel.getBottom() - 1, M, 15);

    if (H < minimumHeight + 40)
    {
        visualization.setVisible (false);
        thresholdSlider.setVisible (false);
        setSize (M + 140, minimumHeight);
        W = getWidth();
        H = getHeight();
    }

    visualization.setBounds (10, 40, W - M - 20, H - 50);
    // The views fill in their own coordinates: given the window's gradient moved by their offset, the
    // background runs on behind them without a seam.
    const auto offset = visualization.getPosition().toFloat();
    auto gradient = backgroundGradient;
    gradient.point1 -= offset;
    gradient.point2 -= offset;
    visualization.backgroundGradient = gradient;
    visualization.historyView.backgroundGradient = gradient;

    if (isResizable())
        setResizeLimits (M + 140, minimumHeight, 10240, 10240);

    visualization.setVisible (true);
    thresholdSlider.setBounds (panel.getRight() - M, panel.getBottom() - 1, M + 5,
                               visualization.getHeight() - panel.getHeight() + 14);
    thresholdSlider.setVisible (true);
}

void PelnLimiterAudioProcessorEditor::switchView()
{
    if (pluginProcessor.IsViewExpanded)
    {
        pluginProcessor.IsViewExpanded = false;
        pluginProcessor.WindowHight = getHeight();
        pluginProcessor.WindowWidth = getWidth();
        setSize (475, 165);
        setResizable (false, false);
        resized();
        showResizer();
    }
    else
    {
        pluginProcessor.IsViewExpanded = true;
        setResizable (true, true);
        resized();
        showResizer();
        setSize (pluginProcessor.WindowWidth, pluginProcessor.WindowHight);
    }
}

void PelnLimiterAudioProcessorEditor::overlayVisibilityChanged (BlurBackgroundComponent* overlay, bool shown)
{
    if (overlay == nullptr)
        return;

    const int W = getWidth();
    const int H = getHeight();

    if (shown)
    {
        overlay->savedWidth = W;
        overlay->savedHeight = H;
        if (W < overlay->getContentWidth() || H < overlay->getContentHeight())
        {
            setResizable (true, true);
            showResizer();
            setSize (juce::jmax (W, overlay->getContentWidth()), juce::jmax (H, overlay->getContentHeight()));
        }
        setResizable (false, false);
        return;
    }

    setResizable (true, true);
    showResizer();
    setSize (overlay->savedWidth, overlay->savedHeight);

    if (overlay == &bypassOverlay)
    {
        bypassed = false;
        pluginProcessor.setBypassed (false);
        setBypassIconColours (bypassButton);
        setIcon (bypassButton, 32);
        resized();
    }
}

void PelnLimiterAudioProcessorEditor::showReleaseBars (bool automatic)
{
    if (automatic)
    {
        releaseTimeSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, releaseTimeSlider.getTextBoxWidth(),
                                           releaseTimeSlider.getTextBoxHeight());
        reactivitySlider.setTextBoxStyle (juce::Slider::TextBoxAbove, false, reactivitySlider.getTextBoxWidth(),
                                          reactivitySlider.getTextBoxHeight());
        reactivitySlider.setVisible (true);
        reactivitySlider.toFront (false);
        reactivitySlider.setColour (juce::Slider::trackColourId, juce::Colour (0xff5b3499).withAlpha (0.7f));
        releaseTimeSlider.setColour (juce::Slider::trackColourId, juce::Colour (0xffac80ce));
    }
    else
    {
        releaseTimeSlider.setTextBoxStyle (juce::Slider::TextBoxAbove, false, releaseTimeSlider.getTextBoxWidth(),
                                           releaseTimeSlider.getTextBoxHeight());
        releaseTimeSlider.toFront (false);
        releaseTimeSlider.setColour (juce::Slider::trackColourId, juce::Colour (0xff5b3499));
        reactivitySlider.setVisible (false);
    }
    // Bringing a bar to the front must not lift it over an overlay that is up.
    for (auto* overlay : std::initializer_list<juce::Component*> { &informationWindow, &errorWindow, &bypassOverlay })
        if (overlay->isVisible())
            overlay->toFront (false);
}

void PelnLimiterAudioProcessorEditor::timerCallback()
{
    const juce::MessageManagerLock lock;

    if (pluginProcessor.getLimiter() == nullptr)
        return;

    const bool automatic = autoReleaseButton.getToggleState();
    if (automatic != lastAutoRelease || ! releaseBarsApplied)
    {
        showReleaseBars (automatic);
        lastAutoRelease = automatic;
        releaseBarsApplied = true;
    }

    const auto error = pluginProcessor.getLastError();
    if (error.hasError)
    {
        // A standing error is shown once; showing it again on every tick would retake the snapshot, tell the
        // listeners and resave the window size each time for the same picture.
        if (! errorWindow.isVisible() || shownError != error.message)
        {
            errorWindow.errorText = error.message;
            shownError = error.message;
            errorWindow.show();
        }
        return;
    }

    guarded ([this] {
        auto limiter = pluginProcessor.getLimiter();
        if (limiter == nullptr)
            return;

        visualization.update();

        const bool haveReading = ! pluginProcessor.isBypassed();
        truePeakHold.tick (haveReading ? limiter->getRecentMaxPeakDb() : minusInfinity, haveReading);
        gainReductionHold.tick (haveReading ? limiter->getRecentMaxGainReductionDb() : minusInfinity, haveReading);

        truePeakReadout.setText (juce::String (truePeakHold.value, 1), juce::sendNotification);
        gainReductionReadout.setText (juce::String (gainReductionHold.value, 1), juce::sendNotification);
    });
}

void PelnLimiterAudioProcessorEditor::showAutoReleaseTime (float milliseconds)
{
    releaseTimeSlider.setValue ((double) milliseconds, juce::dontSendNotification);
}

void PelnLimiterAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    juce::String name;

    if (button == &resetButton)
    {
        pluginProcessor.resetLimiter();
        name = "Reset Clicked";
    }
    else if (button == &bypassButton)
    {
        bypassed = ! bypassed;
        pluginProcessor.setBypassed (bypassed);
        if (bypassed)
            bypassOverlay.show();
        name = "Bypass Clicked";
    }
    else if (button == &infoButton)
    {
        informationWindow.show();
        name = "Info Clicked";
    }
    else if (button == &expandButton)
    {
        switchView();
        name = "Expand / Collapse Clicked";
    }

    // Without a label, and excluded from changes of the singleton's destinations like every other event.
    logToAnalytics (name, {}, (int) AnalyticsEventType::user);
}

void PelnLimiterAudioProcessorEditor::mouseDown (const juce::MouseEvent&)
{
    if (preGainSlider.isMouseOver (false))
    {
        preGainSlider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        preGainSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 38, 17);
        preGainCaption.setVisible (false);
    }
}

void PelnLimiterAudioProcessorEditor::mouseUp (const juce::MouseEvent&)
{
    preGainSlider.setSliderStyle (juce::Slider::LinearVertical);
    preGainSlider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 38, 17);
    preGainCaption.setVisible (true);
}

void PelnLimiterAudioProcessorEditor::thresholdChanged (ThresholdSlider* slider)
{
    if (slider != &thresholdSlider)
        return;

    if (juce::ModifierKeys::currentModifiers.isShiftDown())
    {
        const double delta = (double) thresholdSlider.getValue() - (double) visualization.getThreshold();
        preGainSlider.setValue (preGainSlider.getValue() + delta, juce::sendNotificationAsync);
    }
    visualization.setThreshold (thresholdSlider.getValue());
}
