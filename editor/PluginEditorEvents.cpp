// What the plug-in window does when the user acts on it directly: the icon buttons, the pre-gain knob and
// the threshold's link to the pre-gain.

#include "PluginEditor.h"

#include "AnalyticsEvent.h"
#include "AnalyticsSetUp.h"
#include "PluginProcessor.h"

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
    else if (button == &autoReleaseButton)
    {
        // A click, or the host moving the switch through its attachment: the bar that fits shows at once.
        updateReleaseBars();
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
