/*
 * Fills a fixed-size event on the stack and copies it into the lock-free queue; both methods
 * return false when it is full.
 */
#include "UsageEventHandOver.h"

#include <cstring>

bool UsageEventHandOver::pushValueEvent (const char* name, float value, AnalyticsEventType type) noexcept
{
    Event event {};
    event.name = name;
    event.type = type;
    event.isError = false;
    event.labelIsValue = true;
    event.value = value;
    return queue.bounded_push (event);
}

bool UsageEventHandOver::pushError (const char* message) noexcept
{
    Event event {};
    event.name = "Exception Thrown";
    event.type = AnalyticsEventType::plugin;
    event.isError = true;
    event.labelIsValue = false;
    event.value = 0.0f;
    std::strncpy (event.text, message != nullptr ? message : "", textCapacity - 1);
    event.text[textCapacity - 1] = '\0';

    // A message cut short must not end inside a UTF-8 sequence.
    auto length = std::strlen (event.text);
    // Only a completely filled buffer can hold a cut message. If it ends in E2 82, the loop steps
    // back over 82 and the test below drops the lead byte E2 too.
    if (length == textCapacity - 1)
    {
        auto end = length;
        while (end > 0 && (static_cast<unsigned char> (event.text[end - 1]) & 0xc0) == 0x80)
            --end;
        if (end > 0 && (static_cast<unsigned char> (event.text[end - 1]) & 0x80) != 0)
            --end;
        event.text[end] = '\0';
    }
    return queue.bounded_push (event);
}
