/*
 * Passes bundles to the audio thread and the replaced ones back for deletion. publish() puts a
 * copy in published for the other threads and the bundle itself in waiting; takeOverWaiting()
 * swaps its contents with active and pushes the old contents on retired, which releaseRetired()
 * empties. The mutexes guard published, limiter and the reading end of retired, and
 * takeOverWaiting() takes neither.
 */
#include "LimiterExchange.h"

#include "HistoryTruePeakBrickWallLimiter.h"
#include "SignalDelayBuffer.h"

#include <algorithm>

LimiterExchange::~LimiterExchange()
{
    clear();
    releaseRetired();
}

std::unique_ptr<LimiterExchange::Bundle> LimiterExchange::makeBundle (std::shared_ptr<HistoryTruePeakBrickWallLimiter> newLimiter,
                                                                      int width, const Bundle* reuse)
{
    auto bundle = std::make_unique<Bundle>();
    bundle->limiter = std::move (newLimiter);
    const auto numChannels = bundle->limiter->getNumChannels();
    bundle->latency = bundle->limiter->getLatencyInSamples();
    width = std::max (width, numChannels);
    const auto chunk = bundle->limiter->getMaxBlockSize();

    if (reuse != nullptr && reuse->dryDelay != nullptr && reuse->latency == bundle->latency
        && reuse->dryDelay->getNumChannels() == numChannels && reuse->crossfadeBuffer->getNumChannels() >= width
        && reuse->crossfadeBuffer->getNumSamples() >= chunk)
    {
        // Not primed again: the audio thread may be running this delay line, and its signal has to
        // carry on.
        bundle->dryDelay = reuse->dryDelay;
        bundle->crossfadeBuffer = reuse->crossfadeBuffer;
        bundle->silence = reuse->silence;
        return bundle;
    }

    bundle->dryDelay = std::make_shared<SignalDelayBuffer> (numChannels, (float) bundle->latency);
    bundle->crossfadeBuffer = std::make_shared<juce::AudioBuffer<float>> (width, std::max ({ 1, chunk, bundle->latency }));
    bundle->silence = std::make_shared<juce::AudioBuffer<float>> (numChannels, std::max (1, bundle->latency));
    bundle->silence->clear();
    primeDryDelay (*bundle);
    return bundle;
}

void LimiterExchange::primeDryDelay (Bundle& bundle)
{
    bundle.dryDelay->reset();
    if (const auto delay = bundle.dryDelay->getDelayInSamples(); delay > 0)
        bundle.dryDelay->process (delay, const_cast<float**> (bundle.silence->getArrayOfWritePointers()));
}

std::shared_ptr<HistoryTruePeakBrickWallLimiter> LimiterExchange::getLimiter() const
{
    const std::lock_guard<std::mutex> lock (publishedMutex);
    return limiter;
}

LimiterExchange::Bundle LimiterExchange::getPublished() const
{
    const std::lock_guard<std::mutex> lock (publishedMutex);
    return published;
}

void LimiterExchange::setActive (Bundle bundle)
{
    // Held in a local until the method ends, so that the previous limiter is not destroyed while
    // the mutex is locked.
    auto previous = std::move (active);
    active = std::move (bundle);
    {
        const std::lock_guard<std::mutex> lock (publishedMutex);
        // A waiting bundle is newer than this one, so it stays the published one.
        if (waiting.load() == nullptr)
        {
            published = active;
            limiter = active.limiter;
        }
    }
    hasAny.store (active.limiter != nullptr);
    // The previous bundle goes here, on the preparing thread.
}

std::shared_ptr<HistoryTruePeakBrickWallLimiter> LimiterExchange::getWaitingLimiter() const
{
    const auto* bundle = waiting.load();
    return bundle != nullptr ? bundle->limiter : nullptr;
}

void LimiterExchange::dropWaiting()
{
    waitingReady.store (false);
    delete waiting.exchange (nullptr);
    const std::lock_guard<std::mutex> lock (publishedMutex);
    published = active;
    limiter = active.limiter;
}

void LimiterExchange::publish (std::unique_ptr<Bundle> bundle)
{
    // What the audio thread replaced since the last publication goes first,
    // so that the queue has room for what this one replaces.
    releaseRetired();
    {
        const std::lock_guard<std::mutex> lock (publishedMutex);
        // Copied before the hand-over, since the audio thread may take the bundle from the
        // exchange on.
        published = *bundle;
        limiter = bundle->limiter;
    }
    hasAny.store (true);
    // A bundle that was still waiting was never seen by the audio thread.
    delete waiting.exchange (bundle.release());
    waitingReady.store (true);
}

void LimiterExchange::releaseRetired()
{
    // The queue allows one consumer at a time, and more than one thread can come here.
    const std::lock_guard<std::mutex> lock (retiredMutex);
    Bundle* bundle = nullptr;
    while (retired.pop (bundle))
        delete bundle;
}

void LimiterExchange::clear()
{
    delete waiting.exchange (nullptr);
    const std::lock_guard<std::mutex> lock (publishedMutex);
    published = {};
    limiter.reset();
}

bool LimiterExchange::takeOverWaiting()
{
    // Room is checked before anything is taken. Only this method pushes, so the push below cannot
    // fail and lose the replaced bundle.
    if (! waitingReady.load() || retired.write_available() == 0)
        return false;
    waitingReady.store (false);
    auto* incoming = waiting.exchange (nullptr);
    // The flag can be set with nothing waiting: when publish() replaces a bundle that still waits,
    // the flag is already true, so the new one may be taken before publish() sets the flag again.
    if (incoming == nullptr)
        return false;

    // Swapping moves ownership only; the replaced bundle is released later.
    std::swap (active, *incoming);
    retired.push (incoming);
    return true;
}
