#include "HangingNameLookup.h"

#include <dlfcn.h>
#include <netdb.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace
{
    std::mutex mutex;
    std::condition_variable changed;
    int startedCount = 0;
    int hangingCount = 0;
    bool released = false;

    // As long as a slow lookup was measured to take; also the bound for a test that never
    // releases its lookups.
    constexpr auto hangLimit = std::chrono::seconds (15);
}

int HangingNameLookup::started()
{
    const std::lock_guard lock (mutex);
    return startedCount;
}

int HangingNameLookup::hanging()
{
    const std::lock_guard lock (mutex);
    return hangingCount;
}

void HangingNameLookup::hold()
{
    const std::lock_guard lock (mutex);
    released = false;
}

bool HangingNameLookup::releaseAll (int timeoutMs)
{
    std::unique_lock lock (mutex);
    released = true;
    changed.notify_all();
    return changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), [] { return hangingCount == 0; });
}

// Found before the C library's by every library of the process, the network library's
// lookup thread included (the executable exports it).
extern "C" int getaddrinfo (const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    if (node != nullptr && std::strcmp (node, HangingNameLookup::hostName) == 0)
    {
        std::unique_lock lock (mutex);
        ++startedCount;
        ++hangingCount;
        changed.notify_all();
        changed.wait_for (lock, hangLimit, [] { return released; });
        --hangingCount;
        changed.notify_all();
        return EAI_AGAIN;
    }

    using Lookup = int (*) (const char*, const char*, const addrinfo*, addrinfo**);
    static const auto system = reinterpret_cast<Lookup> (::dlsym (RTLD_NEXT, "getaddrinfo"));
    return system (node, service, hints, result);
}
