// Cost of saving and restoring the host state block of a session of one hour
// of 20 ms updates (180000 values in each of the three histories).
#include "HistoryTruePeakBrickWallLimiter.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
// 50 updates of 20 ms make one second, so an hour holds 60 * 60 * 50 = 180000.
constexpr std::uint64_t updatesInOneHour = 60 * 60 * 50;

struct OneHourSession
{
    OneHourSession()
    {
        processor.prepareToPlay (48000.0, 512);
        auto limiter = processor.getLimiter();
        for (std::uint64_t i = 0; i < updatesInOneHour; ++i)
        {
            // A ramp that starts again every 500 updates (10 s): at i = 250 the phase is 0.5,
            // which gives a peak of -7 and a gain reduction of 3.
            const auto phase = (float) (i % 500) / 500.0f;
            limiter->outputPeakHistory.set (i, -1.0f - 12.0f * phase);
            limiter->gainReductionHistory.set (i, 6.0f * phase);
            limiter->thresholdHistory.set (i, -1.0f);
        }
        processor.getStateInformation (block);
    }

    // Declared before the processor, so that JUCE is initialised first and shut down last.
    juce::ScopedJuceInitialiser_GUI juce;
    PelnLimiterAudioProcessor processor;
    juce::MemoryBlock block;
};

OneHourSession& session()
{
    // Built by the first benchmark that asks, before its timed loop, and then shared by both.
    static OneHourSession instance;
    return instance;
}

void SaveOneHourSession (benchmark::State& state)
{
    auto& s = session();
    for (auto _ : state)
    {
        // Starts empty in each iteration, so the cost of allocating the block is measured too.
        juce::MemoryBlock block;
        s.processor.getStateInformation (block);
        benchmark::DoNotOptimize (block.getData());
    }
    state.SetBytesProcessed ((std::int64_t) state.iterations() * (std::int64_t) s.block.getSize());
    state.counters["blockBytes"] = (double) s.block.getSize();
}

void RestoreOneHourSession (benchmark::State& state)
{
    auto& s = session();
    // Comes after session(), whose JUCE initialiser has to exist before a processor does.
    PelnLimiterAudioProcessor target;
    target.prepareToPlay (48000.0, 512);
    for (auto _ : state)
    {
        target.setStateInformation (s.block.getData(), (int) s.block.getSize());
        // Inside the loop, so its work counts towards the restore time.
        target.flushHandOvers();
    }
    state.SetBytesProcessed ((std::int64_t) state.iterations() * (std::int64_t) s.block.getSize());
    // Indices start at 0, so the last one plus 1 is 180000 after a complete restore.
    state.counters["restoredValues"] = (double) (target.getLimiter()->outputPeakHistory.getLastIndex() + 1);
}
} // namespace

BENCHMARK (SaveOneHourSession)->Unit (benchmark::kMillisecond);
BENCHMARK (RestoreOneHourSession)->Unit (benchmark::kMillisecond);
