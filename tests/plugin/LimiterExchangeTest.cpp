/*
 * Checks how limiter bundles pass from the code that publishes them to the code that plays them,
 * with both sides played in turn on the test's own thread. A bundle is made around a limiter, set
 * active or published, and then taken over, and the getters must tell the published view from the
 * active one at each step. Weak pointers show when a replaced limiter is really destroyed. The
 * last two tests turn to what travels with a limiter: the dry delay line and the cross-fade
 * buffer.
 */
#include "HistoryTruePeakBrickWallLimiter.h"
#include "LimiterExchange.h"
#include "SignalDelayBuffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
std::shared_ptr<HistoryTruePeakBrickWallLimiter> makeLimiter (int numChannels = 2, double rate = 48000.0)
{
    return std::make_shared<HistoryTruePeakBrickWallLimiter> ((float) rate, 512, numChannels, 8.0f, 4.0f, (std::uint16_t) 50,
                                                              (std::uint64_t) 0);
}

std::unique_ptr<LimiterExchange::Bundle> bundleOf (std::shared_ptr<HistoryTruePeakBrickWallLimiter> limiter)
{
    // Null means there is no earlier bundle whose buffers could be shared, so this one gets its
    // own.
    return LimiterExchange::makeBundle (std::move (limiter), 2, nullptr);
}
} // namespace

TEST (LimiterExchange, APublishedLimiterIsSeenAtOnceAndPlaysFromTheNextBlock)
{
    LimiterExchange exchange;
    EXPECT_FALSE (exchange.hasLimiter());
    EXPECT_FALSE (exchange.takeOverWaiting());

    const auto first = makeLimiter();
    exchange.setActive (*bundleOf (first));
    EXPECT_TRUE (exchange.hasLimiter());
    EXPECT_EQ (exchange.getLimiter(), first);

    const auto second = makeLimiter();
    exchange.publish (bundleOf (second));
    EXPECT_TRUE (exchange.isWaiting());
    // From here until the take-over the two views differ: getLimiter() already gives the second
    // limiter, while getActive() still holds the first.
    EXPECT_EQ (exchange.getLimiter(), second);
    EXPECT_EQ (exchange.getPublished().limiter, second);
    EXPECT_EQ (exchange.getActive().limiter, first);

    EXPECT_TRUE (exchange.takeOverWaiting());
    EXPECT_FALSE (exchange.isWaiting());
    EXPECT_EQ (exchange.getActive().limiter, second);
    EXPECT_FALSE (exchange.takeOverWaiting());
}

// The audio thread only swaps: the bundle it replaced stays alive until it is
// released elsewhere, since a limiter's destructor joins its history thread.
TEST (LimiterExchange, AReplacedBundleIsReleasedOnlyByTheReleasingThread)
{
    LimiterExchange exchange;
    std::weak_ptr<HistoryTruePeakBrickWallLimiter> first;
    {
        auto limiter = makeLimiter();
        first = limiter;
        // The limiter is moved in and the temporary bundle dies with this statement, so the
        // exchange alone keeps it alive. A strong reference left in the test would make the last
        // check fail.
        exchange.setActive (*bundleOf (std::move (limiter)));
    }
    exchange.publish (bundleOf (makeLimiter()));
    ASSERT_TRUE (exchange.takeOverWaiting());
    EXPECT_FALSE (first.expired());
    exchange.releaseRetired();
    EXPECT_TRUE (first.expired());
}

TEST (LimiterExchange, ANewerPublicationReplacesOneThatStillWaited)
{
    LimiterExchange exchange;
    exchange.setActive (*bundleOf (makeLimiter()));
    std::weak_ptr<HistoryTruePeakBrickWallLimiter> never;
    {
        auto limiter = makeLimiter();
        never = limiter;
        exchange.publish (bundleOf (std::move (limiter)));
    }
    const auto newest = makeLimiter();
    exchange.publish (bundleOf (newest));
    // Neither a take-over nor releaseRetired() has run, so the second publish() itself must have
    // freed the limiter that was never played.
    EXPECT_TRUE (never.expired());
    ASSERT_TRUE (exchange.takeOverWaiting());
    EXPECT_EQ (exchange.getActive().limiter, newest);
}

TEST (LimiterExchange, PreparationWhileOneWaitsKeepsItPublishedUntilDropped)
{
    LimiterExchange exchange;
    const auto waiting = makeLimiter();
    exchange.publish (bundleOf (waiting));
    const auto prepared = makeLimiter();
    exchange.setActive (*bundleOf (prepared));
    // Setting another limiter active does not push the waiting one aside: it stays the published
    // one until dropWaiting(), after which the active one shows again.
    EXPECT_EQ (exchange.getLimiter(), waiting);
    EXPECT_EQ (exchange.getWaitingLimiter(), waiting);

    exchange.dropWaiting();
    EXPECT_EQ (exchange.getWaitingLimiter(), nullptr);
    EXPECT_FALSE (exchange.isWaiting());
    EXPECT_EQ (exchange.getLimiter(), prepared);
    EXPECT_FALSE (exchange.takeOverWaiting());
    EXPECT_EQ (exchange.getActive().limiter, prepared);
}

TEST (LimiterExchange, ABundleKeepsTheDelayLineOfOneWithTheSameChannelsAndLatency)
{
    const auto stereo = bundleOf (makeLimiter (2));
    ASSERT_GT (stereo->latency, 0);
    EXPECT_EQ (stereo->dryDelay->getDelayInSamples(), stereo->latency);
    EXPECT_EQ (stereo->dryDelay->getNumChannels(), 2);
    EXPECT_GE (stereo->crossfadeBuffer->getNumSamples(), 512);

    const auto again = LimiterExchange::makeBundle (makeLimiter (2), 2, stereo.get());
    // The pointers are compared, not the contents: both bundles share the same objects.
    EXPECT_EQ (again->dryDelay, stereo->dryDelay);
    EXPECT_EQ (again->crossfadeBuffer, stereo->crossfadeBuffer);

    const auto mono = LimiterExchange::makeBundle (makeLimiter (1), 1, stereo.get());
    EXPECT_NE (mono->dryDelay, stereo->dryDelay);
    EXPECT_EQ (mono->dryDelay->getNumChannels(), 1);

    // A wider host needs a wider cross-fade buffer than the one there is.
    const auto wider = LimiterExchange::makeBundle (makeLimiter (2), 4, stereo.get());
    EXPECT_NE (wider->dryDelay, stereo->dryDelay);
    EXPECT_EQ (wider->crossfadeBuffer->getNumChannels(), 4);
}

// Primed with silence, the dry line delays an impulse by the latency from the
// very first sample on, and again after it was emptied and primed anew.
TEST (LimiterExchange, ThePrimedDryLineDelaysFromItsFirstSample)
{
    auto bundle = bundleOf (makeLimiter (1));
    // The first pass tests the priming done by makeBundle(), the second the one done by
    // primeDryDelay() at the end of the first.
    for (int pass = 0; pass < 2; ++pass)
    {
        // Ten samples more than the latency let the impulse come out within one call: a latency of
        // 100 would give 110 samples, with the 1 at index 100.
        const auto length = bundle->latency + 10;
        std::vector<float> signal ((size_t) length, 0.0f);
        signal[0] = 1.0f;
        float* channels[] = { signal.data() };
        ASSERT_EQ (bundle->dryDelay->process (length, channels), length);
        for (int i = 0; i < length; ++i)
            EXPECT_EQ (signal[(size_t) i], i == bundle->latency ? 1.0f : 0.0f) << i;
        LimiterExchange::primeDryDelay (*bundle);
    }
}
