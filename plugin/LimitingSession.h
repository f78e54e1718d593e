#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>

class HistoryTruePeakBrickWallLimiter;

// The cached limiting session: a little-endian stream of the limiter's
// construction settings, the largest position it reached and its three
// histories (output peak, gain reduction, threshold), each as a history
// record.
struct LimitingSessionSettings
{
    float sampleRate = 0.0f;
    int maxBlockSize = 0;
    int numChannels = 0;
    float lookaheadMs = 0.0f;
    float averagingWindowMs = 0.0f;
    std::uint64_t maxPosition = 0;
};

// The rate and block size the host has prepared the processor for.
struct HostPlaybackSettings
{
    double sampleRate = 0.0;
    int maxBlockSize = 0;
};

constexpr int limitingSessionMagic = 0x05BFF210;
constexpr int limitingSessionVersion = 1;

// Writes the stream for limiter from position 0 of out and flushes out.
// numChannels is the processor's number of input channels.
void writeLimitingSessionStream (const HistoryTruePeakBrickWallLimiter& limiter, int numChannels, juce::OutputStream& out);

// Reads and checks the header from position 0 of in. Throws
// std::runtime_error for another format or version, another channel count
// than numChannels, and for any setting outside what a limiter can be built
// with (the stream comes from a project file).
LimitingSessionSettings readLimitingSessionSettings (juce::InputStream& in, int numChannels);

// Reads a whole stream into a new limiter and returns it; nothing else is
// touched, so a failure (std::runtime_error) leaves everything as it was.
// Given the host's prepared settings, the limiter is built for them instead
// of the stored rate and block size, its largest position converted to the
// host's rate: the histories count 20 ms updates, whatever the rate.
std::shared_ptr<HistoryTruePeakBrickWallLimiter> readLimitingSessionStream (juce::InputStream& in, int numChannels,
                                                                         std::optional<HostPlaybackSettings> host);

// How far a session reached, in samples at fromRate, in samples at toRate:
// the histories count 20 ms updates whatever the rate. At most the largest
// position whose update still fits in a history at toRate.
std::uint64_t positionAtRate (std::uint64_t position, double fromRate, double toRate);

// Decodes the base-64 text of a cached session into bytes. False for a text
// that is not the framework's memory-block form or that announces more bytes
// than its characters hold, before anything is allocated for them.
bool decodeLimitingSessionText (const juce::String& text, juce::MemoryBlock& bytes);
