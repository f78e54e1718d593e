/*
 * Shares one meter between three threads while six seconds of stereo programme pass through it,
 * with the test's own thread in the audio role. An atomic flag ends the two helper loops, and the
 * results are checked only after both have been joined.
 */
#include <gtest/gtest.h>

#include "LoudnessMeter.h"
#include "TestSignals.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

// The audio thread processes (switching the limiter in and out), a consumer
// drains the queues and recomputes the statistics, and a viewer reads the
// recent values, histories and ranges, all at once. Run under
// ThreadSanitizer as well.
TEST (LoudnessMeterConcurrency, AudioConsumerAndViewer)
{
    const float inf = std::numeric_limits<float>::infinity();
    const LoudnessLimits limits { -inf, inf, -inf, inf, -inf, inf, -40.0f, -20.0f, -3.0f };
    LimiterSettings settings;
    settings.limiterEnabled = true;
    settings.limiterActive = true;
    settings.thresholdDb = -3.0f;
    LoudnessMeter meter (settings, 48000.0f, 512, ChannelConfiguration (1), LoudnessPreset {}, limits, 50, 0, 0, 3000,
                         300, 30, 10);

    const auto input = TestSignals::programme (48000.0, 2, 48000 * 6, 0.9);
    std::atomic<bool> done { false };

    std::thread consumer ([&] {
        while (! done.load())
        {
            meter.drainQueues();
            meter.updateIntegratedLoudness();
            meter.updateLoudnessRange();
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        // Picks up what was queued after the loop's last pass; the flag is set only once
        // processing has ended, so nothing arrives later.
        meter.drainQueues();
    });
    std::thread viewer ([&] {
        float sink = 0.0f;
        while (! done.load())
        {
            sink += meter.getRecentMaxTruePeak() + meter.getRecentMaxRms() + meter.getRecentMaxMomentary()
                    + meter.getRecentMaxShortTerm() + meter.getRecentMaxChannelTruePeak (0)
                    + meter.integratedLoudness.load() + meter.loudnessRange.load();
            const auto lastMs = meter.getMaxPositionMs();
            meter.hasHistoryInRange (0, lastMs);
            sink += meter.momentaryHistory.get (meter.momentaryHistory.getLastIndex());
            sink += static_cast<float> (meter.getOutOfRangeRanges().size() + meter.getOverLimitRanges().size());
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        (void) sink;
    });

    auto channels = input;
    // Takes full blocks only: 562 of them, 287744 samples, leaving the last 256 unprocessed.
    for (std::size_t start = 0, block = 0; start + 512 <= channels[0].size(); start += 512, ++block)
    {
        float* pointers[] = { channels[0].data() + start, channels[1].data() + start };
        // Switches off at blocks 50, 150 and so on, and on again at each multiple of 100, so each
        // path gets about 0.53 s of signal between switches.
        if (block % 100 == 50)
            meter.deactivateLimiter();
        if (block % 100 == 0)
            meter.activateLimiter();
        meter.process (512, pointers);
        // The pauses total only some 70 ms, so the signal runs far faster than real time and the
        // consumer has to keep up with it.
        if (block % 8 == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    done.store (true);
    consumer.join();
    viewer.join();

    // Every 20 ms of the six seconds reached the histories.
    EXPECT_GE (meter.momentaryHistory.getLastIndex(), 295u);
    EXPECT_TRUE (std::isfinite (meter.integratedLoudness.load()));
}
