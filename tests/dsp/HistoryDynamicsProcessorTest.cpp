#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "AllocationCounter.h"
#include "Eventually.h"
#include "HistoryDynamicsProcessor.h"
#include "TestSignals.h"

namespace
{
using TestSignals::Channel;
using TestSignals::Multichannel;

constexpr float rate = 48000.0f;
constexpr int frame = 2400; // 50 ms at 48 kHz
constexpr float inf = std::numeric_limits<float>::infinity();

std::unique_ptr<HistoryDynamicsProcessor> makeProcessor (float sampleRate = rate, std::uint16_t recentWindowMs = 50, int numChannels = 2)
{
    return std::make_unique<HistoryDynamicsProcessor> (sampleRate, 512, numChannels, 8.0f, 4.0f, recentWindowMs, 0);
}

void feed (HistoryDynamicsProcessor& processor, const Multichannel& input, int blockSize = 512)
{
    const auto length = input[0].size();
    Multichannel block (input.size(), Channel (static_cast<std::size_t> (blockSize)));
    std::vector<float*> pointers;
    for (auto& channel : block)
        pointers.push_back (channel.data());

    for (std::size_t start = 0; start < length; start += static_cast<std::size_t> (blockSize))
    {
        const auto n = std::min (static_cast<std::size_t> (blockSize), length - start);
        for (std::size_t c = 0; c < input.size(); ++c)
            std::copy_n (input[c].begin() + static_cast<std::ptrdiff_t> (start), n, block[c].begin());
        processor.process (static_cast<int> (n), pointers.data());
    }
}

// One impulse in the middle of each 50 ms frame k >= 1, of height 0.1 k on the
// left and half that on the right; frame 0 and the rest are silent. The output
// delay (399 samples) keeps every impulse inside its own frame.
Multichannel framedImpulses (int numFrames)
{
    Multichannel input (2, Channel (static_cast<std::size_t> (numFrames * frame + 1), 0.0f));
    for (int k = 1; k < numFrames; ++k)
    {
        input[0][static_cast<std::size_t> (k * frame + 1000)] = 0.1f * static_cast<float> (k);
        input[1][static_cast<std::size_t> (k * frame + 1000)] = -0.05f * static_cast<float> (k);
    }
    return input;
}

TEST (HistoryDynamicsProcessor, RecordsEachFiftyMillisecondFrameAtItsIndex)
{
    auto processor = makeProcessor (rate, 150);
    processor->setThreshold (0.0f);
    EXPECT_EQ (processor->getLatencyInSamples(), 399);

    constexpr int numFrames = 9;
    feed (*processor, framedImpulses (numFrames));
    // The history thread drains one queue after the other while frames may
    // still arrive: wait until the last frame has reached every history and
    // the per-channel window, which is drained last.
    const auto last = static_cast<std::uint64_t> (numFrames - 1);
    ASSERT_TRUE (eventually ([&] {
        return processor->outputPeakHistory.get (last) != inf && processor->gainReductionHistory.get (last) != inf
               && processor->thresholdHistory.get (last) != inf
               && std::abs (processor->getRecentMaxChannelPeakDb (1) - 20.0f * std::log10 (0.4f)) < 0.002f;
    }));

    // Index k covers [50 k, 50 (k + 1)) ms and holds frame k.
    EXPECT_EQ (processor->outputPeakHistory.get (0), -inf);
    for (int k = 1; k < numFrames; ++k)
    {
        SCOPED_TRACE (k);
        EXPECT_NEAR (processor->outputPeakHistory.get (static_cast<std::uint64_t> (k)), 20.0 * std::log10 (0.1 * k), 0.002);
        EXPECT_NEAR (processor->gainReductionHistory.get (static_cast<std::uint64_t> (k)), 0.0, 0.002);
        EXPECT_EQ (processor->thresholdHistory.get (static_cast<std::uint64_t> (k)), 0.0f);
    }
    EXPECT_EQ (processor->outputPeakHistory.get (numFrames), inf); // not recorded yet: the empty value

    // Recent windows of 150 ms hold the last three frames: the loudest of them is frame 8.
    EXPECT_NEAR (processor->getRecentMaxPeakDb(), 20.0 * std::log10 (0.8), 0.002);
    EXPECT_NEAR (processor->getRecentMaxChannelPeakDb (1), 20.0 * std::log10 (0.4), 0.002);
    EXPECT_NEAR (processor->getRecentMaxGainReductionDb(), 0.0, 0.002);

    EXPECT_TRUE (processor->hasHistoryInRange (0, 400));
    EXPECT_FALSE (processor->hasHistoryInRange (400000, 500000));
    EXPECT_EQ (processor->getCurrentPosition(), static_cast<std::uint64_t> (numFrames * frame + 1));
    EXPECT_EQ (processor->getCurrentPositionMs(), (numFrames * frame + 1 - 399) * 1000ull / 48000);
}

TEST (HistoryDynamicsProcessor, LimitedFramesRecordTheirGainReduction)
{
    auto processor = makeProcessor();
    processor->setThreshold (0.0f);
    auto input = framedImpulses (6);
    input[0][static_cast<std::size_t> (3 * frame + 1000)] = 2.0f; // +6 dB over the threshold
    feed (*processor, input);
    ASSERT_TRUE (eventually ([&] { return processor->gainReductionHistory.get (5) != inf; }));

    EXPECT_LE (processor->outputPeakHistory.get (3), 0.0f);
    EXPECT_NEAR (processor->gainReductionHistory.get (3), 20.0 * std::log10 (2.0) + 0.05, 0.05);
    EXPECT_NEAR (processor->gainReductionHistory.get (1), 0.0, 0.002);
}

// The warm-up leaves gain positions unwritten; they start at unity, so the
// first frame records no reduction instead of an infinite one.
TEST (HistoryDynamicsProcessor, FirstFrameRecordsAFiniteGainReduction)
{
    auto processor = makeProcessor();
    feed (*processor, { TestSignals::sine (rate, 440.0, 0.3, 3 * frame), TestSignals::sine (rate, 440.0, 0.3, 3 * frame) });
    ASSERT_TRUE (eventually ([&] { return processor->gainReductionHistory.get (0) != inf; }));
    EXPECT_NEAR (processor->gainReductionHistory.get (0), 0.0, 0.002);
}

TEST (HistoryDynamicsProcessor, SetPositionAlignsFramesToTheTimeline)
{
    auto processor = makeProcessor();
    EXPECT_FALSE (processor->setPosition (0));
    EXPECT_TRUE (processor->setPosition (1000)); // skip 1400: the next frame covers 2400 ... 4800
    EXPECT_FALSE (processor->setPosition (1000));
    EXPECT_EQ (processor->getMaxPosition(), 1000u);

    feed (*processor, Multichannel (2, Channel (5000, 0.25f)));
    EXPECT_EQ (processor->getCurrentPosition(), 6000u);
    ASSERT_TRUE (eventually ([&] { return processor->outputPeakHistory.get (1) != inf; }));
    EXPECT_EQ (processor->outputPeakHistory.get (0), inf);
    EXPECT_NEAR (processor->outputPeakHistory.get (1), 20.0 * std::log10 (0.25), 0.002);
    EXPECT_EQ (processor->outputPeakHistory.get (2), inf);

    // Moving back re-aligns too, and the maximum position stays.
    EXPECT_TRUE (processor->setPosition (48000 * 10 + 100));
    feed (*processor, Multichannel (2, Channel (2 * frame + 1, 0.5f)));
    ASSERT_TRUE (eventually ([&] { return processor->outputPeakHistory.get (201) != inf; }));
    EXPECT_EQ (processor->outputPeakHistory.get (200), inf);
    EXPECT_EQ (processor->getMaxPosition(), 48000u * 10 + 100 + 2 * frame + 1);
}

TEST (HistoryDynamicsProcessor, QuietFramesAndThresholdRamps)
{
    auto processor = makeProcessor();
    feed (*processor, Multichannel (2, Channel (2 * frame, 1.0e-7f))); // -140 dBFS
    processor->setThresholdRamped (-6.0f);
    feed (*processor, Multichannel (2, Channel (3 * frame, 1.0e-7f)));
    ASSERT_TRUE (eventually ([&] { return processor->thresholdHistory.get (4) != inf; }));

    EXPECT_EQ (processor->outputPeakHistory.get (1), -inf); // below -120 dB overall
    EXPECT_NEAR (processor->getRecentMaxChannelPeakDb (0), -140.0, 0.01); // while each channel keeps its value
    // Frames 0 and 1 complete before the ramp; frame 2 is the first after it and keeps the higher threshold.
    EXPECT_EQ (processor->thresholdHistory.get (1), -2.0f);
    EXPECT_EQ (processor->thresholdHistory.get (2), -2.0f);
    EXPECT_EQ (processor->thresholdHistory.get (3), -6.0f);
    EXPECT_EQ (processor->thresholdHistory.get (4), -6.0f);
}

// A ramp set through a DynamicsProcessor reference is the processor's own: the first frame after it keeps the
// higher threshold, as above.
TEST (HistoryDynamicsProcessor, ARampThroughTheBaseIsRecordedToo)
{
    auto processor = makeProcessor();
    DynamicsProcessor& base = *processor;
    feed (*processor, Multichannel (2, Channel (2 * frame, 0.0f)));
    base.setThresholdRamped (-6.0f);
    feed (*processor, Multichannel (2, Channel (2 * frame, 0.0f)));
    ASSERT_TRUE (eventually ([&] { return processor->thresholdHistory.get (3) != inf; }));
    EXPECT_EQ (processor->thresholdHistory.get (1), -2.0f);
    EXPECT_EQ (processor->thresholdHistory.get (2), -2.0f);
    EXPECT_EQ (processor->thresholdHistory.get (3), -6.0f);
    EXPECT_EQ (base.getNumChannels(), 2);
    EXPECT_EQ (base.getSampleRate(), rate);
}

TEST (HistoryDynamicsProcessor, RecentWindowSizesAndPositionsInMs)
{
    for (std::uint16_t windowMs : { std::uint16_t { 50 }, std::uint16_t { 120 } })
    {
        auto processor = makeProcessor (rate, windowMs);
        processor->setThreshold (0.0f);
        EXPECT_EQ (processor->getRecentMaxPeakDb(), -inf);
        constexpr int numFrames = 6;
        auto input = framedImpulses (numFrames);
        input[0][static_cast<std::size_t> (3 * frame + 1000)] = 0.9f; // loudest, three frames from the end
        feed (*processor, input);
        ASSERT_TRUE (eventually ([&] { return processor->outputPeakHistory.get (numFrames - 1) != inf; }));
        ASSERT_TRUE (eventually ([&] { return processor->getRecentMaxChannelPeakDb (1) > -30.0f; }));
        // 50 ms keeps 1 value (frame 5); 120 ms keeps 3 (frames 3 to 5).
        const double expected = windowMs == 50 ? 20.0 * std::log10 (0.5) : 20.0 * std::log10 (0.9);
        EXPECT_NEAR (processor->getRecentMaxPeakDb(), expected, 0.002) << windowMs;
    }

    HistoryDynamicsProcessor restored (rate, 512, 2, 8.0f, 4.0f, 50, 96000);
    EXPECT_EQ (restored.getMaxPosition(), 96000u);
    EXPECT_EQ (restored.getMaxPositionMs(), (96000u - 399u) * 1000u / 48000u);
    EXPECT_EQ (restored.samplesToMs (48000), 1000u);
    EXPECT_FALSE (restored.hasHistoryInRange (0, 100000));

    // A position whose samples times 1000 no longer fit 64 bits.
    const std::uint64_t far = 9000000000000000000ull;
    HistoryDynamicsProcessor farAway (rate, 512, 2, 8.0f, 4.0f, 50, far);
    EXPECT_EQ (farAway.samplesToMs (far), 187500000000000000ull);
    EXPECT_EQ (farAway.getMaxPositionMs(), (far - 399u) / 48u); // x 1000 / 48000
}

// The audio thread's calls, frame deliveries, ramps and position moves included, allocate nothing.
TEST (HistoryDynamicsProcessor, AudioThreadCallsAllocateNothing)
{
    auto processor = makeProcessor();
    const auto input = TestSignals::programme (rate, 2, 40 * frame, 2.0);
    Multichannel block (2, Channel (512));
    float* pointers[] = { block[0].data(), block[1].data() };

    std::size_t allocations = 0;
    for (std::size_t start = 0, k = 0; start + 512 <= input[0].size(); start += 512, ++k)
    {
        std::copy_n (input[0].begin() + static_cast<std::ptrdiff_t> (start), 512, block[0].begin());
        std::copy_n (input[1].begin() + static_cast<std::ptrdiff_t> (start), 512, block[1].begin());
        ScopedAllocationCounter counter;
        if (k == 30)
            processor->setThresholdRamped (-9.0f);
        if (k == 100)
            processor->setPosition (48000 * 7 + 123);
        processor->process (512, pointers);
        allocations += counter.getCount();
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_TRUE (eventually ([&] { return processor->outputPeakHistory.get (141) != inf; }));
}

// The history thread against the audio thread and readers; run under ThreadSanitizer too.
TEST (HistoryDynamicsProcessorConcurrency, ReadersRunWhileTheAudioThreadRecords)
{
    auto processor = makeProcessor (rate, 120);
    std::atomic<bool> done { false };
    std::atomic<long> reads { 0 };
    std::atomic<float> sinkOut { 0.0f };

    std::thread reader ([&] {
        while (! done.load())
        {
            float sink = processor->getRecentMaxPeakDb() + processor->getRecentMaxGainReductionDb() + processor->getRecentMaxChannelPeakDb (1);
            for (std::uint64_t i = 0; i < 60; i += 7)
                sink += processor->outputPeakHistory.get (i) + processor->gainReductionHistory.get (i) + processor->thresholdHistory.get (i);
            sink += static_cast<float> (processor->getCurrentPositionMs() + processor->getMaxPositionMs());
            sink += processor->hasHistoryInRange (0, 3000) ? 1.0f : 0.0f;
            sink += processor->getThreshold();
            // Empty slots (+inf) beside silent frames (-inf) sum to NaN: every
            // read counts, the sum only keeps the reads from being optimised away.
            sinkOut.store (sink, std::memory_order_relaxed);
            reads.fetch_add (1);
        }
    });
    // The reader must be running before the audio does.
    EXPECT_TRUE (eventually ([&] { return reads.load() > 0; }));

    const auto input = TestSignals::programme (rate, 2, static_cast<std::size_t> (rate * 3), 2.0);
    for (int pass = 0; pass < 2; ++pass)
    {
        processor->setThresholdRamped (pass == 0 ? -4.0f : -8.0f);
        feed (*processor, input, 480);
        processor->setPosition (0);
    }

    // Frames of the second pass overwrite those of the first; the peaks are
    // drained before the thresholds of the same pass can have arrived, so wait
    // for both.
    ASSERT_TRUE (eventually ([&] {
        return processor->thresholdHistory.get (58) == -8.0f && processor->outputPeakHistory.get (58) <= -8.0f;
    }));
    done.store (true);
    reader.join();
    EXPECT_GT (reads.load(), 0);
    EXPECT_LE (processor->outputPeakHistory.get (50), -8.0f);
    EXPECT_EQ (processor->thresholdHistory.get (50), -8.0f);
}

// Where 50 ms is no whole number of samples (1102.5 at 22050 Hz), a frame is
// one update of the histories, so every frame ends on their grid and the
// processor records on without failing.
TEST (HistoryDynamicsProcessor, RatesOffTheFiftyMillisecondGridRecordOn)
{
    for (float sampleRate : { 11025.0f, 22050.0f, 44056.0f, 47952.0f, 44100.0f })
    {
        auto processor = makeProcessor (sampleRate, 50, 2);
        const std::uint64_t start = 12345;
        processor->setPosition (start);
        const auto length = static_cast<std::size_t> (sampleRate) * 2;
        const Multichannel steady (2, Channel (length, 0.5f)); // under the -2 dB threshold: no gain reduction
        EXPECT_NO_THROW (feed (*processor, steady)) << sampleRate;

        const auto perUpdate = static_cast<std::uint64_t> (processor->outputPeakHistory.getSamplesPerUpdate());
        const auto first = (start + perUpdate - 1) / perUpdate; // the index of the first whole frame
        const auto last = (start + length) / perUpdate - 2;
        ASSERT_TRUE (eventually ([&] {
            return processor->outputPeakHistory.getLastIndex() >= last && processor->thresholdHistory.getLastIndex() >= last;
        })) << sampleRate << " Hz: last index " << processor->outputPeakHistory.getLastIndex() << " of " << last;
        for (auto i = first; i <= last; ++i)
        {
            ASSERT_NEAR (processor->outputPeakHistory.get (i), -6.0206f, 0.001f) << sampleRate << " Hz index " << i;
            ASSERT_NEAR (processor->gainReductionHistory.get (i), 0.0f, 0.001f) << sampleRate << " Hz index " << i;
            ASSERT_EQ (processor->thresholdHistory.get (i), -2.0f) << sampleRate << " Hz index " << i;
        }
        EXPECT_NO_THROW (feed (*processor, steady)) << sampleRate; // no failure waits on the history thread
    }
}

// One processor's failing history thread must not stop the others.
TEST (HistoryDynamicsProcessorConcurrency, AFailureStaysWithItsOwnProcessor)
{
    // Beyond what a history can store: the first frame after the jump fails on the history thread.
    auto failing = makeProcessor (rate, 50, 1);
    auto healthy = makeProcessor();
    failing->setPosition (1572864000ull * frame);

    Channel block (512, 0.1f);
    float* pointers[] = { block.data() };
    bool failed = false;
    std::string message;
    for (int i = 0; i < 2000 && ! failed; ++i)
    {
        try
        {
            failing->process (512, pointers);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        catch (const std::exception& e)
        {
            failed = true;
            message = e.what();
        }
    }
    ASSERT_TRUE (failed);
    EXPECT_EQ (message, "maximum memory capacity reached");
    EXPECT_THROW (failing->process (512, pointers), std::exception); // that processor keeps failing

    EXPECT_NO_THROW (feed (*healthy, Multichannel (2, Channel (3 * frame, 0.3f))));
    ASSERT_TRUE (eventually ([&] { return healthy->outputPeakHistory.get (1) != inf; }));
    auto later = makeProcessor();
    EXPECT_NO_THROW (feed (*later, Multichannel (2, Channel (frame, 0.3f))));
}

// A frame that ends past 64 bits fails as any write past a history's capacity
// does, instead of wrapping to the start of the timeline over early history.
TEST (HistoryDynamicsProcessorConcurrency, AFrameEndingPast64BitsFailsInsteadOfOverwritingEarlyHistory)
{
    auto processor = makeProcessor (rate, 50, 1);
    feed (*processor, Multichannel (1, Channel (12 * frame, 0.5f)));
    ASSERT_TRUE (eventually ([&] { return processor->outputPeakHistory.get (10) != inf; }));
    std::vector<float> early;
    for (std::uint64_t i = 0; i <= 10; ++i)
        early.push_back (processor->outputPeakHistory.get (i));

    processor->setPosition (std::numeric_limits<std::uint64_t>::max() - 1000);
    Channel block (512, 0.25f);
    float* pointers[] = { block.data() };
    std::string message;
    for (int i = 0; i < 2000 && message.empty(); ++i)
    {
        try
        {
            std::fill (block.begin(), block.end(), 0.25f);
            processor->process (512, pointers);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        catch (const std::exception& e)
        {
            message = e.what();
        }
    }
    EXPECT_EQ (message, "maximum memory capacity reached");
    for (std::uint64_t i = 0; i <= 10; ++i)
        EXPECT_EQ (processor->outputPeakHistory.get (i), early[i]) << "index " << i;
}

TEST (HistoryDynamicsProcessorConcurrency, ProcessorsComeAndGo)
{
    for (int i = 0; i < 20; ++i)
    {
        auto processor = makeProcessor();
        if (i % 2 == 0)
            feed (*processor, Multichannel (2, Channel (2 * frame + 1, 0.2f)));
        if (i % 3 == 0)
            processor->pause();
        EXPECT_EQ (processor->isRunning(), i % 3 != 0);
    }
}
} // namespace
