#pragma once

#include "AnalyticsEvent.h"

#include <boost/lockfree/queue.hpp>

#include <cstddef>

// Carries usage events and error reports raised off the message thread (the
// audio thread, a host's automation thread) over to it. Pushing neither
// allocates nor locks; an event that finds the queue full is dropped.
class UsageEventHandOver
{
public:
    static constexpr std::size_t textCapacity = 240;

    struct Event
    {
        const char* name;            // a literal of the event vocabulary
        AnalyticsEventType type;
        bool isError;                // an error report: text holds its message
        bool labelIsValue;           // the label is value with two decimals, else text
        float value;
        char text[textCapacity];
    };

    // Any thread, any number of producers.
    bool pushValueEvent (const char* name, float value, AnalyticsEventType type) noexcept;
    bool pushError (const char* message) noexcept;

    // One consumer at a time; the caller serialises.
    template <typename Handler>
    void drain (Handler&& handler)
    {
        Event event;
        while (queue.pop (event))
            handler (static_cast<const Event&> (event));
    }

private:
    boost::lockfree::queue<Event, boost::lockfree::capacity<256>> queue;
};
