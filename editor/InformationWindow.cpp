/*
 * Builds the about box, paints its panel and lays out its parts. The constructor creates
 * everything except the licence box, which joins the window only when the licence button is
 * clicked. paint() and resized() each work out the same centred panel origin, so a change to one
 * must be made in the other or the contents drift off the panel.
 */
#include "InformationWindow.h"

#include "HouseColours.h"
#include "PelnResources.h"

namespace
{
const char* const productCode = "PelnDuzarirEduruv";
const char* const productWord = "Peln";

const char* const resamplerCredit = "Resampling: libsoxr by Rob Sykes\n"
                                    "(C) 2007-2013, LGPL-2.1 or later";

const char* const makerNotice = "Copyright (C) 2026 Peln Audio. All rights reserved.\n"
                                "Free software under the GNU GPL, version 3 or later.";

// Asks for a style of JUCE's default sans-serif typeface, not for one of the embedded faces.
juce::Font requestedFont (float height, const char* style)
{
    return juce::Font (height, juce::Font::plain).withTypefaceStyle (style);
}

// Sets the text without notifying listeners and turns off editing by click, double click and focus
// loss.
void setUpLabel (juce::Label& label, const juce::String& text, juce::Font font, juce::Justification justification)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (font);
    label.setJustificationType (justification);
    label.setEditable (false, false, false);
}
} // namespace

InformationWindow::InformationWindow()
    : versionText (splitAtCapitals (removeProductWord (productCode)) + " " + JucePlugin_VersionString),
      okButton ("okButton"),
      resamplerCreditText ("r8LicenceText"), // the component name the credit label has always had
      informationLabel ("informationLabel"),
      licenceButton ("licenceButton"),
      noticeLabel ("new label"),
      versionLabel ("versionLabel"),
      legalTextEditor ("new text editor")
{
    setName ("InformationWindow");

    okButton.setButtonText ("OK");
    okButton.addListener (this);
    addAndMakeVisible (okButton);

    // The editor is set up here but not added, so it stays invisible until the licence is asked
    // for. Read-only still lets the user select and copy the text.
    legalTextEditor.setMultiLine (true, true);
    legalTextEditor.setReturnKeyStartsNewLine (false);
    legalTextEditor.setReadOnly (true);
    legalTextEditor.setScrollbarsShown (true);
    legalTextEditor.setCaretVisible (false);
    legalTextEditor.setPopupMenuEnabled (true);
    legalTextEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (HouseColours::shadowViolet));
    legalTextEditor.setColour (juce::TextEditor::textColourId, juce::Colour (HouseColours::greyViolet));

    setUpLabel (resamplerCreditText, resamplerCredit, requestedFont (15.0f, "Regular"), juce::Justification::topLeft);
    addAndMakeVisible (resamplerCreditText);

    setUpLabel (informationLabel, "PELN", requestedFont (32.0f, "Bold"), juce::Justification::centredLeft);
    addAndMakeVisible (informationLabel);

    licenceButton.setButtonText ("libsoxr Legal");
    licenceButton.addListener (this);
    addAndMakeVisible (licenceButton);

    title.setName ("new component");
    addAndMakeVisible (title);

    setUpLabel (noticeLabel, makerNotice, requestedFont (15.0f, "Regular"), juce::Justification::centred);
    addAndMakeVisible (noticeLabel);

    setUpLabel (versionLabel, versionText, requestedFont (15.0f, "Regular"), juce::Justification::centredLeft);
    addAndMakeVisible (versionLabel);
}

InformationWindow::~InformationWindow()
{
    okButton.removeListener (this);
    licenceButton.removeListener (this);
}

// Case-sensitive, and replaces each occurrence: "PelnDuzarirEduruv" becomes "DuzarirEduruv".
juce::String InformationWindow::removeProductWord (const juce::String& text)
{
    return text.replace (productWord, "", false);
}

// Puts a space before each capital except at the very start: "DuzarirEduruv" becomes "Duzarir
// Eduruv". Capitals in a row are split too, so "ABC" becomes "A B C".
juce::String InformationWindow::splitAtCapitals (const juce::String& text)
{
    juce::String result;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (juce::CharacterFunctions::isUpperCase (c) && result.isNotEmpty())
            result << ' ';
        result << juce::String::charToString (c);
    }
    return result;
}

juce::String InformationWindow::resamplerLicenceText()
{
    // The size is passed along, so the length does not depend on a terminating zero in the data.
    return juce::String::fromUTF8 (PelnResources::copyright, PelnResources::copyrightSize);
}

void InformationWindow::buttonClicked (juce::Button* button)
{
    if (button == &okButton)
    {
        hide();
    }
    else if (button == &licenceButton)
    {
        // Adding the editor last puts it in front of the labels it overlaps. Adding does not give
        // it bounds, so resized() has to be called by hand once it is visible.
        addAndMakeVisible (legalTextEditor);
        legalTextEditor.setText (resamplerLicenceText(), true);
        resized();
    }
}

void InformationWindow::paint (juce::Graphics& g)
{
    paintBackground (g);

    const int left = (getWidth() - panelWidth) / 2;
    const int top = (getHeight() - panelHeight) / 2;
    // The gradient is radial: it starts at the panel's top left corner and reaches the second
    // colour at the distance of the bottom right one. In an 800 x 600 window the panel starts at
    // 175, 120.
    g.setGradientFill (juce::ColourGradient (juce::Colour (HouseColours::nearBlack).withAlpha (0.9f), (float) left,
                                             (float) top, juce::Colour (HouseColours::darkViolet).withAlpha (0.9f),
                                             (float) (left + panelWidth), (float) (top + panelHeight), true));
    g.fillRect (left, top, panelWidth, panelHeight);
}

void InformationWindow::resized()
{
    // The base class lays itself out first. The text colours are also set here, so the labels get
    // them with the first layout rather than in the constructor.
    BlurBackgroundComponent::resized();

    informationLabel.setColour (juce::Label::textColourId, juce::Colour (HouseColours::white));
    resamplerCreditText.setColour (juce::Label::textColourId, juce::Colour (HouseColours::greyViolet));
    noticeLabel.setColour (juce::Label::textColourId, juce::Colour (HouseColours::greyViolet));
    licenceButton.setColour (juce::TextButton::textColourOffId, juce::Colour (HouseColours::greyViolet));

    const int left = (getWidth() - panelWidth) / 2;
    const int top = (getHeight() - panelHeight) / 2;

    informationLabel.setBounds (left + 290, top + 20, 120, 40);
    versionLabel.setBounds (left + 290, top + 45, 150, 24);
    licenceButton.setBounds (left + 270, top + 166, 120, 24);
    title.setBounds (left + 50, top + 25, 220, 40);
    noticeLabel.setBounds (left, top + 200, 450, 63);
    resamplerCreditText.setBounds (left + 50, top + 166, 300, 35);
    // Before the licence button is clicked the editor is not visible and needs no bounds.
    // Afterwards it covers the credit and the licence button, which lie within the same 100 px.
    if (legalTextEditor.isVisible())
        legalTextEditor.setBounds (left + 10, top + 130, 430, 100);
    okButton.setBounds (getWidth() / 2 - 75, top + 265, 150, 24);
}
