/*
 * Keeps the text and the path a stop needs in fixed global buffers, filled ahead by watch, because
 * a signal handler cannot allocate or build strings. The atomic watching tells the handler whether
 * those buffers hold a live path, and lineOpen whether a newline must come first. One handler
 * serves four signals and ends by raising the signal again.
 */
#include "RenderInterruption.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>

namespace
{
char commandName[256] = "peln_host";
char temporaryFile[4096];
// "NAME: stopped by SIGINT; nothing was written to PATH\n" in three pieces around the signal's name.
char stopBefore[512], stopAfter[4200];
std::atomic<bool> watching { false }, lineOpen { false };

void say (const char* text)
{
    auto left = std::strlen (text);
    while (left > 0)
    {
        const auto n = ::write (STDERR_FILENO, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= (size_t) n;
    }
}

const char* nameOf (int signalNumber)
{
    switch (signalNumber)
    {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        case SIGPIPE: return "SIGPIPE";
        default: return "a signal";
    }
}

extern "C" void stopOnSignal (int signalNumber)
{
    // The exchange claims the clean-up, so a second signal arriving meanwhile skips it.
    if (watching.exchange (false))
    {
        ::unlink (temporaryFile);
        if (lineOpen.exchange (false))
            say ("\n");
        say (stopBefore);
        say (nameOf (signalNumber));
        say (stopAfter);
    }
    // The default action has to be back before raise, or the signal would come to this handler
    // again instead of ending the process.
    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber);
}

void copy (char* to, std::size_t size, const std::string& text)
{
    const auto n = std::min (size - 1, text.size());
    std::memcpy (to, text.data(), n);
    to[n] = 0;
}
} // namespace

void RenderInterruption::setCommandName (const std::string& name)
{
    copy (commandName, sizeof (commandName), name);
}

void RenderInterruption::watch (const std::string& temporaryPath, const std::string& path)
{
    static const bool installed = [] {
        for (int s : { SIGINT, SIGTERM, SIGHUP, SIGPIPE })
            std::signal (s, stopOnSignal);
        return true;
    }();
    (void) installed;

    // Off while the buffers are rewritten, so a signal in between cannot unlink a half-copied
    // path.
    watching.store (false);
    if (temporaryPath.size() >= sizeof (temporaryFile))
        return;
    copy (temporaryFile, sizeof (temporaryFile), temporaryPath);
    copy (stopBefore, sizeof (stopBefore), std::string (commandName) + ": stopped by ");
    copy (stopAfter, sizeof (stopAfter), "; nothing was written to " + path + "\n");
    watching.store (true);
}

void RenderInterruption::forget()
{
    watching.store (false);
}

void RenderInterruption::setProgressLineOpen (bool open)
{
    lineOpen.store (open);
}
