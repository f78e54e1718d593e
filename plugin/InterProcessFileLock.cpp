/*
 * Takes the lock in the constructor and gives it up in the destructor. A timeout or an error does
 * not throw, so the caller has to ask isLocked() before relying on it.
 */
#include "InterProcessFileLock.h"

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/file.h>
 #include <unistd.h>
#endif

InterProcessFileLock::InterProcessFileLock (const juce::File& lockFile, int timeoutMs)
{
   #if JUCE_WINDOWS
    lock = std::make_unique<juce::InterProcessLock> (lockFile.getFullPathName().replaceCharacters ("\\/:", "___"));
    locked = lock->enter (timeoutMs);
   #else
    // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor and with it the
    // lock.
    handle = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);

    if (handle < 0)
        return;

    const auto endTime = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);

    for (;;)
    {
        // Tried before the clock is checked, so a timeout of 0 still makes one attempt.
        if (::flock (handle, LOCK_EX | LOCK_NB) == 0)
        {
            locked = true;
            return;
        }

        if (errno != EWOULDBLOCK && errno != EINTR)
            return;

        if (juce::Time::getMillisecondCounter() >= endTime)
            return;

        juce::Thread::sleep (5);
    }
   #endif
}

InterProcessFileLock::~InterProcessFileLock()
{
   #if JUCE_WINDOWS
    if (locked)
        lock->exit();
   #else
    // Closing the descriptor releases the lock.
    if (handle >= 0)
        ::close (handle);
   #endif
}
