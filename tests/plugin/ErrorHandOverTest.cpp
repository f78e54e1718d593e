/*
 * Checks the two places where repeated failure messages are held back. A message given to
 * handOver() waits in the queue unless it repeats the one handed over last, and draining the queue
 * shows what got through. reportHere() and apply() set the last error and log it, and the recorded
 * analytics events show which messages were logged. The last test covers turning a caught object
 * into its message.
 */
#include "ErrorHandOver.h"
#include "RecordingAnalytics.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
struct ErrorHandOverRules : public ::testing::Test
{
    // The messages waiting in the queue, in order; the queue is then empty.
    std::vector<std::string> handedOver()
    {
        std::vector<std::string> messages;
        queue.drain ([&] (const UsageEventHandOver::Event& event) {
            EXPECT_TRUE (event.isError);
            messages.push_back (event.text);
        });
        return messages;
    }

    // Takes the events out of the record, so a second call sees just what was logged since the
    // first.
    std::vector<juce::String> logged()
    {
        std::vector<juce::String> labels;
        for (auto& event : analytics.takeEvents())
            if (event.name == "Exception Thrown")
                labels.push_back (event.parameters["label"]);
        return labels;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    RecordingAnalytics analytics;
    UsageEventHandOver queue;
    // Built from queue, which therefore has to be declared above it: members are initialised in
    // declaration order.
    ErrorHandOver errors { queue };
};

using Strings = std::vector<std::string>;
using Labels = std::vector<juce::String>;
} // namespace

TEST_F (ErrorHandOverRules, StartsWithoutAnErrorAndKeepsTheLastOne)
{
    EXPECT_FALSE (errors.getLastError().hasError);
    EXPECT_EQ (errors.getLastError().message, "noException");
    errors.reportHere ("first");
    errors.apply ("second");
    EXPECT_TRUE (errors.getLastError().hasError);
    EXPECT_EQ (errors.getLastError().message, "second");
}

TEST_F (ErrorHandOverRules, ARepeatedFailureIsHandedOverOnce)
{
    for (int block = 0; block < 10; ++block)
        errors.handOver ("persistent");
    // The comparison is with the message handed over last, so "persistent" goes through again
    // after "another": 12 calls leave three entries.
    errors.handOver ("another");
    errors.handOver ("persistent");
    EXPECT_EQ (handedOver(), (Strings { "persistent", "another", "persistent" }));
}

// After the message thread reported its own error, the repeated one must
// replace it again in the report.
TEST_F (ErrorHandOverRules, AnErrorReportedHereLetsTheRepeatedOneThroughAgain)
{
    errors.handOver ("audio");
    errors.reportHere ("message thread");
    errors.handOver ("audio");
    errors.handOver ("audio");
    EXPECT_EQ (handedOver(), (Strings { "audio", "audio" }));
}

TEST_F (ErrorHandOverRules, AFailureThatFoundTheQueueFullIsReportedByTheNext)
{
    int pushed = 0;
    while (queue.pushValueEvent ("filler", 0.0f, AnalyticsEventType::user))
        ++pushed;
    ASSERT_GT (pushed, 0);
    errors.handOver ("lost");
    // An empty callback, because handedOver() expects errors and the fillers are value events. The
    // refused "lost" must not count as handed over, or the next call would be held back as a
    // repeat.
    queue.drain ([] (const UsageEventHandOver::Event&) {});
    errors.handOver ("lost");
    EXPECT_EQ (handedOver(), (Strings { "lost" }));
}

// Each distinct failure is logged once, alone or alternating with others,
// while the last 64 are remembered.
TEST_F (ErrorHandOverRules, EachFailureIsLoggedOnceAmongTheLastSixtyFour)
{
    analytics.takeEvents();
    errors.reportHere ("a");
    errors.apply ("b");
    errors.reportHere ("a");
    errors.apply ("b");
    EXPECT_EQ (logged(), (Labels { "a", "b" }));

    // With "a" and "b" these 62 make 64, so "a" is the oldest one remembered. Repeating it below
    // does not renew its place: "one more" still pushes it out, and it is logged again.
    for (int i = 0; i < 62; ++i)
        errors.apply ("other " + juce::String (i));
    logged();
    errors.apply ("a");   // still among the last 64
    EXPECT_EQ (logged(), Labels {});
    errors.apply ("one more");
    errors.apply ("a");   // pushed out by the one more
    EXPECT_EQ (logged(), (Labels { "one more", "a" }));
}

TEST (ErrorHandOver, NamesWhatWasThrown)
{
    // Thrown by address below, so it has to outlive the throw.
    const std::runtime_error byPointer ("by pointer");
    struct Case
    {
        std::function<void()> thrower;
        std::string message;
    };
    for (const auto& c : { Case { [] { throw std::invalid_argument ("a standard one"); }, "a standard one" },
                           Case { [&] { throw &byPointer; }, "by pointer" },
                           Case { [] { throw static_cast<const std::exception*> (nullptr); }, "Unkown issue" },
                           Case { [] { throw 42; }, "Unkown issue" } })
    {
        try
        {
            c.thrower();
            FAIL() << "nothing thrown";
        }
        catch (...)
        {
            // Has to be called inside the handler, while there is a current exception to look at.
            EXPECT_EQ (std::string (ErrorHandOver::messageOfCurrentException()), c.message);
        }
    }
}
