/*
 * Checks the house look and the limiter look by drawing JUCE widgets into images and reading
 * pixels back, beside direct queries of fonts and curve names. A drawing test creates a look on
 * the stack, sets it on a widget, sizes and renders the widget, compares pixels with the expected
 * colours and takes the look off again. The expected positions follow from the sizes set in the
 * same test, so a size and its numbers must change together. One font test installs a look for the
 * whole process and has to undo that before it ends.
 */
#include "EditorTestSupport.h"
#include "HouseColours.h"
#include "HouseFonts.h"
#include "LookAndFeelLimiter.h"
#include "LookAndFeelOrvik.h"

namespace
{
using editortest::nearColour;
using editortest::render;

TEST (HouseFonts, EmbeddedFacesAreOpenSans)
{
    struct Case
    {
        // A reference, so the loop examines the very objects the accessors return and not copies
        // of them.
        const juce::Font& font;
        const char* style;
    };
    const Case cases[] = { { openSansRegularFont(), "Regular" },
                           { openSansLightFont(), "Light" },
                           { openSansSemiboldFont(), "Semibold" } };
    for (const auto& c : cases)
    {
        auto typeface = c.font.getTypefacePtr();
        // An assertion rather than an expectation, since the lines below dereference the pointer.
        ASSERT_NE (typeface, nullptr);
        EXPECT_EQ (typeface->getName(), "Open Sans");
        EXPECT_EQ (typeface->getStyle(), c.style);
        EXPECT_EQ (c.font.getHeight(), 14.0f);
        // Real outlines, not an empty stand-in face.
        EXPECT_GT (c.font.getStringWidthFloat ("Peln Limiter"), 40.0f);
    }
    // Equal addresses show that repeated calls hand out one shared object instead of building a
    // font each time.
    EXPECT_EQ (&openSansRegularFont(), &openSansRegularFont());
}

TEST (LookAndFeelOrvik, EveryFontWithoutTypefaceDrawsInOpenSansRegular)
{
    // A font resolved before the house look is installed must not keep its old face.
    EXPECT_NE (juce::Font ("Some Other Face", 20.0f, juce::Font::plain).getTypefacePtr(), nullptr);

    LookAndFeelOrvik house;
    house.installAsDefault();

    for (const int style : { juce::Font::plain, juce::Font::bold, juce::Font::italic })
    {
        // Same name and height as the font resolved before the install, so in the plain case a
        // typeface left in the cache would turn up here with its old name.
        const juce::Font font ("Some Other Face", 20.0f, style);
        auto typeface = font.getTypefacePtr();
        // Comparing pointers shows that the font was resolved through the installed look. Bold and
        // italic must also end at the Regular face, with no style of their own.
        EXPECT_EQ (typeface.get(), house.getTypefaceForFont (font).get());
        EXPECT_EQ (typeface->getName(), "Open Sans");
        EXPECT_EQ (typeface->getStyle(), "Regular");
    }

    juce::ComboBox box;
    EXPECT_EQ (house.getComboBoxFont (box).getHeight(), 12.0f);
    EXPECT_EQ (house.getComboBoxFont (box).getTypefacePtr(), openSansRegularFont().getTypefacePtr());

    // The default is given back to JUCE while house still exists. Emptying the cache then keeps
    // later tests from getting Open Sans for names that were resolved under this look.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    juce::Typeface::clearTypefaceCache();
}

// Columns of an image that hold any pixel of the given colour.
std::vector<int> columnsWith (const juce::Image& image, juce::Colour colour, int fromY, int toY)
{
    // Filled in ascending order, so callers can read the leftmost match from front() and the
    // rightmost from back(). Rows run from fromY up to but not including toY.
    std::vector<int> columns;
    // Columns 0, 1 and the last two hold the outline.
    for (int x = 2; x < image.getWidth() - 2; ++x)
        for (int y = fromY; y < toY; ++y)
            if (image.getPixelAt (x, y).getAlpha() > 128 && nearColour (image.getPixelAt (x, y), colour, 40))
            {
                columns.push_back (x);
                // Leaves the row loop only, so a column with several matching pixels is listed
                // once.
                break;
            }
    return columns;
}

TEST (LookAndFeelOrvik, ComboBoxArrowSitsTenToThirtyPixelsFromTheRight)
{
    LookAndFeelOrvik house;
    const juce::Colour outline (HouseColours::greyViolet);

    {
        juce::ComboBox box;
        box.setLookAndFeel (&house);
        box.setSize (120, 24);
        const auto image = render (box);
        // Inside the outline, away from the 1 px frame.
        const auto columns = columnsWith (image, outline, 3, 21);
        // front() and back() are undefined on an empty vector, so the test stops here when no
        // arrow was found.
        ASSERT_FALSE (columns.empty());
        // At a width of 120 the arrow's columns must all lie between 90 and 110.
        EXPECT_GE (columns.front(), 120 - 30);
        EXPECT_LE (columns.back(), 120 - 10);
        box.setLookAndFeel (nullptr);
    }
    {
        juce::ComboBox narrow;
        narrow.setLookAndFeel (&house);
        narrow.setSize (60, 24);
        // The clip starts at x 6 and is 48 wide, and columnsWith skips two columns at each side of
        // it, so columns 8 to 51 of the box are searched for an arrow.
        const auto image = render (narrow);
        // No arrow inside, only a small mark at the top-left corner.
        EXPECT_TRUE (columnsWith (image.getClippedImage ({ 6, 3, 48, 18 }), outline, 0, 18).empty());
        // Counts pixels 1 to 5 in both directions, which leaves out the frame in row 0 and column
        // 0. The low alpha limit of 60 also accepts soft edges of the mark.
        int markPixels = 0;
        for (int y = 1; y < 6; ++y)
            for (int x = 1; x < 6; ++x)
                markPixels += image.getPixelAt (x, y).getAlpha() > 60 ? 1 : 0;
        EXPECT_GT (markPixels, 0);
        narrow.setLookAndFeel (nullptr);
    }
}

TEST (LookAndFeelLimiter, CurveSelectorShortensExponentialAndDrawsNoFrame)
{
    EXPECT_EQ (LookAndFeelLimiter::shortCurveName ("Exponential"), "Exp.");
    for (const auto* name : { "Linear", "Natural", "Transparent", "Smooth", "Pumping" })
        EXPECT_EQ (LookAndFeelLimiter::shortCurveName (name), name);

    LookAndFeelLimiter limiterLook;
    juce::ComboBox box;
    box.setLookAndFeel (&limiterLook);
    box.addItemList ({ "Linear", "Exponential" }, 1);
    // Ids start at 1 in addItemList above, so id 2 is "Exponential", the entry whose text gets
    // shortened.
    box.setSelectedId (2, juce::dontSendNotification);
    box.setSize (70, 25);
    const auto image = render (box);
    // No outline and no arrow: the frame's pixels stay empty.
    for (int x = 0; x < 70; ++x)
        EXPECT_EQ (image.getPixelAt (x, 0).getAlpha(), 0) << x;
    // An empty picture would pass the frame check above, so this one requires that lilac is drawn
    // somewhere.
    EXPECT_FALSE (columnsWith (image, juce::Colour (HouseColours::lilac), 0, 25).empty());
    box.setLookAndFeel (nullptr);
}

// The pre-gain bar: the column right of the zero line, painted rows.
std::pair<int, int> paintedRows (juce::Slider& slider, int column)
{
    const auto image = render (slider);
    // -1 means no row found yet, and { -1, -1 } comes back when the column holds no bar. Pixels
    // close to greyViolet are passed over, and gaps between the first and last row go unnoticed.
    int first = -1, last = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        if (image.getPixelAt (column, y).getAlpha() > 128 && ! nearColour (image.getPixelAt (column, y), juce::Colour (HouseColours::greyViolet), 10))
        {
            if (first < 0)
                first = y;
            last = y;
        }
    return { first, last };
}

TEST (LookAndFeelLimiter, PreGainBarRunsFromTheZeroLine)
{
    LookAndFeelLimiter limiterLook;
    juce::Slider slider;
    slider.setLookAndFeel (&limiterLook);
    slider.setSliderStyle (juce::Slider::LinearVertical);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setRange (-20.0, 20.0);
    slider.setSize (36, 100); // third 12, bar from x 24, middle 50

    struct Case
    {
        double value;
        int first, last;
    };
    // The range of 40 spreads over 100 rows, so a value v ends near row 50 - 2.5 v: 10 gives 25,
    // 20 gives 0, and -20 gives 100, whose last painted row is 99. At 0 a single row remains.
    const Case cases[] = { { 0.0, 49, 49 }, { 20.0, 0, 49 }, { -20.0, 49, 99 }, { 10.0, 25, 49 } };
    for (const auto& c : cases)
    {
        slider.setValue (c.value, juce::dontSendNotification);
        const auto [first, last] = paintedRows (slider, 30);
        EXPECT_NEAR (first, c.first, 1) << c.value;
        EXPECT_NEAR (last, c.last, 1) << c.value;
    }
    slider.setLookAndFeel (nullptr);
}

TEST (LookAndFeelOrvik, ButtonBackgroundIgnoresTheButtonsColour)
{
    LookAndFeelOrvik house;
    juce::TextButton button ("x");
    button.setLookAndFeel (&house);
    // Red would show at once if the look used the button's own colour, because the fill is
    // expected to be grey.
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::red);
    button.setSize (60, 30);

    struct Case
    {
        juce::Button::ButtonState state;
        float alpha;
    };
    const Case cases[] = { { juce::Button::buttonNormal, 0.1f },
                           { juce::Button::buttonOver, 0.3f },
                           { juce::Button::buttonDown, 0.4f } };
    for (const auto& c : cases)
    {
        button.setState (c.state);
        const auto pixel = render (button).getPixelAt (6, 4);
        EXPECT_NEAR (pixel.getFloatAlpha(), c.alpha, 0.02f) << (int) c.state;
        // The opacity was checked above, so only the colour counts here. At alpha 0.1 a
        // premultiplied channel has about 26 steps, each worth some 10 levels once divided out
        // again, hence the tolerance.
        EXPECT_TRUE (nearColour (pixel.withAlpha (1.0f), juce::Colours::grey, 8));
    }
    button.setLookAndFeel (nullptr);
}
TEST (LookAndFeelLimiter, ToggleFillsLilacWhileOn)
{
    LookAndFeelLimiter limiterLook;
    juce::ToggleButton toggle ("A");
    toggle.setLookAndFeel (&limiterLook);
    toggle.setSize (30, 24);

    struct Case
    {
        bool on;
        juce::Colour text;
    };
    for (const auto& c : { Case { false, juce::Colour (HouseColours::grey) }, Case { true, juce::Colour (HouseColours::paleGrey) } })
    {
        toggle.setToggleState (c.on, juce::dontSendNotification);
        const auto image = render (toggle);
        EXPECT_TRUE (nearColour (image.getPixelAt (0, 12), juce::Colour (HouseColours::greyViolet))) << c.on;
        // Inside the frame and clear of the text, so this pixel shows the fill alone: opaque lilac
        // when on, fully transparent when off.
        const auto corner = image.getPixelAt (3, 3);
        if (c.on)
            EXPECT_TRUE (corner.getAlpha() == 255 && nearColour (corner, juce::Colour (HouseColours::lilac))) << c.on;
        else
            EXPECT_EQ (corner.getAlpha(), 0);

        int textPixels = 0;
        // Skips the outer two pixels so that the frame cannot count as text. The strict colour
        // limit of 2 leaves out the blended edges of the letters.
        for (int y = 2; y < 22; ++y)
            for (int x = 2; x < 28; ++x)
                textPixels += image.getPixelAt (x, y).getAlpha() == 255 && nearColour (image.getPixelAt (x, y), c.text, 2);
        EXPECT_GT (textPixels, 10) << c.on;
    }
    toggle.setLookAndFeel (nullptr);
}

TEST (LookAndFeelLimiter, PreGainKnobArcGrowsFromTheTop)
{
    LookAndFeelLimiter limiterLook;
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setLookAndFeel (&limiterLook);
    knob.setRange (-20.0, 20.0);
    knob.setSize (60, 60);

    // Pixels of the value arc (the cyan gradient) left and right of the centre line.
    const auto arcSides = [&] {
        const auto image = render (knob);
        int left = 0, right = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 60; ++x)
            {
                const auto p = image.getPixelAt (x, y);
                // Low red with high green picks out the cyan. Columns 28 to 32 count for neither
                // side, so whatever is drawn around the centre line cannot pass for an arc.
                if (p.getAlpha() > 200 && p.getRed() < 20 && p.getGreen() > 80 && std::abs (x - 30) > 2)
                    (x < 30 ? left : right)++;
            }
        return std::pair<int, int> { left, right };
    };

    struct Case
    {
        float start, end;
        double value;
        bool left, right;
    };
    const float pi = juce::MathConstants<float>::pi;
    // JUCE measures these angles clockwise from twelve o'clock, so 2 pi is straight up. The range
    // 1.2 pi to 2.8 pi has its middle there, but 1.5 pi to 2.9 pi has it at 2.2 pi: an arc
    // starting from mid-range would put pixels on the right even for a cut.
    const Case cases[] = {
        { 1.2f * pi, 2.8f * pi, 0.0, false, false }, // the middle is straight up: no arc
        { 1.2f * pi, 2.8f * pi, 20.0, false, true },  // a gain to the right
        { 1.2f * pi, 2.8f * pi, -20.0, true, false }, // a cut to the left
        { 1.5f * pi, 2.9f * pi, -20.0, true, false }, // from the top whatever the angles
        { 1.5f * pi, 2.9f * pi, 20.0, false, true },
    };
    for (const auto& c : cases)
    {
        knob.setRotaryParameters (c.start, c.end, true);
        knob.setValue (c.value, juce::dontSendNotification);
        const auto [left, right] = arcSides();
        // More than 20 pixels count as an arc, so a few stray ones at its start do not decide the
        // side.
        EXPECT_EQ (left > 20, c.left) << c.start << " " << c.value << ": " << left;
        EXPECT_EQ (right > 20, c.right) << c.start << " " << c.value << ": " << right;
    }
    knob.setLookAndFeel (nullptr);
}

TEST (LookAndFeelOrvik, PlusAndMinusButtonsGetALargeFont)
{
    LookAndFeelOrvik house;
    // The amount of text ink inside the outline: brighter than the grey fill and the frame.
    const auto ink = [&] (const juce::String& text) {
        juce::TextButton button (text);
        button.setLookAndFeel (&house);
        button.setSize (60, 40);
        const auto image = render (button);
        button.setLookAndFeel (nullptr);
        float amount = 0.0f;
        for (int y = 1; y < 39; ++y)
            for (int x = 1; x < 59; ++x)
            {
                const auto p = image.getPixelAt (x, y);
                // Grey has a brightness of about 0.5, so the fill contributes nothing after 0.55
                // is subtracted, and jmax keeps darker pixels from lowering the sum.
                amount += p.getFloatAlpha() * juce::jmax (0.0f, p.getBrightness() - 0.55f);
            }
        return amount;
    };
    // Only the exact texts "+" and "-" are enlarged (30 px against 16 px: about 3.5 times the ink).
    for (const auto* text : { "+", "-" })
        EXPECT_GT (ink (text), 2.5f * ink (juce::String (text) + " ")) << text;
}

} // namespace
