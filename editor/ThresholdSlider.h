#pragma once

#include "ScalingValueConverter.h"
#include "ThresholdSliderLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The threshold control. Its visible slider runs over display fractions so its
// pointer lines up with the threshold line at any vertical scaling; a hidden
// slider in dB carries the host parameter (-60..0 dB) through an attachment; a
// text box shows and takes the value in dBFS. Listeners hear every change of
// the dB value. Message thread only.
class ThresholdSlider : public juce::Component,
                        private juce::Slider::Listener,
                        private juce::TextEditor::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void thresholdChanged (ThresholdSlider* slider) = 0;
    };

    ThresholdSlider (std::shared_ptr<ScalingValueConverter> converter, bool stackedLayout);
    ~ThresholdSlider() override;

    // The one place where the threshold is set (dB). NaN counts as 0 dB.
    void setValue (float db);
    // dB at the pointer's position.
    float getValue() const;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    // The hidden slider, for the "Threshold" parameter attachment.
    juce::Slider& getParameterSlider() { return *parameterSlider; }

    void setThumbColour (juce::Colour colour);
    void setTrackColour (juce::Colour colour);
    void setTextColour (juce::Colour colour);

    void resized() override;

    // Text entry: return and focus loss commit the text, escape restores the value.
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;

    // The text a value in dB is shown with ("-12.5dBFS", "-150dBFS", "0dBFS").
    static juce::String formatThreshold (float db);
    // A typed text as dB: the leading number, 0 when there is none or it is NaN.
    static float parseThreshold (const juce::String& text);

private:
    void sliderValueChanged (juce::Slider* slider) override;
    void scalingChanged();

    std::shared_ptr<ScalingValueConverter> converter;
    float valueDb = 0.0f;
    std::unique_ptr<juce::Slider> positionSlider;
    std::unique_ptr<juce::Slider> parameterSlider;
    std::unique_ptr<juce::TextEditor> valueEditor;
    std::unique_ptr<ThresholdSliderLookAndFeel> lookAndFeel;
    bool updatingFromPosition = false;
    bool stackedLayout;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThresholdSlider)
};
