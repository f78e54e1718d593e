#pragma once

#include "BlurBackgroundComponent.h"

// The overlay that reports an error the processor caught and asks for a report.
// It cannot be dismissed: the editor shows it on every tick while an error is stored.
class ErrorWindow : public BlurBackgroundComponent
{
public:
    ErrorWindow() = default;

    void paint (juce::Graphics& g) override;

    // The message shown under the heading; set by the editor before show().
    juce::String errorText;

    static constexpr int bandHeight = 400;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ErrorWindow)
};
