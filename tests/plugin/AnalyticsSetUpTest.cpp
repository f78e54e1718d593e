/*
 * Tests usage reporting from set-up to the HTTP hits that arrive at a loopback server. The fixture
 * moves HOME to a temporary folder and clears the reporting variables; configure() then points
 * them at the server, which has to happen before setUpAnalytics() reads them. Events go through
 * the process-wide juce::Analytics singleton to a single destination, so tests shut it down to
 * start afresh. Expected identifiers and encodings are computed by helpers written here,
 * independently of the code under test.
 */
#include <gtest/gtest.h>

#include "AnalyticsTestSupport.h"
#include "GoogleAnalyticsDestination.h"
#include "AnalyticsSetUp.h"
#include "PluginProcessor.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace
{
    // A polynomial hash with base 101, wrapping modulo 2^64 through unsigned arithmetic. For "ab"
    // it gives 97 * 101 + 98 = 9895, printed as 26a7 without leading zeros.
    std::string hashAsHex (const std::u32string& text)
    {
        std::uint64_t hash = 0;

        for (auto c : text)
            hash = hash * 101u + (std::uint64_t) c;

        char buffer[32];
        std::snprintf (buffer, sizeof (buffer), "%llx", (unsigned long long) hash);
        return buffer;
    }

    // getAndAdvance() steps over a whole character, so an accented letter becomes one entry here
    // although it takes two bytes in UTF-8. The hash works on these code points, not on bytes.
    std::u32string codePoints (const juce::String& text)
    {
        std::u32string out;

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
            out.push_back ((char32_t) p.getAndAdvance());

        return out;
    }

    // Letters, digits and _ - . ~ ( ) as they are, every other UTF-8 byte as %XX.
    std::string percentEncoded (const juce::String& text)
    {
        static constexpr const char* digits = "0123456789ABCDEF";
        std::string out;

        for (const auto c : std::string (text.toRawUTF8()))
        {
            // As a plain char, a byte above 127 may be negative, which std::isalnum does not
            // accept and which would spoil the digit lookup below. The byte C3 has to give the
            // digits at 12 and 3, so "%C3".
            const auto b = (unsigned char) c;

            if (std::isalnum (b) || std::strchr ("_-.~()", c) != nullptr)
                out += c;
            else
                out += { '%', digits[b >> 4], digits[b & 15] };
        }

        return out;
    }

    int countOf (const juce::StringArray& names, const juce::String& name)
    {
        return (int) std::count (names.begin(), names.end(), name);
    }

    // Points reporting at a loopback server and keeps the user's own files out of reach.
    class UsageReportingTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            home = makeTestFolder ("peln_home");
            home.createDirectory();

            // getenv() returns null for an unset variable, and a std::string must not be assigned
            // from null.
            if (const char* h = std::getenv ("HOME"))
                oldHome = h;

            ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

            // Settings in the environment of whoever runs the tests would otherwise switch
            // reporting on or send it elsewhere.
            for (auto* name : variables)
                ::unsetenv (name);
        }

        void TearDown() override
        {
            // The shut-down comes first because the destination may still use the events folder,
            // which lies inside the home folder deleted below.
            shutDownAnalytics();

            for (auto* name : variables)
                ::unsetenv (name);

            ::setenv ("HOME", oldHome.c_str(), 1);
            home.deleteRecursively();
        }

        // Call this before setUpAnalytics(); a set-up that has already run keeps its settings
        // until shutDownAnalytics(). The events folder lies under the test's home, so it goes away
        // with it.
        void configure (const LoopbackHttpServer& server)
        {
            ::setenv ("PELN_ANALYTICS_ENDPOINT", server.getEndpoint().c_str(), 1);
            ::setenv ("PELN_ANALYTICS_PROPERTY_ID", "UA-123456789-1", 1);
            ::setenv ("PELN_ANALYTICS_EVENTS_FOLDER", home.getChildFile ("events").getFullPathName().toRawUTF8(), 1);
            ::setenv ("PELN_ANALYTICS_BASE_PERIOD_MS", "10", 1);
        }

        static int countOurDestinations()
        {
            int n = 0;

            // The singleton may hold destinations of other types, so only those that pass the cast
            // are counted.
            for (auto* d : juce::Analytics::getInstance()->getDestinations())
                n += dynamic_cast<GoogleAnalyticsDestination*> (d) != nullptr ? 1 : 0;

            return n;
        }

        // Includes the timeout, which configure() leaves unset, so that an inherited value is
        // cleared as well.
        static constexpr const char* variables[] = { "PELN_ANALYTICS_ENDPOINT", "PELN_ANALYTICS_PROPERTY_ID",
                                                     "PELN_ANALYTICS_EVENTS_FOLDER", "PELN_ANALYTICS_BASE_PERIOD_MS",
                                                     "PELN_ANALYTICS_TIMEOUT_MS" };
        juce::File home;
        std::string oldHome;
    };
}

TEST (AnalyticsUserId, IsTheHexHashOfTheJoinedIdentifiers)
{
    // No identifiers join to an empty text, which leaves the hash at its starting 0. The single
    // "a" is its own code, 97, or 61 in hex.
    EXPECT_EQ (makeAnalyticsUserId ({}), "0");
    EXPECT_EQ (makeAnalyticsUserId ({ "a" }), "61");

    // The second identifier holds an accented letter as two UTF-8 bytes. The expected text has it
    // as the one code point U+00E9, so hashing bytes would fail here.
    const juce::StringArray ids { "3f2a-77", juce::String::fromUTF8 ("b\xc3\xa9"), "00:1A:2B:3C:4D:5E" };
    EXPECT_EQ (makeAnalyticsUserId (ids).toStdString(), hashAsHex (U"3f2a-77:b\u00e9:00:1A:2B:3C:4D:5E"));

    // Long enough to wrap at 64 bits.
    const juce::StringArray longIds { juce::String::repeatedString ("zz", 40) };
    // These are 80 characters, and 101^10 alone is already above 2^64.
    EXPECT_EQ (makeAnalyticsUserId (longIds).toStdString(), hashAsHex (std::u32string (80, U'z')));
}

TEST (AnalyticsUserProperties, AreTheFiveDimensionsInOrder)
{
    const auto properties = makeAnalyticsUserProperties ("Test Host");
    EXPECT_EQ (properties.getAllKeys(), juce::StringArray ({ "dimension1", "dimension2", "dimension3", "dimension4", "dimension5" }));
    EXPECT_EQ (properties["dimension1"], "PelnDuzarirEduruv");
    EXPECT_EQ (properties["dimension2"], "1.1.0");
    EXPECT_EQ (properties["dimension3"], juce::SystemStats::getDeviceDescription());
    // StringPairArray ignores the case of keys by default, so the capitals find "dimension4".
    EXPECT_EQ (properties["DIMENSION4"], juce::SystemStats::getOperatingSystemName());
    EXPECT_EQ (properties["dimension5"], "Test Host");
}

TEST_F (UsageReportingTest, WithNothingConfiguredNothingIsQueuedOrWritten)
{
    setUpAnalytics();
    EXPECT_EQ (juce::Analytics::getInstance()->getDestinations().size(), 0);

    logToAnalytics ("Startup", {}, 0);

    // A property identifier of the wrong form switches it off too.
    LoopbackHttpServer server;
    configure (server);
    ::setenv ("PELN_ANALYTICS_PROPERTY_ID", "UA-1-1", 1);
    // Without this the first set-up, which found nothing configured, would still stand and the new
    // variables would not be tried.
    shutDownAnalytics();
    setUpAnalytics();
    logToAnalytics ("Startup", {}, 0);
    EXPECT_EQ (juce::Analytics::getInstance()->getDestinations().size(), 0);

    shutDownAnalytics();
    // This waits for something that must not happen, so the 300 ms are spent in full whenever the
    // test passes.
    EXPECT_FALSE (server.waitForRequests (1, 300));
    // The search is recursive and includes folders, so even an empty events folder would fail it.
    EXPECT_EQ (home.findChildFiles (juce::File::findFilesAndDirectories, true).size(), 0);
}

TEST_F (UsageReportingTest, ASettingsFileThatIsAPipeIsNotWaitedFor)
{
    // The set-up runs in the plug-in's construction: a read waiting on a pipe would hang the host.
    const auto settingsFile = AnalyticsSettings::getSettingsFile();
    // Checked before the pipe is made: were the path outside the test's home, the next line would
    // put a pipe among the user's own settings.
    ASSERT_TRUE (settingsFile.getFullPathName().startsWith (home.getFullPathName()));
    ASSERT_TRUE (makePipe (settingsFile));

    EXPECT_TRUE (returnsBesidePipe (settingsFile, [] { setUpAnalytics(); }));
    EXPECT_EQ (countOurDestinations(), 0);
}

TEST_F (UsageReportingTest, TheDestinationIsAddedOncePerLibrary)
{
    LoopbackHttpServer server;
    configure (server);

    setUpAnalytics();
    setUpAnalytics();
    setUpAnalytics();
    EXPECT_EQ (countOurDestinations(), 1);

    logToAnalytics ("Once", {}, 1);
    ASSERT_TRUE (server.waitForRequests (1, 10000));
    // Shutting down removes the destination, so the requests read below are final.
    shutDownAnalytics();
    EXPECT_EQ (juce::Analytics::getInstance()->getDestinations().size(), 0);

    const auto hits = allHits (server.getRequests());
    EXPECT_EQ (eventNames (hits), juce::StringArray ({ "Once" }));

    // Stamped with the user of this device and the user properties.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    const auto userId = makeAnalyticsUserId (juce::SystemStats::getDeviceIdentifiers());
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
    EXPECT_TRUE (hits[0].contains ("&cid=" + userId + "&ec=User&ea=Once&dimension1=PelnDuzarirEduruv&dimension2=1.1.0&")) << hits[0];

    // After a shut-down the next set-up adds a destination again.
    setUpAnalytics();
    EXPECT_EQ (countOurDestinations(), 1);
}

TEST_F (UsageReportingTest, ALibraryStartedAgainReadsItsSettingsAgain)
{
    // Off for one life of the framework (as a host unloads the plug-in's last instance), the
    // next life follows the settings it finds, wherever its analytics singleton is made.
    LoopbackHttpServer server;

    {
        // The end of this scope shuts JUCE down and deletes its singletons, juce::Analytics among
        // them. The second scope below therefore starts with a new one, and configure() between
        // the two is seen only there.
        juce::ScopedJuceInitialiser_GUI juce;
        setUpAnalytics();
        EXPECT_EQ (countOurDestinations(), 0);
    }

    configure (server);

    {
        juce::ScopedJuceInitialiser_GUI juce;
        setUpAnalytics();
        EXPECT_EQ (countOurDestinations(), 1);

        logToAnalytics ("Again", {}, 1);
        // The wait stays inside the scope, while the destination is still there to send.
        EXPECT_TRUE (server.waitForRequests (1, 10000));
    }

    EXPECT_EQ (eventNames (allHits (server.getRequests())), juce::StringArray ({ "Again" }));
}

TEST_F (UsageReportingTest, ConcurrentSetUpsAndLoggersSendEachEventAtMostOnce)
{
    LoopbackHttpServer server;
    configure (server);

    std::vector<std::thread> threads;

    // Each thread sets up at i = 0, 10, 20, 30 and 40, so 20 set-ups race with each other and with
    // the logging of 200 events.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([t]
        {
            for (int i = 0; i < 50; ++i)
            {
                if (i % 10 == 0)
                    setUpAnalytics();

                logToAnalytics ("T" + juce::String (t) + "-" + juce::String (i), {}, 1);
            }
        });

    for (auto& t : threads)
        t.join();

    EXPECT_EQ (countOurDestinations(), 1);
    // Logged after every thread has joined, so it is queued behind all their events. Its arrival
    // is the sign that the earlier ones have been dealt with.
    logToAnalytics ("Last", {}, 1);

    ASSERT_TRUE (eventually ([&] { return eventNames (allHits (server.getRequests())).contains ("Last"); }));

    const auto names = eventNames (allHits (server.getRequests()));
    // This rules out duplicates among the names that arrived but not missing events; the loop
    // after it requires each thread's first one.
    for (const auto& name : names)
        EXPECT_EQ (countOf (names, name), 1) << name;

    // Every thread logged its first event after its own set-up.
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ (countOf (names, "T" + juce::String (t) + "-0"), 1);
}

TEST_F (UsageReportingTest, TwoProcessorsInOneProcessSendEachEventOnce)
{
    juce::ScopedJuceInitialiser_GUI juce;
    LoopbackHttpServer server;
    configure (server);

    {
        // Both constructors run the set-up, yet they share one destination. With two, each event
        // would arrive twice.
        PelnLimiterAudioProcessor first, second;
        EXPECT_EQ (countOurDestinations(), 1);
        logAnalyticsEvent ("Threshold", "-3.50", AnalyticsEventType::user);
    }

    // Each processor logs a "Shutdown" as the block above destroys it. Waiting for both means the
    // counts below see the complete run.
    ASSERT_TRUE (eventually ([&] { return countOf (eventNames (allHits (server.getRequests())), "Shutdown") >= 2; }));

    const auto hits = allHits (server.getRequests());
    const auto names = eventNames (hits);
    EXPECT_EQ (countOf (names, "Startup"), 2);
    EXPECT_EQ (countOf (names, "Shutdown"), 2);
    EXPECT_EQ (countOf (names, "Threshold"), 1);
    EXPECT_EQ (names[0], "Startup");
    // names and hits run in parallel, so the index of a name finds its hit. Were the name missing,
    // the index -1 would give an empty string and a plain failure. The closing "&" shows that the
    // label ends after "-3.50".
    EXPECT_TRUE (hits[names.indexOf ("Threshold")].contains ("&ec=User&ea=Threshold&el=-3.50&"));
}

TEST_F (UsageReportingTest, AProcessorsFirstHitsCarryTheDevicesIdentifierAndProperties)
{
    juce::ScopedJuceInitialiser_GUI juce;
    LoopbackHttpServer server;
    configure (server);

    const auto hostDescription = juce::String (juce::PluginHostType().getHostDescription());
    const auto osName = juce::SystemStats::getOperatingSystemName();

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    const auto deviceIds = juce::SystemStats::getDeviceIdentifiers();
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    {
        PelnLimiterAudioProcessor processor;
        ASSERT_TRUE (eventually ([&] { return allHits (server.getRequests()).size() >= 4; }));
    }

    // The identifier is worked out with this file's own hash instead of makeAnalyticsUserId(), so
    // an error there cannot cancel itself out.
    const auto prefix = "v=1&aip=1&tid=UA-123456789-1&t=event&cid=" + hashAsHex (codePoints (deviceIds.joinIntoString (":")));
    const auto properties = "&dimension1=PelnDuzarirEduruv&dimension2=1.1.0&dimension3="
                          + percentEncoded (juce::SystemStats::getDeviceDescription())
                          + "&dimension4=" + percentEncoded (osName)
                          + "&dimension5=" + percentEncoded (hostDescription);

    // Construction reports four events in this order: the start, the host, the operating system
    // and the wrapper type. Their label is empty but present, hence "&el=" directly before the
    // dimensions. The wrapper type is undefined because the test creates the processor itself,
    // without a plug-in wrapper.
    const std::string expected[] = {
        prefix + "&ec=Plugin&ea=Startup&el=" + properties,
        prefix + "&ec=User&ea=" + percentEncoded (hostDescription) + "&el=" + properties,
        prefix + "&ec=User&ea=" + percentEncoded (osName) + "&el=" + properties,
        prefix + "&ec=User&ea="
            + percentEncoded (juce::AudioProcessor::getWrapperTypeDescription (juce::AudioProcessor::wrapperType_Undefined))
            + "&el=" + properties,
    };

    const auto hits = allHits (server.getRequests());
    ASSERT_GE (hits.size(), 4);

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (hits[i].toStdString(), expected[i]) << "hit " << i;
}
