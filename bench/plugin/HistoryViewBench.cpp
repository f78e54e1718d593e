#include <benchmark/benchmark.h>

#include "GraphPath.h"
#include "HistoryTruePeakBrickWallLimiter.h"
#include "LimiterHistoryView.h"
#include "ScalingValueConverter.h"
#include "SectorisedHistoryVector.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{
float peakAt (uint64_t i) { return -6.0f + 5.0f * (float) std::sin ((double) i * 0.01); }
float gainReductionAt (uint64_t i) { return 3.0f + 2.5f * (float) std::sin ((double) i * 0.003); }

// A recorded session of the given minutes: one value per 20 ms, as the limiter's histories hold.
struct Session
{
    explicit Session (int minutes)
    {
        const auto updates = (uint64_t) minutes * 3000;
        for (uint64_t i = 0; i < updates; ++i)
            history.set (i, peakAt (i));
        endMs = (int) (updates * 20);
    }

    SectorisedHistoryVector history { 15000, 1500, 1, 20, std::numeric_limits<float>::infinity(), 48000.0f };
    int endMs = 0;
};

// One series' graph path over a session's history: a main graph of 700 x 450 px at 50 ms per pixel and a
// strip of 700 x 50 px.
GraphPath pathOver (Session& session)
{
    GraphPath path (std::make_shared<ScalingValueConverter> (16.0f, 50.0f));
    path.setHistory (&session.history);
    path.setSizes (700, 450, 700, 50);
    return path;
}

// A limiter that has recorded the given minutes at 48 kHz and stands at the newest position, shown in a history
// view of 700 x 400 px. Each play step records the next 40 ms (two values per history) and moves the position
// on, as between two ticks of the view while the transport plays.
struct PlayingView
{
    static constexpr uint64_t samplesPerUpdate = 960;

    explicit PlayingView (int minutes)
        : limiter (std::make_shared<HistoryTruePeakBrickWallLimiter> (48000.0f, 512, 2, 8.0f, 4.0f, (juce::uint16) 50,
                                                                      (uint64_t) minutes * 60 * 48000)),
          view (converter, [this] { return limiter; })
    {
        updates = (uint64_t) minutes * 3000;
        for (uint64_t i = 0; i < updates; ++i)
            record (i);
        limiter->setPosition (updates * samplesPerUpdate);
        view.setBounds (0, 0, 700, 400);
        view.pause();
        // Two ticks: the first sees the session, the second places the strip for a session of its length.
        tick();
        tick();
    }

    void record (uint64_t i)
    {
        limiter->outputPeakHistory.set (i, peakAt (i));
        limiter->gainReductionHistory.set (i, gainReductionAt (i));
        limiter->thresholdHistory.set (i, -1.0f);
    }

    void playStep()
    {
        record (updates++);
        record (updates++);
        limiter->raiseMaxPosition (updates * samplesPerUpdate);
        limiter->setPosition (updates * samplesPerUpdate);
    }

    void tick()
    {
        view.resume();
        view.timerCallback();
        view.pause();
    }

    juce::ScopedJuceInitialiser_GUI gui;
    std::shared_ptr<ScalingValueConverter> converter = std::make_shared<ScalingValueConverter> (16.0f, 50.0f);
    std::shared_ptr<HistoryTruePeakBrickWallLimiter> limiter;
    LimiterHistoryView view;
    uint64_t updates = 0;
};
} // namespace

// One series' share of a history-view tick: the main graph (700 px at 50 ms per pixel) and the overview strip
// over the whole session (at most 30 minutes), rebuilt from the thinned history. The view does three per tick,
// 25 ticks a second.
static void BM_GraphPathTick (benchmark::State& state)
{
    Session session ((int) state.range (0));
    auto path = pathOver (session);
    const int previewStart = std::max (0, session.endMs - 1800000);

    for (auto _ : state)
    {
        path.update (session.endMs, (uint64_t) session.endMs, session.endMs, -3.0f, true, true);
        path.updatePreview (previewStart, session.endMs, session.endMs, -3.0f, true);
        benchmark::DoNotOptimize (path.getPreviewPath().getBounds());
    }
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_GraphPathTick)->Arg (1)->Arg (10)->Arg (30)->Arg (120)->Arg (1440)->Unit (benchmark::kMicrosecond);

// One tick of the history view while the transport plays at the newest position: three main paths, the strip's
// update with its three overview paths and the full overview. Argument: minutes of session.
static void BM_HistoryViewTick (benchmark::State& state)
{
    PlayingView playing ((int) state.range (0));
    for (auto _ : state)
    {
        state.PauseTiming();
        playing.playStep();
        state.ResumeTiming();
        playing.tick();
    }
    benchmark::DoNotOptimize (playing.view.peakSeries.getPreviewPath().getBounds());
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_HistoryViewTick)->Arg (1)->Arg (30)->Arg (120)->Arg (1440)->Unit (benchmark::kMicrosecond);

// One repaint of the overview strip (its series, the zoom window and, in a long session, the full overview)
// after a tick. Argument: minutes of session.
static void BM_StripRepaint (benchmark::State& state)
{
    PlayingView playing ((int) state.range (0));
    juce::Image image (juce::Image::ARGB, 700, 50, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        playing.view.previewSection.paintEntireComponent (g, true);
    }
    benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_StripRepaint)->Arg (1)->Arg (30)->Arg (120)->Arg (1440)->Unit (benchmark::kMicrosecond);

// The strip made to show a whole session (the full overview's window stretched over all of it) while the
// transport plays: one series' overview path, two new values per rebuild. Argument: minutes of session.
static void BM_WholeSessionStrip (benchmark::State& state)
{
    Session session ((int) state.range (0));
    auto path = pathOver (session);
    auto next = (uint64_t) session.endMs / 20;

    for (auto _ : state)
    {
        state.PauseTiming();
        session.history.set (next, peakAt (next));
        ++next;
        session.history.set (next, peakAt (next));
        ++next;
        state.ResumeTiming();
        const auto endMs = (int) (next * 20);
        path.updatePreview (0, endMs, endMs, -3.0f, true);
        benchmark::DoNotOptimize (path.getPreviewPath().getBounds());
    }
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_WholeSessionStrip)->Arg (30)->Arg (120)->Arg (1440)->Unit (benchmark::kMicrosecond);

// A rebuild of the strip at a scale it has not shown last (three strip spans in turn, as while the full
// overview's window is resized): the groups are summarised anew from the kept runs. Argument: minutes.
static void BM_StripAtANewScale (benchmark::State& state)
{
    Session session ((int) state.range (0));
    auto path = pathOver (session);
    const int spans[] = { 1800000, 1500000, 1200000 };
    path.updatePreview (session.endMs - spans[0], session.endMs, session.endMs, -3.0f, true);
    int turn = 0;

    for (auto _ : state)
    {
        const int span = spans[turn++ % 3];
        path.updatePreview (session.endMs - span, session.endMs, session.endMs, -3.0f, true);
        benchmark::DoNotOptimize (path.getPreviewPath().getBounds());
    }
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_StripAtANewScale)->Arg (30)->Arg (120)->Arg (1440)->Unit (benchmark::kMicrosecond);
