#include "BypassOverlay.h"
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

// How far, in pixels, the straight pieces of an icon's outline stray from the
// curve they stand for when the icon is drawn with `transform`. Stroked parts are
// stored as polygons: each run of three vertices that turns gently (less than
// 80 degrees, so real corners do not count) lies on a circle that follows the
// curve, and the shorter of its two pieces stands off that circle by its sagitta.
float largestChordError (const juce::Path& icon, const juce::AffineTransform& transform)
{
    float largest = 0.0f;
    std::vector<juce::Point<float>> run;
    const auto measure = [&] (bool closed) {
        const auto n = run.size();
        if (closed && n > 1 && run.front() == run.back())
            run.pop_back();
        const auto count = run.size();
        for (size_t i = 0; count >= 3 && i < count; ++i)
        {
            if (! closed && (i == 0 || i + 1 == count))
                continue;
            const auto a = run[(i + count - 1) % count], b = run[i], c = run[(i + 1) % count];
            const auto ab = b - a, bc = c - b;
            const float lengths = ab.getDistanceFromOrigin() * bc.getDistanceFromOrigin();
            if (lengths <= 0.0f)
                continue;
            const float turn = std::acos (juce::jlimit (-1.0f, 1.0f, (ab.x * bc.x + ab.y * bc.y) / lengths));
            if (turn < 1.0e-4f || turn > juce::degreesToRadians (80.0f))
                continue;
            const float radius = a.getDistanceFrom (c) / (2.0f * std::sin (turn));
            const float half = std::min (ab.getDistanceFromOrigin(), bc.getDistanceFromOrigin()) / 2.0f;
            largest = std::max (largest, radius - std::sqrt (std::max (0.0f, radius * radius - half * half)));
        }
        run.clear();
    };

    juce::Path::Iterator it (icon);
    while (it.next())
    {
        const auto at = [&] (float x, float y) { return juce::Point<float> (x, y).transformedBy (transform); };
        switch (it.elementType)
        {
            case juce::Path::Iterator::startNewSubPath: measure (false); run.push_back (at (it.x1, it.y1)); break;
            case juce::Path::Iterator::lineTo: run.push_back (at (it.x1, it.y1)); break;
            case juce::Path::Iterator::quadraticTo: measure (false); run.push_back (at (it.x2, it.y2)); break;
            case juce::Path::Iterator::cubicTo: measure (false); run.push_back (at (it.x3, it.y3)); break;
            case juce::Path::Iterator::closePath: measure (true); break;
        }
    }
    measure (false);
    return largest;
}

// The resume icon fills a button of three tenths of the window: its curves must
// still look round there, on a window of the default size and on a full-HD one.
TEST (IconPaths, UsedIconsStayRoundAtTheSizesTheyAreShown)
{
    for (const auto& size : { juce::Point<int> (800, 600), juce::Point<int> (1920, 1080) })
    {
        juce::Component parent;
        BypassOverlay overlay;
        parent.addChildComponent (overlay);
        parent.setSize (size.x, size.y);
        overlay.show();
        auto* button = editortest::findChild<juce::ShapeButton> (overlay, "bypass");
        ASSERT_NE (button, nullptr);

        // As the button draws it: its bounds less the drop shadow's margin, proportions kept.
        const auto icon = getIconPath (31);
        const auto area = button->getLocalBounds().toFloat().reduced (2.0f);
        const auto transform = icon.getTransformToScaleToFit (area, true);
        EXPECT_LT (largestChordError (icon, transform), 0.25f) << size.x << " x " << size.y;
    }

    // The editor's icon buttons are 20 px square.
    for (const int number : { 7, 13, 14, 15, 32 })
    {
        const auto icon = getIconPath (number);
        EXPECT_LT (largestChordError (icon, icon.getTransformToScaleToFit (2.0f, 2.0f, 16.0f, 16.0f, true)), 0.25f)
            << number;
    }
}

// A contact sheet of the icons, kept for a person to look at.
// Every icon drawn into a 36 px cell of a contact sheet fills the cell along its longer side, centred, with the
// aspect ratio of its row, and draws nothing outside it; the sheet is kept for a person to look at.
TEST (IconPaths, EachIconFillsItsCellOnAContactSheet)
{
    constexpr int pitch = 48, inset = 6, cellSize = 36;
    juce::Image sheet (juce::Image::ARGB, 8 * pitch, 4 * pitch, true);
    std::vector<juce::Rectangle<int>> cells;
    {
        juce::Graphics g (sheet);
        int index = 0;
        for (const auto& row : iconTable)
        {
            auto path = getIconPath (row.number);
            const juce::Rectangle<int> cell ((index % 8) * pitch + inset, (index / 8) * pitch + inset, cellSize, cellSize);
            path.applyTransform (path.getTransformToScaleToFit (cell.toFloat(), true));
            g.setColour (juce::Colour (0xffe0dfe4));
            g.fillPath (path);
            cells.push_back (cell);
            ++index;
        }
    }

    std::vector<juce::Rectangle<int>> inked (cells.size());
    int stray = 0;
    for (int y = 0; y < sheet.getHeight(); ++y)
        for (int x = 0; x < sheet.getWidth(); ++x)
        {
            if (sheet.getPixelAt (x, y).getAlpha() < 128)
                continue;
            const auto cell = (size_t) ((y / pitch) * 8 + x / pitch);
            if (cell >= cells.size() || ! cells[cell].contains (x, y))
            {
                ++stray;
                continue;
            }
            const juce::Rectangle<int> pixel (x, y, 1, 1);
            inked[cell] = inked[cell].isEmpty() ? pixel : inked[cell].getUnion (pixel);
        }
    EXPECT_EQ (stray, 0);

    for (size_t i = 0; i < cells.size(); ++i)
    {
        const auto& row = iconTable[i];
        const auto& ink = inked[i];
        ASSERT_FALSE (ink.isEmpty()) << row.number;
        // The longer side spans the cell, less the half-covered edge pixels; the centre is the cell's.
        EXPECT_GE (std::max (ink.getWidth(), ink.getHeight()), cellSize - 2) << row.number;
        EXPECT_NEAR (ink.getCentreX(), cells[i].getCentreX(), 1.5) << row.number;
        EXPECT_NEAR (ink.getCentreY(), cells[i].getCentreY(), 1.5) << row.number;
        const float expectedShorter = cellSize * std::min (row.width, row.height) / std::max (row.width, row.height);
        EXPECT_NEAR ((float) std::min (ink.getWidth(), ink.getHeight()), expectedShorter, 2.5f) << row.number;
    }
    editortest::keepPicture (sheet, "icons");
}
} // namespace
