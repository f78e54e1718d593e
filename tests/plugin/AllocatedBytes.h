#pragma once

#include <cstddef>

// Counts the bytes that the calling thread asks of the C heap (malloc,
// calloc, realloc and the aligned forms, which operator new and JUCE's heap
// blocks go through) while a ScopedAllocatedBytes is alive. Only this test
// executable replaces the allocator, and only to count; under
// AddressSanitizer, which must keep the heap its own, the sanitizer's
// allocation hook counts instead.
class ScopedAllocatedBytes
{
public:
    ScopedAllocatedBytes();
    ~ScopedAllocatedBytes();

    std::size_t getBytes() const;

private:
    std::size_t start;
    bool wasCounting;
};
