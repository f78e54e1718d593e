/*
 * Checks how a stream of blocks is cut into frames of fixed length and when each frame reaches the
 * listeners. Recorder feeds values that equal the sample positions, so the first value of a frame
 * tells where it starts. Frames are filed under the call that delivered them, which pins down the
 * timing: a frame lying wholly in one block and ending with it waits until a later call brings
 * another sample.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <vector>

#include "FrameCollector.h"

namespace
{
// Feeds a ramp (sample k has value k on channel 0 and -k on channel 1) in
// the given block lengths and records, per call, the frames delivered.
struct Recorder
{
    // A duration of frameLength seconds at 1 Hz gives frames of exactly frameLength samples. The
    // listener captures this, so a Recorder must stay at the address where it was built.
    explicit Recorder (int frameLength)
        : collector (static_cast<float> (frameLength), 1.0f, 2)
    {
        collector.addListener ([this] (int length, float** frame) {
            EXPECT_EQ (length, collector.getFrameLength());
            std::vector<float> first (frame[0], frame[0] + length);
            for (int i = 0; i < length; ++i)
                EXPECT_EQ (frame[1][i], -frame[0][i]);
            // Needs the entry that feed adds before it calls process. Channel 0 alone is kept, as
            // channel 1 was compared just above.
            delivered.back().push_back (first);
        });
    }

    void feed (int numSamples)
    {
        std::vector<float> a (static_cast<std::size_t> (numSamples)), b (static_cast<std::size_t> (numSamples));
        for (int i = 0; i < numSamples; ++i)
        {
            a[static_cast<std::size_t> (i)] = static_cast<float> (next + i);
            b[static_cast<std::size_t> (i)] = -static_cast<float> (next + i);
        }
        // Runs on over calls and resets, so values stay positions in the whole stream even after
        // samples were dropped.
        next += numSamples;
        float* channels[] = { a.data(), b.data() };
        delivered.emplace_back();
        collector.process (numSamples, channels);
    }

    // The first sample of each frame delivered in call `call`.
    std::vector<int> frameStarts (std::size_t call) const
    {
        std::vector<int> starts;
        for (const auto& frame : delivered.at (call))
        {
            for (std::size_t i = 1; i < frame.size(); ++i)
                EXPECT_EQ (frame[i], frame[0] + static_cast<float> (i)); // contiguous, no overlap
            starts.push_back (static_cast<int> (frame[0]));
        }
        return starts;
    }

    FrameCollector collector;
    std::vector<std::vector<std::vector<float>>> delivered;
    int next = 0;
};

TEST (FrameCollector, EdgeCases)
{
    struct Row
    {
        const char* what;
        int frameLength;
        int skip; // -1: no reset
        std::vector<int> blocks;
        std::vector<std::vector<int>> expectedStartsPerCall;
    };

    // The first row traced: call 0 brings 0-9, delivers 0-3 and 4-7 and holds 8 and 9; call 1
    // delivers 8-11 and 12-15, while 16-19 ends with the block and waits; call 2 delivers it with
    // 20-23 and 24-27. A frame begun in an earlier block goes out as soon as it is complete, as
    // the row of single samples shows.
    const Row rows[] = {
        { "blocks of 10, frames of 4: a complete frame at a block's end waits for the next call", 4, -1, { 10, 10, 10 },
          { { 0, 4 }, { 8, 12 }, { 16, 20, 24 } } },
        { "a block of exactly one frame is delivered by the next call that brings a sample", 4, -1, { 4, 0, 1 },
          { {}, {}, { 0 } } },
        { "a skip larger than the block carries over", 4, 3, { 2, 5, 1 }, { {}, {}, { 3 } } },
        { "a skip ending exactly at a block's end", 4, 3, { 3, 4, 4 }, { {}, {}, { 3 } } },
        { "a block much longer than the frame", 4, -1, { 17, 1 }, { { 0, 4, 8, 12 }, {} } },
        { "single samples: a partial frame completed by a block is delivered at once", 3, -1, { 1, 1, 1, 1, 1, 1, 1 },
          { {}, {}, { 0 }, {}, {}, { 3 }, {} } },
        { "a partial frame completed across two blocks", 5, -1, { 3, 3, 3, 3 }, { {}, { 0 }, {}, { 5 } } },
        { "frames of one sample", 1, -1, { 3, 2 }, { { 0, 1 }, { 2, 3 } } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        Recorder recorder (row.frameLength);
        if (row.skip >= 0)
            recorder.collector.reset (row.skip);
        for (int n : row.blocks)
            recorder.feed (n);
        for (std::size_t call = 0; call < row.blocks.size(); ++call)
            EXPECT_EQ (recorder.frameStarts (call), row.expectedStartsPerCall[call]) << "call " << call;
    }
}

TEST (FrameCollector, ResetDropsThePartialFrame)
{
    Recorder recorder (4);
    recorder.feed (3); // samples 0-2 held
    recorder.collector.reset (0);
    recorder.feed (5); // 3-6 form the first frame, 7 is held
    recorder.feed (1);
    EXPECT_EQ (recorder.frameStarts (1), (std::vector<int> { 3 }));
    EXPECT_TRUE (recorder.frameStarts (2).empty());
}

TEST (FrameCollector, ListenersAreCalledInOrderOfAddition)
{
    FrameCollector collector (2.0f, 1.0f, 1);
    std::vector<int> calls;
    collector.addListener ([&] (int, float**) { calls.push_back (1); });
    collector.addListener ([&] (int, float**) { calls.push_back (2); });
    // Frames are two samples long, and the fifth sample makes the second one due in this call;
    // with four it would wait. Both listeners get a frame before the next is handed out, hence 1,
    // 2, 1, 2.
    std::vector<float> block (5, 0.0f);
    float* channels[] = { block.data() };
    collector.process (5, channels);
    EXPECT_EQ (calls, (std::vector<int> { 1, 2, 1, 2 }));
}

// Sizes that would loop for ever or index out of bounds are refused.
TEST (FrameCollector, RefusesImpossibleSizes)
{
    EXPECT_THROW (FrameCollector (0.0f, 48000.0f, 1), std::invalid_argument);
    EXPECT_THROW (FrameCollector (-0.02f, 48000.0f, 1), std::invalid_argument);
    EXPECT_THROW (FrameCollector (0.02f, 48000.0f, -1), std::invalid_argument);

    // A valid collector, with 0.02 * 48000 = 960 samples a frame, so the throws below come from
    // the negative count and the negative skip alone.
    FrameCollector collector (0.02f, 48000.0f, 1);
    std::vector<float> block (4, 0.0f);
    float* channels[] = { block.data() };
    EXPECT_THROW (collector.process (-1, channels), std::invalid_argument);
    EXPECT_THROW (collector.reset (-3), std::invalid_argument);
}
} // namespace
