#include <benchmark/benchmark.h>

#include "GraphPath.h"
#include "ScalingValueConverter.h"
#include "SectorisedHistoryVector.h"

#include <cmath>
#include <limits>

namespace
{
// A recorded session of the given minutes: one value per 20 ms, as the limiter's histories hold.
struct Session
{
    explicit Session (int minutes)
    {
        const auto updates = (uint64_t) minutes * 3000;
        for (uint64_t i = 0; i < updates; ++i)
            history.set (i, -6.0f + 5.0f * (float) std::sin ((double) i * 0.01));
        endMs = (int) (updates * 20);
    }

    SectorisedHistoryVector history { 15000, 1500, 1, 20, std::numeric_limits<float>::infinity(), 48000.0f };
    int endMs = 0;
};
} // namespace

// One series' share of a history-view tick: the main graph (700 px at 50 ms per pixel) and the overview strip
// over the whole session (at most 30 minutes), rebuilt from the thinned history. The view does three per tick,
// 25 ticks a second.
static void BM_GraphPathTick (benchmark::State& state)
{
    Session session ((int) state.range (0));
    auto converter = std::make_shared<ScalingValueConverter> (16.0f, 50.0f);
    GraphPath path (converter);
    path.setHistory (&session.history);
    path.setSizes (700, 450, 700, 50);
    const int previewStart = std::max (0, session.endMs - 1800000);

    for (auto _ : state)
    {
        path.update (session.endMs, (uint64_t) session.endMs, session.endMs, -3.0f, true, true);
        path.updatePreview (previewStart, session.endMs, session.endMs, -3.0f, true);
        benchmark::DoNotOptimize (path.getPreviewPath().getBounds());
    }
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_GraphPathTick)->Arg (1)->Arg (10)->Arg (30)->Arg (120)->Unit (benchmark::kMicrosecond);
