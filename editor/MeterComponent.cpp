/*
 * Turns dB readings into fractions of the height and draws them as bars. The setters pass dB
 * through the shared converter and move the stored level, peak and gain reduction one step per
 * call, so the fall speed follows the call rate. Only setLevel asks for a repaint; a gain
 * reduction set before painting shows with it.
 */
#include "MeterComponent.h"

#include "HouseColours.h"

#include <cmath>

namespace
{
juce::Colour makeOpaqueColour (juce::uint32 rgb)
{
    // A plain RGB value has zero alpha bits and would draw as invisible.
    return juce::Colour (rgb).withAlpha ((juce::uint8) 255);
}

// A house colour's RGB part, as the colour sets hold them.
constexpr juce::uint32 rgbOf (juce::uint32 argb)
{
    return argb & 0x00ffffffu;
}

constexpr float fallPerTick = 0.01f;
} // namespace

// The scale is a bare pointer that may be null but must otherwise outlive the meter.
MeterComponent::MeterComponent (std::shared_ptr<ScalingValueConverter> converterToUse, VerticalScale* tickSource,
                                juce::uint32 bottomRgb, juce::uint32 topRgb, juce::uint8 alphaToUse)
    : converter (std::move (converterToUse)),
      bottomColour (makeOpaqueColour (bottomRgb).withAlpha (alphaToUse)),
      topColour (makeOpaqueColour (topRgb).withAlpha (alphaToUse)),
      alpha (alphaToUse),
      colourSet (getMeterColourSet (0)),
      scale (tickSource)
{
    setOpaque (true);
}

// The component base cannot be copied, so it starts fresh, without bounds or parent; converter and
// scale are shared.
MeterComponent::MeterComponent (const MeterComponent& other)
    : juce::Component(),
      converter (other.converter),
      level (other.level),
      gainReduction (other.gainReduction),
      clipLevelDb (other.clipLevelDb),
      warningUpperDb (other.warningUpperDb),
      warningLowerDb (other.warningLowerDb),
      bottomColour (other.bottomColour),
      topColour (other.topColour),
      alpha (other.alpha),
      peakAlpha (other.peakAlpha),
      peak (other.peak),
      colourSet (other.colourSet),
      scale (other.scale)
{
    setOpaque (true);
}

std::array<juce::uint32, 5> MeterComponent::getMeterColourSet (int type)
{
    const auto set = [] (juce::uint32 first, juce::uint32 second) {
        return std::array<juce::uint32, 5> { first, first, first, second, second };
    };

    switch (type)
    {
        case 1:
        case 3: return set (rgbOf (HouseColours::mint), rgbOf (HouseColours::darkMint));
        case 2: return set (rgbOf (HouseColours::cyan), rgbOf (HouseColours::darkCyan));
        case 4: return set (rgbOf (HouseColours::lilac), rgbOf (HouseColours::violet));
        default: return set (rgbOf (HouseColours::lime), rgbOf (HouseColours::darkLime));
    }
}

void MeterComponent::setMeterType (int type)
{
    colourSet = getMeterColourSet (type);
    // The bar colours become opaque; the constructor's alpha still applies to the peak marker.
    bottomColour = makeOpaqueColour (colourSet[3]);
    topColour = makeOpaqueColour (colourSet[0]);
}

void MeterComponent::setLevel (float db)
{
    updateLevel (converter->dbToGain (db));
    repaint();
}

void MeterComponent::updateLevel (float x)
{
    // Compared with the level, not the old peak, so a lower rise after a fall also restarts the
    // marker.
    if (x > level)
    {
        peak = x;
        peakAlpha = 1.0f;
    }

    // From 1.0 the marker fades by 0.01 per call, is drawn while above 0.3, about 70 calls, and is
    // cleared near 0.1.
    if (peakAlpha > 0.1f)
    {
        peakAlpha -= fallPerTick;
    }
    else
    {
        peakAlpha = 0.0f;
        peak = 0.0f;
    }

    // Within one step the bar stays put, so it does not drop past its target: at 0.505 with x at
    // 0.5 it holds.
    if (std::abs (x - level) >= fallPerTick)
    {
        if (x > level)
            level = x;
        else
            level -= fallPerTick;
    }
}

void MeterComponent::setGainReduction (float db)
{
    // The sign of db is ignored; a gain of 0.75 gives a bar of 0.25.
    const float length = 1.0f - converter->dbToGain (-std::abs (db));

    if (std::isfinite (db) && length > gainReduction)
        gainReduction = length;
    else if (gainReduction > 0.0f)
        gainReduction -= fallPerTick;
}

void MeterComponent::setClipLevel (float db)
{
    clipLevelDb = db;
}

void MeterComponent::setWarningLevels (float upperDb, float lowerDb)
{
    warningUpperDb = upperDb;
    warningLowerDb = lowerDb;
}

void MeterComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (HouseColours::darkViolet));

    const float w = (float) getWidth();
    const float h = (float) getHeight();
    if (w < 0.0f || h < 0.0f)
        return;

    g.setOpacity (1.0f);
    level = juce::jlimit (0.0f, 1.0f, level);
    const float levelY = h - h * level;
    const float peakY = h - h * peak;

    const juce::ColourGradient gradient (bottomColour.withMultipliedBrightness (0.7f), 0.0f, h,
                                         topColour.withMultipliedBrightness (2.0f), 0.0f, levelY, false);

    // Each band is one flat colour, taken at its lower border.
    float upper = levelY;
    if (scale != nullptr)
    {
        // Ticks must come in ascending y, since each band starts where the last ended. With h 100
        // and level 0.6, levelY is 40; ticks at 50 and 80 give bands 40 to 50, 50 to 80 and 80 to
        // 100.
        for (const float tick : scale->getTickPositions())
        {
            if (tick > levelY)
            {
                // The position is a fraction of the whole height, so the colour at a tick does not
                // shift with the level: 80 of 100 gives 0.2.
                g.setColour (gradient.getColourAtPosition (1.0 - tick / h));
                g.fillRect (juce::Rectangle<float> (0.0f, upper, w, tick - upper));
                upper = tick;
            }
        }
    }
    g.setColour (gradient.getColourAtPosition (1.0 - upper / h));
    g.fillRect (juce::Rectangle<float> (0.0f, upper, w, h - upper));

    if (peak > 0.0f && peakAlpha > 0.3f && peakAlpha <= 1.0f)
    {
        if (peak > converter->dbToGain (clipLevelDb))
        {
            g.setColour (juce::Colour (HouseColours::red).withMultipliedAlpha (peakAlpha));
            g.fillRect (juce::Rectangle<float> (0.0f, peakY, w, 4.0f));
        }
        else if (peak > converter->dbToGain (warningUpperDb) || peak < converter->dbToGain (warningLowerDb))
        {
            g.setColour (juce::Colour (HouseColours::yellow).withMultipliedAlpha (peakAlpha));
            g.fillRect (juce::Rectangle<float> (0.0f, peakY, w, 4.0f));
        }
        else
        {
            g.setColour (makeOpaqueColour (colourSet[0]).withAlpha (alpha).withMultipliedAlpha (peakAlpha));
            g.fillRect (juce::Rectangle<float> (0.0f, peakY, w, 1.5f));
        }
    }

    // The last fall can end just below zero, which draws nothing.
    if (gainReduction > 0.0f)
    {
        g.setColour (juce::Colour (HouseColours::redPink).withAlpha (0.4f));
        g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, w, h * gainReduction));
    }
}
