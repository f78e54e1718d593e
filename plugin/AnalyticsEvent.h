#pragma once

#include <juce_core/juce_core.h>

// Usage events are sent with the category "Plugin" or "User".
enum class AnalyticsEventType : int
{
    plugin = 0,
    user = 1
};

// Logs one usage event carrying the single parameter "label" (also when the
// label is empty) through the framework's analytics singleton, which hands it
// to every destination it holds. Allocates and takes the destinations' queue
// locks: the processor hands events raised on the audio thread over to its
// message thread instead of calling this there.
void logAnalyticsEvent (const juce::String& name, const juce::String& label, AnalyticsEventType type);
