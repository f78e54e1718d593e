#include "PluginEditor.h"

#include "AnalyticsEvent.h"
#include "Decibels.h"
#include "HouseFonts.h"
#include "IconPaths.h"
#include "ParameterTable.h"
#include "PluginProcessor.h"


namespace
{
constexpr auto& releaseTime = ParameterTable::releaseTime;
constexpr auto& reactivity = ParameterTable::reactivity;
// The bars' values at their middles.
constexpr double releaseTimeMiddle = 500.0, reactivityMiddle = 1.0;

using TextFunction = juce::String (*) (double);

// A release bar: dragged by velocity over its parameter's range, with middle at its centre.
void setUpReleaseBar (juce::Slider& bar, const ParameterSpec& spec, double middle, const char* tooltip, TextFunction text,
                      juce::LookAndFeel& lookAndFeel)
{
    bar.setVelocityBasedMode (true);
    bar.setRange (spec.minimum, spec.maximum, spec.step);
    bar.setSkewFactorFromMidPoint (middle);
    bar.setSliderStyle (juce::Slider::LinearBar);
    bar.setLookAndFeel (&lookAndFeel);
    bar.setTooltip (tooltip);
    bar.textFromValueFunction = text;
    bar.onValueChange = [&bar, middle, text] {
        bar.textFromValueFunction = text;
        bar.setSkewFactorFromMidPoint (middle);
    };
}

// The plain range back on a bar after its attachment replaced it.
void restoreReleaseBarRange (juce::Slider& bar, const ParameterSpec& spec, double middle, TextFunction text)
{
    bar.setNormalisableRange ({ spec.minimum, spec.maximum, spec.step });
    bar.setSkewFactorFromMidPoint (middle);
    bar.textFromValueFunction = text;
    bar.updateText();
}
} // namespace

void PelnLimiterAudioProcessorEditor::setIcon (juce::ShapeButton& button, int icon)
{
    button.setShape (getIconPath (icon), false, true, true);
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
    const auto options = layoutOptions();
    const auto collapsed = EditorLayout::smallestWindow (options);
    setResizeLimits (collapsed.x, collapsed.y, options.maximumSide, options.maximumSide);
    // The stored size is the expanded view's; a collapsed view opens at its own size and keeps that one.
    const auto& view = pluginProcessor.getViewState();
    setSize (view.isViewExpanded() ? view.getWindowWidth() : collapsed.x, view.isViewExpanded() ? view.getWindowHight() : collapsed.y);
    setOpaque (true);

    informationWindow.setContentSize (450, 460);
    informationWindow.addListener (this);
    errorWindow.setContentSize (300, 400);
    errorWindow.addListener (this);

    thresholdSlider.setValue (pluginProcessor.getThresholdInDb());
    thresholdSlider.addListener (this);
    addAndMakeVisible (thresholdSlider);
    thresholdSlider.toBack();

    // The bar moves in steps of 0.1 dB; the parameter itself is continuous.
    preGainSlider.setNormalisableRange ({ ParameterTable::preGain.minimum, ParameterTable::preGain.maximum, 0.1, 1.0 });
    preGainSlider.setSliderStyle (juce::Slider::LinearVertical);
    preGainSlider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 38, 17);
    preGainSlider.setLookAndFeel (&limiterLookAndFeel);
    preGainSlider.setPopupDisplayEnabled (true, true, this, 2000);
    preGainSlider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (HouseColours::transparent));
    preGainSlider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (HouseColours::cyan));

    autoReleaseButton.setButtonText ("A");
    autoReleaseButton.addListener (this);
    autoReleaseButton.setLookAndFeel (&limiterLookAndFeel);
    autoReleaseButton.setTooltip ("Auto Release Time");
    addAndMakeVisible (autoReleaseButton);

    setUpReleaseBar (releaseTimeSlider, releaseTime, releaseTimeMiddle, "Release Time", releaseTimeText, limiterLookAndFeel);
    addAndMakeVisible (releaseTimeSlider);
    setUpReleaseBar (reactivitySlider, reactivity, reactivityMiddle, "Auto Release Reactivity", reactivityText, limiterLookAndFeel);
    addAndMakeVisible (reactivitySlider);

    auto captionFont = openSansRegularFont();
    captionFont.setSizeAndStyle (12.0f, juce::Font::plain, 1.0f, 0.0f);
    preGainCaption.setText ("Pre\nGain", juce::dontSendNotification);
    preGainCaption.setJustificationType (juce::Justification::topLeft);
    preGainCaption.setFont (captionFont);
    preGainCaption.setColour (juce::Label::textColourId, juce::Colour (HouseColours::cyan));
    addAndMakeVisible (preGainCaption);
    releaseCaption.setText ("Release", juce::dontSendNotification);
    releaseCaption.setJustificationType (juce::Justification::topLeft);
    releaseCaption.setColour (juce::Label::textColourId, juce::Colour (HouseColours::lilac));
    releaseCaption.setFont (captionFont);
    addAndMakeVisible (releaseCaption);

    addAndMakeVisible (releaseCurveBox);
    releaseCurveBox.addItemList (curveNames, 1);
    releaseCurveBox.setLookAndFeel (&limiterLookAndFeel);

    controlsOutline.setStrokeFill (juce::Colour (HouseColours::greyViolet));
    controlsOutline.setStrokeThickness (1.0f);
    controlsOutline.setFill (juce::Colour (HouseColours::transparent));
    addAndMakeVisible (controlsOutline);

    auto& state = pluginProcessor.getValueTreeState();
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    sliderAttachments.add (new SliderAttachment (state, ParameterTable::threshold.id, thresholdSlider.getParameterSlider()));
    sliderAttachments.add (new SliderAttachment (state, ParameterTable::preGain.id, preGainSlider));
    sliderAttachments.add (new SliderAttachment (state, releaseTime.id, releaseTimeSlider));
    sliderAttachments.add (new SliderAttachment (state, reactivity.id, reactivitySlider));
    buttonAttachments.add (new juce::AudioProcessorValueTreeState::ButtonAttachment (state, ParameterTable::autoRelease.id, autoReleaseButton));
    comboBoxAttachments.add (new juce::AudioProcessorValueTreeState::ComboBoxAttachment (state, ParameterTable::releaseCurve.id, releaseCurveBox));

    // The attachments replace each slider's range with one that maps through the parameter's own range and
    // ignores a skew set later. The bars get plain ranges back, so 500 ms and x1.0 lie at their middles; the
    // attachments pass values in the parameters' units, which the slider ranges do not change.
    restoreReleaseBarRange (releaseTimeSlider, releaseTime, releaseTimeMiddle, releaseTimeText);
    restoreReleaseBarRange (reactivitySlider, reactivity, reactivityMiddle, reactivityText);

    addAndMakeVisible (preGainSlider);

    addChildComponent (informationWindow, 100);
    addChildComponent (errorWindow, 100);
    addChildComponent (bypassOverlay, 100);

    setIcon (expandButton, pluginProcessor.getViewState().isViewExpanded() ? 14 : 15);
    expandButton.setTooltip ("Expand/Collapse View");
    expandButton.addListener (this);

    lastAutoRelease = ! autoReleaseButton.getToggleState();
    // The two bars lie on top of each other and their texts have no background: until the first tick with a
    // limiter applies the switch, show the bar that fits it, so the window never shows both texts at once.
    showReleaseBars (autoReleaseButton.getToggleState());
    // The attachments' first update may have clicked the switch already; the next switch or tick applies it.
    releaseBarsApplied = false;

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
    caption (truePeakCaption, "True Peak", juce::Colour (HouseColours::cyan).withAlpha (0.8f));
    caption (gainReductionCaption, "Gain\nReduction", juce::Colour (HouseColours::redPink).withAlpha (0.8f));
    caption (thresholdCaption, "Threshold", juce::Colour (HouseColours::orange));

    truePeakReadout.setColour (juce::Label::textColourId, juce::Colour (HouseColours::cyan));
    truePeakReadout.setJustificationType (juce::Justification::left);
    truePeakReadout.setMinimumHorizontalScale (0.01f);
    addAndMakeVisible (truePeakReadout);
    truePeakUnit.setFont (captionFont);
    truePeakUnit.setColour (juce::Label::textColourId, juce::Colour (HouseColours::cyan).withAlpha (0.7f));
    truePeakUnit.setText ("dBFS", juce::dontSendNotification);
    truePeakUnit.setJustificationType (juce::Justification::left);
    addAndMakeVisible (truePeakUnit);
    gainReductionReadout.setColour (juce::Label::textColourId, juce::Colour (HouseColours::redPink));
    gainReductionReadout.setJustificationType (juce::Justification::left);
    // Squeezed to fit rather than cut to an ellipsis, like the true peak.
    gainReductionReadout.setMinimumHorizontalScale (0.01f);
    addAndMakeVisible (gainReductionReadout);
    gainReductionUnit.setFont (captionFont);
    gainReductionUnit.setColour (juce::Label::textColourId, juce::Colour (HouseColours::redPink).withAlpha (0.7f));
    gainReductionUnit.setText ("dB", juce::dontSendNotification);
    gainReductionUnit.setJustificationType (juce::Justification::left);
    addAndMakeVisible (gainReductionUnit);

    thresholdSlider.setThumbColour (juce::Colour (HouseColours::orange));
    thresholdSlider.setTextColour (juce::Colour (HouseColours::orange));

    showProcessingIcon();
    setIcon (resetButton, 7);
    resetButton.setColours (juce::Colour (HouseColours::greyViolet), juce::Colour (HouseColours::offWhite),
                            juce::Colour (HouseColours::offWhite));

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

void PelnLimiterAudioProcessorEditor::showProcessingIcon()
{
    bypassButton.setColours (juce::Colour (HouseColours::green), juce::Colour (HouseColours::offWhite),
                             juce::Colour (HouseColours::offWhite));
    setIcon (bypassButton, 32);
}

PelnLimiterAudioProcessorEditor::~PelnLimiterAudioProcessorEditor()
{
    stopTimer();
    visualization.pauseHistoryView();
    // Collapsing stored the expanded size; the collapsed one must not replace it, or the next expansion
    // would open at 190 x 135 with no room for the display.
    if (pluginProcessor.getViewState().isViewExpanded())
    {
        pluginProcessor.getViewState().setWindowHight (getHeight());
        pluginProcessor.getViewState().setWindowWidth (getWidth());
    }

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

void PelnLimiterAudioProcessorEditor::reportCurrentException()
{
    try
    {
        throw;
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
