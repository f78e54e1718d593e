#pragma once

#include <string>

// What a signal that ends the harness (Ctrl-C, a kill, a closed terminal or pipe) leaves behind while an
// output is being written: the temporary file removed, the progress line ended, and one line saying that the
// render was stopped and nothing was written. Then the signal ends the process as it would have (exit 130 for
// Ctrl-C). Process-wide; its state is set on the main thread and read by the signal handler, which does only
// what is safe there (unlink, write).
class RenderInterruption
{
public:
    // The name the stop line begins with, e.g. "./run.sh".
    static void setCommandName (const std::string& name);

    // From now until forget(), a signal removes temporaryPath and says that nothing was written to path.
    // Installs the handlers on first use. Paths too long to keep are not removed on a signal.
    static void watch (const std::string& temporaryPath, const std::string& path);
    static void forget();

    // Whether a progress line stands unfinished on stderr, to be ended before the stop line.
    static void setProgressLineOpen (bool open);
};
