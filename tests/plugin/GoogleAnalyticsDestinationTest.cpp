/*
 * Runs the analytics destination against a local HTTP server and checks what is posted, when it is
 * tried again and what is saved to disk. The first tests check the hit format and the back-off
 * arithmetic without a network. The others log events, wait until the server has seen enough
 * requests, and destroy the destination, which saves unsent events to a file in the test folder.
 * Servers are declared outside the destination's scope so that they outlive it. The last two tests
 * replace the server by a name lookup that hangs.
 */
#include <gtest/gtest.h>

#include "AnalyticsTestSupport.h"
#include "GoogleAnalyticsDestination.h"
#include "HangingNameLookup.h"

#include <atomic>

namespace
{
    // Gives a test its own folder for the file of unsent events and deletes it afterwards, so that
    // nothing saved by one test is sent by the next.
    class AnalyticsDestinationTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            folder = makeTestFolder ("peln_analytics");
        }

        void TearDown() override { folder.deleteRecursively(); }

        juce::File savedFile() const { return folder.getChildFile ("analytics_events.xml"); }

        // The names of the saved events in file order. Without a file there is nothing to parse
        // and the list is empty, so a missing file and an empty one look the same here.
        juce::StringArray savedNames() const
        {
            juce::StringArray names;

            if (auto root = juce::parseXML (savedFile()))
                for (auto* e : root->getChildIterator())
                    names.add (e->getStringAttribute ("name"));

            return names;
        }

        juce::File folder;
    };

    // The names of count events from first on: numberedNames (3, 2) gives "E3" and "E4".
    juce::StringArray numberedNames (int first, int count)
    {
        juce::StringArray names;

        for (int i = first; i < first + count; ++i)
            names.add ("E" + juce::String (i));

        return names;
    }
}

TEST (AnalyticsHitFormat, BatchBodyIsTheHitsJoinedByNewlines)
{
    juce::Array<AnalyticsEvent> batch { makeTestEvent ("Startup", 0, ""),
                                        makeTestEvent ("Threshold", 1, "-3.50") };

    // An empty label still gives an "el" pair, with nothing after the equals sign. The newline
    // stands between the hits, with none after the last.
    const juce::String expected =
        "v=1&aip=1&tid=UA-123456789-1&t=event&cid=5f3a9c&ec=Plugin&ea=Startup&el="
        "&dimension1=PelnDuzarirEduruv&dimension2=1.1.0&dimension3=Test%20Box&dimension4=Linux&dimension5=Unknown\n"
        "v=1&aip=1&tid=UA-123456789-1&t=event&cid=5f3a9c&ec=User&ea=Threshold&el=-3.50"
        "&dimension1=PelnDuzarirEduruv&dimension2=1.1.0&dimension3=Test%20Box&dimension4=Linux&dimension5=Unknown";

    EXPECT_EQ (GoogleAnalyticsDestination::makeBatchBody ("UA-123456789-1", batch), expected);
}

TEST (AnalyticsHitFormat, EscapesEveryByteOutsideTheUnreservedSet)
{
    // A null label stands for an event without parameters, which differs from one whose label is
    // empty.
    struct Case { const char* name; int type; const char* label; const char* expected; };

    // Escaping works on UTF-8 bytes: the e with an accent is two bytes and becomes %C3%A9, the
    // euro sign is three and becomes %E2%82%AC. A space becomes %20, and a plus sign %2B. Letters,
    // digits, underscore, hyphen, dot, tilde and parentheses stay as they are.
    const Case cases[] = {
        // No parameters at all: no "el" pair.
        { "Reset Clicked", 1, nullptr, "ec=User&ea=Reset%20Clicked&dimension1=" },
        { "", 1, "1.00", "ec=User&ea=&el=1.00&dimension1=" },
        { "Curve Selected", 1, "a_b-c.d~e(f)", "ea=Curve%20Selected&el=a_b-c.d~e(f)&" },
        { "Exception Thrown", 0, "x&y=z+1/2?%#\"'", "el=x%26y%3Dz%2B1%2F2%3F%25%23%22%27&" },
        { "Host", 1, "\xc3\xa9\xe2\x82\xac", "ea=Host&el=%C3%A9%E2%82%AC&" },
    };

    for (const auto& c : cases)
    {
        const auto hit = GoogleAnalyticsDestination::makeHit ("UA-123456789-1",
                                                             makeTestEvent (juce::String::fromUTF8 (c.name), c.type,
                                                                            c.label == nullptr ? nullptr : c.label));
        // The expected text is a fragment, and its neighbouring pairs are included so that a wrong
        // end of the value would show.
        EXPECT_TRUE (hit.contains (juce::String::fromUTF8 (c.expected))) << hit;
        EXPECT_EQ (hit.contains ("&el="), c.label != nullptr) << hit;
    }

    // Types other than plug-in and user carry only the hit type and the user.
    EXPECT_EQ (GoogleAnalyticsDestination::makeHit ("UA-123456789-1", makeTestEvent ("Other", 7, "x", 1, "a b")),
               "v=1&aip=1&tid=UA-123456789-1&t=event&cid=a%20b");
}

TEST (AnalyticsBackOff, DoublesUpToItsLimitWithoutOverflow)
{
    struct Case { int current, base, expected; };

    // With a base of 1000 the period doubles up to 64000 and stays there. The rows with the
    // largest int check that neither the doubling nor the limit overflows; if the limit itself
    // does not fit, the largest int is the result. A period of 0 gives 2, so doubling cannot get
    // stuck at zero.
    const Case cases[] = {
        { 1000, 1000, 2000 },
        { 2000, 1000, 4000 },
        { 32000, 1000, 64000 },
        { 64000, 1000, 64000 },
        { 10, 10, 20 },
        { 60000, 60000, 120000 },
        { std::numeric_limits<int>::max(), 60000, 60000 * GoogleAnalyticsDestination::maxBackOffFactor },
        { std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), std::numeric_limits<int>::max() },
        { 0, 1000, 2 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (GoogleAnalyticsDestination::nextBackOffPeriodMs (c.current, c.base), c.expected)
            << c.current << " " << c.base;
}

TEST_F (AnalyticsDestinationTest, PostsByteExactBodiesToTheBatchPath)
{
    LoopbackHttpServer server;
    // One event for each form a label takes: empty, a number, absent, text that needs escaping,
    // and an error message.
    const juce::Array<AnalyticsEvent> events { makeTestEvent ("Startup", 0, ""),
                                               makeTestEvent ("Threshold", 1, "-3.50"),
                                               makeTestEvent ("Bypass Clicked", 1, nullptr),
                                               makeTestEvent ("Curve Selected", 1, "Smooth & (2)/\xc3\xa9=?"),
                                               makeTestEvent ("Exception Thrown", 0, "No more memory left in queue") };
    {
        GoogleAnalyticsDestination destination (makeTestSettings (server.getEndpoint(), folder));

        for (const auto& e : events)
            destination.logEvent (e);

        // Waits for hits rather than requests, because the events may be spread over several posts
        // depending on when the sender wakes.
        ASSERT_TRUE (eventually ([&] { return allHits (server.getRequests()).size() >= events.size(); }));
    }

    const auto requests = server.getRequests();

    for (const auto& r : requests)
    {
        EXPECT_EQ (r.method, "POST");
        EXPECT_EQ (r.path, "/batch");
        EXPECT_FALSE (r.body.empty());
        EXPECT_NE (r.body.back(), '\n');
    }

    const juce::String profile = "&dimension1=PelnDuzarirEduruv&dimension2=1.1.0&dimension3=Test%20Box"
                                 "&dimension4=Linux&dimension5=Unknown";
    const juce::String prefix = "v=1&aip=1&tid=UA-123456789-1&t=event&cid=5f3a9c";

    // Joining the hits of all requests makes the comparison independent of how the events were
    // split into batches, while their order still counts.
    EXPECT_EQ (allHits (requests).joinIntoString ("\n"),
               prefix + "&ec=Plugin&ea=Startup&el=" + profile + "\n"
             + prefix + "&ec=User&ea=Threshold&el=-3.50" + profile + "\n"
             + prefix + "&ec=User&ea=Bypass%20Clicked" + profile + "\n"
             + prefix + "&ec=User&ea=Curve%20Selected&el=Smooth%20%26%20(2)%2F%C3%A9%3D%3F" + profile + "\n"
             + prefix + "&ec=Plugin&ea=Exception%20Thrown&el=No%20more%20memory%20left%20in%20queue" + profile);
    // Everything was accepted, so shutting down had nothing to save.
    EXPECT_FALSE (savedFile().exists());
}

TEST_F (AnalyticsDestinationTest, SendsBatchesOfAtMostTwentyEachEventOnce)
{
    // The first post is refused so that every event is queued when the next one goes.
    LoopbackHttpServer server ([] (const auto&, int index) { return LoopbackHttpServer::Reply { index == 0 ? 503 : 200 }; });
    std::vector<int> acceptedSizes;
    {
        GoogleAnalyticsDestination destination (makeTestSettings (server.getEndpoint(), folder));

        for (int i = 0; i < 45; ++i)
            destination.logEvent (makeTestEvent ("E" + juce::String (i), 1, "x"));

        // Counts the hits after the refused first post, whose events come again. If that post
        // carried 5 events, the server must have seen 50 in total. The check for two requests
        // comes first, so that element 0 exists when it is read.
        ASSERT_TRUE (eventually ([&] { return server.getRequests().size() >= 2
                                              && allHits (server.getRequests()).size()
                                                   - (size_t) juce::StringArray::fromLines (server.getRequests()[0].body).size() >= 45; }));
    }

    auto requests = server.getRequests();
    // Leaves the accepted posts alone; the refused one would make its events appear twice.
    requests.erase (requests.begin());

    for (const auto& r : requests)
    {
        const auto lines = juce::StringArray::fromLines (r.body).size();
        EXPECT_LE (lines, 20);
        acceptedSizes.push_back (lines);
    }

    // With all 45 events waiting, the first accepted batch has to be a full one.
    EXPECT_EQ (acceptedSizes.front(), 20);
    EXPECT_EQ (eventNames (allHits (requests)), numberedNames (0, 45));
}

TEST_F (AnalyticsDestinationTest, BackOffDoublesWhileFailingAndReturnsAfterASuccess)
{
    // Set by the test thread and read in the server's handler, hence atomic. It is null whenever
    // there is no destination the handler may ask.
    std::atomic<GoogleAnalyticsDestination*> watched { nullptr };
    std::vector<int> periodSeenAtRequest;
    std::mutex periodsLock;

    LoopbackHttpServer server ([&] (const auto&, int index)
    {
        if (auto* d = watched.load())
        {
            const std::lock_guard<std::mutex> lock (periodsLock);
            periodSeenAtRequest.push_back (d->getCurrentPeriodMs());
        }

        return LoopbackHttpServer::Reply { index < 3 ? 500 : 200 };
    });

    {
        GoogleAnalyticsDestination destination (makeTestSettings (server.getEndpoint(), folder, 10));
        // Has to come before the first event is logged, or the first request could arrive without
        // its period being recorded.
        watched = &destination;
        destination.logEvent (makeTestEvent ("First", 1, "x"));
        ASSERT_TRUE (server.waitForRequests (4, 10000));

        // The period after a success shows only at the next request, so one more event is needed
        // to cause it.
        destination.logEvent (makeTestEvent ("Second", 1, "x"));
        ASSERT_TRUE (server.waitForRequests (5, 10000));
        // Cleared while the destination still exists, so that a late request does not ask one that
        // is being destroyed.
        watched = nullptr;
    }

    const std::lock_guard<std::mutex> lock (periodsLock);
    ASSERT_GE (periodSeenAtRequest.size(), 5u);
    // Each entry is the period after the attempt before it: base, then three failures, then a success.
    EXPECT_EQ (std::vector<int> (periodSeenAtRequest.begin(), periodSeenAtRequest.begin() + 5),
               (std::vector<int> { 10, 20, 40, 80, 10 }));

    // The same event went out four times, for three failures and the success, and was not sent
    // again after that.
    const auto names = eventNames (allHits (server.getRequests()));
    EXPECT_EQ (names, juce::StringArray ({ "First", "First", "First", "First", "Second" }));
}

TEST_F (AnalyticsDestinationTest, BackOffDoublesWhileTheServiceIsUnreachable)
{
    LoopbackHttpServer server;
    // Stopped before the destination starts, so that its connections find nobody listening.
    server.stop();

    GoogleAnalyticsDestination destination (makeTestSettings (server.getEndpoint(), folder, 10));
    destination.logEvent (makeTestEvent ("Lost", 1, "x"));

    // From 10 ms it takes three failures to reach 80: 20, 40, 80. The test waits for at least
    // that, since further failures may follow before it looks.
    EXPECT_TRUE (eventually ([&] { return destination.getCurrentPeriodMs() >= 80; }));
    EXPECT_LE (destination.getCurrentPeriodMs(), 10 * GoogleAnalyticsDestination::maxBackOffFactor);
}

TEST_F (AnalyticsDestinationTest, AnAnswerOutsideTwoHundredsKeepsTheEventsForTheNextTry)
{
    for (int status : { 201, 302, 404, 500, 503 })
    {
        // The first post gets the status under test, later ones 200, so a batch that was kept is
        // accepted at its second try.
        LoopbackHttpServer server ([status] (const auto&, int index) { return LoopbackHttpServer::Reply { index == 0 ? status : 200 }; });
        {
            // A post that a loaded machine makes slow is still no failure: only the answers count here.
            auto settings = makeTestSettings (server.getEndpoint(), folder);
            settings.connectionTimeoutMs = 10000;
            GoogleAnalyticsDestination destination (settings);
            // Counted as the framework's singleton counts them beside the destination.
            const auto counter = destination.createEventCounter();
            const auto log = [&] (const juce::String& name) {
                counter->logEvent (makeTestEvent (name, 1, "x"));
                destination.logEvent (makeTestEvent (name, 1, "x"));
            };
            log ("Kept");

            // 201 counts as accepted and brings no second try, so another event has to cause the
            // second request. It is logged after the first request has arrived, or both could
            // travel in one post.
            if (status == 201)
            {
                ASSERT_TRUE (server.waitForRequests (1, 10000));
                log ("Next");
            }

            ASSERT_TRUE (server.waitForRequests (2, 10000)) << status;
            // The second answer taken in before shut-down, which would otherwise save what its post carried.
            ASSERT_TRUE (eventually ([&] { return destination.getPendingEventCount() == 0; })) << status;
        }

        // For the refused statuses the same event appears twice; for 201 the two requests carry
        // different events.
        const auto names = eventNames (allHits (server.getRequests()));

        if (status == 201)
            EXPECT_EQ (names, juce::StringArray ({ "Kept", "Next" }));
        else
            EXPECT_EQ (names, juce::StringArray ({ "Kept", "Kept" })) << status;

        EXPECT_FALSE (savedFile().exists());
    }
}

TEST_F (AnalyticsDestinationTest, ARedirectIsNeverFollowedAndKeepsTheEvents)
{
    // The events carry the user identifier: they go to the configured endpoint only, never to
    // wherever an answer points, which could be another host or plain http.
    for (int status : { 301, 302, 303, 307, 308 })
    {
        // A server of its own as the redirect's target: had the answer been followed, the request
        // would show up here.
        LoopbackHttpServer elsewhere;
        const auto target = elsewhere.getEndpoint() + "/batch";
        LoopbackHttpServer server ([status, target] (const auto&, int index)
        {
            // The first answer points to the other server; later ones are plain successes without
            // a location.
            LoopbackHttpServer::Reply reply { index == 0 ? status : 200 };
            reply.location = index == 0 ? target : std::string();
            return reply;
        });

        {
            GoogleAnalyticsDestination destination (makeTestSettings (server.getEndpoint(), folder));
            destination.logEvent (makeTestEvent ("Kept", 1, "x"));
            ASSERT_TRUE (server.waitForRequests (2, 10000)) << status;
        }

        // The retry must go to the configured server again, which therefore sees the event twice
        // while the other one sees nothing.
        EXPECT_TRUE (elsewhere.getRequests().empty()) << status;
        EXPECT_EQ (eventNames (allHits (server.getRequests())), juce::StringArray ({ "Kept", "Kept" })) << status;
        EXPECT_FALSE (savedFile().exists());
    }
}

TEST_F (AnalyticsDestinationTest, ABatchRefusedTooOftenIsDroppedSoLaterEventsGoOut)
{
    LoopbackHttpServer server ([] (const auto&, int) { return LoopbackHttpServer::Reply { 400 }; });
    {
        GoogleAnalyticsDestination destination (makeTestSettings (server.getEndpoint(), folder));
        destination.logEvent (makeTestEvent ("Poison", 1, "x"));
        // These posts all carry "Poison". After this many refusals the batch is given up, so the
        // next event need not wait behind it.
        ASSERT_TRUE (server.waitForRequests ((size_t) GoogleAnalyticsDestination::maxRefusals, 20000));

        destination.logEvent (makeTestEvent ("After", 1, "x"));
        ASSERT_TRUE (server.waitForRequests ((size_t) GoogleAnalyticsDestination::maxRefusals + 1, 20000));
    }

    const auto requests = server.getRequests();
    // Requests are counted from 0, so this index is the first post after the refusals. It must
    // carry "After" alone; "Poison" beside it would mean that the batch was still kept.
    const auto last = eventNames (allHits ({ requests[(size_t) GoogleAnalyticsDestination::maxRefusals] }));
    EXPECT_EQ (last, juce::StringArray ({ "After" }));

    // Only the refused batch was dropped: the later event was still waiting at shutdown.
    EXPECT_EQ (savedNames(), juce::StringArray ({ "After" }));
}

TEST_F (AnalyticsDestinationTest, ShutdownWhileUnreachableSavesEverythingAndTheNextStartSendsItFirst)
{
    LoopbackHttpServer offline;
    offline.stop();

    {
        GoogleAnalyticsDestination destination (makeTestSettings (offline.getEndpoint(), folder));

        // More than one batch of 20, so the save has to cover events beyond the batch being tried.
        for (int i = 0; i < 30; ++i)
            destination.logEvent (makeTestEvent ("E" + juce::String (i), 1, "x"));
    }

    ASSERT_TRUE (savedFile().existsAsFile());
    EXPECT_EQ (savedNames(), numberedNames (0, 30));

    LoopbackHttpServer online;
    {
        // Uses the same folder as the destination before it, and so finds the file that one left.
        GoogleAnalyticsDestination destination (makeTestSettings (online.getEndpoint(), folder));
        destination.logEvent (makeTestEvent ("Newer", 1, "x"));

        ASSERT_TRUE (eventually ([&] { return allHits (online.getRequests()).size() >= 31; }));
        // Checked while the destination is still running: the file must be gone once its events
        // are sent, not just after shutdown, or a later start would send them again.
        EXPECT_FALSE (savedFile().exists());
    }

    // Saved events go ahead of new ones, which keeps the order in which they were logged.
    auto expected = numberedNames (0, 30);
    expected.add ("Newer");
    EXPECT_EQ (eventNames (allHits (online.getRequests())), expected);
    EXPECT_FALSE (savedFile().exists());
}

TEST_F (AnalyticsDestinationTest, APostThatNeverGetsAnAnswerIsBoundedAndRetried)
{
    // The second value of the reply makes the server keep silent. The first request gets no
    // answer, the next one a 200.
    LoopbackHttpServer server ([] (const auto&, int index) { return LoopbackHttpServer::Reply { 200, index == 0 }; });
    {
        GoogleAnalyticsDestination destination (makeTestSettings (server.getEndpoint(), folder));
        destination.logEvent (makeTestEvent ("Patient", 1, "x"));
        ASSERT_TRUE (server.waitForRequests (2, 20000));
    }

    // The server received the event both times. Without an answer the destination cannot know
    // that, so it has to send the event again.
    EXPECT_EQ (eventNames (allHits (server.getRequests())), juce::StringArray ({ "Patient", "Patient" }));
    EXPECT_FALSE (savedFile().exists());
}

TEST_F (AnalyticsDestinationTest, ShutdownDuringAPostWithoutAnswerEndsAndSavesTheEvents)
{
    LoopbackHttpServer server ([] (const auto&, int) { return LoopbackHttpServer::Reply { 200, true }; });
    {
        GoogleAnalyticsDestination destination (makeTestSettings (server.getEndpoint(), folder));
        destination.logEvent (makeTestEvent ("Stuck", 1, "x"));
        // Makes sure that the post is under way when the destination is destroyed; otherwise this
        // would test an ordinary shutdown.
        ASSERT_TRUE (server.waitForRequests (1, 10000));
    }

    // An event whose post was never answered counts as unsent and is saved, even though the server
    // has read it.
    EXPECT_EQ (savedNames(), juce::StringArray ({ "Stuck" }));
}

TEST_F (AnalyticsDestinationTest, PastTheQueueLimitTheOldestEventsAreDropped)
{
    LoopbackHttpServer offline;
    offline.stop();
    // Has to be larger than maxQueuedEvents, or nothing would be dropped.
    constexpr int logged = 2500;

    {
        GoogleAnalyticsDestination destination (makeTestSettings (offline.getEndpoint(), folder));
        auto counter = destination.createEventCounter();

        // As the singleton hands each event on: the counter first, then the destination.
        for (int i = 0; i < logged; ++i)
        {
            const auto event = makeTestEvent ("E" + juce::String (i), 1, "x");
            counter->logEvent (event);
            destination.logEvent (event);
        }

        // Dropping takes place on the destination's side some time after logging, so the test
        // waits until the count is within the limit before shutting down.
        ASSERT_TRUE (eventually ([&] { return destination.getPendingEventCount() <= GoogleAnalyticsDestination::maxQueuedEvents; }));
    }

    const auto names = savedNames();
    // The exact number is left open: it may lie below the limit by less than one batch.
    ASSERT_GT (names.size(), GoogleAnalyticsDestination::maxQueuedEvents - GoogleAnalyticsDestination::maximumBatchSize);
    ASSERT_LE (names.size(), GoogleAnalyticsDestination::maxQueuedEvents);
    // The survivors must be the newest, without gaps. If 990 were saved, they would be E1510 to
    // E2499.
    EXPECT_EQ (names, numberedNames (logged - names.size(), names.size()));
}

// The service's name is never resolved: its lookup hangs, as behind a name server that does
// not answer.
TEST_F (AnalyticsDestinationTest, APostWhoseNameLookupHangsEndsWithinItsTimeoutAndIsRetried)
{
    // From here on lookups of the test's host name hang until releaseAll() lets them go.
    HangingNameLookup::hold();
    const auto settings = makeTestSettings (std::string ("https://") + HangingNameLookup::hostName, folder);
    // The waiting time below relies on this timeout: two attempts have to start within 10 s.
    ASSERT_EQ (settings.connectionTimeoutMs, 1000);
    // The count of started lookups is shared by the tests, so the test compares with its value at
    // the start instead of with 0.
    const auto first = HangingNameLookup::started();

    {
        GoogleAnalyticsDestination destination (settings);
        destination.logEvent (makeTestEvent ("Waiting", 1, "x"));

        // The first post gives up on its lookup after its second; the next one looks the
        // name up again, while the first lookup still hangs.
        EXPECT_TRUE (eventually ([&] { return HangingNameLookup::started() >= first + 2; }, 10000));
        // Both lookups are still stuck, so the first post ended by its own timeout and not because
        // its lookup returned.
        EXPECT_GE (HangingNameLookup::hanging(), 2);
    }

    EXPECT_EQ (savedNames(), juce::StringArray ({ "Waiting" }));
    // Lets the stuck lookups finish before the next test, which counts the hanging ones exactly.
    EXPECT_TRUE (HangingNameLookup::releaseAll (10000));
}

TEST_F (AnalyticsDestinationTest, ShutdownDuringAHangingNameLookupIsQuickAndSavesTheEvents)
{
    // The post alone would wait half a minute, the lookup 15 s.
    HangingNameLookup::hold();
    auto settings = makeTestSettings (std::string ("https://") + HangingNameLookup::hostName, folder);
    settings.connectionTimeoutMs = 30000;

    // Held by pointer so that reset() runs the destructor at a chosen moment and its time can be
    // measured alone.
    auto destination = std::make_unique<GoogleAnalyticsDestination> (settings);
    for (auto* name : { "One", "Two", "Three" })
        destination->logEvent (makeTestEvent (name, 1, "x"));
    // The shutdown has to meet a lookup that is already hanging, or the measured time would say
    // nothing about it.
    ASSERT_TRUE (eventually ([] { return HangingNameLookup::hanging() >= 1; }));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    destination.reset();
    const auto shutdownMs = juce::Time::getMillisecondCounterHiRes() - start;

    // A second for what is under way, then no wait for the lookup: a generous bound.
    EXPECT_LT (shutdownMs, 3000.0);
    EXPECT_EQ (savedNames(), juce::StringArray ({ "One", "Two", "Three" }));
    // Still the one lookup: shutting down neither waited for it to end nor started another post
    // that looks the name up.
    EXPECT_EQ (HangingNameLookup::hanging(), 1);
    EXPECT_TRUE (HangingNameLookup::releaseAll (10000));
}
