#pragma once

#include <cstddef>

// Counts global operator new calls made on the calling thread while a
// ScopedAllocationCounter is alive. Used to show that audio-thread calls
// allocate nothing after preparation.
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    std::size_t getCount() const;

private:
    std::size_t startCount;
    bool wasCounting;
};
