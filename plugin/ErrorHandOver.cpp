#include "ErrorHandOver.h"

#include "AnalyticsEvent.h"

#include <cstring>
#include <exception>

void ErrorHandOver::reportHere (const juce::String& message)
{
    apply (message);
    reportedHere.store (true);
}

void ErrorHandOver::handOver (const char* message) noexcept
{
    // An error that repeats is handed over once, unless the message thread
    // reported another meanwhile, which the repeated one then replaces again.
    // One that found the hand-over full is not remembered, so the next failure
    // reports it after all.
    const auto replaced = reportedHere.exchange (false);
    if (! replaced && std::strncmp (lastHandedOver, message, sizeof (lastHandedOver) - 1) == 0)
        return;
    if (events.pushError (message))
        std::strncpy (lastHandedOver, message, sizeof (lastHandedOver) - 1);
    else if (replaced)
        reportedHere.store (true);
}

void ErrorHandOver::apply (const juce::String& message)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        hasError = true;
        errorMessage = message;
        // A failure that repeats, alone or alternating with another, is logged once.
        if (loggedErrors.contains (message))
            return;
        if (loggedErrors.size() >= maxLoggedErrors)
            loggedErrors.remove (0);
        loggedErrors.add (message);
    }
    logAnalyticsEvent ("Exception Thrown", message, AnalyticsEventType::plugin);
}

LastError ErrorHandOver::getLastError() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return { hasError, errorMessage };
}

const char* ErrorHandOver::messageOfCurrentException() noexcept
{
    try
    {
        throw;
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    catch (const std::exception* e)
    {
        return e != nullptr ? e->what() : "Unkown issue";
    }
    catch (...)
    {
        return "Unkown issue";
    }
}
