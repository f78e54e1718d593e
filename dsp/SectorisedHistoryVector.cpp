/*
 * Keeps maxima at three levels beside the stored values: sector, block and overall. A write either
 * raises them or, when it replaces a sector's maximum with a smaller value, marks all three stale
 * and leaves the rescan to the next query. That query enters only stale blocks, and in them
 * rescans only stale sectors.
 */
#include "SectorisedHistoryVector.h"

#include <stdexcept>

SectorisedHistoryVector::SectorisedHistoryVector (int blockSize, int sectorSizeToUse, int valuesPerUpdate,
                                                  int updateRateMs, float emptyValueToUse, float sampleRate)
    : HistoryVector (blockSize, valuesPerUpdate, updateRateMs, emptyValueToUse, sampleRate),
      overallMaximum { emptyValueToUse, false },
      sectorMaxima (sectorSizeToUse > 0 && blockSize >= sectorSizeToUse ? blockSize / sectorSizeToUse : 1,
                    MaxValue { emptyValueToUse, false }),
      sectorSize (sectorSizeToUse),
      emptyValue (emptyValueToUse),
      sectorsPerBlock (sectorSizeToUse > 0 ? blockSize / sectorSizeToUse : 0)
{
    // The initialisers above run before this check, so they guard their own divisions against a
    // sectorSize of 0.
    if (sectorSize <= 0 || blockSize < sectorSize || blockSize % sectorSize != 0)
        throw std::runtime_error ("blockSize needs to be a multiple of sectorSize!");
}

void SectorisedHistoryVector::raise (MaxValue& kept, float value) const noexcept
{
    // Everything else in the span is at most the old bound, so a larger value is the exact maximum.
    if (isEmpty (kept.value) || value > kept.value)
        kept = { value, false };
}

void SectorisedHistoryVector::set (std::uint64_t index, float value)
{
    const auto size = static_cast<std::uint64_t> (getBlockSize());
    const auto b = index / size;
    // With 100 values per block and 10 per sector, index 257 lies in block 2 and sector 2 * 10 +
    // 57 / 10 = 25, counted across the whole history.
    const auto s = b * static_cast<std::uint64_t> (sectorsPerBlock) + (index % size) / static_cast<std::uint64_t> (sectorSize);

    // Checked before the resize, so an index past the capacity neither grows blockMaxima nor
    // stores anything.
    if (b >= BlockVector<float>::blocksPerGroup * BlockVector<float>::maxGroups)
        throw MemoryCapacityReachedError();
    if (blockMaxima.size() <= b)
        blockMaxima.resize (b + 1, MaxValue { emptyValue, false });

    const float previous = get (index);
    HistoryVector::set (index, value);

    auto sector = sectorMaxima.get (s);
    // If a sector's maximum of 5 is overwritten by 1, it stays at 5, stale; a later 4 changes
    // nothing, while a 6 exceeds the bound and is exact at once.
    if (! isEmpty (value) && (isEmpty (sector.value) || value > sector.value))
    {
        sector = { value, false };
        raise (blockMaxima[b], value);
        raise (overallMaximum, value);
    }
    else if (! isEmpty (previous) && previous == sector.value && ! (value == previous))
    {
        // The replaced value may have been the sector's only maximum: keep it as a bound, marked stale.
        sector.dirty = true;
        blockMaxima[b].dirty = true;
        overallMaximum.dirty = true;
    }
    else
    {
        return;
    }
    sectorMaxima.set (s, sector);
}

float SectorisedHistoryVector::scanValues (std::uint64_t begin, std::uint64_t end) const noexcept
{
    float maximum = emptyValue;
    const auto last = getLastIndex();
    for (auto i = begin; i < end && i <= last; ++i)
    {
        const float v = get (i);
        if (! isEmpty (v) && (isEmpty (maximum) || v > maximum))
            maximum = v;
    }
    return maximum;
}

float SectorisedHistoryVector::recomputeBlock (std::uint64_t blockNumber)
{
    const auto perBlock = static_cast<std::uint64_t> (sectorsPerBlock);
    const auto sectorLength = static_cast<std::uint64_t> (sectorSize);
    float maximum = emptyValue;

    for (auto s = blockNumber * perBlock; s < (blockNumber + 1) * perBlock; ++s)
    {
        auto sector = sectorMaxima.get (s);
        if (sector.dirty)
        {
            sector = { scanValues (s * sectorLength, (s + 1) * sectorLength), false };
            sectorMaxima.set (s, sector);
        }
        // emptyValue need not be the smallest number: were it 0, a plain comparison would let an
        // empty sector beat a maximum of -5.
        if (! isEmpty (sector.value) && (isEmpty (maximum) || sector.value > maximum))
            maximum = sector.value;
    }
    return maximum;
}

float SectorisedHistoryVector::getMaximum()
{
    if (! overallMaximum.dirty)
        return overallMaximum.value;

    MaxValue overall { emptyValue, false };
    for (std::uint64_t b = 0; b < blockMaxima.size(); ++b)
    {
        auto& block = blockMaxima[b];
        // A block that is not stale may still hold a stale sector: a larger value written
        // elsewhere in the block has made its maximum exact again.
        if (block.dirty)
            block = { recomputeBlock (b), false };
        if (! isEmpty (block.value))
            raise (overall, block.value);
    }
    overallMaximum = overall;
    return overallMaximum.value;
}
