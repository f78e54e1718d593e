/*
 * Pins down how a history of fixed-length updates converts between sample positions, milliseconds
 * and indices, and how its block storage answers queries and copies. The conversion tests share
 * one convention: an index covers 20 ms and is reported by its end time, while a time looked up
 * falls into the update that starts there. The later tests fill a few indices and check what the
 * blocks reveal, including a copy into the sectorised variant. Histories are built inside the test
 * that uses them, so no state passes between tests.
 */
#include <gtest/gtest.h>

#include "HistoryVector.h"
#include "SectorisedHistoryVector.h"

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

namespace
{
// Infinity equals itself, unlike NaN, so EXPECT_EQ can check for an unset slot directly.
constexpr float empty = std::numeric_limits<float>::infinity();

HistoryVector history (float sampleRate, int blockSize = 15000)
{
    return HistoryVector (blockSize, 1, 20, empty, sampleRate);
}

// Yields an empty text when f does not throw, so comparing with an expected message fails both for
// a missing exception and for changed wording. Exceptions not derived from std::exception pass
// through.
std::string messageOf (const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return {};
}
} // namespace

TEST (HistoryVector, SamplesPerUpdate)
{
    // The count is truncated, not rounded: 11025 Hz gives 220.5 samples in 20 ms, hence 220.
    const struct { float rate; int samples; } cases[] = {
        { 48000.0f, 960 }, { 44100.0f, 882 }, { 96000.0f, 1920 }, { 192000.0f, 3840 }, { 11025.0f, 220 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (history (c.rate).getSamplesPerUpdate(), c.samples) << c.rate;
}

TEST (HistoryVector, SamplePositionsOnTheUpdateGrid)
{
    const auto h = history (48000.0f);
    EXPECT_EQ (h.samplePositionToIndex (960), 0u);
    EXPECT_EQ (h.samplePositionToIndex (1920), 1u);
    // One sample past the boundary at 960 is still accepted and counts towards the update ending
    // at 1920; 962 below is refused.
    EXPECT_EQ (h.samplePositionToIndex (961), 1u);
    EXPECT_EQ (h.samplePositionToFirstIndex (1920), 1u);

    const std::string offGrid =
        "Sample position doesn't fall onto updateRateMs boundary, please use aligned sample position";
    EXPECT_EQ (messageOf ([&] { h.samplePositionToIndex (962); }), offGrid);
    EXPECT_EQ (messageOf ([&] { h.samplePositionToIndex (0); }), offGrid) << "no update ends before the first";
}

TEST (HistoryVector, MillisecondConversions)
{
    const auto h = history (48000.0f);
    EXPECT_EQ (h.indexToMs (0), 20u);
    EXPECT_EQ (h.msToIndex (0, 0.0f), 0u);
    EXPECT_EQ (h.msToIndex (19, 0.0f), 0u);
    EXPECT_EQ (h.msToIndex (19, 0.999f), 0u);
    EXPECT_EQ (h.msToIndex (20, 0.0f), 1u);
    // A default block spans 15000 updates of 20 ms, so 300000 ms is the first time in block 1.
    EXPECT_EQ (h.msToBlockIndex (300000), 1u);
    EXPECT_EQ (h.msToSamples (20), 960);
    EXPECT_EQ (h.getUpdateRateMs(), 20);

    const std::string badFraction = "Value of decimal Places needs to be between 0 and 1.";
    // NaN compares false with everything, so a range check that only looks for values too low or
    // too high would let it through.
    for (float f : { 1.0f, -0.01f, std::numeric_limits<float>::quiet_NaN() })
        EXPECT_EQ (messageOf ([&] { h.msToIndex (100, f); }), badFraction) << f;
    EXPECT_NO_THROW (h.msToIndex (100, 0.999f));
}

// The end of an update is the start of the next, over the whole capacity of
// a session (about 910 days), at every rate where 20 ms is whole samples.
TEST (HistoryVector, UpdateEndMapsToTheNextIndexForALongSession)
{
    // The fixed seed repeats the same indices on each run.
    std::mt19937_64 random (7);
    const std::uint64_t lastStorable = 1024ull * 256ull * 15000ull - 1;
    for (float rate : { 22050.0f, 32000.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f })
    {
        const auto h = history (rate);
        auto check = [&] (std::uint64_t n) { ASSERT_EQ (h.msToIndex (h.indexToMs (n), 0.0f), n + 1) << rate << " " << n; };
        for (std::uint64_t n = 0; n < 20000; ++n)
            check (n);
        for (int i = 0; i < 20000; ++i)
            check (random() % lastStorable);
        check (lastStorable);
    }
}

TEST (HistoryVector, DataInRangeIsAnsweredPerBlock)
{
    auto h = history (48000.0f, 100); // blocks of 2 s
    EXPECT_FALSE (h.hasDataInRange (0, 1000000));

    h.set (150, -3.0f); // block 1: 2000 ... 3999 ms
    // Both ends are inclusive: 2000 ms is index 100, the first of block 1, whereas 1999 ms is
    // index 99 in block 0.
    EXPECT_TRUE (h.hasDataInRange (2000, 2000));
    EXPECT_TRUE (h.hasDataInRange (0, 2500));
    EXPECT_TRUE (h.hasDataInRange (3990, 9000)) << "the block holds data although index 199 does not";
    EXPECT_FALSE (h.hasDataInRange (0, 1999));
    EXPECT_FALSE (h.hasDataInRange (4000, 100000));
    EXPECT_FALSE (h.hasDataInRange (3000, 100)) << "start after end";
    EXPECT_FALSE (h.hasDataInRange (9000, 2000));

    // The views saturate an absurd time at the largest value: it lies after everything stored.
    const auto far = std::numeric_limits<std::uint64_t>::max();
    EXPECT_TRUE (h.hasDataInRange (0, far));
    EXPECT_FALSE (h.hasDataInRange (far, far));
    // At 48 samples per millisecond, far / 48 + 1 is the smallest time whose sample count
    // overflows 64 bits. A wrapped product would give a small index and make late times look
    // early.
    for (std::uint64_t ms : { far, far / 2, far / 48 + 1 })
        EXPECT_GE (h.msToIndex (ms, 0.5f), h.msToIndex (100000000000000000ull, 0.0f)) << ms;
}

TEST (HistoryVector, CopyWritesStoredValuesThroughTheOverride)
{
    auto source = history (48000.0f, 100);
    SectorisedHistoryVector empty1 (100, 10, 1, 20, empty, 48000.0f);
    empty1.copyFrom (source);
    EXPECT_EQ (empty1.getNumBlocks(), 0);

    source.set (0, -6.0f);
    SectorisedHistoryVector one (100, 10, 1, 20, empty, 48000.0f);
    one.copyFrom (source);
    EXPECT_EQ (one.getNumBlocks(), 1);
    EXPECT_EQ (one.getLastIndex(), 0u);
    EXPECT_EQ (one.get (0), -6.0f);
    EXPECT_EQ (one.getMaximum(), -6.0f);

    // Index 250 lies in block 2, so the source now holds blocks 0 and 2 but not block 1, where the
    // target has its own value at 120.
    source.set (250, -2.0f);
    source.set (251, -9.0f);
    SectorisedHistoryVector copy (100, 10, 1, 20, empty, 48000.0f);
    copy.set (120, 5.0f); // a block the source lacks is kept
    copy.copyFrom (source);
    EXPECT_EQ (copy.get (120), 5.0f);
    EXPECT_EQ (copy.get (250), -2.0f);
    EXPECT_EQ (copy.get (251), -9.0f);
    EXPECT_EQ (copy.get (252), empty);
    EXPECT_FALSE (copy.hasBlock (3));
    // Block 2 runs to index 299; a last index of 251 shows that its unset slots were not stored as
    // values.
    EXPECT_EQ (copy.getLastIndex(), 251u);
    EXPECT_EQ (copy.getMaximum(), 5.0f);
}

TEST (HistoryVector, RefusesSettingsThatWouldDivideByZero)
{
    // At 10 Hz, 20 ms is 0.2 samples, which truncates to zero samples per update.
    EXPECT_THROW (HistoryVector (15000, 1, 20, empty, 10.0f), std::invalid_argument);
    EXPECT_THROW (HistoryVector (0, 1, 20, empty, 48000.0f), std::invalid_argument);
    EXPECT_THROW (HistoryVector (15000, 0, 20, empty, 48000.0f), std::invalid_argument);
}
