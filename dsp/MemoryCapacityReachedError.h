#pragma once

#include <exception>

// Thrown when a block vector is asked to store an index beyond its fixed
// table of groups. A plain std::exception carries no message on this
// compiler, so the text lives here.
class MemoryCapacityReachedError : public std::exception
{
public:
    const char* what() const noexcept override { return "maximum memory capacity reached"; }
};
