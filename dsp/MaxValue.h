#pragma once

// A kept maximum of a stretch of history values. dirty is set when a value
// equal to the kept maximum was overwritten, so the maximum may be stale and
// has to be recomputed before it is trusted.
// Aligned to its size, so that every compiler stores it in an atomic without
// a library call.
struct alignas (8) MaxValue
{
    float value;
    bool dirty;

    bool operator== (const MaxValue& other) const noexcept { return value == other.value && dirty == other.dirty; }
    bool operator!= (const MaxValue& other) const noexcept { return ! (*this == other); }
};
