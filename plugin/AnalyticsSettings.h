#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Where and how usage events are reported.

    Nothing is built in: reporting is on only when both the endpoint and the
    property identifier are configured and valid. Each value comes from an
    environment variable or, when that is unset, from the settings file
    (`key = value` lines, '#' starts a comment):

    | environment variable           | file key        | meaning                                   |
    |--------------------------------|-----------------|-------------------------------------------|
    | PELN_ANALYTICS_ENDPOINT        | endpoint        | host[:port] of the service (https), or a  |
    |                                |                 | full https://host[:port]; plain http only |
    |                                |                 | to a loopback host                        |
    | PELN_ANALYTICS_PROPERTY_ID     | property_id     | e.g. UA-123456789-1                       |
    | PELN_ANALYTICS_EVENTS_FOLDER   | events_folder   | folder of the saved-events file           |
    | PELN_ANALYTICS_BASE_PERIOD_MS  | base_period_ms  | batch period after a success, 10..60000   |
    | PELN_ANALYTICS_TIMEOUT_MS      | timeout_ms      | connection timeout of a post, 1000..30000 |
*/
struct AnalyticsSettings
{
    /** Full URL of the batch endpoint, empty when unset or invalid. */
    juce::String batchUrl;
    /** Empty when unset or invalid; it is sent unescaped, hence the strict form. */
    juce::String propertyId;
    juce::File eventsFolder;
    int basePeriodMs = 1000;
    int connectionTimeoutMs = 3000;

    bool isEnabled() const { return batchUrl.isNotEmpty() && propertyId.isNotEmpty(); }

    /** Reads the environment, then the settings file for what the environment leaves unset. */
    static AnalyticsSettings load();

    /** The same from given sources: the settings file's text and an environment look-up
        that returns an empty string for an unset variable. */
    static AnalyticsSettings parse (const juce::String& settingsFileText,
                                    const std::function<juce::String (const char*)>& getEnvironment);

    /** <user application data>/PelnLimiter/analytics.settings */
    static juce::File getSettingsFile();

    /** <user application data>/Google/Analytics */
    static juce::File getDefaultEventsFolder();

    /** Two capital letters, a hyphen, nine digits, a hyphen and one digit. */
    static bool isValidPropertyId (const juce::String& id);

    /** The batch URL for an endpoint setting, or an empty string when the setting is not
        a plain host with an optional port (and an optional https:// or, for loopback hosts,
        http:// in front). */
    static juce::String makeBatchUrl (const juce::String& endpoint);
};
