#pragma once

// The process's name lookup (getaddrinfo), replaced for this test executable: one reserved
// name never resolves and its lookups hang until released, as a lookup on a network whose
// name server does not answer; every other name goes to the system's lookup. No traffic
// leaves the machine for the reserved name. Tests hold the lookups first and release them at
// their end.
namespace HangingNameLookup
{
    // Under the reserved ".invalid" domain, so nothing could ever resolve it anyway.
    constexpr const char* hostName = "lookup-never-answers.invalid";

    // Lookups of the name begun since the process started, and those still hanging.
    int started();
    int hanging();

    // From now on lookups of the name hang (until released, or for 15 s at most).
    void hold();

    // Lets every hanging lookup, and each later one, fail at once; true when none is left
    // hanging within timeoutMs.
    bool releaseAll (int timeoutMs);
}
