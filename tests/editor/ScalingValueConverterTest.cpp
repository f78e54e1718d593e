/*
 * Checks the arithmetic and the listener calls of ScalingValueConverter. Decibels become a display
 * fraction of 10^(dB / vertical scaling), limited to 0 to 1, and the way back multiplies log10 of
 * the fraction by the same scaling. Tables of cases feed infinities and NaN as well as ordinary
 * numbers through both directions and through the constructor. Each test builds its own converter,
 * so no scaling or listener carries over.
 */
#include "ScalingValueConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

struct MappingCase
{
    float db;
    float fraction;
};

TEST (ScalingValueConverter, MapsDecibelsToDisplayFractions)
{
    const ScalingValueConverter converter (16.0f, 50.0f);
    // At a scaling of 16, -8 dB gives 10^(-8 / 16) = 0.3162. Levels above 0 dB stay at 1, and NaN
    // must come out as 0, not as NaN.
    const MappingCase cases[] = {
        { 0.0f, 1.0f }, { -16.0f, 0.1f }, { -32.0f, 0.01f }, { 3.0f, 1.0f }, { 200.0f, 1.0f },
        { -inf, 0.0f }, { inf, 1.0f },    { nan, 0.0f },     { -8.0f, 0.31622777f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (converter.dbToGain (c.db), c.fraction, 1.0e-6f) << c.db << " dB";
}

TEST (ScalingValueConverter, MapsFractionsBackToDecibels)
{
    const ScalingValueConverter converter (16.0f, 50.0f);
    // Zero, negative and NaN fractions have no logarithm to use, so they end at the one for float
    // epsilon: about -6.92 * 16 = -110.78 dB.
    const float lowest = std::log10 (std::numeric_limits<float>::epsilon()) * 16.0f;
    const MappingCase cases[] = {
        { -16.0f, 0.1f }, { 0.0f, 1.0f }, { 0.0f, 2.0f }, { lowest, 0.0f }, { lowest, -1.0f }, { lowest, nan },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (converter.gainToDb (c.fraction), c.db, 1.0e-4f) << "fraction " << c.fraction;
    EXPECT_NEAR (lowest, -110.78f, 0.01f);

    // The sweep runs from -100 to -2.5 dB, above the floor and below the limit at 1, where the
    // mapping can be undone.
    for (float db = -100.0f; db <= 0.0f; db += 7.5f)
        EXPECT_NEAR (converter.gainToDb (converter.dbToGain (db)), db, 1.0e-3f);
}

TEST (ScalingValueConverter, ConstructorKeepsScalingsUsable)
{
    struct Case
    {
        float verticalIn, horizontalIn, verticalOut, horizontalOut;
    };
    // Finite values are limited: vertical to 10 to 100, horizontal to at least 2. NaN gives 16 and
    // 50; an infinity picks the nearer vertical limit but the horizontal 50.
    const Case cases[] = {
        { 16.0f, 50.0f, 16.0f, 50.0f }, { 0.0f, 0.5f, 10.0f, 2.0f },  { -5.0f, -3.0f, 10.0f, 2.0f },
        { 1.0e9f, 1.0e9f, 100.0f, 1.0e9f }, { nan, nan, 16.0f, 50.0f }, { inf, inf, 100.0f, 50.0f },
        { -inf, -inf, 10.0f, 50.0f },
    };
    for (const auto& c : cases)
    {
        const ScalingValueConverter converter (c.verticalIn, c.horizontalIn);
        EXPECT_EQ (converter.getVerticalScaling(), c.verticalOut) << c.verticalIn;
        EXPECT_EQ (converter.getHorizontalScaling(), c.horizontalOut) << c.horizontalIn;
        EXPECT_EQ (converter.getLabelOffsetDb(), 0.0f);
    }
}

TEST (ScalingValueConverter, VerticalScalingRejectsNonPositiveAndCallsListenersInOrder)
{
    ScalingValueConverter converter (16.0f, 50.0f);
    std::vector<int> calls;
    converter.addListener ([&] { calls.push_back (1); });
    converter.addListener ([&] { calls.push_back (2); });

    for (const float bad : { 0.0f, -1.0f, -inf })
    {
        try
        {
            converter.setVerticalScaling (bad);
            FAIL() << "no error for " << bad;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ (e.what(), "Vertical Scaling Value cannot be lower or equal to zero");
        }
    }
    // NaN raises nothing, unlike zero and negatives: the old scaling stays and no listener hears
    // of it.
    converter.setVerticalScaling (nan);
    EXPECT_EQ (converter.getVerticalScaling(), 16.0f);
    EXPECT_TRUE (calls.empty());

    converter.setVerticalScaling (20.0f);
    EXPECT_EQ (converter.getVerticalScaling(), 20.0f);
    EXPECT_EQ (calls, (std::vector<int> { 1, 2 }));

    // Unchanged values are announced too; out-of-range ones are limited.
    converter.setVerticalScaling (20.0f);
    converter.setVerticalScaling (5.0f);
    EXPECT_EQ (converter.getVerticalScaling(), 10.0f);
    converter.setVerticalScaling (inf);
    EXPECT_EQ (converter.getVerticalScaling(), 100.0f);
    // Two listeners times four accepted calls (20, 20, 5 and infinity) make 8; the label offset
    // below adds two more.
    EXPECT_EQ (calls.size(), 8u);

    converter.setLabelOffsetDb (3.0f);
    EXPECT_EQ (converter.getLabelOffsetDb(), 3.0f);
    EXPECT_EQ (calls.size(), 10u);
}

TEST (ScalingValueConverter, EmptyListenerSlotRaises)
{
    ScalingValueConverter converter (16.0f, 50.0f);
    // An empty function is accepted here and raises only when the listeners are called.
    converter.addListener ({});
    EXPECT_THROW (converter.notifyListeners(), std::bad_function_call);
}

TEST (ScalingValueConverter, HorizontalScalingIsFiniteAndAtLeastTwo)
{
    ScalingValueConverter converter (16.0f, 50.0f);
    int calls = 0;
    converter.addListener ([&] { ++calls; });

    // Unlike in the constructor, NaN and infinity become 2 here, not 50.
    const std::pair<float, float> cases[] = { { 0.5f, 2.0f }, { 10.0f, 10.0f }, { -4.0f, 2.0f },
                                              { nan, 2.0f },  { inf, 2.0f },   { 75.0f, 75.0f } };
    for (const auto& [in, out] : cases)
    {
        converter.setHorizontalScaling (in);
        EXPECT_EQ (converter.getHorizontalScaling(), out) << in;
    }
    // Horizontal changes are silent, so listeners hear nothing of them.
    EXPECT_EQ (calls, 0);
}

TEST (ScalingValueConverter, Clamp)
{
    EXPECT_EQ (ScalingValueConverter::clamp (5.0f, 10.0f, 100.0f), 10.0f);
    EXPECT_EQ (ScalingValueConverter::clamp (150.0f, 10.0f, 100.0f), 100.0f);
    EXPECT_EQ (ScalingValueConverter::clamp (50.0f, 10.0f, 100.0f), 50.0f);
    // NaN passes through, so callers must deal with it themselves.
    EXPECT_TRUE (std::isnan (ScalingValueConverter::clamp (nan, 10.0f, 100.0f)));
}
} // namespace
