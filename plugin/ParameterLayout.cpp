/*
 * Builds the host's parameters from the table, giving each its range, default, category and text
 * conversions. Most show a number with a unit, while the release switch and the release curve
 * replace that with words. The range and text functions also serve the processor's meters and
 * decibel text, so a change to them shows there as well.
 */
#include "ParameterLayout.h"

#include <memory>
#include <string_view>

namespace
{
using Category = juce::AudioProcessorParameter::Category;
using Attributes = juce::AudioProcessorValueTreeStateParameterAttributes;

Category categoryOf (ParameterKind kind)
{
    // Without a default label, a compiler can warn about a kind that is not handled. Plain
    // controls leave the switch and become generic.
    switch (kind)
    {
        case ParameterKind::inputGain: return Category::inputGain;
        case ParameterKind::levelMeter: return Category::inputMeter;
        case ParameterKind::gainReductionMeter: return Category::compressorLimiterGainReductionMeter;
        case ParameterKind::control: break;
    }
    return Category::genericParameter;
}

// A parameter shown as a number with its unit.
Attributes numberAttributes (const ParameterSpec& spec)
{
    // The lambdas hold their own copy of spec, so they do not depend on the reference passed in.
    return Attributes()
        .withStringFromValueFunction ([spec] (float v, int) { return ParameterLayout::valueToText (spec, v); })
        .withValueFromStringFunction ([spec] (const juce::String& t) { return ParameterLayout::textToValue (spec, t); });
}
} // namespace

juce::NormalisableRange<float> ParameterLayout::rangeOf (const ParameterSpec& spec)
{
    juce::NormalisableRange<float> range ((float) spec.minimum, (float) spec.maximum, (float) spec.step);
    // Gain reduction runs from 0 to 60 with its centre at 12, so 12 dB sits at 0.5 instead of the
    // linear 0.2.
    if (spec.centre != 0.0)
        range.setSkewForCentre ((float) spec.centre);
    return range;
}

juce::String ParameterLayout::valueToText (const ParameterSpec& spec, float value)
{
    // The cast drops any fraction. A release time of 250 reads "250ms"; a threshold of -6 has step
    // 0 and reads "-6.0dBFS".
    const auto number = spec.step >= 1.0 ? juce::String ((int) value) : juce::String (value, 1);
    return spec.unitFirst ? spec.unit + number : number + spec.unit;
}

float ParameterLayout::textToValue (const ParameterSpec& spec, const juce::String& text)
{
    // Trimming treats the unit as a set of characters, not as a suffix. "12.5dB" gives 12.5, and
    // so does "12.5" without a unit; a unit containing digits, a sign or a point would eat into
    // the number.
    return (spec.unitFirst ? text.trimCharactersAtStart (spec.unit) : text.trimCharactersAtEnd (spec.unit)).getFloatValue();
}

juce::AudioProcessorValueTreeState::ParameterLayout ParameterLayout::make (const juce::StringArray& curveNames)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& spec : ParameterTable::all)
    {
        auto attributes = numberAttributes (spec);
        // The string view compares the characters of the ids, where two plain pointers would
        // compare addresses.
        if (std::string_view (spec.id) == ParameterTable::autoRelease.id)
            attributes = Attributes()
                             .withDiscrete (true)
                             .withStringFromValueFunction ([] (float v, int) {
                                 return juce::String (v > 0.0f ? ParameterTable::autoReleaseOn : ParameterTable::autoReleaseOff);
                             })
                             .withValueFromStringFunction ([] (const juce::String& t) {
                                 // The match is exact, including case: text other than "Auto"
                                 // means manual.
                                 return t == ParameterTable::autoReleaseOn ? 1.0f : 0.0f;
                             });
        else if (std::string_view (spec.id) == ParameterTable::releaseCurve.id)
            attributes = Attributes()
                             .withDiscrete (true)
                             .withStringFromValueFunction ([&curveNames] (float v, int) {
                                 const auto index = (int) v;
                                 // An index outside the list gives an empty text instead of
                                 // reading past the names.
                                 return juce::isPositiveAndBelow (index, curveNames.size()) ? curveNames[index] : juce::String();
                             })
                             .withValueFromStringFunction ([&curveNames] (const juce::String& t) { return (float) curveNames.indexOf (t); });

        layout.add (std::make_unique<juce::AudioProcessorValueTreeState::Parameter> (
            juce::ParameterID { spec.id, 1 }, spec.name, rangeOf (spec), (float) spec.defaultValue,
            attributes.withCategory (categoryOf (spec.kind)).withAutomatable (! spec.isMeter()).withLabel (spec.name)));
    }
    return layout;
}
