#pragma once

#include <juce_analytics/juce_analytics.h>

#include <mutex>
#include <vector>

// Records every usage event that reaches the framework's analytics singleton
// while it lives. Other destinations are set aside meanwhile.
class RecordingAnalytics
{
public:
    struct Event
    {
        juce::String name;
        int type;
        juce::StringPairArray parameters;
    };

    RecordingAnalytics();
    ~RecordingAnalytics();

    std::vector<Event> getEvents() const;
    std::vector<Event> takeEvents();

private:
    struct Destination;
    Destination* destination = nullptr;
};
