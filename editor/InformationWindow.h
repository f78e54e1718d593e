#pragma once

#include "BlurBackgroundComponent.h"
#include "Title.h"

// The about box: product word, edition and version, the title picture, the
// credit for the resampling library with a button that shows its licence, the
// maker's notice and an OK button, on a 450 x 360 panel in the middle.
class InformationWindow : public BlurBackgroundComponent,
                          private juce::Button::Listener
{
public:
    InformationWindow();
    ~InformationWindow() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr int panelWidth = 450;
    static constexpr int panelHeight = 360;

    // "PelnDuzarirEduruv" without the product word, split into words.
    static juce::String removeProductWord (const juce::String& text);
    static juce::String splitAtCapitals (const juce::String& text);

    // The full licence text shown by the licence button.
    static juce::String resamplerLicenceText();

private:
    void buttonClicked (juce::Button* button) override;

    juce::String versionText;
    juce::TextButton okButton;
    juce::Label resamplerCreditText;
    juce::Label informationLabel;
    juce::TextButton licenceButton;
    Title title;
    juce::Label noticeLabel;
    juce::Label versionLabel;
    juce::TextEditor legalTextEditor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InformationWindow)
};
