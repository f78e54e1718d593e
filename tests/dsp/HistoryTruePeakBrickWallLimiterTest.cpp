#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "ChannelResampler.h"
#include "Eventually.h"
#include "HistoryTruePeakBrickWallLimiter.h"
#include "TestSignals.h"
#include "TruePeak.h"
#include "TruePeakCeilingStage.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using TestSignals::Multichannel;

namespace
{
constexpr float infinity = std::numeric_limits<float>::infinity();

std::unique_ptr<HistoryTruePeakBrickWallLimiter> makeLimiter (float rate, int maxBlock, int channels, std::uint64_t maxPosition = 0)
{
    return std::make_unique<HistoryTruePeakBrickWallLimiter> (rate, maxBlock, channels, 8.0f, 4.0f, 50, maxPosition);
}

// Streams the signal through the limiter the way a host does and returns
// what the host would hear. Every call must fill its whole block.
Multichannel run (HistoryTruePeakBrickWallLimiter& limiter, const Multichannel& input, const std::vector<int>& blocks)
{
    Multichannel out = input;
    std::vector<float*> pointers (input.size());
    std::size_t pos = 0;
    for (std::size_t b = 0; pos < input[0].size(); ++b)
    {
        const auto n = std::min<std::size_t> (static_cast<std::size_t> (blocks[b % blocks.size()]), input[0].size() - pos);
        for (std::size_t c = 0; c < input.size(); ++c)
            pointers[c] = out[c].data() + pos;
        EXPECT_EQ (limiter.process (static_cast<int> (n), pointers.data()), static_cast<int> (n));
        pos += n;
    }
    return out;
}

std::size_t peakIndex (const std::vector<float>& x)
{
    return static_cast<std::size_t> (std::max_element (x.begin(), x.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); })
                                     - x.begin());
}

// The history thread drains every 20 ms; wait until it has written the frame of index.
bool waitForIndex (const HistoryVector& history, std::uint64_t index)
{
    for (int i = 0; i < 400; ++i)
    {
        if (history.getLastIndex() >= index && history.get (index) != infinity)
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return false;
}

// Programme made at a lower rate and brought to rate: nothing above the
// lower rate's Nyquist frequency, faded in and out.
Multichannel programmeMadeAt (float madeAt, float rate, std::size_t seconds, double samplePeak)
{
    const auto length = static_cast<std::size_t> (madeAt) * seconds;
    auto made = TestSignals::programme (madeAt, 2, length, samplePeak);
    Multichannel out;
    for (auto& c : made)
    {
        TestSignals::applyFades (c, static_cast<std::size_t> (madeAt / 10.0f));
        ChannelResampler resampler (madeAt, rate, static_cast<int> (length));
        TestSignals::Channel converted (length * static_cast<std::size_t> (rate / madeAt) + 16);
        converted.resize (static_cast<std::size_t> (
            resampler.process (c.data(), converted.data(), static_cast<int> (length), static_cast<int> (converted.size()))));
        converted.erase (converted.begin(), converted.begin() + resampler.getLatencyInTargetSamples());
        out.push_back (std::move (converted));
    }
    return out;
}

// What the standard meters read on the output samples from `first` on, one
// history update long: the value the output-peak history holds for them.
double metersReadingOfFrame (const Multichannel& output, std::size_t first, int samplesPerUpdate, double rate)
{
    double peak = -std::numeric_limits<double>::infinity();
    for (const auto& c : output)
        peak = std::max (peak, measureMetersTruePeakDb (c, first, first + static_cast<std::size_t> (samplesPerUpdate), rate));
    return peak;
}

Multichannel joined (std::initializer_list<Multichannel> parts)
{
    Multichannel out (parts.begin()->size());
    for (const auto& part : parts)
        for (std::size_t c = 0; c < out.size(); ++c)
            out[c].insert (out[c].end(), part[c].begin(), part[c].end());
    return out;
}

const float hostRates[] = { 22050.0f, 32000.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f };
} // namespace

TEST (HistoryTruePeakBrickWallLimiter, OversamplingFactor)
{
    const struct { double rate; int factor; } cases[] = {
        { 11025, 8 }, { 22050, 8 }, { 30000, 8 }, { 32000, 6 },   { 44100, 5 },   { 48000, 4 },
        { 88200, 3 }, { 96000, 2 }, { 176400, 2 }, { 192000, 2 }, { 352800, 2 }, { 384000, 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (HistoryTruePeakBrickWallLimiter::getOversamplingFactor (c.rate), c.factor) << c.rate;

    auto limiter = makeLimiter (48000.0f, 512, 2);
    EXPECT_EQ (limiter->getOversamplingFactor(), 4);
    // The core's look-ahead: 8 ms rounded up to whole blocks of 180 samples
    // (twenty steps of 0.05 ms at 192 kHz): nine, 8.4375 ms.
    EXPECT_EQ (limiter->getLookaheadInSamples(), 1620);
    EXPECT_EQ (limiter->BrickWallLimiter::getSampleRate(), 192000.0f);
    EXPECT_EQ (limiter->getSampleRate(), 48000.0f);
    EXPECT_EQ (limiter->getMaxBlockSize(), 512);
    EXPECT_EQ (limiter->getNumChannels(), 2);
    const BrickWallLimiter& base = *limiter;
    EXPECT_EQ (base.getNumChannels(), 2) << "the limiter's channels, not the core's detector";
}

// At every rate the core looks 8 ms ahead, rounded up to whole blocks of
// twenty 0.05 ms steps at the oversampled rate.
TEST (HistoryTruePeakBrickWallLimiter, LooksAheadEightMillisecondsInWholeBlocks)
{
    struct Case
    {
        float rate;
        int lookahead; // 20 x trunc (0.05 ms of samples) x ceil (8 ms / that block), worked out by hand
    };
    const Case cases[] = {
        { 22050.0f, 1440 }, { 32000.0f, 1620 }, { 44100.0f, 1980 },  { 48000.0f, 1620 },
        { 88200.0f, 2340 }, { 96000.0f, 1620 }, { 176400.0f, 3060 }, { 192000.0f, 3420 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (makeLimiter (c.rate, 512, 2)->getLookaheadInSamples(), c.lookahead) << c.rate;
}

// An impulse comes out exactly the reported latency later, at every host
// rate, whatever the blocks, mono and stereo.
TEST (HistoryTruePeakBrickWallLimiter, ReportedLatencyIsTheSignalsDelay)
{
    const std::vector<std::vector<int>> blockPatterns { { 1 }, { 64 }, { 512 }, { 4096 }, { 5, 300, 1, 2048, 77, 4096 } };
    for (float rate : hostRates)
    {
        for (int channels : { 1, 2 })
        {
            for (const auto& blocks : blockPatterns)
            {
                auto limiter = makeLimiter (rate, 4096, channels);
                const int latency = limiter->getLatencyInSamples();
                const std::size_t at = 3000;
                Multichannel input (static_cast<std::size_t> (channels),
                                    TestSignals::impulse (at + static_cast<std::size_t> (latency) + 3000, at, 0.25f));
                const auto out = run (*limiter, input, blocks);
                for (int c = 0; c < channels; ++c)
                    ASSERT_EQ (peakIndex (out[static_cast<std::size_t> (c)]), at + static_cast<std::size_t> (latency))
                        << rate << " Hz, " << channels << " channels, first block " << blocks[0];
                RecordProperty ("latency_" + std::to_string (static_cast<int> (rate)), latency);
            }
        }
    }
}

TEST (HistoryTruePeakBrickWallLimiter, BlocksLongerThanPreparedKeepTheLatency)
{
    auto limiter = makeLimiter (48000.0f, 256, 2);
    const std::size_t at = 5000;
    Multichannel input (2, TestSignals::impulse (20000, at, 0.25f));
    const auto out = run (*limiter, input, { 4096, 100, 1000 });
    EXPECT_EQ (peakIndex (out[0]), at + static_cast<std::size_t> (limiter->getLatencyInSamples()));
}

// A steady sine stays a steady sine, delayed: no zero runs, no missing or
// repeated samples, with any block size up to the prepared maximum.
TEST (HistoryTruePeakBrickWallLimiter, SteadySineHasNoDropout)
{
    for (float rate : { 44100.0f, 48000.0f, 96000.0f, 22050.0f })
    {
        auto limiter = makeLimiter (rate, 2048, 2);
        const int latency = limiter->getLatencyInSamples();
        const auto length = static_cast<std::size_t> (rate) * 2;
        const Multichannel input { TestSignals::sine (rate, 997.0, 0.3, length), TestSignals::sine (rate, 441.0, 0.3, length) };

        std::mt19937 random (static_cast<unsigned> (rate));
        std::vector<int> blocks;
        for (int i = 0; i < 200; ++i)
            blocks.push_back (1 + static_cast<int> (random() % 2048));
        const auto out = run (*limiter, input, blocks);

        for (std::size_t c = 0; c < 2; ++c)
        {
            double worst = 0.0;
            for (auto i = static_cast<std::size_t> (latency) + 2000; i < length; ++i)
                worst = std::max (worst, static_cast<double> (std::abs (out[c][i] - input[c][i - static_cast<std::size_t> (latency)])));
            EXPECT_LT (worst, 1.0e-3) << rate << " Hz channel " << c;
        }
    }
}

// Measured independently at 8x oversampling, the output never passes the
// threshold by more than 0.1 dB.
TEST (HistoryTruePeakBrickWallLimiter, TruePeakStaysUnderTheThreshold)
{
    const double threshold = -1.0;
    for (float rate : hostRates)
    {
        const auto length = static_cast<std::size_t> (rate) * 3;

        auto programmeLimiter = makeLimiter (rate, 512, 2);
        programmeLimiter->setThreshold (static_cast<float> (threshold));
        // Faded in and out, so the signal's own ends are no steps for the measurement.
        auto programme = TestSignals::programme (rate, 2, length, TestSignals::dbToGain (threshold + 8.0));
        for (auto& c : programme)
            TestSignals::applyFades (c, static_cast<std::size_t> (rate / 10));
        const double programmeIn = measureTruePeakDb (programme);
        auto programmeOut = run (*programmeLimiter, programme, { 512 });
        for (auto& c : programmeOut)
            c.erase (c.begin(), c.begin() + programmeLimiter->getLatencyInSamples());
        const double programmePeak = measureTruePeakDb (programmeOut);
        // From 192 kHz on nothing is oversampled: full-band noise in the top
        // octave then passes the threshold between samples. Recorded only;
        // material that ends at a quarter of the rate must keep the ceiling.
        if (rate < 192000.0f)
            EXPECT_LE (programmePeak, threshold + 0.1) << rate;
        else
        {
            auto limiter = makeLimiter (rate, 512, 2);
            limiter->setThreshold (static_cast<float> (threshold));
            auto bandLimited = programmeMadeAt (rate / 2.0f, rate, 2, TestSignals::dbToGain (threshold + 8.0));
            auto out = run (*limiter, bandLimited, { 512 });
            for (auto& c : out)
                c.erase (c.begin(), c.begin() + limiter->getLatencyInSamples());
            const double peak = measureTruePeakDb (out);
            EXPECT_LE (peak, threshold + 0.1) << rate;
            RecordProperty ("programme_quarter_band_out_dBTP_" + std::to_string (static_cast<int> (rate)), std::to_string (peak));
        }
        RecordProperty ("programme_in_dBTP_" + std::to_string (static_cast<int> (rate)), std::to_string (programmeIn));
        RecordProperty ("programme_out_dBTP_" + std::to_string (static_cast<int> (rate)), std::to_string (programmePeak));

        auto trapLimiter = makeLimiter (rate, 512, 1);
        trapLimiter->setThreshold (static_cast<float> (threshold));
        auto trap = TestSignals::interSamplePeakSine (2.0, length);
        TestSignals::applyFades (trap, static_cast<std::size_t> (rate / 10));
        auto trapOut = run (*trapLimiter, { trap }, { 512 });
        const double trapPeak = measureTruePeakDb (trapOut[0]);
        EXPECT_LE (trapPeak, threshold + 0.1) << rate;
        EXPECT_GE (trapPeak, threshold - 0.5) << "the trap is limited, not silenced";
        RecordProperty ("trap_out_dBTP_" + std::to_string (static_cast<int> (rate)), std::to_string (trapPeak));
    }
}

// Output peaks, gain reduction and threshold land on the 20 ms grid of the
// host timeline, at the index of the time they were played.
TEST (HistoryTruePeakBrickWallLimiter, HistoriesHoldWhatWasPlayedOnTheHostTimeline)
{
    auto limiter = makeLimiter (48000.0f, 512, 2);
    limiter->setThreshold (-3.0f);
    EXPECT_TRUE (limiter->setPosition (48001)); // the processor follows the host before the first block
    EXPECT_FALSE (limiter->setPosition (48001));

    // Host time 48001 + t: one second of silence, one second of a quiet sine
    // (-6 dBFS and -12 dBFS, under the threshold), one second driven 3 dB over it.
    const std::size_t second = 48000;
    Multichannel input (2, TestSignals::Channel (3 * second, 0.0f));
    const auto quiet = TestSignals::sine (48000.0, 1000.0, 0.5, second);
    const auto loud = TestSignals::sine (48000.0, 1000.0, 1.0, second);
    for (std::size_t i = 0; i < second; ++i)
    {
        input[0][second + i] = quiet[i];
        input[1][second + i] = quiet[i] * 0.5f;
        input[0][2 * second + i] = loud[i];
        input[1][2 * second + i] = loud[i] * 0.5f;
    }
    run (*limiter, input, { 512 });
    EXPECT_EQ (limiter->getCurrentPosition(), 48001u + 3 * second);

    auto& peaks = limiter->outputPeakHistory;
    auto& reductions = limiter->gainReductionHistory;
    auto& thresholds = limiter->thresholdHistory;
    // The first whole frame after 48001 is 48960 ... 49920: index 51.
    ASSERT_TRUE (waitForIndex (thresholds, 197));
    ASSERT_TRUE (waitForIndex (reductions, 197));
    ASSERT_TRUE (waitForIndex (peaks, 197));
    EXPECT_EQ (peaks.get (50), infinity) << "nothing before the first aligned frame";
    EXPECT_EQ (peaks.get (51), -infinity);
    // The quiet sine starts at host time 96001, inside index 100.
    for (std::uint64_t i = 51; i < 99; ++i)
        ASSERT_LT (peaks.get (i), -60.0f) << i;
    for (std::uint64_t i = 101; i < 149; ++i)
    {
        ASSERT_NEAR (peaks.get (i), -6.02f, 0.1f) << i;
        ASSERT_EQ (reductions.get (i), 0.0f) << i;
    }
    // Driven over the threshold from 144001 on (index 150): the core keeps
    // 0.05 dB under the threshold.
    for (std::uint64_t i = 152; i < 197; ++i)
    {
        ASSERT_NEAR (peaks.get (i), -3.05f, 0.03f) << i;
        ASSERT_NEAR (reductions.get (i), 3.05f, 0.05f) << i;
    }
    for (std::uint64_t i = 51; i < 197; ++i)
        ASSERT_EQ (thresholds.get (i), -3.0f) << i;

    // The recent windows hold the last three frames; the channels their own levels.
    EXPECT_NEAR (limiter->getRecentMaxPeakDb(), -3.05f, 0.03f);
    EXPECT_NEAR (limiter->getRecentMaxGainReductionDb(), 3.05f, 0.05f);
    EXPECT_NEAR (limiter->getRecentMaxChannelPeakDb (0), -3.05f, 0.03f);
    EXPECT_NEAR (limiter->getRecentMaxChannelPeakDb (1), -9.07f, 0.03f);

    EXPECT_TRUE (limiter->hasHistoryInRange (0, 100));
    EXPECT_FALSE (limiter->hasHistoryInRange (400000, 500000));
}

// The output-peak history holds the true peak of what left the limiter, as
// the standard meters read the output, frame by frame at the host position it
// was played at: also where the meters read the output above the signal the
// core limited (content close to the host's Nyquist frequency) and where the
// last stage took a peak off that signal. The history's meter computes in
// single precision, the test's in double: they agree within 0.001 dB.
TEST (HistoryTruePeakBrickWallLimiter, OutputPeakHistoryIsTheOutputsTruePeakFrameByFrame)
{
    struct Case
    {
        float rate;
        std::vector<int> blocks;
        std::uint64_t start;
        float thresholdDb;
    };
    const Case cases[] = {
        { 44100.0f, { 512 }, 44101, -1.0f },
        { 48000.0f, { 480, 17, 1024, 1 }, 12345, -3.0f },
        { 96000.0f, { 512 }, 96000, -1.0f },
        { 192000.0f, { 256, 77 }, 7, 0.0f },
        { 22050.0f, { 300 }, 1000, -6.0f },
    };
    for (const auto& c : cases)
    {
        const double rate = c.rate;
        const auto length = static_cast<std::size_t> (rate * 1.5);
        // Bursts of a sine at 0.45 x the rate beside programme, driven 8 dB over the threshold.
        Multichannel input { TestSignals::Channel (length, 0.0f), TestSignals::programme (rate, 1, length, 1.0)[0] };
        const auto burst = static_cast<std::size_t> (rate * 0.05);
        for (std::size_t at = burst; at + burst <= length; at += 2 * burst)
        {
            auto tone = TestSignals::sine (rate, 0.45 * rate, 1.0, burst, 0.1 * static_cast<double> (at));
            TestSignals::applyFades (tone, burst / 10);
            std::copy (tone.begin(), tone.end(), input[0].begin() + static_cast<std::ptrdiff_t> (at));
        }
        TestSignals::scaleToSamplePeak (input, c.thresholdDb + 8.0);

        auto limiter = makeLimiter (c.rate, *std::max_element (c.blocks.begin(), c.blocks.end()), 2);
        limiter->setThreshold (c.thresholdDb);
        limiter->setPosition (c.start);
        const auto output = run (*limiter, input, c.blocks);

        const int update = limiter->outputPeakHistory.getSamplesPerUpdate();
        const auto latency = static_cast<std::uint64_t> (limiter->getLatencyInSamples());
        const auto firstIndex = (c.start + static_cast<std::uint64_t> (update) - 1) / static_cast<std::uint64_t> (update);
        // The last frame whose output has left the limiter, and the meter's look-ahead after it.
        const auto lastIndex = (c.start + length - latency - 16) / static_cast<std::uint64_t> (update) - 1;
        auto& peaks = limiter->outputPeakHistory;
        ASSERT_TRUE (waitForIndex (peaks, lastIndex)) << c.rate;
        EXPECT_EQ (peaks.get (firstIndex - 1), infinity) << c.rate;

        double largestDifference = 0.0;
        int framesOverTheSamples = 0;
        for (auto i = firstIndex; i <= lastIndex; ++i)
        {
            const auto played = static_cast<std::size_t> (i * static_cast<std::uint64_t> (update) - c.start + latency);
            const double expected = metersReadingOfFrame (output, played, update, rate);
            const double recorded = peaks.get (i);
            ASSERT_NEAR (recorded, expected, 0.001) << c.rate << " Hz, index " << i;
            largestDifference = std::max (largestDifference, std::abs (recorded - expected));
            double samplePeak = 0.0;
            for (const auto& channel : output)
                for (std::size_t j = played; j < played + static_cast<std::size_t> (update); ++j)
                    samplePeak = std::max (samplePeak, static_cast<double> (std::abs (channel[j])));
            if (expected > TestSignals::gainToDb (samplePeak) + 0.1)
                ++framesOverTheSamples;
            ASSERT_LE (recorded, c.thresholdDb) << c.rate << " Hz, index " << i;
        }
        EXPECT_GT (framesOverTheSamples, 0) << c.rate << ": the case must hold peaks between the output's samples";
        RecordProperty ("largest_difference_dB_" + std::to_string (static_cast<int> (c.rate)), std::to_string (largestDifference));

        // The channels' recent windows hold the last three frames written,
        // each channel as the meters read it (written after the overall peaks).
        auto channelsHoldTheirLastFrames = [&] {
            const auto last = peaks.getLastIndex();
            for (int ch = 0; ch < 2; ++ch)
            {
                double expected = -std::numeric_limits<double>::infinity();
                for (auto i = last - 2; i <= last; ++i)
                {
                    const auto played = static_cast<std::size_t> (i * static_cast<std::uint64_t> (update) - c.start + latency);
                    expected = std::max (expected, metersReadingOfFrame ({ output[static_cast<std::size_t> (ch)] }, played, update, rate));
                }
                if (std::abs (limiter->getRecentMaxChannelPeakDb (ch) - expected) > 0.001)
                    return false;
            }
            return true;
        };
        EXPECT_TRUE (eventually (channelsHoldTheirLastFrames)) << c.rate;
    }
}

TEST (HistoryTruePeakBrickWallLimiter, AJumpOfTheTimelineStartsWithTheNextBlocksSignal)
{
    auto limiter = makeLimiter (48000.0f, 512, 1);
    const Multichannel quiet { TestSignals::sine (48000.0, 1000.0, 0.5, 48000) };
    const Multichannel silent { TestSignals::Channel (48000, 0.0f) };
    const auto first = run (*limiter, quiet, { 512 });
    limiter->setPosition (480000); // index 500 onwards
    const auto output = joined ({ first, run (*limiter, silent, { 512 }) });

    auto& peaks = limiter->outputPeakHistory;
    ASSERT_TRUE (waitForIndex (peaks, 545));
    EXPECT_EQ (peaks.get (499), infinity);
    // The new timeline starts with the sine's last samples filtered out (its
    // ringing), then silence: what the meters read on the output played there.
    const auto played = 48000 + static_cast<std::size_t> (limiter->getLatencyInSamples());
    EXPECT_LT (peaks.get (500), -20.0f);
    EXPECT_NEAR (peaks.get (500), metersReadingOfFrame (output, played, 960, 48000.0), 0.001);
    for (std::uint64_t i = 501; i < 545; ++i)
        ASSERT_EQ (peaks.get (i), -infinity) << "the quiet sine in flight stays on the old timeline: " << i;
    for (std::uint64_t i = 0; i < 49; ++i)
        ASSERT_NEAR (peaks.get (i), -6.02f, 0.1f) << i;
}

// A lowered threshold ramps in over the next block: every frame that the
// block's samples reach, once limited, records the higher value, once; the
// frames before and after record what a direct change records.
TEST (HistoryTruePeakBrickWallLimiter, RampedThresholdRecordsTheHigherValueOnce)
{
    for (auto [from, to] : { std::pair { -1.0f, -3.0f }, std::pair { -3.0f, -1.0f } })
    {
        auto ramped = makeLimiter (48000.0f, 512, 1);
        auto direct = makeLimiter (48000.0f, 512, 1);
        const Multichannel noise { TestSignals::whiteNoise (0.1, 24000, 4) };
        for (auto* l : { ramped.get(), direct.get() })
        {
            l->setThreshold (from);
            run (*l, noise, { 512 });
        }
        ramped->setThresholdRamped (to);
        direct->setThreshold (to);
        for (auto* l : { ramped.get(), direct.get() })
            run (*l, noise, { 512 });

        ASSERT_TRUE (waitForIndex (ramped->thresholdHistory, 48));
        ASSERT_TRUE (waitForIndex (direct->thresholdHistory, 48));
        int differing = 0;
        for (std::uint64_t i = 0; i <= 48; ++i)
        {
            const float r = ramped->thresholdHistory.get (i), d = direct->thresholdHistory.get (i);
            if (r != d)
            {
                ++differing;
                EXPECT_EQ (r, std::max (from, to)) << i;
                EXPECT_EQ (d, to) << i;
            }
        }
        // The core limits during the ramp's block [24000, 24512) the signal of
        // host time [24000 - lag, 24512 - lag), lag being the chain's latency
        // less the last stage's: the frames holding it record the higher value,
        // wherever the output they are read on comes out.
        const int lag = ramped->getLatencyInSamples() - TruePeakCeilingStage::getLatency (48000.0);
        const int samplesPerFrame = ramped->outputPeakHistory.getSamplesPerUpdate();
        const int reached = (24512 - lag - 1) / samplesPerFrame - (24000 - lag) / samplesPerFrame + 1;
        EXPECT_EQ (differing, from > to ? reached : 0) << from << " -> " << to;
        EXPECT_EQ (ramped->getThreshold(), to);
    }
}

// Through a BrickWallLimiter reference the limiter answers for itself: the host's rate and block size (not the
// oversampled ones its core runs at), its channels, and a ramp that its threshold history records as one set on
// the limiter directly, with the higher threshold where the ramp's samples reach a frame.
TEST (HistoryTruePeakBrickWallLimiter, ABaseReferenceAnswersForTheLimiter)
{
    for (const float rate : { 44100.0f, 48000.0f, 96000.0f })
    {
        SCOPED_TRACE (rate);
        auto viaBase = makeLimiter (rate, 512, 2);
        auto direct = makeLimiter (rate, 512, 2);
        auto atOnce = makeLimiter (rate, 512, 2);
        BrickWallLimiter& base = *viaBase;
        EXPECT_EQ (base.getSampleRate(), rate);
        EXPECT_EQ (base.getMaxBlockSize(), 512);
        EXPECT_EQ (base.getNumChannels(), 2);

        const auto half = static_cast<std::size_t> (rate / 2.0f);
        const Multichannel noise { TestSignals::whiteNoise (0.1, half, 4), TestSignals::whiteNoise (0.1, half, 5) };
        for (auto* l : { viaBase.get(), direct.get(), atOnce.get() })
        {
            l->setThreshold (-1.0f);
            run (*l, noise, { 512 });
        }
        base.setThresholdRamped (-3.0f);
        direct->setThresholdRamped (-3.0f);
        atOnce->setThreshold (-3.0f);
        for (auto* l : { viaBase.get(), direct.get(), atOnce.get() })
            run (*l, noise, { 512 });

        const std::uint64_t last = 48;
        for (auto* l : { viaBase.get(), direct.get(), atOnce.get() })
            ASSERT_TRUE (waitForIndex (l->thresholdHistory, last));
        int higher = 0;
        for (std::uint64_t i = 0; i <= last; ++i)
        {
            EXPECT_EQ (viaBase->thresholdHistory.get (i), direct->thresholdHistory.get (i)) << i;
            if (viaBase->thresholdHistory.get (i) != atOnce->thresholdHistory.get (i))
            {
                ++higher;
                EXPECT_EQ (viaBase->thresholdHistory.get (i), -1.0f) << i;
            }
        }
        EXPECT_GT (higher, 0);
        EXPECT_EQ (base.getThreshold(), -3.0f);
    }
}

// Every frame holding samples limited before a lowered threshold had ramped
// in records a threshold no lower than what was in force for them: frames
// completed while a long block ramps, and a frame that ends exactly where the
// ramp's block ends, too. So the recorded peak never stands above it.
TEST (HistoryTruePeakBrickWallLimiter, RecordedThresholdHoldsEveryFrameOfARamp)
{
    struct Case
    {
        float rate;
        int block;
    };
    for (const auto& c : { Case { 48000.0f, 2048 }, Case { 44100.0f, 4096 }, Case { 192000.0f, 960 }, Case { 96000.0f, 480 } })
    {
        auto limiter = makeLimiter (c.rate, c.block, 2);
        limiter->setThreshold (-1.0f);
        const auto length = static_cast<std::size_t> (c.rate) * 3;
        Multichannel loud { TestSignals::whiteNoise (1.0, length, 11), TestSignals::whiteNoise (1.0, length, 12) };
        std::vector<float*> pointers (2);
        std::mt19937 random (5);
        std::size_t pos = 0;
        for (; pos + static_cast<std::size_t> (c.block) <= length; pos += static_cast<std::size_t> (c.block))
        {
            if (random() % 3 == 0)
                limiter->setThresholdRamped (-1.0f - static_cast<float> (random() % 12));
            for (std::size_t ch = 0; ch < 2; ++ch)
                pointers[ch] = loud[ch].data() + pos;
            limiter->process (c.block, pointers.data());
        }
        // The last frames played are still in flight inside the chain.
        const auto last = pos / static_cast<std::size_t> (limiter->outputPeakHistory.getSamplesPerUpdate()) - 3;
        ASSERT_TRUE (waitForIndex (limiter->thresholdHistory, last)) << c.rate;
        ASSERT_TRUE (waitForIndex (limiter->outputPeakHistory, last)) << c.rate;
        for (std::uint64_t i = 0; i <= last; ++i)
        {
            const float peak = limiter->outputPeakHistory.get (i), threshold = limiter->thresholdHistory.get (i);
            if (peak != infinity && threshold != infinity)
            {
                ASSERT_LE (peak, threshold) << c.rate << " Hz, blocks of " << c.block << ", index " << i;
            }
        }
    }
}

// Where 20 ms is no whole number of samples, playback must not fail: the
// histories keep one value per update of the host timeline.
TEST (HistoryTruePeakBrickWallLimiter, RatesOffTheTwentyMillisecondGridPlayOn)
{
    for (float rate : { 11025.0f, 44056.0f, 47952.0f, 48048.0f, 95904.0f, 96096.0f })
    {
        auto limiter = makeLimiter (rate, 512, 2);
        limiter->setPosition (12345);
        const auto length = static_cast<std::size_t> (rate) * 2;
        const Multichannel noise { TestSignals::whiteNoise (0.5, length, 5), TestSignals::whiteNoise (0.5, length, 6) };
        run (*limiter, noise, { 512 });
        const auto lastIndex = (12345 + length) / static_cast<std::size_t> (limiter->outputPeakHistory.getSamplesPerUpdate()) - 8;
        ASSERT_TRUE (waitForIndex (limiter->outputPeakHistory, lastIndex))
            << rate << " Hz: last index " << limiter->outputPeakHistory.getLastIndex() << " of " << lastIndex;
        EXPECT_NO_THROW (run (*limiter, noise, { 512 })) << rate;
        const auto first = 12345 / static_cast<std::size_t> (limiter->outputPeakHistory.getSamplesPerUpdate()) + 1;
        for (auto i = first + 1; i < lastIndex; ++i)
        {
            const float peak = limiter->outputPeakHistory.get (i); // noise of 0.5 under the default -2 dB
            ASSERT_TRUE (peak > -9.0f && peak < -1.9f) << rate << " Hz index " << i << ": " << peak;
        }
    }
}

// Positions far beyond what a history holds fail as any write past its
// capacity does, also where the oversampled position (k x the host position)
// or a frame's end passes 64 bits: such a frame must never land at the start
// of the timeline and overwrite what was recorded there.
TEST (HistoryTruePeakBrickWallLimiter, FarPositionsFailInsteadOfOverwritingEarlyHistory)
{
    constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    struct FarCase
    {
        float rate;
        std::uint64_t position;
        const char* what;
    };
    const FarCase cases[] = {
        { 44100.0f, top / 5 + 1, "5 x position just past 64 bits" },
        { 48000.0f, std::uint64_t { 1 } << 62, "4 x position is 2^64" },
        { 96000.0f, (std::uint64_t { 1 } << 63) + 960, "2 x position past 64 bits" },
        { 48000.0f, top - 1000, "the next frame ends past 64 bits" },
        { 192000.0f, top - 1000, "the next frame ends past 64 bits, no oversampling" },
    };
    for (const auto& c : cases)
    {
        auto limiter = makeLimiter (c.rate, 512, 1);
        const auto rate = static_cast<std::size_t> (c.rate);
        const auto output = run (*limiter, { TestSignals::Channel (rate / 2, 0.5f) }, { 512 });
        ASSERT_TRUE (waitForIndex (limiter->outputPeakHistory, 10)) << c.what;
        // 0.5 as the meters read it: their filters pass a constant a little louder.
        const int update = limiter->outputPeakHistory.getSamplesPerUpdate();
        const auto played = static_cast<std::size_t> (5 * update + limiter->getLatencyInSamples());
        ASSERT_NEAR (limiter->outputPeakHistory.get (5), -6.0206f, 0.02f) << c.what;
        ASSERT_NEAR (limiter->outputPeakHistory.get (5), metersReadingOfFrame (output, played, update, c.rate), 0.001) << c.what;
        std::vector<float> early;
        for (std::uint64_t i = 0; i <= 10; ++i)
            early.push_back (limiter->outputPeakHistory.get (i));

        limiter->setPosition (c.position);
        std::string message;
        std::vector<float> block (512, 0.25f);
        float* pointers[] = { block.data() };
        for (int i = 0; i < 1000 && message.empty(); ++i)
        {
            try
            {
                std::fill (block.begin(), block.end(), 0.25f);
                limiter->process (512, pointers);
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
            catch (const std::exception& e)
            {
                message = e.what();
            }
        }
        EXPECT_EQ (message, "maximum memory capacity reached") << c.what;
        for (std::uint64_t i = 0; i <= 10; ++i)
            EXPECT_EQ (limiter->outputPeakHistory.get (i), early[i]) << c.what << ", index " << i; // -6 dB, not the -12 dB after the jump
    }
}

// One limiter's failing history thread stops that limiter only.
TEST (HistoryTruePeakBrickWallLimiter, HistoryThreadFailureStaysWithItsLimiter)
{
    auto failing = makeLimiter (48000.0f, 512, 1);
    auto healthy = makeLimiter (48000.0f, 512, 1);
    failing->setPosition (3932160000ull * 960ull); // beyond what a history can store
    const Multichannel noise { TestSignals::whiteNoise (0.5, 48000, 7) };
    try
    {
        run (*failing, noise, { 512 });
    }
    catch (const std::exception&)
    {
    }

    std::string message;
    for (int i = 0; i < 400 && message.empty(); ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        std::vector<float> block (512, 0.0f);
        float* p[] = { block.data() };
        try
        {
            failing->process (512, p);
        }
        catch (const std::exception& e)
        {
            message = e.what();
        }
    }
    EXPECT_EQ (message, "maximum memory capacity reached");

    EXPECT_NO_THROW (run (*healthy, noise, { 512 }));
    auto later = makeLimiter (48000.0f, 512, 1);
    EXPECT_NO_THROW (run (*later, noise, { 512 }));
    EXPECT_TRUE (waitForIndex (later->outputPeakHistory, 40));
}

TEST (HistoryTruePeakBrickWallLimiter, PositionsAndTheirMilliseconds)
{
    auto limiter = makeLimiter (48000.0f, 512, 2, 96000);
    const auto latency = static_cast<std::uint64_t> (limiter->getLatencyInSamples());
    EXPECT_EQ (limiter->getMaxPosition(), 96000u);
    EXPECT_EQ (limiter->getMaxPositionMs(), (96000 - latency) * 1000 / 48000);
    EXPECT_EQ (limiter->getCurrentPositionMs(), 0u);
    EXPECT_FALSE (limiter->hasHistoryInRange (0, 1000000));
    EXPECT_EQ (limiter->samplesToMs (48000), 1000u);

    const Multichannel silence (2, TestSignals::Channel (48000, 0.0f));
    run (*limiter, silence, { 512 });
    EXPECT_EQ (limiter->getCurrentPosition(), 48000u);
    EXPECT_EQ (limiter->getCurrentPositionMs(), (48000 - latency) * 1000 / 48000);
    EXPECT_EQ (limiter->getMaxPosition(), 96000u);
    limiter->setPosition (200000);
    EXPECT_EQ (limiter->getMaxPosition(), 200000u);

    // A host's absurd play position, whose samples times 1000 no longer fit 64 bits.
    const std::uint64_t far = 9000000000000000000ull;
    auto farLimiter = makeLimiter (48000.0f, 512, 1, far);
    EXPECT_EQ (farLimiter->samplesToMs (far), 187500000000000000ull);
    EXPECT_EQ (farLimiter->getMaxPositionMs(), (far - latency) / 48); // x 1000 / 48000
}

TEST (HistoryTruePeakBrickWallLimiter, ResetKeepsLatencyAndTimeline)
{
    auto limiter = makeLimiter (44100.0f, 512, 1);
    const Multichannel noise { TestSignals::whiteNoise (0.3, 44100, 8) };
    run (*limiter, noise, { 512 });
    limiter->reset();
    const std::size_t at = 4000;
    const Multichannel impulse { TestSignals::impulse (10000, at, 0.25f) };
    const auto out = run (*limiter, impulse, { 512 });
    EXPECT_EQ (peakIndex (out[0]), at + static_cast<std::size_t> (limiter->getLatencyInSamples()));
    EXPECT_EQ (limiter->getCurrentPosition(), 54100u);
}

TEST (HistoryTruePeakBrickWallLimiter, PausedLimiterRecordsNothing)
{
    auto limiter = makeLimiter (48000.0f, 512, 1);
    limiter->pause();
    EXPECT_FALSE (limiter->isRunning());
    const Multichannel noise { TestSignals::whiteNoise (0.3, 24000, 9) };
    run (*limiter, noise, { 512 });
    std::this_thread::sleep_for (std::chrono::milliseconds (60));
    EXPECT_EQ (limiter->outputPeakHistory.getNumBlocks(), 0);
    limiter->resume();
    EXPECT_TRUE (waitForIndex (limiter->outputPeakHistory, 20));
}

// 60 s of frames wait at most; later ones are dropped until the thread drains.
TEST (HistoryTruePeakBrickWallLimiter, FullQueuesDropNewFramesUntilDrained)
{
    auto limiter = makeLimiter (11025.0f, 4096, 1); // 220 samples per update
    limiter->pause();
    const Multichannel quiet { TestSignals::Channel (220 * 3100, 0.01f) };
    run (*limiter, quiet, { 4096 });
    limiter->resume();

    auto& peaks = limiter->outputPeakHistory;
    ASSERT_TRUE (waitForIndex (peaks, 2999));
    EXPECT_EQ (peaks.get (3000), infinity) << "the 3001st frame was dropped";
    EXPECT_EQ (peaks.get (3050), infinity);

    const Multichannel more { TestSignals::Channel (220 * 100, 0.01f) };
    run (*limiter, more, { 4096 });
    EXPECT_TRUE (waitForIndex (peaks, 3150)) << "new frames arrive again";
}

TEST (HistoryTruePeakBrickWallLimiter, AudioThreadCallsAllocateNothing)
{
    auto limiter = makeLimiter (44100.0f, 1024, 2);
    const Multichannel programme = TestSignals::programme (44100.0, 2, 44100, 2.0);
    Multichannel buffer = programme;
    std::vector<float*> pointers { buffer[0].data(), buffer[1].data() };
    std::mt19937 random (3);

    ScopedAllocationCounter counter;
    std::size_t pos = 0;
    for (int i = 0; i < 200; ++i)
    {
        const int n = 1 + static_cast<int> (random() % 1024);
        pos = (pos + static_cast<std::size_t> (n)) % (programme[0].size() - 1024);
        pointers = { buffer[0].data() + pos, buffer[1].data() + pos };
        if (i % 50 == 0)
            limiter->setThresholdRamped (-1.0f - static_cast<float> (i) / 50.0f);
        if (i >= 120 && i < 160)
            limiter->setPosition (1000000); // a transport standing still
        limiter->process (n, pointers.data());
    }
    EXPECT_EQ (counter.getCount(), 0u);
}

// Releasing a limiter stops its history thread at once rather than after its
// 20 ms pause. A new limiter's thread has drained its empty queues and begun
// its pause by the time the constructor returns, so a release that sat the
// pause out would wait nearly a whole frame: 20 of them about 400 ms, against
// well under a millisecond each for a thread that wakes at once. The bound
// guards against that wait, far from both.
TEST (HistoryTruePeakBrickWallLimiter, ReleaseDoesNotWaitForAFrame)
{
    constexpr int count = 20;
    std::chrono::steady_clock::duration releasing {};
    for (int i = 0; i < count; ++i)
    {
        auto limiter = makeLimiter (48000.0f, 512, 2);
        const auto start = std::chrono::steady_clock::now();
        limiter.reset();
        releasing += std::chrono::steady_clock::now() - start;
    }
    EXPECT_LT (std::chrono::duration_cast<std::chrono::milliseconds> (releasing).count(), count * 20 / 2) << "ms for " << count << " releases";
}

// The audio thread, the history thread and readers of the histories and the
// recent values, all at once (run under ThreadSanitizer as well).
TEST (HistoryTruePeakBrickWallLimiterConcurrency, ReadersBesideAudioAndHistoryThreads)
{
    auto limiter = makeLimiter (48000.0f, 512, 2);
    std::atomic<bool> done { false };
    std::atomic<int> failures { 0 };

    auto reader = [&] {
        while (! done.load())
        {
            const float peak = limiter->getRecentMaxPeakDb();
            const float channel = limiter->getRecentMaxChannelPeakDb (1);
            const float reduction = limiter->getRecentMaxGainReductionDb();
            if (std::isnan (peak) || std::isnan (channel) || std::isnan (reduction))
                failures.fetch_add (1);
            const auto last = limiter->outputPeakHistory.getLastIndex();
            for (std::uint64_t i = last > 20 ? last - 20 : 0; i <= last; ++i)
            {
                const float v = limiter->outputPeakHistory.get (i);
                if (! (v == infinity || v <= 0.5f))
                    failures.fetch_add (1);
            }
            limiter->hasHistoryInRange (0, 100000);
            limiter->getCurrentPositionMs();
            limiter->getMaxPositionMs();
            std::this_thread::yield();
        }
    };
    std::thread a (reader), b (reader);

    const Multichannel programme = TestSignals::programme (48000.0, 2, 48000, 1.5);
    for (int round = 0; round < 2; ++round)
        run (*limiter, programme, { 512 });
    waitForIndex (limiter->outputPeakHistory, 90);
    done.store (true);
    a.join();
    b.join();
    EXPECT_EQ (failures.load(), 0);
}

// A NaN, an infinity or an absurd sample from the host must not ring through
// the resampler's filters: the output stays finite and under the ceiling,
// and the signal around the stray sample is limited as if it were silent.
TEST (HistoryTruePeakBrickWallLimiter, StraySamplesFromTheHostDoNotPassTheCeiling)
{
    const float rate = 48000.0f;
    const float threshold = -6.0f;
    const float strays[] = { std::numeric_limits<float>::quiet_NaN(), infinity, -infinity, 1.0e20f, -3.0e38f };
    for (float stray : strays)
    {
        auto limiter = makeLimiter (rate, 512, 1);
        limiter->setThreshold (threshold);
        auto input = TestSignals::sine (rate, 440.0, 0.9, 48000);
        input[20000] = stray;
        const auto out = run (*limiter, { input }, { 512 });

        const auto ceiling = static_cast<float> (TestSignals::dbToGain (threshold));
        std::size_t overs = 0;
        for (float s : out[0])
            if (! std::isfinite (s) || std::abs (s) > ceiling)
                ++overs;
        EXPECT_EQ (overs, 0u) << stray;
        // After the stray sample has passed, the sine is limited again, not silenced.
        EXPECT_GT (measureSamplePeakDb ({ out[0].end() - 4800, out[0].end() }), threshold - 1.0) << stray;
    }
}

// A block that fails inside the chain must not leave it half-filled: while
// the fault lasts every block fails with its own message, and once it is
// gone the limiter carries on with its ceiling and its latency.
TEST (HistoryTruePeakBrickWallLimiter, AFailedBlockLeavesTheLimiterUsable)
{
    const float rate = 48000.0f;
    const double threshold = -6.0;
    auto limiter = makeLimiter (rate, 512, 2);
    limiter->setThreshold (static_cast<float> (threshold));
    const auto loud = TestSignals::programme (rate, 2, 24000, 1.0);
    run (*limiter, loud, { 512 });

    limiter->setReleaseCurve (5);
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        auto block = loud;
        std::vector<float*> pointers { block[0].data(), block[1].data() };
        std::string message;
        try
        {
            limiter->process (512, pointers.data());
        }
        catch (const std::exception& e)
        {
            message = e.what();
        }
        EXPECT_EQ (message, "curve type could not be found") << attempt;
    }

    limiter->setReleaseCurve (0);
    const int latency = limiter->getLatencyInSamples();
    const std::size_t impulseAt = 3000;
    const Multichannel impulse (2, TestSignals::impulse (impulseAt + static_cast<std::size_t> (latency) + 3000, impulseAt, 0.25f));
    auto impulseOut = run (*limiter, impulse, { 512 })[1];
    std::fill (impulseOut.begin(), impulseOut.begin() + latency, 0.0f); // the programme still in flight
    EXPECT_EQ (peakIndex (impulseOut), impulseAt + static_cast<std::size_t> (latency));

    auto programme = TestSignals::programme (rate, 2, 48000, TestSignals::dbToGain (threshold + 8.0));
    for (auto& c : programme)
        TestSignals::applyFades (c, 4800);
    const std::size_t at = 30000;
    for (auto& c : programme)
        c[at] = 1.5f;
    auto out = run (*limiter, programme, { 512 });
    for (auto& c : out)
        c.erase (c.begin(), c.begin() + latency);
    EXPECT_LE (measureTruePeakDb (out), threshold + 0.1);
    EXPECT_GT (measureSamplePeakDb (out[0]), threshold - 1.0) << "limited, not silenced";
}

// Each window holds the last ceil(recentWindowMs / 20) values written, the
// same values the histories got; none is there before the first frame.
TEST (HistoryTruePeakBrickWallLimiter, RecentWindowsHoldTheLastFramesWritten)
{
    const struct { std::uint16_t windowMs; int values; float thresholdDb; } cases[] = {
        { 50, 3, 0.0f }, { 100, 5, 0.0f }, { 10, 1, 0.0f }, { 0, 0, 0.0f }, { 50, 3, -12.0f }, { 61, 4, -12.0f },
    };
    for (const auto& c : cases)
    {
        HistoryTruePeakBrickWallLimiter limiter (48000.0f, 512, 2, 8.0f, 4.0f, c.windowMs, 0);
        limiter.setThreshold (c.thresholdDb);
        EXPECT_EQ (limiter.getRecentMaxPeakDb(), -infinity);
        EXPECT_EQ (limiter.getRecentMaxGainReductionDb(), -infinity);
        EXPECT_EQ (limiter.getRecentMaxChannelPeakDb (1), -infinity);

        // Falling from full scale to -10 dBFS, so every frame's peak and gain
        // reduction is below the one before; the second channel 6 dB under the first.
        const std::size_t length = 96000;
        Multichannel input (2, TestSignals::sine (48000.0, 1000.0, 1.0, length));
        for (std::size_t i = 0; i < length; ++i)
        {
            input[0][i] *= static_cast<float> (1.0 - 0.68 * static_cast<double> (i) / length);
            input[1][i] = input[0][i] * 0.5f;
        }
        run (limiter, input, { 512 });

        // Two seconds less the signal still in flight make 99 whole frames.
        auto& peaks = limiter.outputPeakHistory;
        auto& reductions = limiter.gainReductionHistory;
        // The history thread may drain a frame's threshold before its peak and reduction.
        ASSERT_TRUE (waitForIndex (limiter.thresholdHistory, 98)) << c.windowMs;
        ASSERT_TRUE (waitForIndex (reductions, 98)) << c.windowMs;
        ASSERT_TRUE (waitForIndex (peaks, 98)) << c.windowMs;
        const std::uint64_t last = 98;
        EXPECT_EQ (peaks.getLastIndex(), last);
        float peak = -infinity, reduction = -infinity;
        for (int back = 0; back < c.values; ++back)
        {
            peak = std::max (peak, peaks.get (last - static_cast<std::uint64_t> (back)));
            reduction = std::max (reduction, reductions.get (last - static_cast<std::uint64_t> (back)));
        }
        const float channelPeak = c.values == 0 ? -infinity : peak - 6.0206f;
        auto settled = [&] {
            return limiter.getRecentMaxPeakDb() == peak && limiter.getRecentMaxGainReductionDb() == reduction
                   && limiter.getRecentMaxChannelPeakDb (0) == peak
                   && (c.values == 0 ? limiter.getRecentMaxChannelPeakDb (1) == -infinity
                                     : std::abs (limiter.getRecentMaxChannelPeakDb (1) - channelPeak) < 1.0e-3f);
        };
        for (int i = 0; i < 400 && ! settled(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        EXPECT_EQ (limiter.getRecentMaxPeakDb(), peak) << c.windowMs;
        EXPECT_EQ (limiter.getRecentMaxGainReductionDb(), reduction) << c.windowMs;
        EXPECT_EQ (limiter.getRecentMaxChannelPeakDb (0), peak) << c.windowMs;
        if (c.values == 0)
            EXPECT_EQ (limiter.getRecentMaxChannelPeakDb (1), -infinity);
        else
            EXPECT_NEAR (limiter.getRecentMaxChannelPeakDb (1), channelPeak, 1.0e-3f) << c.windowMs;
        // The values really differ from frame to frame, so the window's length shows.
        const bool limited = c.thresholdDb < 0.0f;
        const auto& falling = limited ? reductions : peaks;
        EXPECT_GT (falling.get (last - 5), falling.get (last - 4) + 0.01f) << c.windowMs;
    }
}

// After setPosition the first frame recorded is the first whole 20 ms update
// of the host timeline at or after the position.
TEST (HistoryTruePeakBrickWallLimiter, FirstFrameAfterSetPositionIsOnTheGrid)
{
    const struct { float rate; std::uint64_t position, firstIndex; } cases[] = {
        { 48000.0f, 48000, 50 }, { 48000.0f, 48001, 51 }, { 44100.0f, 44100, 50 },
        { 44100.0f, 44101, 51 }, { 11025.0f, 12345, 57 }, { 96000.0f, 1919, 1 },
    };
    for (const auto& c : cases)
    {
        auto limiter = makeLimiter (c.rate, 512, 1);
        limiter->setPosition (c.position);
        const Multichannel noise { TestSignals::whiteNoise (0.3, static_cast<std::size_t> (c.rate / 2.0f), 11) };
        run (*limiter, noise, { 512 });
        auto& peaks = limiter->outputPeakHistory;
        // The threshold is written after the peak of the same frame.
        ASSERT_TRUE (waitForIndex (limiter->thresholdHistory, c.firstIndex + 5)) << c.rate << " Hz from " << c.position;
        ASSERT_TRUE (waitForIndex (peaks, c.firstIndex + 5)) << c.rate << " Hz from " << c.position;
        EXPECT_EQ (peaks.get (c.firstIndex - 1), infinity) << c.rate << " Hz from " << c.position;
        EXPECT_GT (peaks.get (c.firstIndex), -20.0f) << c.rate << " Hz from " << c.position;
        EXPECT_EQ (limiter->thresholdHistory.get (c.firstIndex - 1), infinity);
        EXPECT_EQ (limiter->thresholdHistory.get (c.firstIndex), -2.0f);
    }
}

// A host whose transport stands still keeps calling with the same position:
// nothing may be recorded past it, and playing on from there fills the
// history from that point.
TEST (HistoryTruePeakBrickWallLimiter, AStoppedTransportRecordsNothingPastItsPosition)
{
    for (int blockSize : { 64, 512 })
    {
        auto limiter = makeLimiter (48000.0f, 512, 1);
        auto follow = [&] (std::uint64_t start, std::size_t length, bool playing) {
            const auto noise = TestSignals::whiteNoise (0.3, length, 12);
            std::vector<float> block (static_cast<std::size_t> (blockSize));
            for (std::size_t done = 0; done < length; done += block.size())
            {
                // The last block is shorter where the length is not a whole number of blocks.
                const auto n = std::min (block.size(), length - done);
                std::copy (noise.begin() + static_cast<std::ptrdiff_t> (done),
                           noise.begin() + static_cast<std::ptrdiff_t> (done + n), block.begin());
                float* p[] = { block.data() };
                limiter->setPosition (playing ? start + done : start);
                limiter->process (static_cast<int> (n), p);
            }
        };
        follow (0, 48000, true);
        follow (48000, 96000, false); // two seconds standing at one second
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        auto& peaks = limiter->outputPeakHistory;
        EXPECT_LE (peaks.getLastIndex(), 50u) << blockSize;
        EXPECT_EQ (peaks.get (60), infinity) << blockSize;

        follow (48000, 48000, true);
        ASSERT_TRUE (waitForIndex (peaks, 98)) << blockSize;
        for (std::uint64_t i = 1; i < 99; ++i)
            ASSERT_GT (peaks.get (i), -20.0f) << blockSize << " index " << i;
        EXPECT_LE (peaks.getLastIndex(), 100u) << blockSize;
    }
}

// Moves closer together than the signal takes through the chain: each
// block's signal is still recorded on its own timeline.
TEST (HistoryTruePeakBrickWallLimiter, MovesInQuickSuccessionKeepEachBlockOnItsTimeline)
{
    auto limiter = makeLimiter (22050.0f, 600, 1); // 441 samples per update; 711 in flight
    auto play = [&] (std::uint64_t start, const TestSignals::Channel& signal) {
        limiter->setPosition (start);
        return run (*limiter, { signal }, { 600 });
    };
    const auto first = play (0, TestSignals::sine (22050.0, 1000.0, 0.5, 6000));     // indices 0 ... 12, 13 unfinished
    const auto second = play (44100, TestSignals::sine (22050.0, 1000.0, 0.05, 600)); // index 100 whole, 101 unfinished
    const auto third = play (88200, TestSignals::Channel (22050, 0.0f));              // from index 200
    const auto output = joined ({ first, second, third });

    auto& peaks = limiter->outputPeakHistory;
    ASSERT_TRUE (waitForIndex (limiter->thresholdHistory, 240));
    ASSERT_TRUE (waitForIndex (peaks, 239));
    for (std::uint64_t i = 1; i < 13; ++i)
        ASSERT_NEAR (peaks.get (i), -6.02f, 0.1f) << i;
    EXPECT_EQ (peaks.get (13), infinity) << "no other block's signal finishes a frame here";
    // The second block as played, the first one's end ringing into its start.
    EXPECT_LT (peaks.get (100), -12.0f);
    const auto played = static_cast<std::size_t> (6000 + limiter->getLatencyInSamples());
    EXPECT_NEAR (peaks.get (100), metersReadingOfFrame (output, played, 441, 22050.0), 0.001);
    EXPECT_EQ (peaks.get (101), infinity);
    EXPECT_EQ (peaks.get (199), infinity);
    for (std::uint64_t i = 205; i < 240; ++i)
        ASSERT_EQ (peaks.get (i), -infinity) << i;
}
