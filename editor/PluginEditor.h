#pragma once

#include "BlurBackgroundComponent.h"
#include "BypassOverlay.h"
#include "Decibels.h"
#include "EditorLayout.h"
#include "ErrorWindow.h"
#include "HouseColours.h"
#include "InformationWindow.h"
#include "LookAndFeelLimiter.h"
#include "LookAndFeelOrvik.h"
#include "PeakHold.h"
#include "ThresholdSlider.h"
#include "Title.h"
#include "Visualization.h"

#include <juce_analytics/juce_analytics.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

class PelnLimiterAudioProcessor;

/** The plug-in window: the visualization, the threshold slider, the pre-gain and release controls, the level
    read-outs, the icon buttons, the title and three overlays. Its controls are bound to the processor's
    parameters through attachments. Message thread only. */
class PelnLimiterAudioProcessorEditor : public juce::AudioProcessorEditor,
                                        public juce::Button::Listener,
                                        public juce::Timer,
                                        public BlurBackgroundComponent::Listener,
                                        public ThresholdSlider::Listener
{
public:
    using PeakHold = ::PeakHold;

    explicit PelnLimiterAudioProcessorEditor (PelnLimiterAudioProcessor& processor);
    ~PelnLimiterAudioProcessorEditor() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void timerCallback() override;
    void overlayVisibilityChanged (BlurBackgroundComponent* overlay, bool shown) override;
    void thresholdChanged (ThresholdSlider* slider) override;

    /** Shows the automatic release time (ms) on the release bar without touching the parameter. Ignored while
        release is manual: then the bar shows the "ReleaseTime" parameter. */
    void showAutoReleaseTime (float milliseconds);

    /** The expand button's action: collapse an expanded view, expand a collapsed one. */
    void switchView();

    static juce::String releaseTimeText (double ms);
    static juce::String reactivityText (double value);

    int getTimerHz() const noexcept { return timerHz; }

    /** What the layout depends on besides the window's size. */
    EditorLayout::Options layoutOptions() const;

private:
    void layout();
    void applyView();
    void place (const EditorLayout& layout);
    void setUpChildren();
    void showResizer();
    void showProcessingIcon();
    static void setIcon (juce::ShapeButton& button, int icon);
    void updateReleaseBars();
    void showReleaseBars (bool automatic);
    void showReleaseParameter();
    void updateReadouts (float truePeakDb, float gainReductionDb, bool haveReading);

    // Runs function, handing whatever it throws to the processor's error record.
    template <typename Function>
    void guarded (Function&& function)
    {
        try
        {
            function();
        }
        catch (...)
        {
            reportCurrentException();
        }
    }
    void reportCurrentException();

    PelnLimiterAudioProcessor& pluginProcessor;

public:
    juce::Slider preGainSlider;
    juce::Slider releaseTimeSlider;
    juce::Slider reactivitySlider;
    juce::ComboBox releaseCurveBox { juce::String() };

private:
    juce::StringArray curveNames;

public:
    juce::Label truePeakReadout;
    juce::Label gainReductionReadout;
    juce::ShapeButton bypassButton { "bypass", juce::Colour (HouseColours::offWhite), juce::Colour (HouseColours::greyViolet),
                                     juce::Colour (HouseColours::offWhite) };
    juce::ShapeButton resetButton { "reset", juce::Colour (HouseColours::offWhite), juce::Colour (HouseColours::greyViolet),
                                    juce::Colour (HouseColours::greyViolet) };
    juce::ShapeButton infoButton { "infoButton", juce::Colour (HouseColours::greyViolet), juce::Colour (HouseColours::offWhite),
                                   juce::Colour (HouseColours::offWhite) };
    juce::ShapeButton expandButton { "expandButton", juce::Colour (HouseColours::greyViolet),
                                     juce::Colour (HouseColours::offWhite), juce::Colour (HouseColours::offWhite) };

private:
    LookAndFeelOrvik houseLookAndFeel;
    LookAndFeelLimiter limiterLookAndFeel;

public:
    juce::ToggleButton autoReleaseButton;
    juce::Label truePeakCaption;
    juce::Label gainReductionCaption;
    juce::Label truePeakUnit;
    juce::Label gainReductionUnit;
    juce::Label thresholdCaption;
    juce::Label preGainCaption;
    juce::Label releaseCaption;
    Visualization visualization;
    ThresholdSlider thresholdSlider;
    juce::DrawableRectangle readoutPanel;
    juce::DrawablePath controlsOutline;
    Title title;
    bool bypassed = false;
    InformationWindow informationWindow;
    BypassOverlay bypassOverlay;
    juce::TooltipWindow tooltipWindow { nullptr, 700 };
    PeakHold truePeakHold { 25, 0, minusInfinity };
    PeakHold gainReductionHold { 25, 0, minusInfinity };
    ErrorWindow errorWindow;

private:
    int timerHz = 25;
    juce::ColourGradient backgroundGradient;
    int thresholdColumnWidth = 50;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment> sliderAttachments;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::ButtonAttachment> buttonAttachments;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::ComboBoxAttachment> comboBoxAttachments;
    int minimumHeight = 135;
    bool lastAutoRelease = false;
    // The switch may change between construction and the first tick; the first tick applies the bars anyway.
    bool releaseBarsApplied = false;
    juce::String shownError;
    // Set while a layout runs: the size it settles on first places every child, so a resize it makes itself
    // starts no second layout inside it.
    bool layingOut = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PelnLimiterAudioProcessorEditor)
};
