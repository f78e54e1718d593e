#include "EditorTestSupport.h"
#include "VerticalScale.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
struct ScaleFixture : ::testing::Test
{
    std::shared_ptr<ScalingValueConverter> converter = std::make_shared<ScalingValueConverter> (16.0f, 50.0f);
    VerticalScale scale { converter };
};

TEST_F (ScaleFixture, TicksAtHeight500AndScaling16)
{
    scale.setSize (20, 500);

    const std::pair<const char*, float> expected[] = {
        { "0", 0.0f },      { "-1", 67.0f },  { "-2", 125.1f }, { "-3", 175.3f },  { "-4", 218.8f },  { "-6", 289.2f },
        { "-8", 341.9f },   { "-11", 397.3f }, { "-15", 442.3f }, { "-24", 484.2f }, { "0", 0.0f },
    };
    const auto& ticks = scale.getTicks();
    ASSERT_EQ (ticks.size(), std::size (expected));
    for (size_t i = 0; i < ticks.size(); ++i)
    {
        EXPECT_EQ (ticks[i].label, expected[i].first) << i;
        EXPECT_NEAR (ticks[i].y, expected[i].second, 0.1f) << i;
    }

    const auto positions = scale.getTickPositions();
    EXPECT_TRUE (std::is_sorted (positions.begin(), positions.end()));
    EXPECT_EQ (positions[0], 0.0f);
    EXPECT_EQ (positions[1], 0.0f);
}

TEST_F (ScaleFixture, LabelsCarryTheConvertersOffset)
{
    scale.setSize (20, 500);
    const auto positions = scale.getTickPositions();
    converter->setLabelOffsetDb (3.0f);
    scale.updateTicks (0.0f);

    const char* const expected[] = { "+3", "+2", "+1", "0", "-1", "-3", "-5", "-8", "-12", "-21", "+3" };
    const auto& ticks = scale.getTicks();
    ASSERT_EQ (ticks.size(), std::size (expected));
    for (size_t i = 0; i < ticks.size(); ++i)
        EXPECT_EQ (ticks[i].label, expected[i]) << i;
    EXPECT_EQ (scale.getTickPositions(), positions); // only the texts move
}

TEST_F (ScaleFixture, TicksFollowHeightAndScaling)
{
    struct Case
    {
        int height;
        float scaling;
    };
    for (const auto& c : { Case { 120, 16.0f }, Case { 500, 40.0f }, Case { 2000, 100.0f }, Case { 1, 10.0f } })
    {
        converter->setVerticalScaling (c.scaling);
        scale.setSize (20, c.height);
        const auto& ticks = scale.getTicks();
        ASSERT_GE (ticks.size(), 2u) << c.height;
        const float spacing = (float) c.height / 12.0f;
        // Spaced at least a twelfth of the height apart, top tick twice, every label whole.
        for (size_t i = 1; i + 1 < ticks.size(); ++i)
            EXPECT_GT (ticks[i].y, ticks[i - 1].y + spacing - 1.0e-3f) << c.height << " " << i;
        EXPECT_EQ (ticks.front().label, "0");
        EXPECT_EQ (ticks.back().y, 0.0f);
        for (const auto& tick : ticks)
            EXPECT_FALSE (tick.label.containsChar ('.')) << tick.label;
    }

    // A scale of no height builds ticks without dividing by zero into integers.
    scale.setSize (20, 0);
    EXPECT_FALSE (scale.getTicks().empty());
}

TEST_F (ScaleFixture, OutlandishTopValuesEndTheLoop)
{
    scale.setSize (20, 300);
    for (const float top : { 1.0e9f, -1.0e9f, std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN() })
    {
        scale.updateTicks (top);
        EXPECT_FALSE (scale.getTicks().empty());
    }
}

TEST (VerticalScaleLabels, Format)
{
    const std::pair<float, const char*> cases[] = {
        { -3.95f, "-4" },  { -3.5f, "-3.5" }, { 0.2f, "+0.2" },         { -150.4f, "-150" },
        { 0.0f, "0" },     { 2.0f, "+2" },    { -12.0f, "-12" },        { -110.0f, "-110" },
        { 150.6f, "+151" }, { -1.0e30f, "-1000000000" }, { -std::numeric_limits<float>::infinity(), "-1000000000" },
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ (VerticalScale::formatTickLabel (value), text) << value;
    EXPECT_FALSE (VerticalScale::formatTickLabel (std::numeric_limits<float>::quiet_NaN()).isEmpty());
}

TEST_F (ScaleFixture, DraggingMovesTheGrabbedValueAndStaysWithinLimits)
{
    scale.setSize (20, 500);
    scale.setScalingLimits (10.0f, 100.0f);
    int notified = 0;
    converter->addListener ([&] { ++notified; });

    // Grab -16 dB (a tenth of the height from the bottom) and pull it a label height lower.
    scale.dragStartedAt (450.0f);
    EXPECT_NEAR (converter->gainToDb (0.1f), -16.0f, 1.0e-4f);
    scale.draggedTo (450.0f + 12.0f + 25.0f);
    const float expected = -16.0f / std::log10 (1.0f - 475.0f / 500.0f);
    EXPECT_NEAR (converter->getVerticalScaling(), expected, 1.0e-3f);
    EXPECT_EQ (notified, 1);

    struct Case
    {
        float start, to, scaling;
        bool changes;
    };
    const Case cases[] = {
        { 0.0f, 200.0f, 10.0f, true },     // grabbed at the top: 0 dB over anything is the minimum
        { 400.0f, 5.0f, 10.0f, true },     // above the point 12 px below the top: negative, limited
        { 400.0f, 512.0f, 10.0f, true },   // 1 - r = 0: the grabbed value over -inf, limited
        { 400.0f, 20.0f, 100.0f, true },   // just below the top: a huge scaling, limited
        { 400.0f, 900.0f, 100.0f, false }, // below: not a number, ignored
    };
    for (const auto& c : cases)
    {
        converter->setVerticalScaling (100.0f);
        const int before = notified;
        scale.dragStartedAt (c.start);
        scale.draggedTo (c.to);
        EXPECT_EQ (converter->getVerticalScaling(), c.scaling) << c.start << " -> " << c.to;
        EXPECT_EQ (notified - before, c.changes ? 1 : 0) << c.start << " -> " << c.to;
    }

    // A drag on a scale of no height never reaches an invalid scaling.
    scale.setSize (20, 0);
    scale.dragStartedAt (10.0f);
    scale.draggedTo (300.0f);
    EXPECT_GE (converter->getVerticalScaling(), 10.0f);
    EXPECT_LE (converter->getVerticalScaling(), 100.0f);
}

TEST_F (ScaleFixture, LabelsSitInBoxesAtTheirTicksAndOnlyTheFirstIsHighlighted)
{
    // Width 60: label boxes 20 px high at y (ticks lower than the font height
    // a quarter of it higher), the 12 px text centred in them.
    scale.setSize (60, 500);
    const auto highlighted = editortest::render (scale);
    editortest::keepPicture (highlighted, "vertical_scale");

    std::vector<std::pair<int, int>> boxes;
    for (const auto& tick : scale.getTicks())
    {
        const int top = (int) (tick.y > 12.0f ? tick.y - 3.0f : tick.y);
        boxes.emplace_back (top, top + 20);
    }
    const auto rowPainted = [] (const juce::Image& image, int y) {
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 100)
                return true;
        return false;
    };
    for (const auto& [from, to] : boxes)
    {
        bool painted = false;
        for (int y = from; y < to; ++y)
            painted = painted || rowPainted (highlighted, y);
        EXPECT_TRUE (painted) << from;
    }
    for (int y = 0; y < 500; ++y)
        if (rowPainted (highlighted, y))
            EXPECT_TRUE (std::any_of (boxes.begin(), boxes.end(), [y] (auto b) { return y >= b.first && y < b.second; }))
                << y;

    // The labels below the first are grey whether or not the scale is highlighted.
    scale.setHighlighted (false);
    const auto plain = editortest::render (scale);
    bool topDiffers = false;
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 60; ++x)
        {
            const bool same = plain.getPixelAt (x, y) == highlighted.getPixelAt (x, y);
            if (y < 20)
                topDiffers = topDiffers || ! same;
            else
                EXPECT_TRUE (same) << x << "," << y;
            const auto p = plain.getPixelAt (x, y);
            if (p.getAlpha() == 255)
                EXPECT_TRUE (editortest::nearColour (p, juce::Colour (0xff8c8c8c), 2)) << x << "," << y;
        }
    EXPECT_TRUE (topDiffers);
}

} // namespace
