/*
 * Checks the decision between keeping a limiter and building a new one when the host prepares for
 * a rate and channel count. The fixture hands prepare() a factory that counts its calls, and the
 * exchange then shows which limiter is active or still waiting. The highest position a limiter has
 * reached stands for its session, which must keep its length in seconds when the rate changes. The
 * last test covers the limits put on the host's rate and block size.
 */
#include "HistoryTruePeakBrickWallLimiter.h"
#include "LimiterPreparation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
std::shared_ptr<HistoryTruePeakBrickWallLimiter> limiterFor (double rate, int maxBlock = 512, int numChannels = 2)
{
    return std::make_shared<HistoryTruePeakBrickWallLimiter> ((float) rate, maxBlock, numChannels, 8.0f, 4.0f, (std::uint16_t) 50,
                                                              (std::uint64_t) 0);
}

struct LimiterPreparationRules : public ::testing::Test
{
    // Prepares for the rate; returns how many limiters were built.
    int prepareAt (double rate, int numChannels = 2)
    {
        // Counted inside the factory, so 0 means that prepare() found a limiter it could keep.
        int built = 0;
        LimiterPreparation::prepare (exchange, rate, 512, numChannels, 2, [&] {
            ++built;
            return limiterFor (rate, 512, numChannels);
        });
        return built;
    }

    LimiterExchange exchange;
};
} // namespace

TEST_F (LimiterPreparationRules, ALimiterBuiltForTheSettingsStays)
{
    EXPECT_EQ (prepareAt (48000.0), 1);
    const auto first = exchange.getLimiter();
    EXPECT_EQ (prepareAt (48000.0), 0);
    EXPECT_EQ (exchange.getLimiter(), first);
    EXPECT_EQ (exchange.getActive().limiter, first);
}

// Ten seconds of session reached at 48 kHz are ten seconds at 96 kHz.
TEST_F (LimiterPreparationRules, ANewRateBuildsALimiterThatCarriesTheSessionOn)
{
    prepareAt (48000.0);
    exchange.getLimiter()->raiseMaxPosition (480000);
    EXPECT_EQ (prepareAt (96000.0), 1);
    const auto limiter = exchange.getLimiter();
    EXPECT_EQ (limiter->getSampleRate(), 96000.0f);
    EXPECT_EQ (limiter->getMaxPosition(), 960000u);

    // Another channel count has other histories: none carry over.
    EXPECT_EQ (prepareAt (96000.0, 1), 1);
    EXPECT_EQ (exchange.getLimiter()->getMaxPosition(), 0u);
}

TEST_F (LimiterPreparationRules, AWaitingLimiterForOtherSettingsGivesItsSessionToTheNewOne)
{
    prepareAt (48000.0);
    auto restored = limiterFor (44100.0);
    restored->raiseMaxPosition (441000);
    exchange.publish (LimiterExchange::makeBundle (restored, 2, nullptr));
    // The active limiter already fits 48 kHz, yet a new one is built, because the session to go on
    // with is the waiting one's: 441000 samples at 44.1 kHz are ten seconds, or 480000 at 48 kHz.
    EXPECT_EQ (prepareAt (48000.0), 1);
    EXPECT_EQ (exchange.getWaitingLimiter(), nullptr);
    EXPECT_NE (exchange.getLimiter(), restored);
    EXPECT_EQ (exchange.getLimiter()->getMaxPosition(), 480000u);
}

TEST_F (LimiterPreparationRules, AWaitingLimiterForTheseSettingsStaysWaiting)
{
    prepareAt (48000.0);
    const auto restored = limiterFor (48000.0);
    exchange.publish (LimiterExchange::makeBundle (restored, 2, nullptr));
    // The waiting limiter fits, so nothing is built; it is not made active either, but left for
    // the audio thread to take over.
    EXPECT_EQ (prepareAt (48000.0), 0);
    EXPECT_EQ (exchange.getWaitingLimiter(), restored);
    EXPECT_EQ (exchange.getLimiter(), restored);
}

TEST (LimiterPreparation, HostSettingsOutsideWhatALimiterTakes)
{
    // Both limits, 1000 and 1536000, are themselves usable.
    for (const auto rate : { 1000.0, 44100.0, 1536000.0 })
        EXPECT_TRUE (LimiterPreparation::isUsableSampleRate (rate)) << rate;
    // NaN makes every ordered comparison false, so a check that only asked whether the rate is too
    // low or too high would let it through.
    for (const auto rate : { 0.0, -48000.0, 999.0, 1536001.0, std::nan (""), std::numeric_limits<double>::infinity() })
        EXPECT_FALSE (LimiterPreparation::isUsableSampleRate (rate)) << rate;

    struct Case
    {
        int promised, used;
    };
    // Zero or less means the host promised nothing usable and gives 512; anything above 65536 is
    // cut to that, as 1 << 20 = 1048576 shows.
    for (const auto c : { Case { 0, 512 }, Case { -1, 512 }, Case { 1, 1 }, Case { 4096, 4096 }, Case { 65536, 65536 }, Case { 1 << 20, 65536 } })
        EXPECT_EQ (LimiterPreparation::usableBlockSize (c.promised), c.used) << c.promised;
}
