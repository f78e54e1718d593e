#pragma once

#include <string>

// The command the user ran, which the usage and every message name: the wrapper script when the harness runs
// under it (the script says so in PELN_HOST_COMMAND and gives --plugin itself), else the harness by its own name.
struct CommandName
{
    std::string name;
    // Run through the wrapper, which passes --plugin: the usage leaves it out.
    bool wrapped = false;

    // argv0 is the program's path as it was started; wrapperCommand the variable's value, null when unset.
    static CommandName of (const char* argv0, const char* wrapperCommand);
};
