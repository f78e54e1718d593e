#pragma once

#include <stdexcept>
#include <string>

// A command line the harness cannot run: the message is shown above the usage.
class UsageError : public std::runtime_error
{
public:
    explicit UsageError (const std::string& message) : std::runtime_error (message) {}
};
