#pragma once

#include "LimiterExchange.h"

#include <functional>
#include <memory>

class HistoryTruePeakBrickWallLimiter;

// What plays after the host prepares playback: the limiter in use when it is
// built for the host's rate, block size and channel count, else a fresh one
// that carries on its histories. A limiter waiting to be taken over (a
// restored session, or a reset) stays when it is built for the settings;
// otherwise it is dropped and its histories carry on instead. Runs on the
// preparing thread, which never overlaps the audio thread's blocks.
class LimiterPreparation
{
public:
    // Builds a limiter for the settings, with the current parameter values.
    using Factory = std::function<std::shared_ptr<HistoryTruePeakBrickWallLimiter>()>;

    // The rates a limiter is built for: a host that offers another (0, a
    // negative one, NaN or something absurd) gets none, and silence.
    static bool isUsableSampleRate (double rate);
    // The limiter's largest block: hosts that promise none (0 or less) or an
    // absurd one get a limiter for ordinary blocks, and longer ones are split.
    static int usableBlockSize (int maxBlock);

    static bool isBuiltFor (const HistoryTruePeakBrickWallLimiter& limiter, double rate, int maxBlock, int numChannels);

    // width is the host's widest bus, for the paths of a new bundle.
    static void prepare (LimiterExchange& exchange, double rate, int maxBlock, int numChannels, int width, const Factory& makeLimiter);
};
