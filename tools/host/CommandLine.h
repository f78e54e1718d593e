#pragma once

#include "CommandName.h"
#include "HostOptions.h"

#include <optional>
#include <string>

// Reads the harness's command line. Every value is checked here, before any file or plug-in is touched:
// numbers are plain decimal numbers (digits, at most one decimal point and an optional leading minus: no "+",
// no exponent, no hexadecimal), within the range of their parameter.
class CommandLine
{
public:
    // Throws UsageError for an unknown option, a missing or malformed value, or files given by halves.
    static HostOptions parse (int argc, const char* const* argv);
    // The usage of the command as it was run: through the wrapper without --plugin.
    static std::string usage (const CommandName& command);

    // A decimal number such as "-3", "0.5", ".5" or "5."; nothing else, not even surrounding space.
    static std::optional<double> parseDecimal (const std::string& text);
    // An integer of digits with an optional leading minus, within int.
    static std::optional<int> parseInteger (const std::string& text);
};
