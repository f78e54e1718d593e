#include <gtest/gtest.h>

#include "AnalyticsTestSupport.h"
#include "HangingNameLookup.h"
#include "HostedPlugin.h"

#include <cstdlib>

// The built plug-in, loaded as a host loads it, keeps its unsent events when the
// service is unreachable and the next load sends them first.
TEST (HostedUsageReporting, UnsentEventsOutliveTheLibraryAndGoOutFirstNextTime)
{
    const auto folder = makeTestFolder ("peln_hosted_events");
    const auto savedFile = folder.getChildFile ("analytics_events.xml");

    LoopbackHttpServer offline;
    offline.stop();

    ::setenv ("PELN_ANALYTICS_PROPERTY_ID", "UA-123456789-1", 1);
    ::setenv ("PELN_ANALYTICS_EVENTS_FOLDER", folder.getFullPathName().toRawUTF8(), 1);
    ::setenv ("PELN_ANALYTICS_BASE_PERIOD_MS", "10", 1);
    ::setenv ("PELN_ANALYTICS_ENDPOINT", offline.getEndpoint().c_str(), 1);

    {
        juce::ScopedJuceInitialiser_GUI juce;
        HostedPlugin plugin (PELN_VST3_BUNDLE, 48000.0, 512);
    }

    juce::StringArray saved;
    if (auto root = juce::parseXML (savedFile))
        for (auto* e : root->getChildIterator())
            saved.add (e->getStringAttribute ("name"));

    // Loading makes two processors (one to describe the plug-in, one to use): each logs its
    // five events once, through the library's one destination.
    const juce::StringArray oneLife { "Startup", juce::String(), juce::SystemStats::getOperatingSystemName(), "VST3", "Shutdown" };
    ASSERT_EQ (saved.size(), 10) << saved.joinIntoString (",");

    for (int i = 0; i < saved.size(); ++i)
        if (i % 5 != 1)
        {
            EXPECT_EQ (saved[i], oneLife[i % 5]) << i;
        }

    LoopbackHttpServer online;
    ::setenv ("PELN_ANALYTICS_ENDPOINT", online.getEndpoint().c_str(), 1);

    {
        juce::ScopedJuceInitialiser_GUI juce;
        HostedPlugin plugin (PELN_VST3_BUNDLE, 48000.0, 512);
        EXPECT_TRUE (eventually ([&] { return allHits (online.getRequests()).size() >= 11; }));
    }

    const auto names = eventNames (allHits (online.getRequests()));
    ASSERT_GE (names.size(), 11);
    EXPECT_EQ (juce::StringArray (names.begin(), 10), saved);
    EXPECT_EQ (names[10], "Startup");

    // What the second load could not send before it unloaded is saved again, and only that.
    int savedAgain = 0;
    if (auto root = juce::parseXML (savedFile))
        savedAgain = root->getNumChildElements();

    EXPECT_EQ (names.size() + savedAgain, 20);

    for (auto* name : { "PELN_ANALYTICS_ENDPOINT", "PELN_ANALYTICS_PROPERTY_ID", "PELN_ANALYTICS_EVENTS_FOLDER", "PELN_ANALYTICS_BASE_PERIOD_MS" })
        ::unsetenv (name);

    folder.deleteRecursively();
}

// With the service's name lookup hanging, unloading the plug-in keeps the host's thread for
// about a second, not for the lookup, and keeps the events that could not go out.
TEST (HostedUsageReporting, UnloadingDuringAHangingNameLookupDoesNotStallTheHost)
{
    const auto folder = makeTestFolder ("peln_hosted_lookup");
    HangingNameLookup::hold();

    ::setenv ("PELN_ANALYTICS_PROPERTY_ID", "UA-123456789-1", 1);
    ::setenv ("PELN_ANALYTICS_EVENTS_FOLDER", folder.getFullPathName().toRawUTF8(), 1);
    ::setenv ("PELN_ANALYTICS_TIMEOUT_MS", "30000", 1);
    ::setenv ("PELN_ANALYTICS_ENDPOINT", HangingNameLookup::hostName, 1);

    double unloadMs = 0.0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        auto plugin = std::make_unique<HostedPlugin> (PELN_VST3_BUNDLE, 48000.0, 512);
        ASSERT_TRUE (eventually ([] { return HangingNameLookup::hanging() >= 1; }));

        const auto start = juce::Time::getMillisecondCounterHiRes();
        plugin.reset();
        unloadMs = juce::Time::getMillisecondCounterHiRes() - start;
    }

    // The default period's second of grace, then no wait; a generous bound, as the lookup
    // hangs for 15 s.
    EXPECT_LT (unloadMs, 3000.0);

    juce::StringArray saved;
    if (auto root = juce::parseXML (folder.getChildFile ("analytics_events.xml")))
        for (auto* e : root->getChildIterator())
            saved.add (e->getStringAttribute ("name"));

    // Both processors' events, the batch whose post was under way among them.
    EXPECT_EQ (saved.size(), 10) << saved.joinIntoString (",");
    EXPECT_EQ (saved[0], "Startup");

    for (auto* name : { "PELN_ANALYTICS_ENDPOINT", "PELN_ANALYTICS_PROPERTY_ID", "PELN_ANALYTICS_EVENTS_FOLDER",
                        "PELN_ANALYTICS_TIMEOUT_MS" })
        ::unsetenv (name);

    EXPECT_TRUE (HangingNameLookup::releaseAll (10000));
    folder.deleteRecursively();
}
