/*
 * Wraps a loudness meter in four reader functions that hold it by reference and ask it anew on
 * every call.
 */
#include "PreviewSource.h"

#include "LoudnessMeter.h"

PreviewSource PreviewSource::overMeter (const LoudnessMeter& meter)
{
    return {
        [&meter] { return meter.getCurrentPositionMs(); },
        [&meter] { return meter.getMaxPositionMs(); },
        [&meter] { return meter.getSampleRate(); },
        [&meter] (uint64_t startMs, uint64_t endMs) { return meter.hasHistoryInRange (startMs, endMs); },
    };
}
