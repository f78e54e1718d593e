#include "EditorTestSupport.h"
#include "HouseColours.h"
#include "MeterComponent.h"

#include <limits>

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();

struct MeterFixture : ::testing::Test
{
    std::shared_ptr<ScalingValueConverter> converter = std::make_shared<ScalingValueConverter> (16.0f, 50.0f);
    VerticalScale scale { converter };
    MeterComponent meter { converter, &scale, 0xbfed6d, 0xbfed6d, 255 };

    // A level in dB that maps onto display fraction `fraction`.
    float dbFor (float fraction) const { return converter->gainToDb (fraction); }
};

TEST_F (MeterFixture, BarRisesAtOnceAndFallsAHundredthPerTick)
{
    meter.setLevel (0.0f);
    EXPECT_EQ (meter.getLevel(), 1.0f);
    EXPECT_EQ (meter.getPeak(), 1.0f);

    for (int tick = 1; tick <= 10; ++tick)
    {
        meter.setLevel (-inf);
        EXPECT_NEAR (meter.getLevel(), 1.0f - 0.01f * (float) tick, 1.0e-5f) << tick;
    }
    // The marker stays where it was until its age runs out.
    EXPECT_EQ (meter.getPeak(), 1.0f);

    // Rises of less than a hundredth leave the bar alone; larger ones show at once.
    meter.setLevel (dbFor (0.5f));
    for (int i = 0; i < 40; ++i)
        meter.setLevel (-inf);
    const float resting = meter.getLevel();
    meter.setLevel (dbFor (resting + 0.005f));
    EXPECT_NEAR (meter.getLevel(), resting, 1.0e-6f);
    meter.setLevel (dbFor (resting + 0.02f));
    EXPECT_NEAR (meter.getLevel(), resting + 0.02f, 1.0e-4f);
    EXPECT_NEAR (meter.getPeak(), resting + 0.02f, 1.0e-4f);
}

TEST_F (MeterFixture, PeakMarkerAgesOutAfterSeventyTicks)
{
    meter.setLevel (-6.0f);
    EXPECT_NEAR (meter.getPeakAlpha(), 0.99f, 1.0e-5f);

    int ticksShown = 1;
    while (meter.getPeakAlpha() > 0.3f)
    {
        meter.setLevel (-60.0f);
        ++ticksShown;
    }
    EXPECT_NEAR (ticksShown, 70, 1);

    for (int i = 0; i < 80; ++i)
        meter.setLevel (-60.0f);
    EXPECT_EQ (meter.getPeak(), 0.0f);
    EXPECT_EQ (meter.getPeakAlpha(), 0.0f);
}

TEST_F (MeterFixture, GainReductionRisesAtOnceAndOnlyFallsOnInfinity)
{
    meter.setGainReduction (6.0f);
    EXPECT_NEAR (meter.getGainReduction(), 1.0f - std::pow (10.0f, -6.0f / 16.0f), 1.0e-5f);
    EXPECT_NEAR (meter.getGainReduction(), 0.578f, 1.0e-3f);

    meter.setGainReduction (3.0f);
    EXPECT_NEAR (meter.getGainReduction(), 0.568f, 1.0e-3f);

    for (const float notFinite : { -inf, inf, std::numeric_limits<float>::quiet_NaN() })
    {
        const float before = meter.getGainReduction();
        meter.setGainReduction (notFinite);
        EXPECT_NEAR (meter.getGainReduction(), before - 0.01f, 1.0e-5f);
    }
}

TEST_F (MeterFixture, MeterTypesPickTheirColours)
{
    struct Case
    {
        int type;
        juce::uint32 top, bottom;
    };
    const Case cases[] = { { 0, 0xffbfed6d, 0xff729b23 }, { 1, 0xff00e87c, 0xff00907e }, { 2, 0xff00d0ce, 0xff005e7b },
                           { 3, 0xff00e87c, 0xff00907e }, { 4, 0xffac80ce, 0xff5b3499 }, { 9, 0xffbfed6d, 0xff729b23 } };
    for (const auto& c : cases)
    {
        meter.setMeterType (c.type);
        EXPECT_EQ (meter.getTopColour().getARGB(), c.top) << c.type;
        EXPECT_EQ (meter.getBottomColour().getARGB(), c.bottom) << c.type;
    }

    const MeterComponent copy (meter);
    EXPECT_EQ (copy.getTopColour(), meter.getTopColour());
    EXPECT_TRUE (copy.isOpaque());
}

TEST_F (MeterFixture, BandsAreFlatAndCutAtTheScaleTicks)
{
    // Same height as the meter, so the ticks band it as in the display.
    scale.setSize (20, 200);
    meter.setSize (15, 200);
    meter.setMeterType (2);
    meter.setLevel (dbFor (0.8f));
    for (int i = 0; i < 10; ++i)
        meter.setLevel (dbFor (0.7f)); // falls to 0.7 one step at a time; the marker stays near 0.8

    const auto image = editortest::render (meter);
    editortest::keepPicture (image, "meter");
    const float levelY = 200.0f - 200.0f * meter.getLevel();
    const auto ticks = scale.getTickPositions();

    // Within each band every row has one colour; neighbouring bands differ.
    float upper = levelY;
    std::vector<std::pair<int, int>> bands;
    std::vector<float> colourAt; // where along the gradient each band takes its colour
    for (const float t : ticks)
        if (t > levelY)
        {
            bands.emplace_back ((int) std::ceil (upper), (int) t);
            colourAt.push_back (1.0f - t / 200.0f); // its lower border
            upper = t;
        }
    bands.emplace_back ((int) std::ceil (upper), 200);
    colourAt.push_back (1.0f - upper / 200.0f); // the bottom band: its upper border
    ASSERT_GE (bands.size(), 3u);
    for (const auto& [from, to] : bands)
        for (int y = from + 1; y < to - 1; ++y)
            EXPECT_EQ (image.getPixelAt (7, y), image.getPixelAt (7, from + 1)) << y;
    EXPECT_NE (image.getPixelAt (7, bands[0].first + 1), image.getPixelAt (7, bands[1].first + 1));

    // Dark cyan dimmed at the bottom to cyan brightened at the level's top.
    const juce::ColourGradient gradient (juce::Colour (0xff005e7b).withMultipliedBrightness (0.7f), 0.0f, 200.0f,
                                         juce::Colour (0xff00d0ce).withMultipliedBrightness (2.0f), 0.0f, levelY, false);
    for (size_t i = 0; i < bands.size(); ++i)
        EXPECT_TRUE (editortest::nearColour (image.getPixelAt (7, bands[i].first + 1),
                                             gradient.getColourAtPosition (colourAt[i]), 2))
            << i;

    // Above the bar the background; the marker 1.5 px high near 0.8 of the height.
    EXPECT_EQ (image.getPixelAt (7, 2), juce::Colour (HouseColours::darkViolet));
    const int markerY = (int) (200.0f - 200.0f * meter.getPeak());
    EXPECT_TRUE (editortest::nearColour (image.getPixelAt (7, markerY), juce::Colour (0xff00d0ce), 40));
}

TEST_F (MeterFixture, GainReductionBarHangsFromTheTop)
{
    meter.setSize (15, 200);
    meter.setGainReduction (6.0f);
    meter.setLevel (-inf);
    const auto image = editortest::render (meter);
    const auto expected = juce::Colour (HouseColours::darkViolet).overlaidWith (juce::Colour (HouseColours::redPink).withAlpha (0.4f));
    EXPECT_TRUE (editortest::nearColour (image.getPixelAt (7, 10), expected));
    EXPECT_TRUE (editortest::nearColour (image.getPixelAt (7, 110), expected));
    EXPECT_EQ (image.getPixelAt (7, 120), juce::Colour (HouseColours::darkViolet));
}

} // namespace
