#include "AnalyticsSetUp.h"

#include "AnalyticsSettings.h"
#include "GoogleAnalyticsDestination.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <shared_mutex>
#include <utility>

namespace
{
    // Writers change the singleton's destinations or user data; every logger of ours reads.
    std::shared_mutex& analyticsLock()
    {
        static std::shared_mutex lock;
        return lock;
    }

    // Set while reporting was found unconfigured in this life of the framework, so that a
    // library whose first set-up found no settings stays quiet instead of changing course
    // mid-session. It goes with the framework's shut-down objects, as the singleton does, so
    // the next life reads its settings again (a new singleton may well sit where the old one
    // was, so its address would not tell).
    struct UnconfiguredMarker;
    UnconfiguredMarker* unconfiguredMarker = nullptr;

    struct UnconfiguredMarker : public juce::DeletedAtShutdown
    {
        ~UnconfiguredMarker() override
        {
            const std::unique_lock lock (analyticsLock());

            if (unconfiguredMarker == this)
                unconfiguredMarker = nullptr;
        }
    };

    bool holdsOurDestination (juce::Analytics& analytics)
    {
        for (auto* destination : analytics.getDestinations())
            if (dynamic_cast<GoogleAnalyticsDestination*> (destination) != nullptr)
                return true;

        return false;
    }

    juce::StringArray getDeviceIdentifiers()
    {
        // The identifier format is what earlier versions sent: keep it although the
        // framework now prefers another source.
        JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
        return juce::SystemStats::getDeviceIdentifiers();
        JUCE_END_IGNORE_WARNINGS_GCC_LIKE
    }
}

juce::String makeAnalyticsUserId (const juce::StringArray& deviceIdentifiers)
{
    return juce::String::toHexString ((juce::uint64) deviceIdentifiers.joinIntoString (":").hashCode64());
}

juce::StringPairArray makeAnalyticsUserProperties (const juce::String& hostDescription)
{
    juce::StringPairArray properties (true);
    properties.set ("dimension1", "PelnDuzarirEduruv");
    properties.set ("dimension2", "1.1.0");
    properties.set ("dimension3", juce::SystemStats::getDeviceDescription());
    properties.set ("dimension4", juce::SystemStats::getOperatingSystemName());
    properties.set ("dimension5", hostDescription);
    return properties;
}

void setUpAnalytics()
{
    const std::unique_lock lock (analyticsLock());
    auto* analytics = juce::Analytics::getInstance();

    if (holdsOurDestination (*analytics) || unconfiguredMarker != nullptr)
        return;

    const auto settings = AnalyticsSettings::load();

    if (! settings.isEnabled())
    {
        unconfiguredMarker = new UnconfiguredMarker();
        return;
    }

    analytics->setUserId (makeAnalyticsUserId (getDeviceIdentifiers()));
    analytics->setUserProperties (makeAnalyticsUserProperties (juce::PluginHostType().getHostDescription()));

    auto destination = std::make_unique<GoogleAnalyticsDestination> (settings);
    analytics->addDestination (destination->createEventCounter().release());
    analytics->addDestination (destination.release());
}

void shutDownAnalytics()
{
    UnconfiguredMarker* marker = nullptr;
    {
        const std::unique_lock lock (analyticsLock());
        marker = std::exchange (unconfiguredMarker, nullptr);

        if (auto* analytics = juce::Analytics::getInstanceWithoutCreating())
        {
            analytics->setUserId ({});
            analytics->setUserProperties ({});
            analytics->getDestinations().clear();
        }
    }
    // Its destructor takes the lock itself.
    delete marker;
}

void logToAnalytics (const juce::String& name, const juce::StringPairArray& parameters, int type)
{
    const std::shared_lock lock (analyticsLock());
    juce::Analytics::getInstance()->logEvent (name, parameters, type);
}
