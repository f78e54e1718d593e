/*
 * Replaces the global operator new and delete so that allocations pass through two counting
 * helpers, one plain and one aligned. The count and the switch that enables it are thread-local,
 * so other threads' allocations never show up in a scope's result. A scope notes the running count
 * when it is built and reports the difference, which lets scopes nest.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local bool countingEnabled = false;
thread_local std::size_t allocationCount = 0;

void* countedAllocate (std::size_t size)
{
    if (countingEnabled)
        ++allocationCount;
    // malloc (0) may return null, which would be taken for a failure below.
    if (size == 0)
        size = 1;
    if (void* p = std::malloc (size))
        return p;
    throw std::bad_alloc();
}

void* countedAllocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (countingEnabled)
        ++allocationCount;
    const auto align = static_cast<std::size_t> (alignment);
    // Rounded up to a multiple of the alignment for aligned_alloc: 100 bytes at 64 give (100 + 63)
    // / 64 * 64 = 128.
    const auto rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;
    if (void* p = std::aligned_alloc (align, rounded))
        return p;
    throw std::bad_alloc();
}
} // namespace

ScopedAllocationCounter::ScopedAllocationCounter()
    : startCount (allocationCount), wasCounting (countingEnabled)
{
    countingEnabled = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    // Restored rather than cleared, so an outer scope goes on counting after an inner one ends.
    countingEnabled = wasCounting;
}

std::size_t ScopedAllocationCounter::getCount() const
{
    return allocationCount - startCount;
}

void* operator new (std::size_t size) { return countedAllocate (size); }
void* operator new[] (std::size_t size) { return countedAllocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAllocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAllocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return countedAllocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return countedAllocateAligned (size, a); }
// free releases memory from both malloc and aligned_alloc, so the delete forms need not tell them
// apart.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
