#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The product's title picture, scaled to cover the component and aligned left.
class Title : public juce::Component
{
public:
    Title();

    void paint (juce::Graphics& g) override;
    void resized() override {}

    const juce::Image& getPicture() const { return picture; }

private:
    juce::Image picture;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Title)
};
