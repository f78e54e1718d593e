// One libFuzzer entry point, built three times: over the whole reading of a
// host state block (as setStateInformation reads it, up to handing the
// parameter tree to the framework), over the session-stream reader, and over
// one history record alone (fast, for depth on the record's counts).
#include "HistoryRecord.h"
#include "HistoryTruePeakBrickWallLimiter.h"
#include "LimitingSession.h"
#include "StateBlock.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace
{
constexpr int numChannels = 2;

// Not called in the history-record build.
[[maybe_unused]] void readSession (const void* data, size_t size, bool prepared)
{
    juce::MemoryInputStream in (data, size, false);
    std::optional<HostPlaybackSettings> host;
    if (prepared)
        host = HostPlaybackSettings { 44100.0, 256 };
    try
    {
        const auto limiter = readLimitingSessionStream (in, numChannels, host);
        // Read back what was stored, as the editor does.
        (void) limiter->outputPeakHistory.get (limiter->outputPeakHistory.getLastIndex());
    }
    catch (const std::exception&)
    {
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
#if PELN_FUZZ_STATE_BLOCK
    const auto state = parseStateBlock (data, static_cast<int> (std::min<size_t> (size, 1 << 24)));
    if (state == nullptr || ! state->hasTagName (stateElementName))
        return 0;
    juce::MemoryBlock bytes;
    if (decodeLimitingSessionText (state->getStringAttribute ("CachedLimitingSession"), bytes))
        readSession (bytes.getData(), bytes.getSize(), true);
    ViewSettings settings;
    readViewSettings (*state, settings);
    if (auto tree = readParameterTree (*state, "PelnLimiter"))
        (void) tree->toString();
#elif PELN_FUZZ_HISTORY_RECORD
    SectorisedHistoryVector history (15000, 1500, 1, 20, std::numeric_limits<float>::infinity(), 48000.0f);
    juce::MemoryInputStream in (data, size, false);
    try
    {
        readHistory (history, in);
        (void) history.getMaximum();
    }
    catch (const std::exception&)
    {
    }
#else
    readSession (data, size, (size & 1) != 0);
#endif
    return 0;
}
