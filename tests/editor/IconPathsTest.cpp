#include "EditorTestSupport.h"
#include "IconPaths.h"
#include "PelnResources.h"

namespace
{
struct IconRow
{
    int number;
    float width, height;
};

// Each icon's extent in its own units, by number; 17 has no icon.
const IconRow iconTable[] = {
    { 0, 28.6f, 28.6f },  { 1, 8.0f, 8.0f },    { 2, 8.0f, 8.0f },    { 3, 13.8f, 21.0f },  { 4, 9.5f, 14.1f },
    { 5, 26.7f, 21.7f },  { 6, 28.0f, 28.6f },  { 7, 33.6f, 28.5f },  { 8, 28.6f, 29.4f },  { 9, 16.0f, 15.0f },
    { 10, 15.9f, 10.9f }, { 11, 26.3f, 28.7f }, { 12, 27.2f, 28.8f }, { 13, 28.6f, 28.6f }, { 14, 21.0f, 13.8f },
    { 15, 13.7f, 21.0f }, { 16, 29.0f, 29.0f }, { 18, 64.0f, 48.0f }, { 19, 17.2f, 13.5f }, { 20, 8.2f, 8.6f },
    { 21, 17.0f, 15.8f }, { 22, 22.6f, 29.4f }, { 23, 86.2f, 62.1f }, { 24, 87.3f, 86.4f }, { 25, 70.3f, 72.9f },
    { 26, 74.0f, 74.0f }, { 27, 78.5f, 78.4f }, { 28, 78.5f, 78.4f }, { 29, 78.5f, 78.4f }, { 30, 51.5f, 51.6f },
    { 31, 43.1f, 20.5f }, { 32, 28.5f, 32.7f },
};

TEST (IconPaths, EveryIconLoadsWithTheAspectRatioOfItsRow)
{
    for (const auto& row : iconTable)
    {
        const auto path = getIconPath (row.number);
        ASSERT_FALSE (path.isEmpty()) << row.number;
        EXPECT_TRUE (path.isUsingNonZeroWinding()) << row.number;
        const auto bounds = path.getBounds();
        EXPECT_NEAR (bounds.getX(), 0.0f, 0.5f) << row.number;
        EXPECT_NEAR (bounds.getY(), 0.0f, 0.5f) << row.number;
        EXPECT_NEAR (bounds.getWidth() / bounds.getHeight(), row.width / row.height, 0.02f * row.width / row.height)
            << row.number;
    }
}

TEST (IconPaths, NumbersWithoutAnIconGiveAnEmptyPath)
{
    for (const int number : { -1, 17, 33, 1000, std::numeric_limits<int>::min() })
        EXPECT_TRUE (getIconPath (number).isEmpty()) << number;

    juce::ShapeButton button ("none", juce::Colours::white, juce::Colours::white, juce::Colours::white);
    button.setShape (getIconPath (17), false, true, true);
    button.setSize (20, 20);
    const auto image = editortest::render (button);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);
}

TEST (IconPaths, SameNumberTwiceGivesTwoEqualPaths)
{
    auto first = getIconPath (32);
    const auto second = getIconPath (32);
    EXPECT_EQ (first.toString(), second.toString());
    first.clear();
    EXPECT_FALSE (getIconPath (32).isEmpty());
}

// Every block starts with the winding byte, ends its commands with 'e' and only
// zero padding follows, which the loader never reads.
TEST (IconPaths, BlocksEndInTheEndMarkerAndZeroPadding)
{
    for (const auto& row : iconTable)
    {
        const auto name = "icon" + juce::String (row.number).paddedLeft ('0', 2) + "_bin";
        int size = 0;
        const char* data = PelnResources::getNamedResource (name.toRawUTF8(), size);
        ASSERT_NE (data, nullptr) << name;
        ASSERT_GT (size, 2);
        EXPECT_EQ (data[0], 'n') << name;

        juce::Path reference;
        juce::MemoryInputStream in (data, (size_t) size, false);
        reference.loadPathFromStream (in);
        const auto used = (int) in.getPosition();
        EXPECT_EQ (data[used - 1], 'e') << name;
        for (int i = used; i < size; ++i)
            EXPECT_EQ (data[i], 0) << name << " byte " << i;
        EXPECT_EQ (reference.toString(), getIconPath (row.number).toString()) << name;
    }
}

// A contact sheet of the icons, kept for a person to look at.
TEST (IconPaths, DrawAContactSheet)
{
    juce::Image sheet (juce::Image::ARGB, 8 * 48, 4 * 48, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff23183e));
    int index = 0;
    for (const auto& row : iconTable)
    {
        auto path = getIconPath (row.number);
        const juce::Rectangle<float> cell ((float) (index % 8) * 48.0f + 6.0f, (float) (index / 8) * 48.0f + 6.0f, 36.0f, 36.0f);
        path.applyTransform (path.getTransformToScaleToFit (cell, true));
        g.setColour (juce::Colour (0xffe0dfe4));
        g.fillPath (path);
        ++index;
    }
    editortest::keepPicture (sheet, "icons");
    SUCCEED();
}
} // namespace
