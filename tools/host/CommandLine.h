#pragma once

#include "HostOptions.h"

#include <optional>
#include <string>

// Reads the harness's command line. Every value is checked here, before any file or plug-in is touched:
// numbers are whole decimal numbers (no "e", "-" or "-3--"), within the range of their parameter.
class CommandLine
{
public:
    // Throws UsageError for an unknown option, a missing or malformed value, or files given by halves.
    static HostOptions parse (int argc, const char* const* argv);
    static std::string usage();

    // A decimal number such as "-3", "0.5", ".5" or "-1.5e1"; nothing else, not even surrounding space.
    static std::optional<double> parseDecimal (const std::string& text);
    // An integer of digits with an optional sign, within int.
    static std::optional<int> parseInteger (const std::string& text);
};
