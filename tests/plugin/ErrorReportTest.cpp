#include "PluginProcessor.h"
#include "RecordingAnalytics.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
struct ErrorReport : public ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    RecordingAnalytics analytics;
};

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
    std::thread audio ([&] {
        for (int block = 0; block < 100; ++block)
            processor.handleException (std::runtime_error ("persistent"));
        processor.handleException (std::runtime_error ("then another"));
    });
    audio.join();
    // Nothing is logged on the reporting thread itself.
    EXPECT_TRUE (exceptionLabels (analytics.getEvents()).empty());

    const auto report = processor.getLastError();
    EXPECT_TRUE (report.hasError);
    EXPECT_EQ (report.message, "then another");
    EXPECT_EQ (exceptionLabels (analytics.takeEvents()), (std::vector<juce::String> { "persistent", "then another" }));
}
