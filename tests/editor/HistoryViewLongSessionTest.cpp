#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "HistoryTruePeakBrickWallLimiter.h"
#include "LimiterHistoryView.h"
#include "ScalingValueConverter.h"

#include <cmath>
#include <memory>

// A history view opened on a limiter that has recorded a long session, as after loading a saved session or
// reopening the editor late in a long take: the strip shows the stretch around the playing position with the
// zoom window that marks the main graph, and keeps showing it while the transport plays on.
namespace
{
constexpr uint64_t samplesPerUpdate = 960;  // 20 ms at 48 kHz

struct LongSessionView
{
    explicit LongSessionView (uint64_t minutes)
        : limiter (std::make_shared<HistoryTruePeakBrickWallLimiter> (48000.0f, 512, 2, 8.0f, 4.0f, (juce::uint16) 50,
                                                                      minutes * 60 * 48000)),
          view (converter, [this] { return limiter; })
    {
        updates = minutes * 3000;
        for (uint64_t i = 0; i < updates; ++i)
            record (i);
        limiter->setPosition (updates * samplesPerUpdate);
        view.setBounds (0, 0, 700, 400);
        view.pause();  // the test drives the ticks
    }

    void record (uint64_t i)
    {
        limiter->outputPeakHistory.set (i, -8.0f + 6.0f * (float) std::sin ((double) i * 0.002));
        limiter->gainReductionHistory.set (i, 2.0f + 2.0f * (float) std::sin ((double) i * 0.0007));
        limiter->thresholdHistory.set (i, -1.0f);
    }

    void tick()
    {
        view.resume();
        view.timerCallback();
        view.pause();
    }

    // 40 ms of playing at the newest position, then one tick.
    void play()
    {
        record (updates++);
        record (updates++);
        limiter->raiseMaxPosition (updates * samplesPerUpdate);
        limiter->setPosition (updates * samplesPerUpdate);
        tick();
    }

    std::shared_ptr<ScalingValueConverter> converter = std::make_shared<ScalingValueConverter> (16.0f, 50.0f);
    std::shared_ptr<HistoryTruePeakBrickWallLimiter> limiter;
    LimiterHistoryView view;
    uint64_t updates = 0;
};

// The zoom window is on the strip where the main graph's stretch lies on it, and the current position is in it.
void expectZoomWindowShown (LongSessionView& s, const std::string& what)
{
    auto& strip = s.view.previewSection;
    const uint64_t current = s.limiter->getCurrentPositionMs();
    const double msPerPixel = (double) strip.getPreviewSpanMs() / 700.0;

    EXPECT_TRUE (strip.fullOverview.isVisible()) << what;
    EXPECT_EQ (strip.getPreviewSpanMs(), 1800000u) << what;
    EXPECT_LE (strip.getPreviewStartMs(), strip.getScopeStartMs()) << what;
    // The limiter's current position runs ahead of its newest recorded one by its latency (26 ms here).
    EXPECT_LE (strip.getScopeEndMs(), strip.getPreviewStartMs() + strip.getPreviewSpanMs() + 40) << what;
    EXPECT_LE (strip.getScopeStartMs(), current) << what;
    EXPECT_GE (strip.getScopeEndMs() + 40, current) << what;  // the limiter's position leads by its latency
    EXPECT_NEAR (strip.scope.getX(), ((double) strip.getScopeStartMs() - (double) strip.getPreviewStartMs()) / msPerPixel,
                 1.0)
        << what;
    EXPECT_GE (strip.scope.getX(), 0) << what;
    EXPECT_LE (strip.scope.getRight(), 700) << what;
    EXPECT_GT (strip.scope.getWidth(), 8) << what;

    // What is drawn: the window's bracket, light blue over the dark strip, at its left edge.
    auto image = editortest::render (strip);
    const auto bracket = image.getPixelAt (strip.scope.getX() + 1, 30);
    EXPECT_GT (bracket.getBlue(), 100) << what;
    // The output-peak area rises from the strip's bottom left of the window, where the session was recorded.
    int peakColumns = 0;
    for (int x = 0; x < strip.scope.getX(); ++x)
        peakColumns += image.getPixelAt (x, 48).getBlue() > 100 ? 1 : 0;
    EXPECT_GT (peakColumns, 100) << what;
}

class LongSessionHistoryView : public ::testing::TestWithParam<int>
{
};
} // namespace

TEST_P (LongSessionHistoryView, ShowsThePlayedStretchAndItsZoomWindowAndFollowsIt)
{
    const auto minutes = (uint64_t) GetParam();
    const auto what = std::to_string (minutes) + " min";
    LongSessionView s (minutes);
    for (int i = 0; i < 3; ++i)
        s.tick();
    expectZoomWindowShown (s, what + ", opened");
    EXPECT_FALSE (s.view.peakSeries.getPreviewPath().isEmpty()) << what;
    EXPECT_FALSE (s.view.peakSeries.getMainPath().isEmpty()) << what;
    editortest::keepPicture (editortest::render (s.view), "history_view_" + juce::String ((int) minutes) + "_min");

    for (int i = 0; i < 1500; ++i)  // one minute of playing
        s.play();
    expectZoomWindowShown (s, what + ", after a minute of playing");
}
INSTANTIATE_TEST_SUITE_P (SessionMinutes, LongSessionHistoryView, ::testing::Values (35, 120, 1440));
