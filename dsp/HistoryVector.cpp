#include "HistoryVector.h"

#include <cmath>
#include <limits>
#include <stdexcept>

HistoryVector::HistoryVector (int blockSize, int valuesPerUpdateToUse, int updateRateMsToUse, float defaultValue,
                              float sampleRateToUse)
    : BlockVector<float> (blockSize, defaultValue),
      updateRateMs (updateRateMsToUse),
      valuesPerUpdate (valuesPerUpdateToUse),
      sampleRate (sampleRateToUse),
      samplesPerUpdate (static_cast<int> (static_cast<float> (updateRateMs) * sampleRate / 1000.0f))
{
    // The settings may come from a stored session: refuse what would divide by zero.
    if (! (samplesPerUpdate >= 1 && valuesPerUpdate >= 1))
        throw std::invalid_argument ("An update must span at least one sample and hold at least one value");
}

std::uint64_t HistoryVector::samplePositionToIndex (std::uint64_t samplePosition) const
{
    const auto perUpdate = static_cast<std::uint64_t> (samplesPerUpdate);
    const auto values = static_cast<std::uint64_t> (valuesPerUpdate);
    const auto q = samplePosition / perUpdate;
    const auto r = samplePosition % perUpdate;

    // A position before the end of the first update has no index.
    if (r > values || (q == 0 && r < values))
        throw std::runtime_error (
            "Sample position doesn't fall onto updateRateMs boundary, please use aligned sample position");

    return (q * values + r) - values;
}

std::uint64_t HistoryVector::indexToMs (std::uint64_t index) const noexcept
{
    return (index + 1) * static_cast<std::uint64_t> (updateRateMs);
}

std::uint64_t HistoryVector::msToIndex (std::uint64_t ms, float fraction) const
{
    if (! (fraction >= 0.0f && fraction < 1.0f))
        throw std::runtime_error ("Value of decimal Places needs to be between 0 and 1.");

    // Extended precision: a float loses whole milliseconds after a few hours of
    // session, and ms x rate passes 2^53 within the capacity of a history.
    const long double rate = sampleRate;
    const long double samples = (static_cast<long double> (ms) * rate + rate * static_cast<long double> (fraction)) / 1000.0L;
    // Past 64 bits of samples (a saturated time from a view) the conversion
    // would be undefined: such a time lies after every index there is.
    constexpr long double sampleLimit = 18446744073709551616.0L; // 2^64
    const auto wholeSamples = samples < sampleLimit ? static_cast<std::uint64_t> (samples) : std::numeric_limits<std::uint64_t>::max();
    return wholeSamples / static_cast<std::uint64_t> (samplesPerUpdate);
}

bool HistoryVector::hasDataInRange (std::uint64_t startMs, std::uint64_t endMs) const noexcept
{
    const auto size = static_cast<std::uint64_t> (getBlockSize());
    const auto first = msToIndex (startMs, 0.0f) / size;
    const auto last = msToIndex (endMs, 0.0f) / size;

    // Blocks beyond the table cannot hold data: don't walk past it.
    const auto numBlocks = static_cast<std::uint64_t> (getNumBlocks());
    for (auto b = first; b <= last && b < numBlocks; ++b)
        if (hasBlock (static_cast<int> (b)))
            return true;
    return false;
}

void HistoryVector::copyFrom (const HistoryVector& source)
{
    const auto size = static_cast<std::uint64_t> (source.getBlockSize());
    const int numBlocks = source.getNumBlocks();
    const auto lastIndex = source.getLastIndex();

    for (int b = 0; b < numBlocks; ++b)
    {
        if (! source.hasBlock (b))
            continue;
        const auto begin = static_cast<std::uint64_t> (b) * size;
        for (auto i = begin; i < begin + size && i <= lastIndex; ++i)
            set (i, source.get (i));
    }
}

std::uint64_t HistoryVector::samplePositionToFirstIndex (std::uint64_t samplePosition) const noexcept
{
    return (samplePosition / static_cast<std::uint64_t> (samplesPerUpdate) - 1)
           * static_cast<std::uint64_t> (valuesPerUpdate);
}

std::uint64_t HistoryVector::msToBlockIndex (std::uint64_t ms) const
{
    return msToIndex (ms, 0.0f) / static_cast<std::uint64_t> (getBlockSize());
}

int HistoryVector::msToSamples (int ms) const noexcept
{
    return static_cast<int> (static_cast<float> (ms) * sampleRate / 1000.0f);
}
