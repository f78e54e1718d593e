// The plug-in window's timer: the release bars that fit the switch, the error window, the display and the
// two held level read-outs.

#include "PluginEditor.h"

#include "Decibels.h"
#include "HistoryTruePeakBrickWallLimiter.h"
#include "ParameterTable.h"
#include "PluginProcessor.h"

#include <cmath>

namespace
{
constexpr float longestReleaseMs = 5000.0f;
} // namespace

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
        reactivitySlider.setColour (juce::Slider::trackColourId, juce::Colour (HouseColours::violet).withAlpha (0.7f));
        releaseTimeSlider.setColour (juce::Slider::trackColourId, juce::Colour (HouseColours::lilac));
    }
    else
    {
        releaseTimeSlider.setTextBoxStyle (juce::Slider::TextBoxAbove, false, releaseTimeSlider.getTextBoxWidth(),
                                           releaseTimeSlider.getTextBoxHeight());
        releaseTimeSlider.toFront (false);
        releaseTimeSlider.setColour (juce::Slider::trackColourId, juce::Colour (HouseColours::violet));
        reactivitySlider.setVisible (false);
    }
    // Bringing a bar to the front must not lift it over an overlay that is up.
    for (auto* overlay : std::initializer_list<juce::Component*> { &informationWindow, &errorWindow, &bypassOverlay })
        if (overlay->isVisible())
            overlay->toFront (false);
}

void PelnLimiterAudioProcessorEditor::showReleaseParameter()
{
    // The automatic time was shown without the attachment hearing it; the parameter never moved meanwhile.
    const auto* parameter = pluginProcessor.getValueTreeState().getRawParameterValue (ParameterTable::releaseTime.id);
    if (parameter == nullptr)
        return;
    const double ms = parameter->load();
    if (std::abs (releaseTimeSlider.getValue() - ms) >= 0.5)
        releaseTimeSlider.setValue (ms, juce::dontSendNotification);
}

void PelnLimiterAudioProcessorEditor::updateReleaseBars()
{
    const bool automatic = autoReleaseButton.getToggleState();
    if (automatic != lastAutoRelease || ! releaseBarsApplied)
    {
        showReleaseBars (automatic);
        lastAutoRelease = automatic;
        releaseBarsApplied = true;
    }
    if (! automatic)
        showReleaseParameter();
    else if (const auto limiter = pluginProcessor.getLimiter())
        showAutoReleaseTime ((float) limiter->getReleaseTimeMs());
}

void PelnLimiterAudioProcessorEditor::showAutoReleaseTime (float milliseconds)
{
    // A limiter that has not measured a release yet gives 0; the bar keeps what it shows.
    if (! autoReleaseButton.getToggleState() || ! (milliseconds > 0.0f && milliseconds < longestReleaseMs))
        return;
    releaseTimeSlider.setValue ((double) milliseconds, juce::dontSendNotification);
}

void PelnLimiterAudioProcessorEditor::updateReadouts (float truePeakDb, float gainReductionDb, bool haveReading)
{
    truePeakHold.tick (truePeakDb, haveReading);
    gainReductionHold.tick (gainReductionDb, haveReading);
    truePeakReadout.setText (juce::String (truePeakHold.value, 1), juce::sendNotification);
    gainReductionReadout.setText (juce::String (gainReductionHold.value, 1), juce::sendNotification);
}

void PelnLimiterAudioProcessorEditor::timerCallback()
{
    const juce::MessageManagerLock lock;

    if (pluginProcessor.getLimiter() == nullptr)
        return;

    updateReleaseBars();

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
        updateReadouts (haveReading ? limiter->getRecentMaxPeakDb() : minusInfinity,
                        haveReading ? limiter->getRecentMaxGainReductionDb() : minusInfinity, haveReading);
    });
}
