#include <gtest/gtest.h>

#include "FullOverview.h"
#include "PreviewSection.h"
#include "ScalingValueConverter.h"

#include <limits>

namespace
{
// The strip over a stand-in recorder whose positions the test moves: 700 x 50 px at 50 ms per pixel.
struct StripFixture : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    uint64_t currentMs = 0;
    uint64_t newestMs = 0;
    std::shared_ptr<ScalingValueConverter> converter = std::make_shared<ScalingValueConverter> (16.0f, 50.0f);
    PreviewSection strip { [this] { return currentMs; }, [this] { return newestMs; }, [] { return 48000.0f; },
                           [this] (uint64_t start, uint64_t) { return start < newestMs; }, {}, converter };

    StripFixture() { strip.setBounds (0, 0, 700, 50); }

    void playTo (uint64_t ms)
    {
        currentMs = ms;
        newestMs = std::max (newestMs, ms);
        strip.update();
    }

    juce::MouseEvent clickAt (juce::Component& c, int x, int y)
    {
        const juce::Point<float> p ((float) x, (float) y);
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &c, &c, now, p, now, 1, false);
    }
};
} // namespace

TEST_F (StripFixture, FollowsThePlayingPositionInATenMinuteSession)
{
    playTo (600000);
    EXPECT_EQ (strip.getPreviewStartMs(), 0u);
    EXPECT_EQ (strip.getPreviewSpanMs(), 600000u);
    EXPECT_EQ (strip.getScopeEndMs(), 600000u);
    EXPECT_EQ (strip.getScopeStartMs(), 565000u);  // 700 px at 50 ms per pixel: the last 35 s
    EXPECT_NEAR (strip.scope.getRight(), 699, 1);
    EXPECT_FALSE (strip.fullOverview.isVisible());
    EXPECT_EQ (strip.getOverviewHeight(), 0.0f);
}

TEST_F (StripFixture, UserPlacedWindowStaysUntilTheTransportJumps)
{
    playTo (600000);
    strip.scope.userPlaced = true;
    const auto placedEnd = strip.getScopeEndMs();

    // Standing still, or moving on by less than a second, keeps the window where the user left it.
    playTo (600000);
    playTo (600500);
    EXPECT_TRUE (strip.isScopeUserPlaced());
    EXPECT_EQ (strip.getScopeEndMs(), placedEnd);

    // A step back of 5 s is a jump: the window follows again, the current position in its middle if it can.
    playTo (595500);
    EXPECT_FALSE (strip.isScopeUserPlaced());
    EXPECT_EQ (strip.getScopeEndMs(), 600500u);
}

TEST_F (StripFixture, ADragThatEndsAroundTheCurrentPositionFollowsAgain)
{
    playTo (600000);
    strip.scope.userPlaced = true;
    strip.scope.dragging = true;
    strip.scope.setBounds (660, 0, 40, 50);
    strip.update();
    strip.scope.dragging = false;
    strip.update();
    EXPECT_FALSE (strip.isScopeUserPlaced());

    strip.scope.userPlaced = true;
    strip.scope.dragging = true;
    strip.scope.setBounds (100, 0, 45, 50);
    strip.update();
    strip.scope.dragging = false;
    strip.update();
    EXPECT_TRUE (strip.isScopeUserPlaced());
    EXPECT_NEAR ((double) strip.getScopeStartMs(), 100 * 857.14, 2.0);
}

TEST_F (StripFixture, ResizingTheWindowSetsTheMainScaleWithAFloor)
{
    playTo (600000);
    strip.scope.border.resizing = true;
    strip.scope.setBounds (300, 0, 60, 50);
    strip.update();
    EXPECT_NEAR (converter->getHorizontalScaling(), 60.0 * 857.14 / 700.0, 0.05);

    // The constrainer keeps at least 20 px.
    strip.scope.setBoundsForComponent (&strip.scope, { 300, 0, 1, 50 }, false, false, false, true);
    EXPECT_EQ (strip.scope.getWidth(), 20);
    strip.update();
    EXPECT_NEAR (converter->getHorizontalScaling(), 20.0 * 857.14 / 700.0, 0.05);
}

TEST (StripScale, ResizingNeverGoesBelowSixMsPerPixel)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto converter = std::make_shared<ScalingValueConverter> (16.0f, 50.0f);
    PreviewSection strip ([] { return uint64_t (60000); }, [] { return uint64_t (60000); }, [] { return 48000.0f; },
                          [] (uint64_t, uint64_t) { return true; }, {}, converter);
    strip.setBounds (0, 0, 700, 50);
    strip.update();
    strip.scope.border.resizing = true;
    strip.scope.setBounds (300, 0, 20, 50);
    strip.update();
    EXPECT_FLOAT_EQ (converter->getHorizontalScaling(), 6.0f);
}

TEST_F (StripFixture, ClickBesideTheWindowCentresItOnTheClick)
{
    playTo (600000);
    const int left = strip.scope.getX();
    const int half = strip.scope.getWidth() / 2;
    strip.mouseDown (clickAt (strip, left - 10, 25));
    EXPECT_TRUE (strip.isScopeUserPlaced());
    strip.update();
    EXPECT_NEAR (strip.scope.getX() + half, left - 10, 1);

    // A click inside the window is left to the window.
    const auto before = strip.getScopeStartMs();
    strip.mouseDown (clickAt (strip, strip.scope.getX() + 2, 25));
    EXPECT_EQ (strip.getScopeStartMs(), before);
}

TEST_F (StripFixture, LongSessionScrollsAtTheEdgesWhileDragging)
{
    playTo (2400000);  // 40 minutes
    playTo (2400000);
    EXPECT_TRUE (strip.fullOverview.isVisible());
    EXPECT_EQ (strip.getOverviewHeight(), 8.0f);
    EXPECT_EQ (strip.getPreviewSpanMs(), 1800000u);  // the strip shows 30 minutes

    playTo (1500000);  // the transport moves back: the preview window is centred on the position
    EXPECT_EQ (strip.getPreviewStartMs(), 600000u);

    strip.scope.dragging = true;
    strip.scope.setBounds (1, 8, 20, 42);
    std::vector<uint64_t> starts;
    for (int i = 0; i < 4; ++i)
    {
        strip.update();
        starts.push_back (strip.getPreviewStartMs());
    }
    EXPECT_EQ (starts, (std::vector<uint64_t> { 342858, 85716, 0, 0 }));

    strip.scope.setBounds (680, 8, 20, 42);
    starts.clear();
    for (int i = 0; i < 4; ++i)
    {
        strip.update();
        starts.push_back (strip.getPreviewStartMs());
    }
    EXPECT_EQ (starts, (std::vector<uint64_t> { 257142, 514284, 600000, 600000 }));
}

TEST_F (StripFixture, FullOverviewWindowSetsTheSpanLimitWithAFloor)
{
    playTo (2400000);
    playTo (2400000);
    ASSERT_EQ (strip.fullOverview.getWidth(), 700);
    const double msPerPixel = 2400000.0 / 700.0;

    strip.fullOverview.scope.border.resizing = true;
    strip.fullOverview.scope.setBounds (0, 0, (int) std::round (1200000.0 / msPerPixel), 8);
    strip.update();
    EXPECT_EQ (strip.getPreviewSpanLimitMs(), 1200000u);

    strip.fullOverview.scope.setBounds (0, 0, (int) std::round (300000.0 / msPerPixel), 8);
    strip.update();
    EXPECT_EQ (strip.getPreviewSpanLimitMs(), 600000u);
}

TEST (StripSafety, NoSourceValueMakesTheStripDivideByZeroOrWrap)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const uint64_t extremes[] = { 0, 1, 50, 1800001, (uint64_t) std::numeric_limits<int>::max() + 10,
                                  std::numeric_limits<uint64_t>::max() / 4 };
    for (int width : { 0, 1, 700 })
        for (auto current : extremes)
            for (auto newest : extremes)
            {
                auto converter = std::make_shared<ScalingValueConverter> (16.0f, 50.0f);
                PreviewSection strip ([current] { return current; }, [newest] { return newest; },
                                      [] { return 0.0f; }, [] (uint64_t, uint64_t) { return true; }, {}, converter);
                strip.setBounds (0, 0, width, 50);
                for (int i = 0; i < 3; ++i)
                    strip.update();
                juce::Image image (juce::Image::ARGB, 700, 50, true);
                juce::Graphics g (image);
                strip.paintEntireComponent (g, true);
                EXPECT_LE (strip.scope.getWidth(), juce::jmax (width, 20));
            }
}

// The main graph's window drawn over a short session: however far its end lies
// beyond the bar, its left edge and its top line stay on the bar.
TEST (StripSafety, MainWindowReachingFarPastTheSessionKeepsItsOutline)
{
    juce::ScopedJuceInitialiser_GUI gui;
    for (const uint64_t endMs : { (uint64_t) 1000000, (uint64_t) 1000000000000, std::numeric_limits<uint64_t>::max() / 4,
                                  std::numeric_limits<uint64_t>::max() })
    {
        FullOverview overview ({ [] { return (uint64_t) 500; }, [] { return (uint64_t) 1000; }, [] { return 48000.0f; },
                                 [] (uint64_t, uint64_t) { return false; } });
        overview.setSize (700, 10);
        overview.maxPositionMs = 1000;
        overview.currentPositionMs = 500;
        overview.mainScopeStartMs = 100; // 70 px from the left
        overview.mainScopeEndMs = endMs;

        juce::Image image (juce::Image::ARGB, 700, 10, true);
        {
            juce::Graphics g (image);
            overview.paint (g);
        }
        int leftEdge = 0, topLine = 0;
        for (int y = 1; y < 9; ++y)
            leftEdge += image.getPixelAt (70, y).getAlpha() > 100 ? 1 : 0;
        for (int x = 80; x < 690; ++x)
            topLine += image.getPixelAt (x, 1).getAlpha() > 100 ? 1 : 0;
        EXPECT_EQ (leftEdge, 8) << endMs;
        EXPECT_GT (topLine, 600) << endMs;
    }
}

namespace
{
struct LongSession
{
    const char* name;
    uint64_t newestMs;
    uint64_t currentMs;
};

// The zoom window lies wholly on the strip and marks what the main graph shows, with the current position in it.
void expectWindowOnTheStrip (const PreviewSection& strip, uint64_t currentMs, const char* name)
{
    const auto start = strip.getPreviewStartMs();
    const auto end = start + strip.getPreviewSpanMs();
    EXPECT_LE (start, strip.getScopeStartMs()) << name;
    EXPECT_LE (strip.getScopeEndMs(), end) << name;
    EXPECT_LE (strip.getScopeStartMs(), currentMs) << name;
    EXPECT_GE (strip.getScopeEndMs(), currentMs) << name;
    EXPECT_EQ (strip.getScopeEndMs() - strip.getScopeStartMs(), 35000u) << name;  // 700 px at 50 ms per pixel

    const double msPerPixel = (double) strip.getPreviewSpanMs() / 700.0;
    const double left = ((double) strip.getScopeStartMs() - (double) start) / msPerPixel;
    EXPECT_GE (strip.scope.getX(), 0) << name;
    EXPECT_LE (strip.scope.getRight(), 700) << name;
    EXPECT_NEAR (strip.scope.getX(), left, 1.0) << name;
    // At least its 35 s, narrowed only where the strip's right edge cuts it.
    EXPECT_GE (strip.scope.getWidth(), std::min (35000.0 / msPerPixel, 700.0 - left) - 1.0) << name;
}
} // namespace

// An editor opened on a long session shows the stretch being played, and the strip and the full overview
// follow the transport while it plays on.
TEST_F (StripFixture, LongSessionsShowTheStretchBeingPlayedAndFollowIt)
{
    const LongSession sessions[] = {
        { "35 min at the newest", 2100000, 2100000 },
        { "35 min, 15 s back", 2105000, 2090000 },
        { "2 h at the newest", 7200000, 7200000 },
        { "2 h, in the middle", 7200000, 3600000 },
        { "24 h at the newest", 86400000, 86400000 },
    };
    for (const auto& session : sessions)
    {
        converter->setHorizontalScaling (50.0f);
        auto strip = std::make_unique<PreviewSection> ([this] { return currentMs; }, [this] { return newestMs; },
                                                       [] { return 48000.0f; },
                                                       [this] (uint64_t start, uint64_t) { return start < newestMs; },
                                                       std::vector<PreviewSeries>(), converter);
        strip->setBounds (0, 0, 700, 50);
        currentMs = session.currentMs;
        newestMs = session.newestMs;
        for (int i = 0; i < 3; ++i)
            strip->update();

        EXPECT_TRUE (strip->fullOverview.isVisible()) << session.name;
        EXPECT_EQ (strip->getPreviewSpanMs(), 1800000u) << session.name;
        EXPECT_LT (strip->getPreviewStartMs(), currentMs) << session.name;
        EXPECT_GE (strip->getPreviewStartMs() + strip->getPreviewSpanMs(), currentMs) << session.name;
        expectWindowOnTheStrip (*strip, currentMs, session.name);
        // The full overview marks the main graph's window and the strip's stretch.
        EXPECT_EQ (strip->fullOverview.mainScopeStartMs, strip->getScopeStartMs()) << session.name;
        EXPECT_EQ (strip->fullOverview.windowStartMs, strip->getPreviewStartMs()) << session.name;

        // Three minutes of playing, one update every 40 ms: the windows keep up with the position.
        for (int tick = 0; tick < 4500; ++tick)
        {
            currentMs += 40;
            newestMs = std::max (newestMs, currentMs);
            strip->update();
        }
        EXPECT_GE (strip->getPreviewStartMs() + strip->getPreviewSpanMs(), currentMs) << session.name;
        expectWindowOnTheStrip (*strip, currentMs, session.name);
        EXPECT_FALSE (strip->isScopeUserPlaced()) << session.name;
        EXPECT_TRUE (strip->fullOverview.isFollowing()) << session.name;
    }
}

// Once the user moves the full overview's window elsewhere, playing on leaves it there.
TEST_F (StripFixture, AFullOverviewWindowPlacedByTheUserStaysWhilePlaying)
{
    playTo (7200000);
    playTo (7200000);
    ASSERT_TRUE (strip.fullOverview.isVisible());
    strip.fullOverview.mouseDown (clickAt (strip.fullOverview, 100, 4));
    playTo (7200040);
    const auto placedStart = strip.getPreviewStartMs();
    EXPECT_LT (placedStart + strip.getPreviewSpanMs(), 7200000u);
    EXPECT_FALSE (strip.fullOverview.isFollowing());
    for (int tick = 0; tick < 250; ++tick)
        playTo (currentMs + 40);
    EXPECT_EQ (strip.getPreviewStartMs(), placedStart);
}
