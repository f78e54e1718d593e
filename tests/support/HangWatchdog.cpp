/*
 * A watcher thread wakes about every 20 ms and compares the running case's age with the bound.
 * begin() and end() change the name, start time and flag under the mutex the watcher holds while
 * it looks, so it never pairs one case's name with another's start.
 */
#include "HangWatchdog.h"

#include <cstdio>
#include <cstdlib>

// The watcher is the last member declared, so the mutex and flags exist before its thread starts.
HangWatchdog::HangWatchdog (std::chrono::milliseconds boundToUse) : bound (boundToUse), watcher ([this] { watch(); })
{
}

HangWatchdog::~HangWatchdog()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }
    wake.notify_all();
    watcher.join();
}

void HangWatchdog::begin (const std::string& caseName)
{
    const std::lock_guard<std::mutex> guard (lock);
    current = caseName;
    started = std::chrono::steady_clock::now();
    running = true;
}

double HangWatchdog::end()
{
    const std::lock_guard<std::mutex> guard (lock);
    running = false;
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - started).count();
}

void HangWatchdog::watch()
{
    std::unique_lock<std::mutex> guard (lock);
    while (! stopping)
    {
        // Waiting releases the mutex, which lets begin() and end() in.
        wake.wait_for (guard, std::chrono::milliseconds (20));
        if (running && std::chrono::steady_clock::now() - started > bound)
        {
            std::fprintf (stderr, "hang: \"%s\" has not returned after %lld ms\n", current.c_str(),
                          static_cast<long long> (bound.count()));
            std::fflush (stderr);
            std::abort();
        }
    }
}
