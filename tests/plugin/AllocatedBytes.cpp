/*
 * Counts requested heap bytes per thread, either by replacing the C allocation functions with
 * counting forwarders to glibc or through the sanitizer's hooks. Both routes end in count(), which
 * adds to a running total only while a scope has switched counting on; a scope reports the
 * difference from the total at its start.
 */
#include "AllocatedBytes.h"

#include <cerrno>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
 #define PELN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define PELN_ADDRESS_SANITIZER 1
 #endif
#endif

namespace
{
// Constant initialisers matter here: reading these inside malloc runs no constructor that could
// allocate in turn.
thread_local bool counting = false;
thread_local std::size_t allocatedBytes = 0;

inline void count (std::size_t bytes)
{
    if (counting)
        allocatedBytes += bytes;
}
} // namespace

#if PELN_ADDRESS_SANITIZER
// The sanitizer owns the C heap and must see every allocation and free
// itself; it calls a hook on each allocation instead (malloc, calloc,
// realloc, the aligned forms, operator new), with the size asked for.
 #include <sanitizer/allocator_interface.h>

namespace
{
void countAllocation (const volatile void*, std::size_t size)
{
    count (size);
}

void ignoreFree (const volatile void*) {}

[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (countAllocation, ignoreFree);
} // namespace
#else
extern "C"
{
// glibc's own entry points; calling malloc from the replacement would recurse.
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);
}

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
    // The whole new size counts, not the growth: 100 bytes grown to 150 add 150.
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
    // Failure is reported by the return value, leaving *result untouched.
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}
}
#endif

ScopedAllocatedBytes::ScopedAllocatedBytes() : start (allocatedBytes), wasCounting (counting)
{
    counting = true;
}

ScopedAllocatedBytes::~ScopedAllocatedBytes()
{
    // Restoring the old state instead of false keeps an enclosing scope counting.
    counting = wasCounting;
}

std::size_t ScopedAllocatedBytes::getBytes() const
{
    return allocatedBytes - start;
}
