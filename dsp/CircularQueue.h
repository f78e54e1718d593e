#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

/** A first-in first-out ring of fixed capacity.

    The storage is allocated once, at construction, and never grows: push, pop
    and the reads never allocate, so the queue is safe on the audio thread.
    A full or empty queue refuses the operation with an exception and is left
    unchanged; owners size their queues so that this never happens in normal
    operation.

    The delay lines move whole blocks: push (values, n) copies them in, and
    pop (n, take) hands the oldest to the caller where they lie, in at most
    two runs, so that a delay line's inner loop reads the storage directly.
*/
template <typename T>
class CircularQueue
{
public:
    /** Makes an empty queue of the given capacity (0 is accepted, every push then fails). */
    explicit CircularQueue (int capacityToUse)
        : storage (checkedCapacity (capacityToUse), T {}),
          queueCapacity (static_cast<std::uint32_t> (capacityToUse))
    {
    }

    /** The delay line passes its delay in samples as a float; it is truncated toward zero. */
    explicit CircularQueue (float capacityToUse)
        : CircularQueue (truncatedCapacity (capacityToUse))
    {
    }

    CircularQueue (const CircularQueue&) = delete;
    CircularQueue& operator= (const CircularQueue&) = delete;

    void push (T value)
    {
        if (count == queueCapacity)
            throw std::overflow_error ("No more memory left in queue");

        ++count;
        tail = nextSlot (tail);
        storage[tail] = value;
    }

    T pop()
    {
        if (count == 0)
            throw std::underflow_error ("Trying to pop from an empty queue");

        --count;
        head = nextSlot (head);
        return storage[head];
    }

    /** Appends numValues values, oldest first, behind the newest; refuses them all, unchanged, when they do not fit. */
    void push (const T* values, std::uint32_t numValues)
    {
        if (numValues > queueCapacity - count)
            throw std::overflow_error ("No more memory left in queue");

        auto slot = nextSlot (tail);
        for (std::uint32_t done = 0; done < numValues; slot = 0)
        {
            const auto run = std::min (numValues - done, queueCapacity - slot);
            std::copy (values + done, values + done + run, storage.data() + slot);
            done += run;
        }
        tail = advance (tail, numValues);
        count += numValues;
    }

    /** Removes the numValues oldest elements, handing them oldest first to take (offset, values, runLength),
        once for every run of the storage they lie in (at most two); offset counts from the oldest. Refuses, unchanged,
        when fewer are held. The values stay readable until the next push. */
    template <typename Take>
    void pop (std::uint32_t numValues, Take&& take)
    {
        if (numValues > count)
            throw std::underflow_error ("Trying to pop from an empty queue");

        auto slot = nextSlot (head);
        for (std::uint32_t done = 0; done < numValues; slot = 0)
        {
            const auto run = std::min (numValues - done, queueCapacity - slot);
            take (done, static_cast<const T*> (storage.data() + slot), run);
            done += run;
        }
        head = advance (head, numValues);
        count -= numValues;
    }

    /** The oldest element. */
    T front() const
    {
        throwIfEmpty();
        return storage[nextSlot (head)];
    }

    /** The newest element. */
    T back() const
    {
        throwIfEmpty();
        return storage[tail];
    }

    /** The largest element; on ties (and against NaN) the older one is kept. */
    T max() const
    {
        T result = front();
        auto slot = nextSlot (head);

        for (std::uint32_t i = 1; i < count; ++i)
        {
            slot = nextSlot (slot);
            if (storage[slot] > result)
                result = storage[slot];
        }

        return result;
    }

    std::uint32_t size() const noexcept { return count; }
    std::uint32_t capacity() const noexcept { return queueCapacity; }

    /** Forgets every element; the storage keeps its old contents. */
    void clear() noexcept
    {
        count = 0;
        head = noSlot;
        tail = noSlot;
    }

private:
    // head and tail start one slot before slot 0, so that the first push lands in slot 0.
    static constexpr std::uint32_t noSlot = static_cast<std::uint32_t> (-1);

    static std::size_t checkedCapacity (int capacityToUse)
    {
        if (capacityToUse < 0)
            throw std::invalid_argument ("Queue capacity must not be negative");
        return static_cast<std::size_t> (capacityToUse);
    }

    static int truncatedCapacity (float capacityToUse)
    {
        if (! (capacityToUse > -1.0f))
            throw std::invalid_argument ("Queue capacity must not be negative");
        if (! (capacityToUse < 2147483648.0f))
            throw std::length_error ("Queue capacity is too large");
        return static_cast<int> (capacityToUse);
    }

    std::uint32_t nextSlot (std::uint32_t slot) const noexcept
    {
        const auto next = slot + 1; // wraps noSlot to 0
        return next == queueCapacity ? 0 : next;
    }

    // slot + n around the ring, for n up to the capacity; noSlot counts as the slot before 0.
    std::uint32_t advance (std::uint32_t slot, std::uint32_t n) const noexcept
    {
        const auto moved = slot + n; // wraps noSlot + n to n - 1
        return moved >= queueCapacity && moved != noSlot ? moved - queueCapacity : moved;
    }

    void throwIfEmpty() const
    {
        if (count == 0)
            throw std::underflow_error ("Trying to read from an empty queue");
    }

    std::vector<T> storage;
    std::uint32_t count = 0;
    std::uint32_t queueCapacity;
    std::uint32_t head = noSlot;
    std::uint32_t tail = noSlot;
};
