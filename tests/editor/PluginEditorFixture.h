#pragma once

#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <juce_analytics/juce_analytics.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

// Every usage event that reaches the framework's analytics singleton while it lives.
class EventRecorder
{
public:
    struct Event
    {
        juce::String name;
        int type;
        juce::StringPairArray parameters;
    };

    EventRecorder()
    {
        destination = new Destination();
        juce::Analytics::getInstance()->addDestination (destination);
    }

    std::vector<Event> take()
    {
        std::lock_guard<std::mutex> lock (destination->mutex);
        return std::exchange (destination->events, {});
    }

    std::vector<Event> takeNamed (const juce::StringArray& names)
    {
        std::vector<Event> out;
        for (auto& e : take())
            if (names.contains (e.name))
                out.push_back (e);
        return out;
    }

private:
    struct Destination : juce::AnalyticsDestination
    {
        void logEvent (const AnalyticsEvent& e) override
        {
            std::lock_guard<std::mutex> lock (mutex);
            events.push_back ({ e.name, e.eventType, e.parameters });
        }
        std::mutex mutex;
        std::vector<Event> events;
    };
    Destination* destination = nullptr;  // owned by the singleton
};

// A processor and its editor on the message thread, as a host holds them.
struct EditorFixture : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<PelnLimiterAudioProcessor> processor = std::make_unique<PelnLimiterAudioProcessor>();
    std::unique_ptr<PelnLimiterAudioProcessorEditor> editor;

    // Made through the processor, so that it knows its active editor.
    void open() { editor.reset (static_cast<PelnLimiterAudioProcessorEditor*> (processor->createEditorIfNeeded())); }
    void close() { editor.reset(); }

    static void runMessages (int ms = 30) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    ~EditorFixture() override
    {
        editor.reset();
        processor.reset();
    }
};
