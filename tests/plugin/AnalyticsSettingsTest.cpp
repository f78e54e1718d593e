/*
 * Checks how the settings for usage reporting are built from a text of "key = value" lines and a
 * lookup of environment variables. Parsing goes through parseWith, which puts a map in place of
 * the real environment, so the results don't depend on the variables of the machine running the
 * tests. A value comes from the environment first, then from the text, then from its default.
 * Reporting is on only once both a usable endpoint and a well-formed property identifier are
 * there.
 */
#include <gtest/gtest.h>

#include "AnalyticsSettings.h"

#include <map>
#include <string>

namespace
{
    AnalyticsSettings parseWith (const juce::String& fileText, std::map<std::string, std::string> environment = {})
    {
        // The lookup keeps its own copy of the map. A name that isn't in it gives an empty string,
        // which parse takes as not set, so the file's value or the default stands.
        return AnalyticsSettings::parse (fileText, [environment] (const char* name)
        {
            auto it = environment.find (name);
            return it == environment.end() ? juce::String() : juce::String (it->second);
        });
    }
}

TEST (AnalyticsSettings, NothingConfiguredMeansReportingIsOff)
{
    const auto settings = parseWith ({});
    EXPECT_FALSE (settings.isEnabled());
    EXPECT_TRUE (settings.batchUrl.isEmpty());
    EXPECT_TRUE (settings.propertyId.isEmpty());
    EXPECT_EQ (settings.eventsFolder, AnalyticsSettings::getDefaultEventsFolder());
    EXPECT_TRUE (settings.eventsFolder.getFullPathName().endsWith ("Google/Analytics"));
    EXPECT_EQ (settings.basePeriodMs, 1000);

    // One half alone leaves reporting off: an endpoint without an identifier, or an identifier
    // with nowhere to send to.
    EXPECT_FALSE (parseWith ("endpoint = analytics.example.org").isEnabled());
    EXPECT_FALSE (parseWith ("property_id = UA-123456789-1").isEnabled());
}

TEST (AnalyticsSettings, ThePropertyIdentifierMustHaveItsExactForm)
{
    struct Case { const char* id; bool valid; };

    // The form is two capital letters, a hyphen, nine digits, a hyphen and one digit.
    // "UA-12345678%-1" has the right length and hyphens, so only a check of every character
    // refuses it.
    const Case cases[] = {
        { "UA-123456789-1", true }, { "AB-000000000-0", true },
        { "ua-123456789-1", false }, { "UA-12345678-1", false }, { "UA-1234567890-1", false },
        { "UA-123456789-12", false }, { "UA-123456789-", false }, { "UA_123456789-1", false },
        { "UA-123456789-1&x=y", false }, { "UA-12345678%-1", false }, { "", false }, { "U1-123456789-1", false },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (AnalyticsSettings::isValidPropertyId (c.id), c.valid) << c.id;

        // The endpoint is usable in every pass, so the identifier alone decides whether reporting
        // is on.
        const auto settings = parseWith ("endpoint = host.example\nproperty_id = " + juce::String (c.id));
        EXPECT_EQ (settings.isEnabled(), c.valid) << c.id;
    }
}

TEST (AnalyticsSettings, TheEndpointIsAHostWithAnOptionalPort)
{
    struct Case { const char* endpoint; const char* url; };

    // An empty url means the endpoint is refused. Without a scheme https is taken, and ports run
    // from 1 to 65535, hence the entries just outside, 0 and 65536.
    const Case cases[] = {
        { "analytics.example.org", "https://analytics.example.org/batch" },
        { "analytics.example.org:8443", "https://analytics.example.org:8443/batch" },
        { "https://analytics.example.org/", "https://analytics.example.org/batch" },
        { "http://127.0.0.1:41234", "http://127.0.0.1:41234/batch" },
        { "http://localhost:8080", "http://localhost:8080/batch" },
        // Plain text only to this machine; nothing but a host and a port.
        { "http://analytics.example.org", "" },
        // Not an address, so it would be looked up by name: no longer surely this machine.
        { "http://127.0.0.256:8080", "" },
        { "http://127.0.0.1.example.org", "" },
        { "ftp://analytics.example.org", "" },
        { "analytics.example.org/collect", "" },
        { "analytics.example.org:0", "" },
        { "analytics.example.org:65536", "" },
        { "analytics.example.org:80x", "" },
        { "user@analytics.example.org", "" },
        { "a b", "" },
        { "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (AnalyticsSettings::makeBatchUrl (c.endpoint), c.url) << c.endpoint;
}

TEST (AnalyticsSettings, TheEnvironmentOverridesTheFile)
{
    // The comment after the identifier must be cut off along with the blanks before it, or the
    // exact-form check would refuse the value.
    const juce::String file = "# usage reporting\n"
                              "endpoint = file.example.org\n"
                              "property_id = UA-111111111-1   # trailing comment\n"
                              "events_folder = /tmp/from-file\n"
                              "base_period_ms = 250\n"
                              "timeout_ms = 5000\n";

    const auto fromFile = parseWith (file);
    EXPECT_TRUE (fromFile.isEnabled());
    EXPECT_EQ (fromFile.batchUrl, "https://file.example.org/batch");
    EXPECT_EQ (fromFile.propertyId, "UA-111111111-1");
    EXPECT_EQ (fromFile.eventsFolder, juce::File ("/tmp/from-file"));
    EXPECT_EQ (fromFile.basePeriodMs, 250);
    EXPECT_EQ (fromFile.connectionTimeoutMs, 5000);

    // Every variable differs from the file's entry, so a value still taken from the file would
    // show.
    const auto overridden = parseWith (file, { { "PELN_ANALYTICS_ENDPOINT", "env.example.org" },
                                               { "PELN_ANALYTICS_PROPERTY_ID", "UA-222222222-2" },
                                               { "PELN_ANALYTICS_EVENTS_FOLDER", "/tmp/from-env" },
                                               { "PELN_ANALYTICS_BASE_PERIOD_MS", "20" },
                                               { "PELN_ANALYTICS_TIMEOUT_MS", "2000" } });
    EXPECT_EQ (overridden.batchUrl, "https://env.example.org/batch");
    EXPECT_EQ (overridden.propertyId, "UA-222222222-2");
    EXPECT_EQ (overridden.eventsFolder, juce::File ("/tmp/from-env"));
    EXPECT_EQ (overridden.basePeriodMs, 20);
    EXPECT_EQ (overridden.connectionTimeoutMs, 2000);
}

TEST (AnalyticsSettings, NumbersAndFoldersOutsideTheirRangeFallBack)
{
    struct Case { const char* period; int expected; };

    // A number out of range is clamped to 10 or 60000, while text that isn't a plain number gives
    // the default 1000. 99999999999 doesn't fit in 32 bits: wrapped, it would be 1215752191 and
    // end up as 60000 instead.
    const Case cases[] = { { "1", 10 }, { "999999", 60000 }, { "-5", 1000 }, { "12ms", 1000 }, { "99999999999", 1000 } };

    for (const auto& c : cases)
        EXPECT_EQ (parseWith ("base_period_ms = " + juce::String (c.period)).basePeriodMs, c.expected) << c.period;

    EXPECT_EQ (parseWith ("timeout_ms = 10").connectionTimeoutMs, 1000);
    // A juce::File needs an absolute path, so a relative one is replaced by the default folder.
    EXPECT_EQ (parseWith ("events_folder = relative/path").eventsFolder, AnalyticsSettings::getDefaultEventsFolder());
}
