/*
 * Runs the resampler over whole-number rate ratios in both directions and checks the amount,
 * position and values of its output. Several tests go through run(), which feeds a signal block by
 * block and compares each delivery with evenOutput(). Since that count starts from zero, run()
 * needs a resampler that is new or has been cleared. Other tests limit the output capacity, so
 * that samples queue up inside and must come out later in order, or check that processing leaves
 * the heap alone.
 */
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "ChannelResampler.h"
#include "TestSignals.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{
// ratio is the higher rate divided by the lower one, whichever way the conversion goes.
struct RatePair
{
    float source, target;
    int ratio;
    bool upsampling;
};

// Every pair the limiter builds, both ways.
const RatePair pairs[] = {
    { 22050.0f, 176400.0f, 8, true },  { 176400.0f, 22050.0f, 8, false }, { 32000.0f, 192000.0f, 6, true },
    { 192000.0f, 32000.0f, 6, false }, { 44100.0f, 220500.0f, 5, true },  { 220500.0f, 44100.0f, 5, false },
    { 48000.0f, 192000.0f, 4, true },  { 192000.0f, 48000.0f, 4, false }, { 88200.0f, 264600.0f, 3, true },
    { 264600.0f, 88200.0f, 3, false }, { 96000.0f, 192000.0f, 2, true },  { 192000.0f, 96000.0f, 2, false },
};

// Total output due after this many inputs since the start. Downsampling rounds down, so the due of
// one block is the difference of two totals: at ratio 4, blocks of 5 and 300 give 1 and then 76 -
// 1 = 75.
std::uint64_t evenOutput (const RatePair& p, std::uint64_t inputs)
{
    return p.upsampling ? inputs * static_cast<std::uint64_t> (p.ratio) : inputs / static_cast<std::uint64_t> (p.ratio);
}

// Feeds input in blocks of the given sizes; returns everything delivered.
std::vector<float> run (ChannelResampler& r, const RatePair& p, const std::vector<float>& input, const std::vector<int>& blocks)
{
    std::vector<float> out;
    std::vector<float> buffer (16 * 4096 + 16);
    std::uint64_t fed = 0;
    // The block sizes repeat until the input is used up, and the last block is cut to what
    // remains. At least one size must be above zero, or the loop would not end.
    for (std::size_t b = 0; fed < input.size(); ++b)
    {
        const auto n = std::min<std::size_t> (static_cast<std::size_t> (blocks[b % blocks.size()]), input.size() - fed);
        const int written = r.process (input.data() + fed, buffer.data(), static_cast<int> (n), static_cast<int> (buffer.size()));
        fed += n;
        EXPECT_EQ (static_cast<std::uint64_t> (written), evenOutput (p, fed) - evenOutput (p, fed - n))
            << p.source << " -> " << p.target << " block " << b;
        out.insert (out.end(), buffer.begin(), buffer.begin() + written);
    }
    return out;
}

// Compares magnitudes, so a negative peak counts too; of equal peaks the first one wins.
std::size_t peakIndex (const std::vector<float>& x)
{
    return static_cast<std::size_t> (std::max_element (x.begin(), x.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); })
                                     - x.begin());
}
} // namespace

TEST (ChannelResampler, RatioAndDirection)
{
    for (const auto& p : pairs)
    {
        ChannelResampler r (p.source, p.target, 512);
        EXPECT_EQ (r.getRatio(), p.ratio) << p.source;
        EXPECT_EQ (r.isUpsampling(), p.upsampling) << p.source;
    }
    ChannelResampler same (48000.0f, 48000.0f, 512);
    EXPECT_EQ (same.getRatio(), 1);
    EXPECT_EQ (same.getLatency(), 0);
}

// From the first call on, every call delivers exactly ratio x its input, and
// an impulse comes out exactly the reported latency later.
TEST (ChannelResampler, EvenOutputAndExactLatency)
{
    const std::vector<std::vector<int>> blockPatterns { { 1 }, { 64 }, { 512 }, { 4096 }, { 5, 300, 1, 2048, 77 } };
    for (const auto& p : pairs)
    {
        const auto length = static_cast<std::size_t> (p.source / 2);
        // Rounded down to a multiple of the ratio, so that after downsampling the impulse falls on
        // a whole output sample. From 192000 to 32000, 96000 / 3 = 32000 becomes 31998, which is
        // output sample 5333 before the latency is added.
        const std::size_t at = (length / 3) / static_cast<std::size_t> (p.ratio) * static_cast<std::size_t> (p.ratio);
        const auto impulse = TestSignals::impulse (length, at);
        for (const auto& blocks : blockPatterns)
        {
            if (blocks.size() == 1 && blocks[0] == 1 && p.source > 100000.0f)
                continue; // single samples at the high rates only cost time: the lower rates cover them
            ChannelResampler r (p.source, p.target, 4096);
            const auto out = run (r, p, impulse, blocks);
            const auto expected = evenOutput (p, at) + static_cast<std::uint64_t> (r.getLatencyInTargetSamples());
            EXPECT_EQ (peakIndex (out), expected) << p.source << " -> " << p.target;
            // getLatency() is the same delay counted at the source rate: fewer samples by the
            // ratio when upsampling, more when downsampling.
            EXPECT_EQ (static_cast<std::uint64_t> (r.getLatency()),
                       p.upsampling ? static_cast<std::uint64_t> (r.getLatencyInTargetSamples()) / static_cast<std::uint64_t> (p.ratio)
                                    : static_cast<std::uint64_t> (r.getLatencyInTargetSamples()) * static_cast<std::uint64_t> (p.ratio));
        }
    }
}

TEST (ChannelResampler, SurplusBeyondTheCapacityComesFirstNextCall)
{
    const RatePair p { 48000.0f, 192000.0f, 4, true };
    const auto input = TestSignals::sine (48000.0, 997.0, 0.5, 20000);

    ChannelResampler reference (p.source, p.target, 512);
    const auto expected = run (reference, p, input, { 512 });

    // Fed in the same blocks of 512 as the reference, so that only the delivery differs and the
    // samples can be compared exactly.
    ChannelResampler limited (p.source, p.target, 512);
    std::vector<float> out, buffer (4096);
    std::size_t fed = 0;
    int call = 0;
    while (fed < input.size() || out.size() < expected.size())
    {
        const int n = fed < input.size() ? static_cast<int> (std::min<std::size_t> (512, input.size() - fed)) : 0;
        // At 1500, 548 of the first 2048 samples wait; the next call owes 2596 and hands out 2100,
        // leaving 496. The backlog grows by 444 over three full blocks, so the loop goes on with
        // empty input until it is drained.
        const int capacity = call % 3 == 0 ? 1500 : 2100; // below and above the 2048 due per block
        const int written = limited.process (input.data() + fed, buffer.data(), n, capacity);
        EXPECT_LE (written, capacity);
        out.insert (out.end(), buffer.begin(), buffer.begin() + written);
        fed += static_cast<std::size_t> (n);
        ++call;
        ASSERT_LT (call, 1000);
    }
    ASSERT_EQ (out.size(), expected.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ (out[i], expected[i]) << i;

    // Nothing fed: only what was held back comes out.
    ChannelResampler held (p.source, p.target, 512);
    std::vector<float> block (512, 0.25f);
    // 512 inputs make 2048 outputs, of which 1000 fit and 1048 stay for the next call.
    EXPECT_EQ (held.process (block.data(), buffer.data(), 512, 1000), 1000);
    EXPECT_EQ (held.process (block.data(), buffer.data(), 0, 4096), 1048);
    EXPECT_EQ (held.process (block.data(), buffer.data(), 0, 4096), 0);
}

TEST (ChannelResampler, ClearDropsWhatWasHeldAndStartsAfresh)
{
    const RatePair p { 192000.0f, 48000.0f, 4, false };
    const auto input = TestSignals::sine (192000.0, 1234.0, 0.5, 8192);
    std::vector<float> buffer (4096);

    ChannelResampler r (p.source, p.target, 2048);
    EXPECT_EQ (r.process (input.data(), buffer.data(), 2048, 100), 100); // 412 held back
    r.clear();
    // Leftover queued samples would upset the counts inside run(), and leftover filter history
    // would change the values compared below.
    const auto afterClear = run (r, p, input, { 2048 });

    ChannelResampler fresh (p.source, p.target, 2048);
    const auto expected = run (fresh, p, input, { 2048 });
    EXPECT_EQ (afterClear, expected);
}

TEST (ChannelResampler, OverfullQueueThrows)
{
    ChannelResampler r (48000.0f, 192000.0f, 256);
    std::vector<float> block (256, 0.1f), buffer (1);
    try
    {
        // With capacity 0 nothing is taken out, so the queue grows by 1024 samples a call until it
        // has no room.
        for (int i = 0; i < 1000; ++i)
            r.process (block.data(), buffer.data(), 256, 0);
        FAIL() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ (std::string (e.what()),
                   "Too many ouput samples received from resampling implementation, cannot fit into internal buffer");
    }
}

// Neither our code (operator new) nor libsoxr (malloc, whose heap in use
// would grow) allocates once the resampler is built.
TEST (ChannelResampler, ProcessAllocatesNothing)
{
    for (const auto& p : pairs)
    {
        ChannelResampler r (p.source, p.target, 4096);
        const auto input = TestSignals::whiteNoise (0.5, 4096 * 8, 3);
        std::vector<float> buffer (8 * 4096);
        std::mt19937 random (5);
        // Taken after the vectors and the resampler exist, as their memory would otherwise count
        // against process().
        const auto heapBefore = mallinfo2().uordblks;
        ScopedAllocationCounter counter;
        std::size_t pos = 0;
        for (int i = 0; i < 200; ++i)
        {
            const int n = 1 + static_cast<int> (random() % 4096);
            // Keeps pos at or below 28671, so that a block of up to 4096 still ends within the
            // 32768 samples of noise.
            pos = (pos + static_cast<std::size_t> (n)) % (input.size() - 4096);
            r.process (input.data() + pos, buffer.data(), n, static_cast<int> (buffer.size()));
        }
        EXPECT_EQ (counter.getCount(), 0u) << p.source << " -> " << p.target;
        EXPECT_EQ (mallinfo2().uordblks, heapBefore) << p.source << " -> " << p.target;
    }
}
