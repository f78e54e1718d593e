#pragma once

#include <juce_core/juce_core.h>

/** An exclusive lock on a lock file, held for the object's life, that excludes
    other processes and other objects of this process alike.

    Locks of the framework's own inter-process kind are per process on POSIX
    systems (a second library of the same process would not be excluded), so
    this one locks the open file itself.
*/
class InterProcessFileLock
{
public:
    /** Tries for at most timeoutMs to take the lock; the file is made when missing. */
    InterProcessFileLock (const juce::File& lockFile, int timeoutMs);
    ~InterProcessFileLock();

    bool isLocked() const noexcept { return locked; }

private:
   #if JUCE_WINDOWS
    std::unique_ptr<juce::InterProcessLock> lock;
   #else
    int handle = -1;
   #endif
    bool locked = false;

    JUCE_DECLARE_NON_COPYABLE (InterProcessFileLock)
};
