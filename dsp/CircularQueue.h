#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

/** A first-in first-out ring of fixed capacity.

    The storage is allocated once, at construction, and never grows: push, pop
    and the reads never allocate, so the queue is safe on the audio thread.
    A full or empty queue refuses the operation with an exception and is left
    unchanged; owners size their queues so that this never happens in normal
    operation.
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
