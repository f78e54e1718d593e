#pragma once

#include <juce_analytics/juce_analytics.h>

#include <deque>

/** The store of usage events that could not be sent: "analytics_events.xml" in a
    folder of its own, shared by every destination of every process of the user.

    <events>
      <google_analytics_event name=".." type="0" timestamp="123" user_id="..">
        <parameters label=".."/>
        <user_properties dimension1=".." .../>
      </google_analytics_event>
      ...
    </events>

    Every read-modify-write happens under an exclusive lock on a sibling lock file
    and the new content replaces the old one by a rename, so that two hosts saving
    and restoring at once neither lose nor duplicate events. The file keeps at most
    maxEvents events (the oldest are dropped); a file larger than maxFileBytes, or
    anything but a plain file (a pipe, a device), is treated as unreadable.
*/
class SavedEventsFile
{
public:
    using AnalyticsEvent = juce::AnalyticsDestination::AnalyticsEvent;

    static constexpr int maxEvents = 1000;
    static constexpr juce::int64 maxFileBytes = 8 * 1024 * 1024;
    static constexpr int lockTimeoutMs = 2000;

    explicit SavedEventsFile (const juce::File& folder);

    const juce::File& getFile() const noexcept { return file; }

    /** Appends events after those already saved (an unreadable old file is replaced).
        Returns false when nothing could be written. */
    bool append (const std::deque<AnalyticsEvent>& events);

    /** Moves every saved event, in file order, to the end of `queue` and deletes the file.
        An unreadable file, or one that cannot be deleted, is left where it is and nothing
        is restored. Returns the number of events restored. */
    int takeAll (std::deque<AnalyticsEvent>& queue);

    static std::unique_ptr<juce::XmlElement> toXml (const AnalyticsEvent& event);
    static AnalyticsEvent fromXml (const juce::XmlElement& element);

private:
    std::unique_ptr<juce::XmlElement> readRoot() const;

    juce::File file, lockFile;
};
