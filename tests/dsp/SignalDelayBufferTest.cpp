/*
 * Feeds numbered or noisy samples through the delay and checks which come back and when. The
 * buffer works in place: each call overwrites the front of the caller's block with delayed samples
 * and returns how many it wrote, which is fewer than were fed until the delay has filled. The
 * stream test therefore joins only the written parts and compares them with the start of the
 * input.
 */
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "SignalDelayBuffer.h"
#include "TestSignals.h"

#include <random>
#include <vector>

namespace
{
// Runs channels through the delay in blocks and returns what was written, concatenated.
std::vector<std::vector<float>> runInBlocks (SignalDelayBuffer& delay, std::vector<std::vector<float>> channels,
                                             const std::vector<int>& blockSizes)
{
    // The channels come in by value because process overwrites them, so the caller's copy stays
    // intact for comparison.
    std::vector<std::vector<float>> out (channels.size());
    const auto length = channels[0].size();
    std::size_t pos = 0;
    for (std::size_t b = 0; pos < length; ++b)
    {
        // The pattern repeats until the input is used up, and the last block is cut to fit. With {
        // 3, 700, 1, 129 } and 20000 samples, 24 rounds of 833 leave 8, taken as 3 and then 5.
        const int n = static_cast<int> (std::min<std::size_t> (static_cast<std::size_t> (blockSizes[b % blockSizes.size()]), length - pos));
        std::vector<float*> pointers;
        for (auto& c : channels)
            pointers.push_back (c.data() + pos);
        const int written = delay.process (n, pointers.data());
        EXPECT_LE (written, n);
        for (std::size_t c = 0; c < channels.size(); ++c)
            out[c].insert (out[c].end(), channels[c].begin() + static_cast<long> (pos),
                           channels[c].begin() + static_cast<long> (pos) + written);
        // Advances by the samples fed, not by those written, which lag behind during the warm-up.
        pos += static_cast<std::size_t> (n);
    }
    return out;
}
} // namespace

TEST (SignalDelayBuffer, SampleLeavesExactlyTheDelayLater)
{
    SignalDelayBuffer delay (1, 3.0f);
    std::vector<float> a { 1, 2, 3, 4 }, b { 5, 6, 7, 8 };
    float* pa[] = { a.data() };
    float* pb[] = { b.data() };
    EXPECT_EQ (delay.process (4, pa), 1);
    EXPECT_EQ (a[0], 1.0f);
    EXPECT_EQ (delay.process (4, pb), 4);
    EXPECT_EQ (b, (std::vector<float> { 2, 3, 4, 5 }));
    EXPECT_EQ (delay.getDelayInSamples(), 3);
}

TEST (SignalDelayBuffer, StreamIsUnchangedWhateverTheBlocks)
{
    const std::vector<std::vector<int>> blockPatterns { { 1 }, { 64 }, { 512 }, { 3, 700, 1, 129 } };
    for (const auto& blocks : blockPatterns)
    {
        SignalDelayBuffer delay (2, 1197.0f);
        std::vector<std::vector<float>> in { TestSignals::whiteNoise (0.5, 20000, 1), TestSignals::whiteNoise (0.5, 20000, 2) };
        const auto out = runInBlocks (delay, in, blocks);
        for (std::size_t c = 0; c < 2; ++c)
        {
            // Nothing is fed after the input, so its last 1197 samples stay in the delay.
            ASSERT_EQ (out[c].size(), 20000u - 1197u);
            for (std::size_t i = 0; i < out[c].size(); ++i)
                ASSERT_EQ (out[c][i], in[c][i]) << "channel " << c << " sample " << i;
        }
    }
}

TEST (SignalDelayBuffer, ResetStartsTheWarmUpAgain)
{
    // A fractional delay is cut, not rounded: 2.9 gives 2, so the first 10 samples fed yield 8.
    SignalDelayBuffer delay (1, 2.9f);
    EXPECT_EQ (delay.getDelayInSamples(), 2);
    std::vector<float> block (10, 1.0f);
    float* p[] = { block.data() };
    EXPECT_EQ (delay.process (10, p), 8);
    EXPECT_EQ (delay.process (10, p), 10);
    delay.reset();
    EXPECT_EQ (delay.process (10, p), 8);
}

TEST (SignalDelayBuffer, NoDelayPassesThrough)
{
    SignalDelayBuffer delay (1, 0.0f);
    std::vector<float> block { 1, 2, 3 };
    float* p[] = { block.data() };
    EXPECT_EQ (delay.process (3, p), 3);
    EXPECT_EQ (block, (std::vector<float> { 1, 2, 3 }));

    // Without channels there is nothing to hold back, so the full count returns at once despite
    // the delay of 10.
    SignalDelayBuffer noChannels (0, 10.0f);
    EXPECT_EQ (noChannels.process (3, p), 3);
}

TEST (SignalDelayBuffer, ProcessAllocatesNothing)
{
    SignalDelayBuffer delay (2, 1000.0f);
    std::vector<float> l (512), r (512);
    float* p[] = { l.data(), r.data() };
    // Created after the buffers so that only process is counted. Ten blocks of 512 cover both the
    // warm-up of 1000 samples and the steady state.
    ScopedAllocationCounter counter;
    for (int i = 0; i < 10; ++i)
        delay.process (512, p);
    EXPECT_EQ (counter.getCount(), 0u);
}
