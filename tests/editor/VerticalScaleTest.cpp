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
        {
            EXPECT_TRUE (std::any_of (boxes.begin(), boxes.end(), [y] (auto b) { return y >= b.first && y < b.second; }))
                << y;
        }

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
            {
                EXPECT_TRUE (editortest::nearColour (p, juce::Colour (0xff8c8c8c), 2)) << x << "," << y;
            }
        }
    EXPECT_TRUE (topDiffers);
}

// The value at the pointer stands a pixel clear of the pointer's line, and no label is drawn on another or on
// the line: for every pointer position on scales as narrow as the plug-in's, and for the "-3.1" that once
// stood over the "-3" tick and was struck by the line.
TEST_F (ScaleFixture, HoverValueStaysClearOfTheTicksAndThePointersLine)
{
    editortest::HouseLookInstalled house;
    scale.setSize (20, 500);
    scale.showHoverLabel = true;

    const float minus3 = scale.getTicks()[3].y;
    ASSERT_EQ (scale.getTicks()[3].label, "-3");
    std::vector<float> positions = { minus3, minus3 - 1.0f, minus3 + 1.0f };
    for (float y = 0.0f; y < 500.0f; y += 1.0f)
        positions.push_back (y);

    for (const float y : positions)
    {
        scale.hoverY = std::floor (y);
        const auto labels = scale.placeLabels();
        ASSERT_FALSE (labels.empty());
        ASSERT_TRUE (labels.front().hover) << y;
        const juce::Rectangle<float> line (0.0f, scale.hoverY, 20.0f, 1.0f);
        const float value = converter->gainToDb (1.0f - scale.hoverY / 500.0f);
        EXPECT_EQ (labels.front().text, VerticalScale::formatTickLabel (value)) << y;
        for (size_t i = 0; i < labels.size(); ++i)
        {
            EXPECT_FALSE (labels[i].area.intersects (line)) << y << ": " << labels[i].text;
            for (size_t j = i + 1; j < labels.size(); ++j)
                EXPECT_FALSE (labels[i].area.intersects (labels[j].area)) << y << ": " << labels[i].text << " and "
                                                                           << labels[j].text;
        }
    }

    // Drawn where the value reads "-3.1": nothing on the line's row, the value's glyphs in the rows just above
    // it, and the "-3" tick label left out while the value stands where it would be.
    float at31 = -1.0f;
    for (float y = minus3; y < minus3 + 20.0f && at31 < 0.0f; y += 1.0f)
    {
        scale.hoverY = y;
        if (scale.placeLabels().front().text == "-3.1")
            at31 = y;
    }
    ASSERT_GE (at31, 0.0f);
    scale.hoverY = at31;
    const auto picture = editortest::render (scale);
    const auto rowInk = [&] (int row) {
        int n = 0;
        for (int x = 0; x < 20; ++x)
            n += picture.getPixelAt (x, row).getAlpha() > 0 ? 1 : 0;
        return n;
    };
    EXPECT_EQ (rowInk ((int) scale.hoverY), 0);
    int above = 0;
    for (int row = (int) scale.hoverY - 13; row < (int) scale.hoverY; ++row)
        above += rowInk (row);
    EXPECT_GT (above, 10);
    for (const auto& label : scale.placeLabels())
        EXPECT_TRUE (label.hover || label.text != "-3");
    editortest::keepPicture (picture, "scale_hover_at_minus_3");

    // Near the top the value moves under the line.
    scale.hoverY = 5.0f;
    const auto top = scale.placeLabels().front();
    EXPECT_GT (top.area.getY(), 6.0f);
}

// Without the pointer every tick whose label has room shows it, the top one once; none touches another.
TEST_F (ScaleFixture, TickLabelsDoNotCrowdAtAnyHeight)
{
    for (int height : { 25, 60, 120, 500, 2000 })
    {
        scale.setSize (20, height);
        const auto labels = scale.placeLabels();
        ASSERT_FALSE (labels.empty()) << height;
        EXPECT_TRUE (labels.front().firstTick);
        for (size_t i = 0; i < labels.size(); ++i)
            for (size_t j = i + 1; j < labels.size(); ++j)
                EXPECT_FALSE (labels[i].area.intersects (labels[j].area)) << height << ": " << labels[i].text << " and "
                                                                           << labels[j].text;
        // At the plug-in's heights every tick's label has room; only the second 0 dB at the top is left out.
        if (height >= 500)
        {
            EXPECT_EQ (labels.size(), scale.getTicks().size() - 1) << height;
        }
    }
}

} // namespace
