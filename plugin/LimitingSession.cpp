/*
 * Saves a limiter's settings and histories as a stream and builds a new limiter from one. The
 * header's fields are read in exactly the order they are written, and the histories follow it, so
 * writer and reader must change together. Each setting is checked before a limiter is constructed
 * from it. Positions are sample counts and are converted when the limiter is built for another
 * rate.
 */
#include "LimitingSession.h"

#include "HistoryRecord.h"
#include "HistoryTruePeakBrickWallLimiter.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace
{
// What a limiter can sensibly be built with; anything else in a project file
// is damage, and would cost memory in proportion to the number read.
constexpr float minSampleRate = 8000.0f;
constexpr float maxSampleRate = 768000.0f;
constexpr int maxBlockSizeLimit = 65536;
constexpr float minLookaheadMs = 0.1f;
constexpr float maxLookaheadMs = 100.0f;
constexpr int recentWindowMs = 50;
constexpr int updateRateMs = 20;

// Both ends are inclusive; NaN and the infinities fail.
bool isWithin (float value, float low, float high)
{
    return std::isfinite (value) && value >= low && value <= high;
}

// The largest position whose update still fits in a history.
std::uint64_t maxPositionAt (double sampleRate)
{
    const auto updates = static_cast<double> (BlockVector<float>::blocksPerGroup * BlockVector<float>::maxGroups) * 15000.0;
    // One update spans sampleRate * 20 / 1000 samples, which is 960 at 48000 Hz.
    return static_cast<std::uint64_t> (updates * sampleRate * updateRateMs / 1000.0);
}
} // namespace

std::uint64_t positionAtRate (std::uint64_t position, double fromRate, double toRate)
{
    // The time stays the same: 441000 samples at 44100 Hz become 480000 at 48000 Hz, both 10
    // seconds. fromRate must not be zero.
    const auto converted = static_cast<double> (position) * toRate / fromRate;
    // The limit is applied while the value is still a double, because casting one too large for 64
    // bits is undefined.
    return static_cast<std::uint64_t> (std::min (converted, static_cast<double> (maxPositionAt (toRate))));
}

void writeLimitingSessionStream (const HistoryTruePeakBrickWallLimiter& limiter, int numChannels, juce::OutputStream& out)
{
    if (! out.setPosition (0))
        throw std::runtime_error ("Could not write the limiting session");
    out.writeInt (limitingSessionMagic);
    out.writeInt (limitingSessionVersion);
    // The limiter's own rate: the largest position and the block size belong to it.
    out.writeFloat (limiter.getSampleRate());
    out.writeInt (limiter.getMaxBlockSize());
    out.writeInt (numChannels);
    out.writeFloat (limiter.getLookaheadMs());
    out.writeFloat (limiter.getAveragingWindowMs());
    out.writeInt64 (static_cast<juce::int64> (limiter.getMaxPosition()));
    writeHistory (limiter.outputPeakHistory, out);
    writeHistory (limiter.gainReductionHistory, out);
    writeHistory (limiter.thresholdHistory, out);
    out.flush();
}

LimitingSessionSettings readLimitingSessionSettings (juce::InputStream& in, int numChannels)
{
    in.setPosition (0);
    if (in.readInt() != limitingSessionMagic)
        throw std::runtime_error ("File is not in the expected format");
    if (in.readInt() != limitingSessionVersion)
        throw std::runtime_error ("File has been saved using a different version of the software");

    LimitingSessionSettings settings;
    settings.sampleRate = in.readFloat();
    settings.maxBlockSize = in.readInt();
    settings.numChannels = in.readInt();

    if (settings.numChannels != numChannels)
        throw std::runtime_error ("Session has been saved with " + std::to_string (settings.numChannels)
                                  + " channels but plugin is loaded with " + std::to_string (numChannels) + " channels");
    // Zero gets this far only when the caller expects zero channels too; the comparison above
    // catches the other cases.
    if (settings.numChannels == 0)
        throw std::runtime_error ("Session has been saved with 0 channels");
    if (! isWithin (settings.sampleRate, minSampleRate, maxSampleRate))
        throw std::runtime_error ("Session has been saved with an invalid sample rate");
    if (settings.maxBlockSize < 1 || settings.maxBlockSize > maxBlockSizeLimit)
        throw std::runtime_error ("Session has been saved with an invalid block size");

    settings.lookaheadMs = in.readFloat();
    settings.averagingWindowMs = in.readFloat();
    const auto maxPosition = in.readInt64();

    if (! isWithin (settings.lookaheadMs, minLookaheadMs, maxLookaheadMs))
        throw std::runtime_error ("Session has been saved with an invalid look-ahead");
    // The look-ahead just checked is the upper bound here, so the order matters: with 8 ms, a
    // window of 4 ms passes and one of 9 ms is rejected.
    if (! isWithin (settings.averagingWindowMs, minLookaheadMs, settings.lookaheadMs))
        throw std::runtime_error ("Session has been saved with an invalid averaging window");
    // The sign is tested before the cast to unsigned, and the limit relies on the sample rate
    // having passed its check above.
    if (maxPosition < 0 || static_cast<std::uint64_t> (maxPosition) > maxPositionAt (settings.sampleRate))
        throw std::runtime_error ("Session has been saved with an invalid position");
    settings.maxPosition = static_cast<std::uint64_t> (maxPosition);
    return settings;
}

std::shared_ptr<HistoryTruePeakBrickWallLimiter> readLimitingSessionStream (juce::InputStream& in, int numChannels,
                                                                         std::optional<HostPlaybackSettings> host)
{
    const auto stored = readLimitingSessionSettings (in, numChannels);

    auto sampleRate = stored.sampleRate;
    auto maxBlockSize = stored.maxBlockSize;
    auto maxPosition = stored.maxPosition;
    // The host's rate and block size replace the stored ones only as a pair. If either is zero,
    // both stored values and the unconverted position are used.
    if (host.has_value() && host->sampleRate > 0.0 && host->maxBlockSize > 0)
    {
        sampleRate = static_cast<float> (host->sampleRate);
        maxBlockSize = host->maxBlockSize;
        maxPosition = positionAtRate (maxPosition, static_cast<double> (stored.sampleRate), host->sampleRate);
    }

    auto limiter = std::make_shared<HistoryTruePeakBrickWallLimiter> (sampleRate, maxBlockSize, stored.numChannels,
                                                                      stored.lookaheadMs, stored.averagingWindowMs,
                                                                      static_cast<std::uint16_t> (recentWindowMs), maxPosition);
    // The stream stands just past the header here, so the histories must be read in the order they
    // were written. If one throws, the local pointer releases the unfinished limiter.
    readHistory (limiter->outputPeakHistory, in);
    readHistory (limiter->gainReductionHistory, in);
    readHistory (limiter->thresholdHistory, in);
    return limiter;
}

bool decodeLimitingSessionText (const juce::String& text, juce::MemoryBlock& bytes)
{
    const auto dot = text.indexOfChar ('.');
    // A missing dot gives -1 and fails too. One to nine digits keep the bit count below far from
    // overflowing.
    if (dot < 1 || dot > 9)
        return false;
    const auto count = text.substring (0, dot);
    if (! count.containsOnly ("0123456789"))
        return false;

    // Six bits a character: the text must hold every byte it announces.
    const auto numBytes = static_cast<std::int64_t> (count.getLargeIntValue());
    const auto numChars = static_cast<std::int64_t> (text.length() - dot - 1);
    // Rounds up to whole characters: 10 bytes are 80 bits, and (80 + 5) / 6 asks for 14
    // characters.
    if ((numBytes * 8 + 5) / 6 > numChars)
        return false;

    return bytes.fromBase64Encoding (text);
}
