#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Ends the test process, naming the case, when one case takes longer than the
// bound: a case that never returns cannot be failed any other way. The bound
// only guards against a hang; it never times anything that may merely be slow
// on a loaded machine.
class HangWatchdog
{
public:
    explicit HangWatchdog (std::chrono::milliseconds boundToUse);
    ~HangWatchdog();

    HangWatchdog (const HangWatchdog&) = delete;
    HangWatchdog& operator= (const HangWatchdog&) = delete;

    // Around each case; end() returns how long it took, in milliseconds.
    void begin (const std::string& caseName);
    double end();

private:
    void watch();

    const std::chrono::milliseconds bound;
    std::mutex lock;
    std::condition_variable wake;
    std::string current;
    std::chrono::steady_clock::time_point started;
    bool running = false, stopping = false;
    std::thread watcher;
};

// Runs each named case under one watchdog with the given bound and gives the
// slowest case's time in milliseconds and its name.
template <typename Case>
std::pair<double, std::string> runEachWithHangBound (const std::vector<std::pair<std::string, Case>>& cases,
                                                     std::chrono::milliseconds bound,
                                                     const std::function<void (const Case&)>& run)
{
    HangWatchdog watchdog (bound);
    std::pair<double, std::string> slowest { 0.0, {} };
    for (const auto& [name, c] : cases)
    {
        watchdog.begin (name);
        run (c);
        if (const auto ms = watchdog.end(); ms > slowest.first)
            slowest = { ms, name };
    }
    return slowest;
}
