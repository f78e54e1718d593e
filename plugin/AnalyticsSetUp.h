#pragma once

#include <juce_analytics/juce_analytics.h>

/** Gives the framework's analytics singleton its destination, user identifier and user
    properties. Called by every processor construction, but the destination is added only
    once per library (until shutDownAnalytics), so each event is sent once however many
    processors exist. Does nothing when reporting is not configured (see AnalyticsSettings). */
void setUpAnalytics();

/** Clears the singleton's user identifier and properties and deletes its destinations,
    which saves what they could not send. */
void shutDownAnalytics();

/** Logs through the singleton, excluded from the set-up and shut-down above so that no
    event is handed on while the destination list changes. Callable from any thread. */
void logToAnalytics (const juce::String& name, const juce::StringPairArray& parameters, int type);

/** The device identifiers joined with ":", hashed (64-bit, hash * 101 + code point) and
    written in lower-case hexadecimal. */
juce::String makeAnalyticsUserId (const juce::StringArray& deviceIdentifiers);

/** dimension1 to dimension5: product code, version, device, operating system, host. */
juce::StringPairArray makeAnalyticsUserProperties (const juce::String& hostDescription);
