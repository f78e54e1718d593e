#include "AllocatedBytes.h"

#include <cerrno>
#include <cstddef>

extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);
}

namespace
{
thread_local bool counting = false;
thread_local std::size_t allocatedBytes = 0;

inline void count (std::size_t bytes)
{
    if (counting)
        allocatedBytes += bytes;
}
} // namespace

extern "C"
{
void* malloc (std::size_t size)
{
    count (size);
    return __libc_malloc (size);
}

void* calloc (std::size_t n, std::size_t size)
{
    count (n * size);
    return __libc_calloc (n, size);
}

void* realloc (void* p, std::size_t size)
{
    count (size);
    return __libc_realloc (p, size);
}

void free (void* p)
{
    __libc_free (p);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    count (size);
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    count (size);
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    count (size);
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}
}

ScopedAllocatedBytes::ScopedAllocatedBytes() : start (allocatedBytes), wasCounting (counting)
{
    counting = true;
}

ScopedAllocatedBytes::~ScopedAllocatedBytes()
{
    counting = wasCounting;
}

std::size_t ScopedAllocatedBytes::getBytes() const
{
    return allocatedBytes - start;
}
