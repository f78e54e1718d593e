#pragma once

#include "UsageEventHandOver.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>

// The processor's error report as the editor polls it.
struct LastError
{
    bool hasError = false;
    juce::String message;
};

// The processor's last error and the usage events that report errors. The
// message thread records an error at once; any other thread hands it over
// through the usage event queue, without allocating or locking, and the
// message thread records it when it drains the queue. A failure that repeats
// every block is handed over once, and every distinct failure is logged once.
class ErrorHandOver
{
public:
    explicit ErrorHandOver (UsageEventHandOver& queue) : events (queue) {}

    // Message thread: records the error and logs it unless it was logged before.
    void reportHere (const juce::String& message);
    // Any other thread, one at a time (the audio thread): hands the error over
    // unless it is the one handed over last and the message thread has
    // reported none of its own since.
    void handOver (const char* message) noexcept;
    // Message thread: records an error that was handed over.
    void apply (const juce::String& message);

    LastError getLastError() const;

    // In a handler, the message of the exception being handled: its what(),
    // also of one thrown by pointer, and "Unkown issue" for anything else.
    // Valid while the handler runs.
    static const char* messageOfCurrentException() noexcept;

private:
    static constexpr int maxLoggedErrors = 64;

    UsageEventHandOver& events;
    mutable std::mutex mutex;
    bool hasError = false;
    juce::String errorMessage { "noException" };
    juce::StringArray loggedErrors;
    char lastHandedOver[UsageEventHandOver::textCapacity] {};
    std::atomic<bool> reportedHere { false };   // the message thread reported an error of its own
};
