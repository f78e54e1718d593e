#pragma once

#include "LoudnessMeter.h"

#include <cstdint>
#include <functional>
#include <memory>

/** Where the overview strip and its full overview read their recorder: the current and the newest recorded
    position in ms, the sample rate and whether any history lies between two times in ms.

    The plug-in's limiter and the library's history dynamics processor offer these under the same names and
    are reached through a function that may return none (before the first one exists, or after it is gone);
    the strip then sees 0, 0, 44100 and false. A loudness meter is held by reference and always answers. */
struct PreviewSource
{
    std::function<uint64_t()> currentPositionMs;
    std::function<uint64_t()> maxPositionMs;
    std::function<float()> sampleRate;
    std::function<bool (uint64_t, uint64_t)> historyInRange;

    template <typename Recorder>
    static PreviewSource over (std::function<std::shared_ptr<Recorder>()> recorder)
    {
        return {
            [recorder]() -> uint64_t {
                const auto r = recorder();
                return r != nullptr ? r->getCurrentPositionMs() : 0;
            },
            [recorder]() -> uint64_t {
                const auto r = recorder();
                return r != nullptr ? r->getMaxPositionMs() : 0;
            },
            [recorder]() -> float {
                const auto r = recorder();
                return r != nullptr ? r->getSampleRate() : 44100.0f;
            },
            [recorder] (uint64_t startMs, uint64_t endMs) {
                const auto r = recorder();
                return r != nullptr && r->hasHistoryInRange (startMs, endMs);
            },
        };
    }

    /** Over a meter that outlives the strip. Defined here, so that only a caller links the meter. */
    static PreviewSource overMeter (const LoudnessMeter& meter)
    {
        return {
            [&meter] { return meter.getCurrentPositionMs(); },
            [&meter] { return meter.getMaxPositionMs(); },
            [&meter] { return meter.getSampleRate(); },
            [&meter] (uint64_t startMs, uint64_t endMs) { return meter.hasHistoryInRange (startMs, endMs); },
        };
    }
};
