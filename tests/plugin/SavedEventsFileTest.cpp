/*
 * Checks how unsent usage events are kept in an XML file between runs: append adds events to the
 * file, takeAll moves them to the end of a queue and deletes the file. Each test works in a folder
 * of its own and compares what comes back with what went in. Beside the plain round trip, the
 * tests put odd text, a pipe, an undeletable file, too many events and competing processes in the
 * way. The last one starts this same executable twice as writers while it restores from the folder
 * they share.
 */
#include <gtest/gtest.h>

#include "AnalyticsTestSupport.h"
#include "SavedEventsFile.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

namespace
{
    // GoogleTest makes a new fixture for each test, and TearDown runs even after a failed ASSERT,
    // so no file is left for the next test to find.
    class SavedEventsFileTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            folder = makeTestFolder ("peln_saved_events");
        }

        void TearDown() override { folder.deleteRecursively(); }

        juce::File folder;
    };

    // Makes events named prefix + number, for numbers first to first + count - 1, with the number
    // as timestamp too. numbered ("C", 5, 3) gives C5, C6 and C7, so a list of names shows which
    // events were lost and in what order the rest came back.
    std::deque<AnalyticsEvent> numbered (const juce::String& prefix, int first, int count)
    {
        std::deque<AnalyticsEvent> events;

        for (int i = first; i < first + count; ++i)
            events.push_back (makeTestEvent (prefix + juce::String (i), 1, "x", (juce::uint32) i));

        return events;
    }

    // Keeps entries from being made in or removed from a folder while it lives: read-only
    // permissions for a user; for root, who passes those, the immutable flag where the file
    // system has one.
    class UnchangeableFolder
    {
    public:
        // Tries the permissions first and goes on to the flag only if a file can still be made.
        // The outcome is found by trying, not by asking who the user is; the test has to look at
        // isUnchangeable() before relying on it.
        explicit UnchangeableFolder (const juce::File& f) : folder (f)
        {
            ::chmod (path(), 0555);

            if (! entriesCanBeMade())
            {
                // Here handle stays -1 and immutable stays false, so the destructor has nothing to
                // undo but the permissions.
                unchangeable = true;
                return;
            }

            handle = ::open (path(), O_RDONLY | O_DIRECTORY);

            if (handle >= 0 && ::ioctl (handle, FS_IOC_GETFLAGS, &originalFlags) == 0)
            {
                // The flag is added to those the folder already has, and the old set is kept in
                // originalFlags for the destructor to put back.
                int flags = originalFlags | FS_IMMUTABLE_FL;
                immutable = ::ioctl (handle, FS_IOC_SETFLAGS, &flags) == 0;
            }

            // Setting the flag may succeed without having the wanted effect, so the folder is
            // probed again.
            unchangeable = immutable && ! entriesCanBeMade();
        }

        ~UnchangeableFolder()
        {
            // The order matters: an immutable folder refuses a change of permissions, so the flag
            // goes first, through the handle that is closed next, and the mode comes last.
            if (immutable)
                ::ioctl (handle, FS_IOC_SETFLAGS, &originalFlags);

            if (handle >= 0)
                ::close (handle);

            ::chmod (path(), 0755);
        }

        bool isUnchangeable() const noexcept { return unchangeable; }

    private:
        // The pointer leads into the string held by folder, so it stays valid as long as this
        // object does.
        const char* path() const { return folder.getFullPathName().toRawUTF8(); }

        // Makes a file and deletes it again, so a folder that can be changed is left as it was
        // found.
        bool entriesCanBeMade() const
        {
            const auto probe = folder.getChildFile ("probe");

            if (! probe.create())
                return false;

            probe.deleteFile();
            return true;
        }

        juce::File folder;
        int handle = -1, originalFlags = 0;
        bool immutable = false, unchangeable = false;
    };

    juce::StringArray namesOf (const std::deque<AnalyticsEvent>& events)
    {
        juce::StringArray names;

        for (const auto& e : events)
            names.add (e.name);

        return names;
    }
}

// Pins the text of the file, attribute by attribute, so that a change of format cannot go
// unnoticed just because reader and writer changed together.
TEST_F (SavedEventsFileTest, WritesTheDocumentedFormat)
{
    SavedEventsFile store (folder);
    ASSERT_TRUE (store.append ({ makeTestEvent ("Startup", 0, "", 123, "abc"), makeTestEvent ("Info Clicked", 1, nullptr, 4000000000u) }));

    const auto text = store.getFile().loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << text;
    EXPECT_TRUE (text.contains ("<google_analytics_event name=\"Startup\" type=\"0\" timestamp=\"123\" user_id=\"abc\">")) << text;
    EXPECT_TRUE (text.contains ("<parameters label=\"\"/>")) << text;
    // The timestamp is written as a signed 32-bit number: 4000000000 - 4294967296 = -294967296.
    EXPECT_TRUE (text.contains ("timestamp=\"-294967296\"")) << text;

    auto root = juce::parseXML (text);
    ASSERT_NE (root, nullptr);
    EXPECT_TRUE (root->hasTagName ("events"));
    ASSERT_EQ (root->getNumChildElements(), 2);

    auto* first = root->getChildElement (0);
    EXPECT_TRUE (first->hasTagName ("google_analytics_event"));
    EXPECT_EQ (first->getChildElement (0)->getTagName(), "parameters");
    EXPECT_EQ (first->getChildElement (1)->getTagName(), "user_properties");
    EXPECT_EQ (first->getChildElement (1)->getAttributeName (0), "dimension1");
    EXPECT_EQ (first->getChildElement (1)->getStringAttribute ("dimension3"), "Test Box");
    // An event made with a null label has a parameters element without attributes, while the empty
    // label above is written as label="". The two must stay distinct.
    EXPECT_EQ (root->getChildElement (1)->getChildElement (0)->getNumAttributes(), 0);
}

// Saves in two steps, so the second append has to keep what the first one wrote. The queue already
// holds one event, which must stay in front: the restored ones are found at index i + 1.
TEST_F (SavedEventsFileTest, RestoresEveryFieldInOrderAndDeletesTheFile)
{
    SavedEventsFile store (folder);
    const std::deque<AnalyticsEvent> saved { makeTestEvent ("Threshold", 1, "-3.50", 42, "u1"),
                                             makeTestEvent ("Reset Clicked", 1, nullptr, 4000000000u, "u1"),
                                             makeTestEvent ("Startup", 0, "", 7, "u2") };
    ASSERT_TRUE (store.append ({ saved[0] }));
    ASSERT_TRUE (store.append ({ saved[1], saved[2] }));

    std::deque<AnalyticsEvent> queue { makeTestEvent ("Already", 1, "x") };
    EXPECT_EQ (store.takeAll (queue), 3);
    EXPECT_FALSE (store.getFile().exists());

    ASSERT_EQ (queue.size(), 4u);

    for (size_t i = 0; i < saved.size(); ++i)
    {
        const auto& got = queue[i + 1];
        EXPECT_EQ (got.name, saved[i].name);
        EXPECT_EQ (got.eventType, saved[i].eventType);
        EXPECT_EQ (got.timestamp, saved[i].timestamp);
        EXPECT_EQ (got.userID, saved[i].userID);
        EXPECT_EQ (got.parameters, saved[i].parameters);
        EXPECT_EQ (got.userProperties, saved[i].userProperties);
        // Two StringPairArrays are equal even if their pairs are in another order, so the keys are
        // compared as lists as well.
        EXPECT_EQ (got.userProperties.getAllKeys(), saved[i].userProperties.getAllKeys());
    }

    // The file went with the first call, so a second one finds nothing and adds nothing.
    EXPECT_EQ (store.takeAll (queue), 0);
}

// What decides whether the file stays is its root element: text that does not parse or has another
// root is left alone, while an events element is consumed and deleted even when it is empty. A
// type of "x" reads as 0.
TEST_F (SavedEventsFileTest, OddContentIsReadSafely)
{
    struct Case { const char* content; int restored; bool fileStays; const char* firstName; };

    const Case cases[] = {
        { "not xml at all", 0, true, nullptr },
        { "<other><google_analytics_event name=\"a\"/></other>", 0, true, nullptr },
        // Missing children and attributes give empty sets and zeros.
        { "<events><google_analytics_event name=\"Bare\"/></events>", 1, false, "Bare" },
        { "<events><google_analytics_event name=\"T\" type=\"x\" timestamp=\"-1\"><parameters/></google_analytics_event></events>", 1, false, "T" },
        { "<events/>", 0, false, nullptr },
    };

    for (const auto& c : cases)
    {
        SavedEventsFile store (folder);
        folder.createDirectory();
        ASSERT_TRUE (store.getFile().replaceWithText (c.content));

        std::deque<AnalyticsEvent> queue;
        EXPECT_EQ (store.takeAll (queue), c.restored) << c.content;
        EXPECT_EQ (store.getFile().exists(), c.fileStays) << c.content;

        if (c.firstName != nullptr)
        {
            ASSERT_FALSE (queue.empty());
            EXPECT_EQ (queue[0].name, c.firstName);
            EXPECT_EQ (queue[0].parameters.size(), 0);
            EXPECT_EQ (queue[0].userProperties.size(), 0);
            EXPECT_EQ (queue[0].eventType, 0);
        }

        store.getFile().deleteFile();
    }

    // The timestamp "-1" comes back as the 32-bit pattern it was written from.
    SavedEventsFile store (folder);
    store.getFile().replaceWithText ("<events><google_analytics_event name=\"T\" timestamp=\"-1\"/></events>");
    std::deque<AnalyticsEvent> queue;
    store.takeAll (queue);
    ASSERT_EQ (queue.size(), 1u);
    EXPECT_EQ (queue[0].timestamp, 0xffffffffu);
}

TEST_F (SavedEventsFileTest, APipeInPlaceOfTheFileIsNeverReadAndTheNextSaveReplacesIt)
{
    // Reading a pipe would wait for a writer for ever: at start-up on the analytics thread,
    // at shut-down on the thread that unloads the plug-in.
    SavedEventsFile store (folder);
    ASSERT_TRUE (makePipe (store.getFile()));

    std::deque<AnalyticsEvent> queue;
    // Starts at -1 so that the 0 expected below can only come from takeAll having returned.
    int restored = -1;
    EXPECT_TRUE (returnsBesidePipe (store.getFile(), [&] { restored = store.takeAll (queue); }));
    EXPECT_EQ (restored, 0);

    bool saved = false;
    EXPECT_TRUE (returnsBesidePipe (store.getFile(), [&] { saved = store.append ({ makeTestEvent ("Fresh", 1, "x") }); }));
    EXPECT_TRUE (saved);

    queue.clear();
    // This call runs without the helper: after the append an ordinary file must be in the pipe's
    // place.
    EXPECT_EQ (store.takeAll (queue), 1);
    EXPECT_EQ (namesOf (queue), juce::StringArray ({ "Fresh" }));
}

TEST_F (SavedEventsFileTest, AFileThatCannotBeRemovedIsNotRestored)
{
    // Restored events go out; left in the file as well, every later start would send them again.
    SavedEventsFile store (folder);
    ASSERT_TRUE (store.append ({ makeTestEvent ("Once", 1, "x") }));

    {
        // The inner scope ends the protection before the second half, where the same file has to
        // be removable again. A skip returns from the test, and the destructor still restores the
        // folder.
        const UnchangeableFolder unchangeable (folder);

        if (! unchangeable.isUnchangeable())
            GTEST_SKIP() << "no way to keep a file from being removed here";

        std::deque<AnalyticsEvent> queue;
        // Nothing is handed out while the file cannot be deleted. The event is not lost by that:
        // the call after the scope restores it once.
        EXPECT_EQ (store.takeAll (queue), 0);
        EXPECT_TRUE (queue.empty());
        EXPECT_TRUE (store.getFile().existsAsFile());
    }

    std::deque<AnalyticsEvent> queue;
    EXPECT_EQ (store.takeAll (queue), 1);
    EXPECT_EQ (namesOf (queue), juce::StringArray ({ "Once" }));
    EXPECT_FALSE (store.getFile().exists());
}

// The file breaks off in the middle of a tag. The append must not fail on it or keep any of it, so
// that one damaged file cannot block later saves.
TEST_F (SavedEventsFileTest, AnUnreadableFileIsReplacedOnTheNextSave)
{
    SavedEventsFile store (folder);
    folder.createDirectory();
    store.getFile().replaceWithText ("<events><broken");

    ASSERT_TRUE (store.append ({ makeTestEvent ("Fresh", 1, "x") }));

    std::deque<AnalyticsEvent> queue;
    EXPECT_EQ (store.takeAll (queue), 1);
    EXPECT_EQ (namesOf (queue), juce::StringArray ({ "Fresh" }));
}

TEST_F (SavedEventsFileTest, KeepsOnlyTheNewestEventsPastItsLimit)
{
    SavedEventsFile store (folder);
    const auto limit = SavedEventsFile::maxEvents;

    // Together the two saves hold limit - 100 + 300 events, 200 too many. The oldest 200 go, which
    // leaves A200 to the last A, limit - 300 of them, and then all 300 B events.
    ASSERT_TRUE (store.append (numbered ("A", 0, limit - 100)));
    ASSERT_TRUE (store.append (numbered ("B", 0, 300)));

    std::deque<AnalyticsEvent> queue;
    EXPECT_EQ (store.takeAll (queue), limit);

    auto expected = namesOf (numbered ("A", 200, limit - 300));
    expected.addArray (namesOf (numbered ("B", 0, 300)));
    EXPECT_EQ (namesOf (queue), expected);

    // A single save above the limit is cut in the same way: of limit + 5 events the first five go,
    // so C5 is the oldest left.
    ASSERT_TRUE (store.append (numbered ("C", 0, limit + 5)));
    queue.clear();
    EXPECT_EQ (store.takeAll (queue), limit);
    EXPECT_EQ (namesOf (queue), namesOf (numbered ("C", 5, limit)));
}

// Two other processes save while this one restores: every event ends up restored exactly once.
TEST_F (SavedEventsFileTest, TwoProcessesSavingWhileAThirdRestoresNeitherLoseNorDuplicate)
{
    // Each writer saves 40 * 5 = 200 events, so the two together make 400.
    constexpr int rounds = 40, perRound = 5;

    // The variable is set only for the child processes, which run this same test as writers. They
    // must return before the part below, or each would start children of its own.
    if (const char* child = std::getenv ("PELN_SAVED_EVENTS_WRITER"))
    {
        SavedEventsFile store (juce::File (std::getenv ("PELN_SAVED_EVENTS_FOLDER")));

        // The numbers run on from round to round: P-0 to P-4, then P-5 to P-9, up to P-199.
        for (int r = 0; r < rounds; ++r)
            ASSERT_TRUE (store.append (numbered (juce::String (child) + "-", r * perRound, perRound)));

        return;
    }

    folder.createDirectory();
    ::setenv ("PELN_SAVED_EVENTS_FOLDER", folder.getFullPathName().toRawUTF8(), 1);

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Limits the child to this one test.
    const juce::String filter = juce::String ("--gtest_filter=") + test->test_suite_name() + "." + test->name();

    juce::OwnedArray<juce::ChildProcess> children;

    for (auto tag : { "P", "Q" })
    {
        ::setenv ("PELN_SAVED_EVENTS_WRITER", tag, 1);
        // A child gets the environment as it is when it starts, so the tag is set anew before each
        // start. Stream flags of 0 leave the child's output uncollected, so it cannot stall on a
        // full pipe that nobody reads.
        auto* child = children.add (new juce::ChildProcess());
        ASSERT_TRUE (child->start (juce::StringArray { self, filter }, 0));
    }

    ::unsetenv ("PELN_SAVED_EVENTS_WRITER");

    SavedEventsFile store (folder);
    std::deque<AnalyticsEvent> restored;

    while (std::any_of (children.begin(), children.end(), [] (auto* c) { return c->isRunning(); }))
    {
        store.takeAll (restored);
        juce::Thread::sleep (2);
    }

    // A failed ASSERT in a writer shows up here as an exit code other than 0.
    for (auto* c : children)
        EXPECT_EQ (c->getExitCode(), 0u);

    // Picks up what was saved between the last call in the loop and the end of the writers.
    store.takeAll (restored);

    std::set<juce::String> unique;
    for (const auto& e : restored)
        unique.insert (e.name);

    // The total alone would miss one event lost and another restored twice; the set of names finds
    // that.
    EXPECT_EQ (restored.size(), (size_t) (2 * rounds * perRound));
    EXPECT_EQ (unique.size(), restored.size());

    // Each writer's events stay in its own order.
    for (auto tag : { "P-", "Q-" })
    {
        // The events of the two writers may be mixed in any way, so the order is checked for each
        // tag by itself.
        juce::StringArray mine;
        for (const auto& e : restored)
            if (e.name.startsWith (tag))
                mine.add (e.name);

        EXPECT_EQ (mine, namesOf (numbered (tag, 0, rounds * perRound)));
    }
}
