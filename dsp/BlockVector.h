#pragma once

#include "MaxValue.h"
#include "MemoryCapacityReachedError.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>

// A sparse array addressed by a 64-bit index. Values live in blocks of
// blockSize values, made (filled with the default value) the first time an
// index inside them is written, so memory grows only with the stretches that
// were written. Blocks are grouped 256 to a group, at most 1024 groups.
//
// One writer, any number of lock-free readers: the tables never move, counts
// of entries in use and block addresses are published with release ordering
// only once complete, and every value is stored and loaded whole. A reader
// therefore sees either nothing or complete data, never a torn value.
template <typename T>
class BlockVector
{
public:
    static constexpr std::uint64_t blocksPerGroup = 256;
    static constexpr std::uint64_t maxGroups = 1024;

    BlockVector (int blockSizeToUse, T defaultValueToUse)
        : blockSize (blockSizeToUse),
          defaultValue (defaultValueToUse),
          groups (new std::atomic<Group*>[maxGroups])
    {
        static_assert (std::atomic<T>::is_always_lock_free, "values must be stored without a lock");
        if (blockSize < 1)
            throw std::invalid_argument ("blockSize must be positive");
        for (std::uint64_t g = 0; g < maxGroups; ++g)
            groups[g].store (nullptr, std::memory_order_relaxed);
        groups[0].store (new Group(), std::memory_order_relaxed);
        groupsInUse.store (1, std::memory_order_release);
    }

    virtual ~BlockVector()
    {
        const auto numGroups = groupsInUse.load (std::memory_order_acquire);
        for (std::uint64_t g = 0; g < numGroups; ++g)
            delete groups[g].load (std::memory_order_relaxed);
    }

    BlockVector (const BlockVector&) = delete;
    BlockVector& operator= (const BlockVector&) = delete;

    // Writer only. Throws MemoryCapacityReachedError beyond the last group;
    // an allocation failure leaves everything published so far valid.
    virtual void set (std::uint64_t index, T value)
    {
        const auto size = static_cast<std::uint64_t> (blockSize);
        const auto blockNumber = index / size;
        const auto position = index % size;
        const auto g = blockNumber / blocksPerGroup;
        const auto s = blockNumber % blocksPerGroup;

        if (g >= maxGroups)
            throw MemoryCapacityReachedError();

        for (auto numGroups = groupsInUse.load (std::memory_order_relaxed); numGroups <= g; ++numGroups)
        {
            groups[numGroups].store (new Group(), std::memory_order_relaxed);
            groupsInUse.store (numGroups + 1, std::memory_order_release);
        }

        Group& group = *groups[g].load (std::memory_order_relaxed);
        if (group.slotsInUse.load (std::memory_order_relaxed) <= s)
            group.slotsInUse.store (static_cast<std::uint32_t> (s + 1), std::memory_order_release);

        auto* block = group.slots[s].load (std::memory_order_relaxed);
        if (block == nullptr)
        {
            std::unique_ptr<std::atomic<T>[]> fresh (new std::atomic<T>[size]);
            for (std::uint64_t i = 0; i < size; ++i)
                fresh[i].store (defaultValue, std::memory_order_relaxed);
            block = fresh.release();
            group.slots[s].store (block, std::memory_order_release);
        }

        block[position].store (value, std::memory_order_relaxed);

        if (lastIndex.load (std::memory_order_relaxed) < index)
            lastIndex.store (index, std::memory_order_relaxed);
    }

    T get (std::uint64_t index) const noexcept
    {
        const auto size = static_cast<std::uint64_t> (blockSize);
        const auto* block = findBlock (index / size);
        return block != nullptr ? block[index % size].load (std::memory_order_relaxed) : defaultValue;
    }

    // Every group but the last counts as full, whether or not its slots hold blocks.
    int getNumBlocks() const noexcept
    {
        const auto numGroups = groupsInUse.load (std::memory_order_acquire);
        const auto& last = *groups[numGroups - 1].load (std::memory_order_relaxed);
        return static_cast<int> ((numGroups - 1) * blocksPerGroup + last.slotsInUse.load (std::memory_order_acquire));
    }

    bool hasBlock (int blockNumber) const noexcept
    {
        return blockNumber >= 0 && findBlock (static_cast<std::uint64_t> (blockNumber)) != nullptr;
    }

    std::uint64_t getLastIndex() const noexcept { return lastIndex.load (std::memory_order_relaxed); }
    int getBlockSize() const noexcept { return blockSize; }
    T getDefaultValue() const noexcept { return defaultValue; }

private:
    struct Group
    {
        Group()
        {
            for (auto& slot : slots)
                slot.store (nullptr, std::memory_order_relaxed);
        }

        ~Group()
        {
            const auto numSlots = slotsInUse.load (std::memory_order_relaxed);
            for (std::uint32_t s = 0; s < numSlots; ++s)
                delete[] slots[s].load (std::memory_order_relaxed);
        }

        std::atomic<std::atomic<T>*> slots[blocksPerGroup];
        std::atomic<std::uint32_t> slotsInUse { 0 };
    };

    const std::atomic<T>* findBlock (std::uint64_t blockNumber) const noexcept
    {
        const auto g = blockNumber / blocksPerGroup;
        const auto s = blockNumber % blocksPerGroup;
        if (g >= groupsInUse.load (std::memory_order_acquire))
            return nullptr;
        const auto& group = *groups[g].load (std::memory_order_relaxed);
        if (s >= group.slotsInUse.load (std::memory_order_acquire))
            return nullptr;
        return group.slots[s].load (std::memory_order_acquire);
    }

    const int blockSize;
    const T defaultValue;
    std::unique_ptr<std::atomic<Group*>[]> groups;
    std::atomic<std::uint64_t> groupsInUse { 0 };
    std::atomic<std::uint64_t> lastIndex { 0 };
};
