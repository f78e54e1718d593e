#pragma once

#include "AnalyticsSettings.h"
#include "LoopbackHttpServer.h"

#include <juce_analytics/juce_analytics.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

using AnalyticsEvent = juce::AnalyticsDestination::AnalyticsEvent;

// An event as the singleton builds it; `label` == nullptr means no parameters at all.
inline AnalyticsEvent makeTestEvent (const juce::String& name, int type, const char* label,
                                     juce::uint32 timestamp = 1000, const juce::String& userId = "5f3a9c")
{
    juce::StringPairArray parameters (true);

    if (label != nullptr)
        parameters.set ("label", juce::String::fromUTF8 (label));

    juce::StringPairArray properties (true);
    properties.set ("dimension1", "PelnDuzarirEduruv");
    properties.set ("dimension2", "1.1.0");
    properties.set ("dimension3", "Test Box");
    properties.set ("dimension4", "Linux");
    properties.set ("dimension5", "Unknown");

    return { name, type, timestamp, parameters, userId, properties };
}

// Settings for a destination that posts to a loopback server and keeps its file in `folder`.
inline AnalyticsSettings makeTestSettings (const std::string& endpoint, const juce::File& folder, int basePeriodMs = 10)
{
    AnalyticsSettings settings;
    settings.batchUrl = AnalyticsSettings::makeBatchUrl (endpoint);
    settings.propertyId = "UA-123456789-1";
    settings.eventsFolder = folder;
    settings.basePeriodMs = basePeriodMs;
    settings.connectionTimeoutMs = 1000;
    return settings;
}

// Polls `condition` every 10 ms for at most timeoutMs.
inline bool eventually (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::Thread::sleep (10);
    }

    return true;
}

// Every hit line of every request, in arrival order.
inline juce::StringArray allHits (const std::vector<LoopbackHttpServer::Request>& requests)
{
    juce::StringArray hits;

    for (const auto& r : requests)
        hits.addLines (juce::String::fromUTF8 (r.body.data(), (int) r.body.size()));

    return hits;
}

// The event names ("ea=") of hit lines.
inline juce::StringArray eventNames (const juce::StringArray& hits)
{
    juce::StringArray names;

    for (const auto& hit : hits)
        names.add (hit.fromFirstOccurrenceOf ("&ea=", false, false).upToFirstOccurrenceOf ("&", false, false));

    return names;
}

// A fresh folder of this process's own: parallel test processes never share one.
inline juce::File makeTestFolder (const juce::String& prefix)
{
    const auto name = prefix + "_" + juce::String (juce::Time::currentTimeMillis()) + "_"
                    + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
}

// Puts a named pipe where `file` would be.
inline bool makePipe (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
}

// Runs `call` and tells whether it returned by itself; one still waiting on the pipe `pipe`
// after 10 s is given a writer that closes at once, so that it ends too, and counts as stuck.
inline bool returnsBesidePipe (const juce::File& pipe, const std::function<void()>& call)
{
    auto running = std::async (std::launch::async, call);

    if (running.wait_for (std::chrono::seconds (10)) == std::future_status::ready)
    {
        running.get();
        return true;
    }

    while (running.wait_for (std::chrono::milliseconds (10)) != std::future_status::ready)
    {
        const auto writer = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);

        if (writer >= 0)
            ::close (writer);
    }

    running.get();
    return false;
}
