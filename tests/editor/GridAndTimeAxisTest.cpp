/*
 * Checks three drawing helpers of the history display: the horizontal grid, the time axis and the
 * pointer read-out. The grid and axis tests set up a component, draw it off-screen through the
 * shared render helper and then probe single pixels, where alpha 0 means nothing was painted. The
 * read-out test calls static functions alone, so it runs without the GUI fixture.
 */
#include <gtest/gtest.h>

#include "HorizontalLines.h"
#include "LimiterHistoryView.h"
#include "TimeLine.h"

namespace
{
struct GuiFixture : ::testing::Test
{
    // Being a member, it starts JUCE's GUI before the test body creates components and shuts it
    // down after they are gone.
    juce::ScopedJuceInitialiser_GUI gui;
};

// The component needs its bounds set beforehand, as they give the image its size.
juce::Image render (juce::Component& c)
{
    // The final true clears the image, so untouched pixels read as alpha 0.
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}
} // namespace

TEST_F (GuiFixture, GridShadesEveryOtherGapAndSkipsDashesNearTheHighlight)
{
    HorizontalLines lines;
    lines.setBounds (0, 0, 400, 120);
    lines.setLineColour (juce::Colours::white);
    lines.setBandWidth (300);
    lines.setDashes (15, 4, 10);
    lines.setLines ({ 10.0f, 40.0f, 70.0f, 100.0f }, -1.0f);
    // Both start opposite to the expected result, so the call has to write them.
    bool self = true, children = false;
    lines.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_TRUE (children);

    const auto image = render (lines);
    struct Probe { int x, y; bool shaded; };
    // Gaps 10..40 and 70..100 are shaded, 40..70 is not; x 310 lies beyond the 300 px band, y 5
    // and 105 outside the outer lines.
    const Probe probes[] = { { 100, 20, true }, { 100, 55, false }, { 100, 80, true }, { 100, 105, false },
                             { 310, 20, false }, { 100, 5, false } };
    for (auto& p : probes)
        EXPECT_EQ (image.getPixelAt (p.x, p.y).getAlpha() > 0, p.shaded) << p.x << "," << p.y;

    // Dashes from the right edge: 385..400, 360..375, ...; none in the gap between.
    EXPECT_GT (image.getPixelAt (390, 40).getAlpha(), 200);
    EXPECT_EQ (image.getPixelAt (380, 40).getAlpha(), 0);

    // A tick within 10 px of the highlight position gets no dash; no highlight line is drawn at -1.
    lines.setLines ({ 0.0f, 0.0f, 50.0f }, -1.0f);
    const auto second = render (lines);
    EXPECT_EQ (second.getPixelAt (390, 0).getAlpha(), 0);
    EXPECT_GT (second.getPixelAt (390, 50).getAlpha(), 200);

    // One position draws no band.
    lines.setLines ({ 30.0f }, -1.0f);
    EXPECT_EQ (render (lines).getPixelAt (100, 35).getAlpha(), 0);
}

TEST_F (GuiFixture, TimeAxisChoosesItsIntervalFromTheScale)
{
    struct Case { float msPerPixel; int intervalMs; int decimals; };
    const Case cases[] = {
        { 50.0f, 5000, 0 },  { 2.5f, 500, 1 },     { 1.0f, 500, 1 },    { 3.0f, 1000, 0 },  { 20.0f, 2000, 0 },
        { 40.0f, 5000, 0 },  { 60.0f, 10000, 0 },  { 150.0f, 20000, 0 }, { 500.0f, 60000, 0 },
        { 1000.0f, 140000, 0 },
    };
    for (const auto& c : cases)
    {
        // A fresh axis for each case, because an axis can carry its interval over from an earlier
        // scale.
        TimeLine axis;
        axis.setPosition (65000, c.msPerPixel);
        EXPECT_EQ (axis.getTickIntervalMs(), c.intervalMs) << c.msPerPixel;
        EXPECT_EQ (axis.getLabelDecimals(), c.decimals) << c.msPerPixel;
    }

    // Six font heights below 60 ms keep the interval chosen before.
    TimeLine fine;
    fine.setPosition (1000, 2.5f);
    fine.setPosition (1000, 0.5f);
    EXPECT_EQ (fine.getTickIntervalMs(), 500);
    EXPECT_EQ (fine.getLabelDecimals(), 1);
    // Nothing the scale can be makes the interval zero or the paint endless.
    for (float bad : { 0.0f, -1.0f, std::numeric_limits<float>::infinity(), NAN, 1.0e-20f, 1.0e30f })
    {
        TimeLine axis;
        axis.setBounds (0, 0, 700, 100);
        axis.setPosition (65000, bad);
        EXPECT_GT (axis.getTickIntervalMs(), 0) << bad;
        // No assertion follows: the check is that painting returns.
        render (axis);
    }
}

TEST_F (GuiFixture, TimeAxisTicksAndLabels)
{
    TimeLine axis;
    axis.setBounds (0, 0, 700, 100);
    axis.setPosition (65000, 50.0f);
    EXPECT_EQ (axis.getNewestTickMs(), 65000);
    // 5000 ms at 50 ms per pixel puts ticks 100 px apart, counted leftwards from the right edge.
    EXPECT_FLOAT_EQ (axis.getTickX (0), 700.0f);
    EXPECT_FLOAT_EQ (axis.getTickX (1), 600.0f);
    EXPECT_FLOAT_EQ (axis.getTickX (7), 0.0f);

    const auto image = render (axis);
    EXPECT_GT (image.getPixelAt (600, 80).getAlpha(), 0);
    EXPECT_GT (image.getPixelAt (100, 80).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (550, 80).getAlpha(), 0);

    struct Label { double seconds; int decimals; const char* text; };
    const Label labels[] = { { 65.0, 0, "01:05" }, { 3725.0, 0, "1:02:05" }, { 2.5, 1, "00:02.5" }, { 0.0, 0, "00:00" } };
    for (auto& l : labels)
    {
        TimeLine t;
        // The scale decides the decimals: 2.5 gives a 500 ms interval and one decimal, 50 gives
        // 5000 ms and none.
        t.setPosition (0, l.decimals == 1 ? 2.5f : 50.0f);
        EXPECT_EQ (t.formatLabel (l.seconds), juce::String (l.text));
    }
}

TEST (HistoryReadout, BoxAndTime)
{
    EXPECT_EQ (LimiterHistoryView::readoutBoxFor (50), juce::Rectangle<float> (60.0f, 5.0f, 82.0f, 50.0f));
    // From x 90 on the box flips to the pointer's left: 400 - 90 = 310, where 50 + 10 = 60 lay
    // right of it.
    EXPECT_EQ (LimiterHistoryView::readoutBoxFor (400), juce::Rectangle<float> (310.0f, 5.0f, 82.0f, 50.0f));
    // The texts' column starts 10 px left of the box, so right-justified texts keep a margin on the right.
    for (auto [mouseX, textX] : { std::pair { 0, 0 }, { 50, 50 }, { 89, 89 }, { 90, -10 }, { 400, 300 } })
        EXPECT_EQ (LimiterHistoryView::readoutTextX (mouseX), textX) << mouseX;
    // 3725430 ms is 1 h 2 min 5.43 s; the hour is dropped, unlike in the axis labels.
    EXPECT_EQ (LimiterHistoryView::formatReadoutTime (3725430), "02:05.43");
    EXPECT_EQ (LimiterHistoryView::formatReadoutTime (65000), "01:05.00");
}
