/*
 * Adds a destination to JUCE's analytics singleton that stores a copy of each logged event. One
 * mutex guards the list, so a test can read it while another thread logs.
 */
#include "RecordingAnalytics.h"

struct RecordingAnalytics::Destination : public juce::AnalyticsDestination
{
    void logEvent (const AnalyticsEvent& event) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        events.push_back ({ event.name, event.eventType, event.parameters });
    }

    mutable std::mutex mutex;
    std::vector<Event> events;
};

RecordingAnalytics::RecordingAnalytics()
{
    auto& destinations = juce::Analytics::getInstance()->getDestinations();
    destinations.clear();
    destination = new Destination();
    juce::Analytics::getInstance()->addDestination (destination);
}

RecordingAnalytics::~RecordingAnalytics()
{
    // The singleton's array owns the destination, so removing it also deletes it; the pointer is
    // dead from here on.
    juce::Analytics::getInstance()->getDestinations().removeObject (destination);
}

std::vector<RecordingAnalytics::Event> RecordingAnalytics::getEvents() const
{
    const std::lock_guard<std::mutex> lock (destination->mutex);
    return destination->events;
}

std::vector<RecordingAnalytics::Event> RecordingAnalytics::takeEvents()
{
    const std::lock_guard<std::mutex> lock (destination->mutex);
    auto events = std::move (destination->events);
    // A moved-from vector has unspecified content, so it is emptied explicitly.
    destination->events.clear();
    return events;
}
