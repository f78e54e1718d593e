/*
 * Builds the reporting settings from environment variables and a settings file. load() gathers
 * both sources and parse() merges them, checking each value before storing it. An unusable
 * endpoint or property id becomes empty, while an unusable folder or number gives way to a
 * default. parse() takes the file text and the environment lookup as arguments, so it touches
 * neither source itself.
 */
#include "AnalyticsSettings.h"

#include "PlainFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{
    // A "#" starts a comment anywhere in a line, so no value can contain one. The first "=" splits
    // the line: "a = b=c" stores "b=c" under "a". A repeated key keeps its last value, and keys
    // match regardless of case.
    juce::StringPairArray parseSettingsText (const juce::String& text)
    {
        juce::StringPairArray values;

        for (auto line : juce::StringArray::fromLines (text))
        {
            line = line.upToFirstOccurrenceOf ("#", false, false).trim();

            if (! line.containsChar ('='))
                continue;

            values.set (line.upToFirstOccurrenceOf ("=", false, false).trim(),
                        line.fromFirstOccurrenceOf ("=", false, false).trim());
        }

        return values;
    }

    // Judges the text alone, with no name lookup: "localhost", or four numeric parts of which the
    // first is 127. Requiring digits in all parts rejects a domain name that merely begins with
    // "127.".
    bool isLoopbackHost (const juce::String& host)
    {
        if (host.equalsIgnoreCase ("localhost"))
            return true;

        auto parts = juce::StringArray::fromTokens (host, ".", "");

        return parts.size() == 4 && parts[0] == "127"
            && std::all_of (parts.begin(), parts.end(), [] (const juce::String& p)
                            { return p.isNotEmpty() && p.length() <= 3 && p.containsOnly ("0123456789")
                                     && p.getIntValue() <= 255; });
    }

    // The character set leaves out "/", "@", "?" and ":", so an endpoint carrying a path, user
    // name or query is refused.
    bool isValidHostName (const juce::String& host)
    {
        return host.isNotEmpty() && host.length() <= 253
            && host.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-")
            && ! host.startsWithChar ('.') && ! host.startsWithChar ('-');
    }

    int parseBoundedInt (const juce::String& text, int fallback, int lowest, int highest)
    {
        // Nine digits fit in an int, so the conversion cannot overflow. Malformed text gives the
        // fallback, a well-formed number out of range is clamped: for the base period, "2s" gives
        // 1000 but "5" gives 10.
        if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 9)
            return fallback;

        return juce::jlimit (lowest, highest, text.getIntValue());
    }
}

juce::File AnalyticsSettings::getSettingsFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("PelnLimiter")
        .getChildFile ("analytics.settings");
}

juce::File AnalyticsSettings::getDefaultEventsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Google")
        .getChildFile ("Analytics");
}

bool AnalyticsSettings::isValidPropertyId (const juce::String& id)
{
    // "A" stands for a capital letter, "9" for a digit, and the hyphens for themselves. The length
    // is compared first, so the loop never reads past the id.
    static constexpr const char* pattern = "AA-999999999-9";

    if (id.length() != (int) std::strlen (pattern))
        return false;

    for (int i = 0; pattern[i] != 0; ++i)
    {
        const auto c = id[i];
        const auto ok = pattern[i] == 'A' ? (c >= 'A' && c <= 'Z')
                      : pattern[i] == '9' ? (c >= '0' && c <= '9')
                                          : c == pattern[i];
        if (! ok)
            return false;
    }

    return true;
}

// Returns an empty string for anything unusable. "collector:8080/" yields the scheme https, that
// host and port, and the path "/batch".
juce::String AnalyticsSettings::makeBatchUrl (const juce::String& endpoint)
{
    auto rest = endpoint.trim();
    juce::String scheme = "https";

    if (rest.containsIgnoreCase ("://"))
    {
        scheme = rest.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
        rest = rest.fromFirstOccurrenceOf ("://", false, false);

        if (scheme != "https" && scheme != "http")
            return {};
    }

    // Drops a single slash; a second one stays and fails the checks below.
    if (rest.endsWithChar ('/'))
        rest = rest.dropLastCharacters (1);

    auto host = rest.upToFirstOccurrenceOf (":", false, false);
    juce::String port;

    if (rest.containsChar (':'))
    {
        // Takes all that follows the first colon, so a second colon fails the digit check. The
        // length cap keeps the number small enough to convert.
        port = rest.fromFirstOccurrenceOf (":", false, false);

        if (port.isEmpty() || port.length() > 5 || ! port.containsOnly ("0123456789")
            || port.getIntValue() < 1 || port.getIntValue() > 65535)
            return {};
    }

    // Also catches an endpoint that was never set, since its host is empty.
    if (! isValidHostName (host))
        return {};

    // Events carry a user identifier: in the clear only to this machine.
    if (scheme == "http" && ! isLoopbackHost (host))
        return {};

    return scheme + "://" + host + (port.isEmpty() ? juce::String() : ":" + port) + "/batch";
}

AnalyticsSettings AnalyticsSettings::parse (const juce::String& settingsFileText,
                                            const std::function<juce::String (const char*)>& getEnvironment)
{
    const auto fileValues = parseSettingsText (settingsFileText);

    // The environment wins over the file, but a blank variable counts as unset and does not hide
    // the file's value.
    auto value = [&] (const char* variable, const char* key)
    {
        auto fromEnvironment = getEnvironment (variable).trim();
        return fromEnvironment.isNotEmpty() ? fromEnvironment : fileValues.getValue (key, {});
    };

    AnalyticsSettings settings;
    settings.batchUrl = makeBatchUrl (value ("PELN_ANALYTICS_ENDPOINT", "endpoint"));

    const auto id = value ("PELN_ANALYTICS_PROPERTY_ID", "property_id");
    settings.propertyId = isValidPropertyId (id) ? id : juce::String();

    const auto folder = value ("PELN_ANALYTICS_EVENTS_FOLDER", "events_folder");
    // An empty or relative folder falls back to the default, so the result does not depend on the
    // working directory.
    settings.eventsFolder = juce::File::isAbsolutePath (folder) ? juce::File (folder) : getDefaultEventsFolder();

    settings.basePeriodMs = parseBoundedInt (value ("PELN_ANALYTICS_BASE_PERIOD_MS", "base_period_ms"),
                                             1000, 10, 60000);
    settings.connectionTimeoutMs = parseBoundedInt (value ("PELN_ANALYTICS_TIMEOUT_MS", "timeout_ms"),
                                                    3000, 1000, 30000);
    return settings;
}

AnalyticsSettings AnalyticsSettings::load()
{
    const auto file = getSettingsFile();
    // A file of 65536 bytes or more is treated as empty, which leaves the environment and the
    // defaults.
    const auto text = isPlainFile (file) && file.getSize() < 65536 ? file.loadFileAsString() : juce::String();

    return parse (text, [] (const char* name)
    {
        const auto* v = std::getenv (name);
        // getenv returns null for an unset variable; the empty string makes parse() turn to the
        // file.
        return v != nullptr ? juce::String::fromUTF8 (v) : juce::String();
    });
}
