/*
 * Prepares and takes apart the data the state tests share. A state block goes through elementOf to
 * its XML element, sessionOf decodes the session bytes kept in an attribute of it, and limiterOf
 * turns those into a limiter that expectSameHistories can compare with the one that was filled.
 * blockOf goes the other way, from an edited element back to a block.
 */
#include "StateTestSupport.h"

#include "LimitingSession.h"
#include "StateBlock.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <limits>

void fillHistories (HistoryTruePeakBrickWallLimiter& limiter)
{
    const auto inf = std::numeric_limits<float>::infinity();
    for (std::uint64_t i = 0; i < 300; ++i)
    {
        limiter.outputPeakHistory.set (i, i == 40 ? inf : -0.05f * (float) i);
        limiter.thresholdHistory.set (i, -1.0f - 0.01f * (float) i);
    }
    // The loop stops at 299, so the output peaks are written one index further than the
    // thresholds.
    limiter.outputPeakHistory.set (300, -inf);
    limiter.gainReductionHistory.set (7, 2.5f);
    limiter.gainReductionHistory.set (15000 * 3 + 11, 6.0f);
}

juce::MemoryBlock sessionOf (const juce::MemoryBlock& stateBlock)
{
    juce::MemoryBlock bytes;
    // A block that gives no element leaves bytes empty.
    if (const auto state = elementOf (stateBlock))
        decodeLimitingSessionText (state->getStringAttribute ("CachedLimitingSession"), bytes);
    return bytes;
}

std::shared_ptr<HistoryTruePeakBrickWallLimiter> limiterOf (const juce::MemoryBlock& session, int numChannels)
{
    // With false the stream reads session in place instead of copying it, so session has to
    // outlive the stream.
    juce::MemoryInputStream in (session, false);
    return readLimitingSessionStream (in, numChannels, std::nullopt);
}

namespace
{
void expectSame (const SectorisedHistoryVector& actual, const SectorisedHistoryVector& expected, const char* name)
{
    // A differing last index ends only this call; expectSameHistories still goes on to the next
    // history.
    ASSERT_EQ (actual.getLastIndex(), expected.getLastIndex()) << name;
    for (std::uint64_t i = 0; i <= expected.getLastIndex(); ++i)
        ASSERT_EQ (actual.get (i), expected.get (i)) << name << " at index " << i;
}
} // namespace

void expectSameHistories (const HistoryTruePeakBrickWallLimiter& actual, const HistoryTruePeakBrickWallLimiter& expected)
{
    expectSame (actual.outputPeakHistory, expected.outputPeakHistory, "output peak");
    expectSame (actual.gainReductionHistory, expected.gainReductionHistory, "gain reduction");
    expectSame (actual.thresholdHistory, expected.thresholdHistory, "threshold");
}

std::unique_ptr<juce::XmlElement> elementOf (const juce::MemoryBlock& stateBlock)
{
    return parseStateBlock (stateBlock.getData(), (int) stateBlock.getSize());
}

juce::MemoryBlock blockOf (const juce::XmlElement& element)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (element, block);
    return block;
}
