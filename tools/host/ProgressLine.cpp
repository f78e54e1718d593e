/*
 * Draws the state of a render on one terminal line, overwriting it in place at most every 250 ms
 * and erasing it at the end. While the line shows on stderr, the interruption handling is told so.
 */
#include "ProgressLine.h"

#include "RenderInterruption.h"

#include <unistd.h>

#include <cmath>

namespace
{
void formatTime (char* text, std::size_t size, double seconds)
{
    // Whole minutes are split off first: 65 seconds give "1:05.0".
    const auto minutes = (long long) (seconds / 60.0);
    std::snprintf (text, size, "%lld:%04.1f", minutes, seconds - 60.0 * (double) minutes);
}
} // namespace

ProgressLine::ProgressLine (std::int64_t totalFrames, double rate)
    : ProgressLine (totalFrames, rate, stderr, ::isatty (STDERR_FILENO) == 1)
{
}

// The first line waits 250 ms too, so a render that ends sooner draws none.
ProgressLine::ProgressLine (std::int64_t totalFrames, double rate, std::FILE* s, bool on)
    : total (totalFrames), sampleRate (rate), stream (s), enabled (on), start (std::chrono::steady_clock::now()),
      next (start + std::chrono::milliseconds (250))
{
}

ProgressLine::~ProgressLine()
{
    clear();
}

void ProgressLine::format (char* text, std::size_t size, std::int64_t done, std::int64_t totalFrames, double rate,
                           double seconds)
{
    const double percent = totalFrames > 0 ? 100.0 * (double) done / (double) totalFrames : 100.0;
    char doneText[32], totalText[32];
    formatTime (doneText, sizeof (doneText), (double) done / rate);
    formatTime (totalText, sizeof (totalText), (double) totalFrames / rate);
    // 480000 frames at 48000 Hz done in 2 seconds give 5x. With no time elapsed the speed reads 0
    // instead of dividing by zero.
    const double speed = seconds > 0.0 ? (double) done / rate / seconds : 0.0;
    // Rounded down, so 99.7 shows as 99% and 100% waits for the last frame.
    std::snprintf (text, size, "%3d%%  %s of %s  %.0fx real time", (int) std::floor (percent), doneText, totalText, speed);
}

void ProgressLine::update (std::int64_t framesDone)
{
    if (! enabled)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now < next)
        return;
    next = now + std::chrono::milliseconds (250);
    char text[128];
    format (text, sizeof (text), framesDone, total, sampleRate, std::chrono::duration<double> (now - start).count());
    // Open before it is drawn and until it is cleared, so that a signal at any moment ends a line that shows.
    if (stream == stderr)
        RenderInterruption::setProgressLineOpen (true);
    // Returns to the line's start and erases what a longer earlier text left behind the new one.
    std::fprintf (stream, "\r%s\033[K", text);
    std::fflush (stream);
    shown = true;
}

void ProgressLine::clear()
{
    // With nothing drawn, nothing is written, so a redirected stream gets no control codes and
    // repeated calls do no more.
    if (shown)
    {
        std::fprintf (stream, "\r\033[K");
        std::fflush (stream);
        if (stream == stderr)
            RenderInterruption::setProgressLineOpen (false);
        shown = false;
    }
}
