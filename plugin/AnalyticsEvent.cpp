/*
 * Wraps the label as the event's one parameter and passes the type on as its integer value.
 */
#include "AnalyticsEvent.h"

#include "AnalyticsSetUp.h"

#include <juce_analytics/juce_analytics.h>

void logAnalyticsEvent (const juce::String& name, const juce::String& label, AnalyticsEventType type)
{
    juce::StringPairArray parameters (true);
    parameters.set ("label", label);
    logToAnalytics (name, parameters, static_cast<int> (type));
}
