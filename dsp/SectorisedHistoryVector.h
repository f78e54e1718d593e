#pragma once

#include "HistoryVector.h"
#include "MaxValue.h"

#include <vector>

// A history that names one value (emptyValue, also its default) as "no
// value" and keeps the maximum of every sector of sectorSize values, of every
// block and of everything written, so the largest value is had without a
// scan. Overwriting a kept maximum only marks it stale; getMaximum rescans
// what is stale.
//
// Kept maxima are upper bounds of their span, exact while not stale. Writing
// emptyValue removes a value: it never becomes a maximum.
class SectorisedHistoryVector : public HistoryVector
{
public:
    SectorisedHistoryVector (int blockSize, int sectorSize, int valuesPerUpdate, int updateRateMs, float emptyValue,
                             float sampleRate);

    void set (std::uint64_t index, float value) override;

    // The largest value stored, or emptyValue when none is. Writer thread only.
    float getMaximum();

    int getSectorSize() const noexcept { return sectorSize; }
    float getEmptyValue() const noexcept { return emptyValue; }

private:
    bool isEmpty (float value) const noexcept { return value == emptyValue; }
    void raise (MaxValue& kept, float value) const noexcept;
    float scanValues (std::uint64_t begin, std::uint64_t end) const noexcept;
    float recomputeBlock (std::uint64_t blockNumber);

    MaxValue overallMaximum;
    std::vector<MaxValue> blockMaxima;
    BlockVector<MaxValue> sectorMaxima;
    int sectorSize;
    float emptyValue;
    int sectorsPerBlock;
};
