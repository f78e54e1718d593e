#include "GoogleAnalyticsDestination.h"

#include "CurlPost.h"

class GoogleAnalyticsDestination::EventCounter : public juce::AnalyticsDestination
{
public:
    explicit EventCounter (std::shared_ptr<std::atomic<juce::int64>> countToRaise)
        : count (std::move (countToRaise)) {}

    void logEvent (const AnalyticsEvent&) override { count->fetch_add (1); }

private:
    std::shared_ptr<std::atomic<juce::int64>> count;
};

GoogleAnalyticsDestination::GoogleAnalyticsDestination (const AnalyticsSettings& settings)
    : juce::ThreadedAnalyticsDestination ("GoogleAnalyticsThread"),
      propertyId (settings.propertyId),
      batchUrl (settings.batchUrl),
      initialPeriodMs (settings.basePeriodMs),
      connectionTimeoutMs (settings.connectionTimeoutMs),
      currentPeriodMs (settings.basePeriodMs),
      savedEvents (settings.eventsFolder)
{
    settings.eventsFolder.createDirectory();
    startAnalyticsThread (initialPeriodMs);
}

GoogleAnalyticsDestination::~GoogleAnalyticsDestination()
{
    // Gives a post under way, and the events logged just before, one more period to go out;
    // never more than a second, whatever the configured period, so that unloading stays quick.
    juce::Thread::sleep (juce::jmin (initialPeriodMs, 1000));

    // A cancelled post returns at once and leaves a name lookup under way behind, so the
    // thread ends within milliseconds; the time-out only bounds a fault.
    stopAnalyticsThread (1000);
}

std::unique_ptr<juce::AnalyticsDestination> GoogleAnalyticsDestination::createEventCounter() const
{
    return std::make_unique<EventCounter> (pending);
}

int GoogleAnalyticsDestination::nextBackOffPeriodMs (int currentMs, int baseMs) noexcept
{
    const auto base = (juce::int64) juce::jmax (1, baseMs);
    const auto doubled = 2 * (juce::int64) juce::jmax (1, currentMs);
    const auto limit = juce::jmin ((juce::int64) std::numeric_limits<int>::max(), base * maxBackOffFactor);
    return (int) juce::jmin (doubled, limit);
}

juce::String GoogleAnalyticsDestination::makeHit (const juce::String& id, const AnalyticsEvent& event)
{
    auto escape = [] (const juce::String& s) { return juce::URL::addEscapeChars (s, true); };

    juce::StringArray pairs;
    pairs.add ("t=event");
    pairs.add ("cid=" + escape (event.userID));

    if (event.eventType == 0 || event.eventType == 1)
    {
        pairs.add (event.eventType == 0 ? "ec=Plugin" : "ec=User");
        pairs.add ("ea=" + escape (event.name));

        if (event.parameters.containsKey ("label"))
            pairs.add ("el=" + escape (event.parameters["label"]));

        const auto& keys = event.userProperties.getAllKeys();
        const auto& values = event.userProperties.getAllValues();

        for (int i = 0; i < keys.size(); ++i)
            pairs.add (keys[i] + "=" + escape (values[i]));
    }

    return "v=1&aip=1&tid=" + id + "&" + pairs.joinIntoString ("&");
}

juce::String GoogleAnalyticsDestination::makeBatchBody (const juce::String& id, const juce::Array<AnalyticsEvent>& batch)
{
    juce::StringArray hits;

    for (const auto& event : batch)
        hits.add (makeHit (id, event));

    return hits.joinIntoString ("\n");
}

bool GoogleAnalyticsDestination::logBatchedEvents (const juce::Array<AnalyticsEvent>& batch)
{
    if (pending->load() > maxQueuedEvents)
    {
        {
            const juce::ScopedLock lock (postLock);

            if (shouldExit)
                return false;
        }

        // Dropping the oldest batch: the dispatcher comes back at once until the backlog fits.
        pending->fetch_sub (batch.size());
        setBatchPeriod (0);
        return true;
    }

    setBatchPeriod (currentPeriodMs);

    CurlPost* underWay = nullptr;

    {
        const juce::ScopedLock lock (postLock);

        if (shouldExit)
            return false;

        // The events go to the configured endpoint or nowhere: an answer pointing elsewhere,
        // maybe to another host or scheme, is not followed, and it is no delivery either
        // (a followed redirect would end in the other page's 200 and drop the batch).
        post = std::make_unique<CurlPost> (batchUrl, makeBatchBody (propertyId, batch), connectionTimeoutMs);
        underWay = post.get();
    }

    // No answer (a refused connection, a lookup or an answer that took too long) gives
    // status 0, and an answer such as 503 is no delivery either: only a 2xx status counts.
    const auto status = underWay->perform();
    const auto delivered = status >= 200 && status <= 299;
    const auto refused = ! delivered && status >= 100;

    {
        // Quick: the clean-up waits for no name lookup.
        const juce::ScopedLock lock (postLock);
        post.reset();
    }

    auto removeFromQueue = delivered;

    if (delivered)
    {
        currentPeriodMs = initialPeriodMs;
        consecutiveRefusals = 0;
    }
    else
    {
        currentPeriodMs = nextBackOffPeriodMs (currentPeriodMs, initialPeriodMs);

        if (refused && ++consecutiveRefusals >= maxRefusals)
        {
            consecutiveRefusals = 0;
            removeFromQueue = true;
        }
    }

    if (removeFromQueue)
        pending->fetch_sub (batch.size());

    setBatchPeriod (currentPeriodMs);
    return removeFromQueue;
}

void GoogleAnalyticsDestination::stopLoggingEvents()
{
    const juce::ScopedLock lock (postLock);
    shouldExit = true;

    if (post != nullptr)
        post->cancel();
}

void GoogleAnalyticsDestination::saveUnloggedEvents (const std::deque<AnalyticsEvent>& events)
{
    savedEvents.append (events);
}

void GoogleAnalyticsDestination::restoreUnloggedEvents (std::deque<AnalyticsEvent>& queue)
{
    pending->fetch_add (savedEvents.takeAll (queue));
}
