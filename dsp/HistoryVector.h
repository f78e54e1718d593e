#pragma once

#include "BlockVector.h"

#include <cstdint>

// A block vector whose index counts updates of a signal on a timeline: every
// updateRateMs of signal adds valuesPerUpdate values. Index n (one value per
// update) holds the update that covers [n, n + 1) x updateRateMs and is
// recorded at its end, sample position (n + 1) x samplesPerUpdate.
class HistoryVector : public BlockVector<float>
{
public:
    HistoryVector (int blockSize, int valuesPerUpdate, int updateRateMs, float defaultValue, float sampleRate);

    // Index of the update that ends at samplePosition. Throws
    // std::runtime_error for a position off the update grid.
    std::uint64_t samplePositionToIndex (std::uint64_t samplePosition) const;

    // Time at the end of the index's update, in ms.
    std::uint64_t indexToMs (std::uint64_t index) const noexcept;

    // Index of the update whose span holds ms + fraction; 0 <= fraction < 1.
    std::uint64_t msToIndex (std::uint64_t ms, float fraction) const;

    int getUpdateRateMs() const noexcept { return updateRateMs; }
    int getValuesPerUpdate() const noexcept { return valuesPerUpdate; }
    float getSampleRate() const noexcept { return sampleRate; }
    int getSamplesPerUpdate() const noexcept { return samplesPerUpdate; }

    // True when any block that the span meets holds data (the answer is per block).
    bool hasDataInRange (std::uint64_t startMs, std::uint64_t endMs) const noexcept;

    // Writes every stored value of source through the virtual set. source may
    // be written by its own writer meanwhile; this history must not be.
    void copyFrom (const HistoryVector& source);

    std::uint64_t samplePositionToFirstIndex (std::uint64_t samplePosition) const noexcept;
    std::uint64_t msToBlockIndex (std::uint64_t ms) const;
    int msToSamples (int ms) const noexcept;

private:
    int updateRateMs;
    int valuesPerUpdate;
    float sampleRate;
    int samplesPerUpdate;
};
