#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

// A progress line on a terminal: percent done, audio time done and speed in multiples of real time, redrawn
// at most four times a second. It writes to stderr when that is a terminal, whatever stdout is (the figures
// may go to a file), and nothing otherwise, so logs read clean; it clears itself when done.
class ProgressLine
{
public:
    ProgressLine (std::int64_t totalFrames, double sampleRate);
    ProgressLine (std::int64_t totalFrames, double sampleRate, std::FILE* stream, bool enabled);
    ~ProgressLine();

    void update (std::int64_t framesDone);
    void clear();
    bool isEnabled() const noexcept { return enabled; }

    // "42%  1:15.6 of 3:00.0  57x real time"
    static void format (char* text, std::size_t size, std::int64_t done, std::int64_t total, double sampleRate,
                        double seconds);

private:
    std::int64_t total;
    double sampleRate;
    std::FILE* stream;
    bool enabled, shown = false;
    std::chrono::steady_clock::time_point start, next;
};
