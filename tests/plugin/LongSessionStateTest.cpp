#include "ProcessorTestSupport.h"
#include "StateTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

// A session of one hour of 20 ms updates survives the host's save and
// restore value by value: twelve blocks of each history, with a stretch
// never written, a gap written into every block and -infinity among them.
TEST (LongSessionState, OneHourRoundTripsValueByValue)
{
    juce::ScopedJuceInitialiser_GUI juce;
    constexpr std::uint64_t updatesInOneHour = 60 * 60 * 50;
    const auto inf = std::numeric_limits<float>::infinity();

    PelnLimiterAudioProcessor source;
    source.prepareToPlay (48000.0, 512);
    auto& written = *source.getLimiter();
    for (std::uint64_t i = 0; i < updatesInOneHour; ++i)
    {
        // Minutes 20 to 25 (a whole block) are never written.
        if (i >= 20 * 3000 && i < 25 * 3000)
            continue;
        const auto phase = (float) (i % 487) / 487.0f;
        written.outputPeakHistory.set (i, i % 15000 == 1234 ? inf : -1.0f - 12.0f * phase);
        written.gainReductionHistory.set (i, i % 9973 == 0 ? -inf : 6.0f * phase);
        written.thresholdHistory.set (i, -1.0f - (float) (i / 30000));
    }
    ASSERT_EQ (written.outputPeakHistory.getLastIndex(), updatesInOneHour - 1);

    juce::MemoryBlock block;
    source.getStateInformation (block);

    PelnLimiterAudioProcessor restored;
    restored.prepareToPlay (48000.0, 512);
    restored.setStateInformation (block.getData(), (int) block.getSize());
    ASSERT_NE (restored.getLimiter(), nullptr);
    expectSameHistories (*restored.getLimiter(), written);
    EXPECT_EQ (restored.getLimiter()->outputPeakHistory.getLastIndex(), updatesInOneHour - 1);
    EXPECT_EQ (restored.getLimiter()->outputPeakHistory.get (20 * 3000 + 17), inf);
}
