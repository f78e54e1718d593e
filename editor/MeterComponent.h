#pragma once

#include "Decibels.h"
#include "ScalingValueConverter.h"
#include "VerticalScale.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

// One vertical bar meter: a level bar from the bottom in flat colour bands cut
// at a scale's ticks, a peak marker that holds the last rise, and an optional
// gain-reduction bar from the top. Levels arrive in dB once per editor tick;
// both bars rise at once and fall by a hundredth of the height per tick.
class MeterComponent : public juce::Component
{
public:
    MeterComponent (std::shared_ptr<ScalingValueConverter> converter, VerticalScale* tickSource,
                    juce::uint32 bottomRgb, juce::uint32 topRgb, juce::uint8 alpha);
    MeterComponent (const MeterComponent& other);

    // 0 (and any unknown type): gain reduction; 1, 3: green; 2: true peak; 4: lilac.
    void setMeterType (int type);
    static std::array<juce::uint32, 5> getMeterColourSet (int type);

    void setLevel (float db);
    // Gain reduction in dB (positive); a value that is not finite only lets the bar fall.
    void setGainReduction (float db);
    void setClipLevel (float db);
    void setWarningLevels (float upperDb, float lowerDb);

    float getLevel() const { return level; }
    float getGainReduction() const { return gainReduction; }
    float getPeak() const { return peak; }
    float getPeakAlpha() const { return peakAlpha; }
    juce::Colour getBottomColour() const { return bottomColour; }
    juce::Colour getTopColour() const { return topColour; }

    void paint (juce::Graphics& g) override;

private:
    void updateLevel (float fraction);

    std::shared_ptr<ScalingValueConverter> converter;
    float level = 0.0f;
    float gainReduction = 0.0f;
    float clipLevelDb = 0.0f;
    float warningUpperDb = 0.0f;
    float warningLowerDb = minusInfinity;
    juce::Colour bottomColour;
    juce::Colour topColour;
    juce::uint8 alpha;
    float peakAlpha = 1.0f;
    float peak = 0.0f;
    std::array<juce::uint32, 5> colourSet;
    VerticalScale* scale;

    JUCE_LEAK_DETECTOR (MeterComponent)
};
