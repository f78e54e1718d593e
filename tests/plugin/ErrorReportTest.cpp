/*
 * Follows a failure through the whole processor, from the throw to the report and the analytics
 * log. handleException() takes failures on whichever thread they occur; those from other threads
 * wait until the message thread calls getLastError() or flushHandOvers(), which is when they are
 * logged. The tests therefore join their thread first, then read the report, then take the
 * recorded events. A processor whose limiter factory throws on demand covers preparation and
 * reset, and a limiter with an invalid curve covers block processing.
 */
#include "HistoryTruePeakBrickWallLimiter.h"
#include "PluginProcessor.h"
#include "ProcessorTestSupport.h"
#include "RecordingAnalytics.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <thread>

namespace
{
struct ErrorReport : public ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    RecordingAnalytics analytics;
};

// Picks the labels of the exception events, in the order logged, and checks that they have type 0,
// the one sent under the category "Plugin".
std::vector<juce::String> exceptionLabels (const std::vector<RecordingAnalytics::Event>& events)
{
    std::vector<juce::String> labels;
    for (auto& event : events)
        if (event.name == "Exception Thrown")
        {
            EXPECT_EQ (event.type, 0);
            labels.push_back (event.parameters["label"]);
        }
    return labels;
}
} // namespace

TEST_F (ErrorReport, StartsEmptyAndKeepsTheLastMessage)
{
    PelnLimiterAudioProcessor processor;
    // Throws away what constructing the processor may have recorded, so that the check at the end
    // sees this test's events alone.
    analytics.takeEvents();
    auto report = processor.getLastError();
    EXPECT_FALSE (report.hasError);
    EXPECT_EQ (report.message, "noException");

    processor.handleException (std::runtime_error ("first"));
    processor.handleException (std::runtime_error ("first"));
    processor.handleException (std::length_error ("second"));
    report = processor.getLastError();
    EXPECT_TRUE (report.hasError);
    EXPECT_EQ (report.message, "second");
    // A repeated error is logged once.
    EXPECT_EQ (exceptionLabels (analytics.takeEvents()), (std::vector<juce::String> { "first", "second" }));
}

TEST_F (ErrorReport, ReportsFromOtherThreadsReachTheMessageThreadInOrder)
{
    PelnLimiterAudioProcessor processor;
    analytics.takeEvents();
    // 101 failures, but the 99 repeats of "persistent" are held back, so two messages wait for the
    // message thread.
    std::thread audio ([&] {
        for (int block = 0; block < 100; ++block)
            processor.handleException (std::runtime_error ("persistent"));
        processor.handleException (std::runtime_error ("then another"));
    });
    audio.join();
    // Nothing is logged on the reporting thread itself.
    EXPECT_TRUE (exceptionLabels (analytics.getEvents()).empty());

    // Reading the report also takes in what other threads handed over. The log was still empty
    // just before this call and holds both messages after it.
    const auto report = processor.getLastError();
    EXPECT_TRUE (report.hasError);
    EXPECT_EQ (report.message, "then another");
    EXPECT_EQ (exceptionLabels (analytics.takeEvents()), (std::vector<juce::String> { "persistent", "then another" }));
}

// The report shows the latest failure: one that repeats on the audio thread
// replaces a message that the message thread reported in between.
TEST_F (ErrorReport, AFailureRepeatedAfterAnotherOneIsTheLastMessageAgain)
{
    PelnLimiterAudioProcessor processor;
    analytics.takeEvents();
    // Joins before it returns, so the failures arrive in the order of the calls and the captured
    // message outlives the thread.
    auto onAudioThread = [&] (const char* message) {
        std::thread audio ([&] { processor.handleException (std::runtime_error (message)); });
        audio.join();
    };
    onAudioThread ("persistent");
    EXPECT_EQ (processor.getLastError().message, "persistent");
    // Reported directly on the message thread. Afterwards the audio thread's "persistent" no
    // longer counts as a repeat, or the report would stay at "layout failed".
    processor.handleException (std::runtime_error ("layout failed"));
    EXPECT_EQ (processor.getLastError().message, "layout failed");
    onAudioThread ("persistent");
    onAudioThread ("persistent");
    EXPECT_EQ (processor.getLastError().message, "persistent");
    // Each message is still logged once.
    EXPECT_EQ (exceptionLabels (analytics.takeEvents()), (std::vector<juce::String> { "persistent", "layout failed" }));
}

// Dense automation can fill the hand-over before the message thread drains
// it: a failure that finds it full is reported by the next one, never lost.
TEST_F (ErrorReport, AFailureThatFindsTheHandOverFullIsReportedByTheNextOne)
{
    PelnLimiterAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    analytics.takeEvents();
    std::thread automation ([&] {
        // The value runs from -1 to -10 and starts again, so each change differs from the one
        // before and gives a new event. Nothing drains the hand-over meanwhile, so it is full when
        // the failure comes.
        for (int change = 0; change < 400; ++change)
            setParameterValue (processor, "Threshold", -1.0f - (float) (change % 10));
        processor.handleException (std::runtime_error ("persistent"));
    });
    automation.join();
    // Empties the hand-over of the threshold changes. The failure was refused, so there is still
    // no exception to log.
    processor.flushHandOvers();
    EXPECT_TRUE (exceptionLabels (analytics.takeEvents()).empty());

    std::thread audio ([&] { processor.handleException (std::runtime_error ("persistent")); });
    audio.join();
    const auto report = processor.getLastError();
    EXPECT_TRUE (report.hasError);
    EXPECT_EQ (report.message, "persistent");
    EXPECT_EQ (exceptionLabels (analytics.takeEvents()), (std::vector<juce::String> { "persistent" }));
}

namespace
{
// Preparation and reset build limiters through this seam; each case throws
// something else from it.
class FailingProcessor : public PelnLimiterAudioProcessor
{
public:
    // Left empty, the processor builds limiters as usual; a test can set it after a preparation
    // that worked.
    std::function<void()> thrower;

protected:
    // Throws before the base class builds anything, so the caller gets no limiter from a failing
    // call.
    std::shared_ptr<HistoryTruePeakBrickWallLimiter> makeLimiter (double rate, int maxBlock, int numChannels) override
    {
        if (thrower)
            thrower();
        return PelnLimiterAudioProcessor::makeLimiter (rate, maxBlock, numChannels);
    }
};

// One row of the table below: what to throw and the message the report must then show.
struct ThrownCase
{
    const char* description;
    std::function<void()> thrower;
    const char* message;
};

// At namespace scope, so the lambda in the table can throw its address without a capture and the
// object is still there when the message is read.
const std::length_error pointedAt ("thrown as a pointer");

// Standard exceptions, thrown as objects or by pointer, must give their what() text; other types
// have no text to ask for and share one fixed message.
const std::vector<ThrownCase> thrownCases = {
    { "runtime_error", [] { throw std::runtime_error ("No more memory left in queue"); }, "No more memory left in queue" },
    { "invalid_argument", [] { throw std::invalid_argument ("curve type could not be found"); }, "curve type could not be found" },
    { "overflow_error", [] { throw std::overflow_error ("overflow"); }, "overflow" },
    { "pointer to an exception", [] { throw &pointedAt; }, "thrown as a pointer" },
    { "int", [] { throw 42; }, "Unkown issue" },
    { "string", [] { throw std::string ("not an exception"); }, "Unkown issue" },
    { "C string", [] { throw "not an exception either"; }, "Unkown issue" },
};
} // namespace

TEST_F (ErrorReport, PreparationReportsEveryThrownObject)
{
    for (const auto& thrown : thrownCases)
    {
        SCOPED_TRACE (thrown.description);
        // A new processor for each row, because messages already logged are remembered: the last
        // three rows share one message, and with a common processor it would be logged for the
        // first of them alone.
        FailingProcessor processor;
        processor.thrower = thrown.thrower;
        analytics.takeEvents();
        EXPECT_NO_THROW (processor.prepareToPlay (48000.0, 512));
        const auto report = processor.getLastError();
        EXPECT_TRUE (report.hasError);
        EXPECT_EQ (report.message, thrown.message);
        EXPECT_EQ (exceptionLabels (analytics.takeEvents()), (std::vector<juce::String> { thrown.message }));
        // The first preparation failed, so there is no earlier limiter to fall back on.
        EXPECT_EQ (processor.getLimiter(), nullptr);
    }
}

TEST_F (ErrorReport, ResetReportsAndKeepsTheLimiterInUse)
{
    FailingProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    const auto before = processor.getLimiter();
    // Set only after the preparation, which needs a working factory. The reset then fails while
    // building the replacement, and the limiter from before must stay in place.
    processor.thrower = [] { throw std::runtime_error ("reset failed"); };
    analytics.takeEvents();
    EXPECT_NO_THROW (processor.resetLimiter());
    EXPECT_EQ (processor.getLastError().message, "reset failed");
    EXPECT_EQ (processor.getLimiter(), before);
    EXPECT_EQ (exceptionLabels (analytics.takeEvents()), (std::vector<juce::String> { "reset failed" }));
}

// A limiter that fails in every block: the report is made once and handed to
// the message thread, and the unlimited signal never reaches the output.
TEST_F (ErrorReport, APersistentFailureInBlockProcessingIsReportedOnceAndSilenced)
{
    PelnLimiterAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    processor.getLimiter()->setReleaseCurve (9);   // no such curve: every release throws
    setParameterValue (processor, "Threshold", -12.0f);
    analytics.takeEvents();

    Channels channels (2);
    std::thread audio ([&] {
        // Loud and quiet bursts of 0.1 s take turns, 2 s in all. Each drop from 1.0 to 0.01 lets
        // the limiter release, and the release is what looks up the invalid curve.
        for (int burst = 0; burst < 20; ++burst)
        {
            auto loud = twoChannels (TestSignals::sine (48000.0, 440.0, burst % 2 == 0 ? 1.0 : 0.01, 4800));
            playThrough (processor, loud, 512);
            for (int c = 0; c < 2; ++c)
                channels[(size_t) c].insert (channels[(size_t) c].end(), loud[(size_t) c].begin(), loud[(size_t) c].end());
        }
    });
    audio.join();

    // The limiter may fail on in other ways once it failed; each message is
    // logged once however many blocks fail.
    const auto report = processor.getLastError();
    // getLastError() has to come before the events are taken, since it brings the audio thread's
    // messages over to be logged.
    EXPECT_TRUE (report.hasError);
    const auto labels = exceptionLabels (analytics.takeEvents());
    ASSERT_FALSE (labels.empty());
    EXPECT_EQ (labels.front(), "curve type could not be found");
    EXPECT_EQ (labels.back(), report.message);
    // Collects the labels without duplicates; if the counts agree, no message was logged twice.
    juce::StringArray distinct;
    for (auto& label : labels)
        distinct.addIfNotAlreadyThere (label);
    EXPECT_EQ (distinct.size(), (int) labels.size());
    // -12 dB is a gain of about 0.251, and the 5 % margin allows up to about 0.264. The loud
    // bursts reach 1.0, so unlimited samples would fail this clearly.
    for (auto& channel : channels)
        for (auto sample : channel)
            ASSERT_LE (std::abs (sample), juce::Decibels::decibelsToGain (-12.0f) * 1.05f);
}
