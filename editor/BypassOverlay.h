#pragma once

#include "BlurBackgroundComponent.h"

// Covers the editor while the plug-in's own bypass is on. Its resume button, or
// a click anywhere on it, hides it; the editor, its listener, then ends bypass.
class BypassOverlay : public BlurBackgroundComponent
{
public:
    BypassOverlay();

    void show() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& event) override;

    juce::ShapeButton& getResumeButton() { return resumeButton; }

private:
    juce::ShapeButton resumeButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BypassOverlay)
};
