/*
 * Keeps three views of one threshold in step: a pointer on display fractions, a slider in dB that
 * is never shown, and a text box. Moving the pointer or committing text ends at the dB slider,
 * whose deferred callback runs setValue and then tells the listeners. setValue moves the pointer
 * silently, so that it does not answer as if dragged. valueDb keeps the level itself, which lets
 * the pointer be placed anew when the shared converter's scaling changes.
 */
#include "ThresholdSlider.h"

#include "HouseColours.h"
#include "ParameterTable.h"

#include <cmath>

namespace
{
// Far beyond anything shown, small enough for any integer conversion.
constexpr float largestMagnitudeDb = 1.0e6f;
} // namespace

ThresholdSlider::ThresholdSlider (std::shared_ptr<ScalingValueConverter> converterToUse, bool stacked)
    : stackedLayout (stacked)
{
    positionSlider = std::make_unique<juce::Slider> ("minMaxSlider");
    addAndMakeVisible (*positionSlider);
    positionSlider->setRange (0.0, 1.0, 0.0);
    positionSlider->setSliderStyle (juce::Slider::LinearVertical);
    positionSlider->setTextBoxStyle (juce::Slider::NoTextBox, true, 80, 20);
    positionSlider->addListener (this);

    parameterSlider = std::make_unique<juce::Slider> ("lufsSlider");
    parameterSlider->setRange (ParameterTable::threshold.minimum, ParameterTable::threshold.maximum, ParameterTable::threshold.step);
    parameterSlider->addListener (this);

    valueEditor = std::make_unique<juce::TextEditor> ("threshold");
    addAndMakeVisible (*valueEditor);
    valueEditor->setMultiLine (false, true);
    valueEditor->setReturnKeyStartsNewLine (false);
    valueEditor->setReadOnly (false);
    valueEditor->setScrollbarsShown (false);
    valueEditor->setCaretVisible (false);
    valueEditor->setPopupMenuEnabled (false);
    valueEditor->setSelectAllWhenFocused (true);
    valueEditor->setText ({});
    valueEditor->setJustification (juce::Justification::left);
    valueEditor->addListener (this);
    valueEditor->setKeyboardType (juce::TextInputTarget::decimalKeyboard);
    valueEditor->setColour (juce::TextEditor::outlineColourId, juce::Colour (HouseColours::transparent));
    valueEditor->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (HouseColours::transparent));

    converter = std::move (converterToUse);
    // The converter outlives this control in the editor and has no removal.
    converter->addListener ([self = juce::Component::SafePointer<ThresholdSlider> (this)] {
        if (self != nullptr)
            self->scalingChanged();
    });

    lookAndFeel = std::make_unique<ThresholdSliderLookAndFeel>();
    setLookAndFeel (lookAndFeel.get());

    positionSlider->setColour (juce::Slider::thumbColourId, juce::Colour (HouseColours::offWhite));
    positionSlider->setColour (juce::Slider::backgroundColourId, juce::Colour (HouseColours::darkViolet));
    positionSlider->setTooltip ("Hold shift key to match gain");
}

ThresholdSlider::~ThresholdSlider()
{
    // The children that draw with this look-and-feel go first, and the component lets go of it
    // before it is deleted.
    positionSlider.reset();
    valueEditor.reset();
    setLookAndFeel (nullptr);
    lookAndFeel.reset();
}

juce::String ThresholdSlider::formatThreshold (float db)
{
    // Written as a negation so that NaN also ends here, along with zero and positive levels.
    if (! (db < 0.0f))
        return "0dBFS";

    const float limited = juce::jmax (-largestMagnitudeDb, db);
    if (limited < -100.0f)
        return juce::String ((int) limited) + "dBFS";
    return juce::String (limited, 1) + "dBFS";
}

float ThresholdSlider::parseThreshold (const juce::String& text)
{
    // Reading stops at the first character that cannot belong to a number, so the box's own
    // "-12.5dBFS" reads back as -12.5.
    const float value = text.getFloatValue();
    return std::isnan (value) ? 0.0f : value;
}

void ThresholdSlider::setValue (float db)
{
    // A restored or typed value may be anything; keep it a number of sane size.
    if (std::isnan (db))
        db = 0.0f;
    db = juce::jlimit (-largestMagnitudeDb, largestMagnitudeDb, db);

    positionSlider->setValue (converter->dbToGain (db), juce::dontSendNotification);

    // A changed value comes back through sliderValueChanged, limited to the slider's range, and
    // runs setValue once more. It ends there because the slider sends nothing when set to the
    // value it already has.
    if (parameterSlider->getValue() != (double) db)
        parameterSlider->setValue (db, juce::sendNotificationAsync);

    // The new text goes in before the focus is dropped, since losing the focus commits whatever
    // the box holds.
    valueEditor->setText (formatThreshold (db), true);
    juce::Component::unfocusAllComponents();
    valueDb = db;
}

float ThresholdSlider::getValue() const
{
    return converter->gainToDb ((float) positionSlider->getValue());
}

void ThresholdSlider::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);
}

void ThresholdSlider::removeListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.remove (listener);
}

void ThresholdSlider::setThumbColour (juce::Colour colour)
{
    positionSlider->setColour (juce::Slider::thumbColourId, colour);
}

void ThresholdSlider::setTrackColour (juce::Colour colour)
{
    positionSlider->setColour (juce::Slider::backgroundColourId, colour);
}

void ThresholdSlider::setTextColour (juce::Colour colour)
{
    valueEditor->setColour (juce::TextEditor::textColourId, colour);
    valueEditor->applyColourToAllText (colour, true);
}

void ThresholdSlider::sliderValueChanged (juce::Slider* slider)
{
    if (slider == parameterSlider.get())
    {
        setValue ((float) parameterSlider->getValue());

        // A listener may delete this control; the checker then stops the remaining calls.
        const juce::Component::BailOutChecker checker (this);
        listeners.callChecked (checker, [this] (Listener& l) { l.thresholdChanged (this); });
    }
    else if (slider == positionSlider.get())
    {
        // While this is set, textEditorFocusLost returns without committing the box's text over
        // the pointer's value.
        updatingFromPosition = true;
        const float db = converter->gainToDb ((float) positionSlider->getValue());
        // The value is stored at once and only the callback waits, so the comparison below already
        // sees the limited value. At a scaling of 16 the pointer's bottom end reads about -110.8
        // dB, is limited to -60 dB and moves the pointer to about 0.00018.
        parameterSlider->setValue (db, juce::sendNotificationAsync);

        // The parameter slider limits the value; keep the pointer inside its range.
        if (parameterSlider->getValue() != (double) db)
            positionSlider->setValue (converter->dbToGain ((float) parameterSlider->getValue()),
                                      juce::sendNotificationAsync);
        updatingFromPosition = false;
    }
}

void ThresholdSlider::textEditorFocusLost (juce::TextEditor& editor)
{
    if (updatingFromPosition)
        return;

    if (&editor == valueEditor.get())
        setValue (parseThreshold (valueEditor->getText()));

    juce::Component::unfocusAllComponents();
}

void ThresholdSlider::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    textEditorFocusLost (editor);
}

void ThresholdSlider::textEditorEscapeKeyPressed (juce::TextEditor& editor)
{
    // The pointer's level replaces the typed text first, so that the commit below takes it
    // instead; setValue then puts the unit back.
    valueEditor->setText (juce::String (getValue(), 1), true);
    textEditorFocusLost (editor);
}

void ThresholdSlider::scalingChanged()
{
    // A pointer position means another level under a new scaling: -16 dB sits at 0.1 with 16 and
    // at about 0.316 with 32. So the stored level is set again, not the pointer's reading.
    setValue (valueDb);
    repaint();
}

void ThresholdSlider::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    if (stackedLayout)
    {
        // Wider than the control: only its left part shows.
        valueEditor->setBounds (0, 8, 2 * w, 26);
        positionSlider->setBounds (0, 25, w, h - 26);
    }
    else
    {
        // At a width of 100 the box covers x 40 to 80 and the slider 5 to 55; the box was added
        // later and lies in front.
        valueEditor->setBounds (juce::roundToInt (0.4 * w), 5, juce::roundToInt (0.4 * w), 25);
        positionSlider->setBounds (juce::roundToInt (0.05 * w), 0, juce::roundToInt (0.5 * w), h);
    }
}
