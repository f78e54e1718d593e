#pragma once

#include "AnalyticsSettings.h"
#include "SavedEventsFile.h"

#include <juce_analytics/juce_analytics.h>

#include <atomic>
#include <memory>

class CurlPost;

/** Sends usage events in batches of measurement-protocol hits, one POST per batch, from
    its own thread; keeps what it could not send in a SavedEventsFile.

    Timing: a batch every base period (1 s unless configured) while posting succeeds; each
    failed post doubles the period, up to maxBackOffFactor times the base period, and the
    first success brings it back to the base. A post fails when it cannot connect or the
    service answers with a status outside 200..299; the events stay queued. A batch the
    service has refused maxRefusals times in a row is dropped, as it would block every later
    event. Redirects are not followed: an answer of 3xx is a refusal. Every post as a whole
    (name lookup, connection, sending, answer) is bounded by the connection timeout.

    Shutdown gives a post under way and the events logged just before one more period, at
    most a second, then cancels the post, which ends at once whatever the network does (a
    hanging name lookup included); what was not sent is saved.

    Bounds: past maxQueuedEvents waiting events the oldest batches are dropped, counted
    through the companion from createEventCounter(), which must be added to the analytics
    singleton right before the destination so that it sees every event the destination does.
*/
class GoogleAnalyticsDestination : public juce::ThreadedAnalyticsDestination
{
public:
    static constexpr int maximumBatchSize = 20;
    static constexpr int maxBackOffFactor = 64;
    static constexpr int maxRefusals = 6;
    static constexpr int maxQueuedEvents = SavedEventsFile::maxEvents;

    explicit GoogleAnalyticsDestination (const AnalyticsSettings& settings);
    ~GoogleAnalyticsDestination() override;

    int getMaximumBatchSize() override { return maximumBatchSize; }
    bool logBatchedEvents (const juce::Array<AnalyticsEvent>& batch) override;
    void stopLoggingEvents() override;

    /** A destination that only counts the events logged, for the queue bound. */
    std::unique_ptr<juce::AnalyticsDestination> createEventCounter() const;

    /** The batch period now in force, in ms. */
    int getCurrentPeriodMs() const noexcept { return currentPeriodMs.load(); }

    /** Events counted in and not yet sent or dropped (restored ones included). */
    juce::int64 getPendingEventCount() const noexcept { return pending->load(); }

    const juce::File& getSavedEventsFile() const noexcept { return savedEvents.getFile(); }

    /** One hit: "v=1&aip=1&tid=<id>&t=event&cid=..&ec=..&ea=..[&el=..]&dimension1=..". */
    static juce::String makeHit (const juce::String& propertyId, const AnalyticsEvent& event);

    /** The hits of a batch joined by "\n". */
    static juce::String makeBatchBody (const juce::String& propertyId, const juce::Array<AnalyticsEvent>& batch);

    /** The period after a failed post: doubled, at most maxBackOffFactor times the base. */
    static int nextBackOffPeriodMs (int currentMs, int baseMs) noexcept;

private:
    void saveUnloggedEvents (const std::deque<AnalyticsEvent>& events) override;
    void restoreUnloggedEvents (std::deque<AnalyticsEvent>& queue) override;

    class EventCounter;

    const juce::String propertyId;
    const juce::String batchUrl;
    const int initialPeriodMs;
    const int connectionTimeoutMs;
    std::atomic<int> currentPeriodMs;
    int consecutiveRefusals = 0;

    juce::CriticalSection postLock;
    bool shouldExit = false;
    std::unique_ptr<CurlPost> post;

    SavedEventsFile savedEvents;
    std::shared_ptr<std::atomic<juce::int64>> pending = std::make_shared<std::atomic<juce::int64>> (0);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GoogleAnalyticsDestination)
};
