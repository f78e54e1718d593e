#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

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
