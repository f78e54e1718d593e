#include "ProcessorTestSupport.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace
{
class BypassSwitch : public ::testing::TestWithParam<int>
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};

struct SwitchRun
{
    std::vector<float> output;
    long bypassedAt = -1, restoredAt = -1;   // samples at which isBypassed() changed
};

// Plays a steady sine, asks for the bypass after half a second and for the
// limiter again 0.2 s after the bypass took effect.
SwitchRun playSwitches (PelnLimiterAudioProcessor& processor, const std::vector<float>& sine, int blockSize, double rate)
{
    SwitchRun run;
    auto channels = twoChannels (sine);
    const auto length = (long) sine.size();
    const auto requestAt = (long) (0.5 * rate);
    bool restoreRequested = false;
    for (long start = 0; start < length; start += blockSize)
    {
        if (start >= requestAt && run.bypassedAt < 0)
            processor.setBypassed (true);
        if (run.bypassedAt >= 0 && ! restoreRequested && start >= run.bypassedAt + (long) (0.2 * rate))
        {
            processor.setBypassed (false);
            restoreRequested = true;
        }

        const auto n = (int) std::min<long> (blockSize, length - start);
        Channels block (2);
        for (int c = 0; c < 2; ++c)
            block[(size_t) c].assign (channels[(size_t) c].begin() + start, channels[(size_t) c].begin() + start + n);
        playThrough (processor, block, blockSize);
        for (int c = 0; c < 2; ++c)
            std::copy (block[(size_t) c].begin(), block[(size_t) c].end(), channels[(size_t) c].begin() + start);

        if (run.bypassedAt < 0 && processor.isBypassed())
            run.bypassedAt = start + n;
        if (restoreRequested && run.restoredAt < 0 && ! processor.isBypassed())
            run.restoredAt = start + n;
    }
    run.output = channels[0];
    return run;
}
} // namespace

// Dry and wet are sample-aligned, so a steady sine under the threshold keeps
// its amplitude through both switches, whatever the host's block size.
TEST_P (BypassSwitch, CompletesBothWaysWithoutAClick)
{
    const auto blockSize = GetParam();
    const double rate = 48000.0, frequency = 997.0, amplitude = 0.25;
    PelnLimiterAudioProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    const auto latency = processor.getLatencySamples();

    const auto sine = TestSignals::sine (rate, frequency, amplitude, (std::size_t) (1.6 * rate));
    const auto run = playSwitches (processor, sine, blockSize, rate);
    ASSERT_GT (run.bypassedAt, 0) << "the switch to the dry path never completed";
    ASSERT_GT (run.restoredAt, 0) << "the switch back to the limiter never completed";
    EXPECT_FALSE (processor.isBypassed());

    // Against the input delayed by the latency, from well after the warm-up.
    const auto tolerance = amplitude * (std::pow (10.0, 0.1 / 20.0) - 1.0);
    double worst = 0.0;
    double lowestDb = 0.0, highestDb = -100.0;
    const auto period = (long) std::ceil (rate / frequency);
    double cyclePeak = 0.0;
    for (long i = 3 * latency + 8192; i < (long) run.output.size(); ++i)
    {
        const auto expected = amplitude * std::sin (juce::MathConstants<double>::twoPi * frequency * (double) (i - latency) / rate);
        worst = std::max (worst, std::abs (run.output[(size_t) i] - expected));
        cyclePeak = std::max (cyclePeak, (double) std::abs (run.output[(size_t) i]));
        if (i % period == 0)
        {
            const auto db = 20.0 * std::log10 (cyclePeak / amplitude);
            lowestDb = std::min (lowestDb, db);
            highestDb = std::max (highestDb, db);
            cyclePeak = 0.0;
        }
    }
    EXPECT_LE (worst, tolerance);
    std::cout << "block " << blockSize << ": bypass after " << run.bypassedAt - (long) (0.5 * rate)
              << " samples, back after " << run.restoredAt - run.bypassedAt - (long) (0.2 * rate)
              << "; largest deviation from the delayed input " << 20.0 * std::log10 (worst / amplitude)
              << " dB re the sine; cycle peaks " << lowestDb << " to " << highestDb << " dB\n";
}

INSTANTIATE_TEST_SUITE_P (BlockSizes, BypassSwitch, ::testing::Values (32, 128, 256, 512, 4096));

TEST (BypassRequests, ASecondRequestChangesNothingAndAReversalSwitchesBack)
{
    juce::ScopedJuceInitialiser_GUI juce;
    PelnLimiterAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    Channels silence (2, std::vector<float> (512));

    processor.setBypassed (true);
    playThrough (processor, silence, 512);
    processor.setBypassed (true);
    processor.setBypassed (false);   // during the switch: it finishes, then switches back
    bool sawBypass = false;
    for (int block = 0; block < 200; ++block)
    {
        playThrough (processor, silence, 512);
        sawBypass = sawBypass || processor.isBypassed();
        if (sawBypass && ! processor.isBypassed())
            break;
    }
    EXPECT_TRUE (sawBypass);
    EXPECT_FALSE (processor.isBypassed());
}

namespace
{
// Blocks of a level-stepped signal: the limiter holds it down to the
// threshold, the dry path does not, so the two paths differ and the fade
// between them can be seen.
struct FadeCase
{
    bool toDry;
    int blockSize;
};

class BypassFade : public ::testing::TestWithParam<FadeCase>
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};
} // namespace

// The switch runs both paths for at least one latency, takes effect in the
// block after the one in which the latency ran out, and fades linearly over
// the ramp's length at that block's start.
TEST_P (BypassFade, TakesEffectOneBlockAfterTheLatencyWithALinearRamp)
{
    // Plain names, not a structured binding: the lambdas below capture them.
    const bool toDry = GetParam().toDry;
    const int n = GetParam().blockSize;
    PelnLimiterAudioProcessor processor;
    processor.prepareToPlay (48000.0, n);
    setParameterValue (processor, "Threshold", -12.0f);
    const auto latency = processor.getLatencySamples();
    const auto fade = processor.getFadeLength();

    const int settleBlocks = 48000 / n;
    Channels block (2, std::vector<float> ((size_t) n));
    std::vector<float> output;
    auto play = [&] {
        for (auto& channel : block)
            std::fill (channel.begin(), channel.end(), 0.5f);
        playThrough (processor, block, n);
        output.insert (output.end(), block[0].begin(), block[0].end());
    };

    if (! toDry)
    {
        processor.setBypassed (true);
        for (int i = 0; i < settleBlocks && ! processor.isBypassed(); ++i)
            play();
        ASSERT_TRUE (processor.isBypassed());
    }
    for (int i = 0; i < settleBlocks; ++i)
        play();

    const auto requestBlock = (int) (output.size() / (size_t) n);
    processor.setBypassed (toDry);
    const auto fadeBlock = requestBlock + (latency + n - 1) / n;
    while ((int) (output.size() / (size_t) n) < fadeBlock + 4)
    {
        play();
        const auto played = (int) (output.size() / (size_t) n) - 1;
        EXPECT_EQ (processor.isBypassed(), played >= fadeBlock ? toDry : ! toDry) << "after block " << played;
    }

    const auto start = (size_t) fadeBlock * (size_t) n;
    const float wet = toDry ? output[start - 1] : output.back();
    const float dry = 0.5f;
    EXPECT_NEAR (wet, juce::Decibels::decibelsToGain (-12.0f), 0.005f);
    const auto from = toDry ? wet : dry, to = toDry ? dry : wet;
    EXPECT_NEAR (output[start - 1], from, 1e-3f);
    for (int j = 0; j < fade; ++j)
        ASSERT_NEAR (output[start + (size_t) j], from + (to - from) * (float) (j + 1) / (float) fade, 1e-3f) << j;
    for (size_t i = start + (size_t) fade; i < output.size(); ++i)
        ASSERT_NEAR (output[i], to, 1e-3f) << i - start;
}

INSTANTIATE_TEST_SUITE_P (Directions, BypassFade,
                          ::testing::Values (FadeCase { true, 512 }, FadeCase { false, 512 }, FadeCase { true, 1024 },
                                             FadeCase { false, 4096 }));

namespace
{
// Requests of the plug-in's own bypass and of the host's, at sample times.
enum class Request
{
    bypass,
    limit,
    hostBypass,
    hostEnds
};

struct Timed
{
    long at;
    Request request;
};

struct BothBypassesCase
{
    const char* description;
    std::vector<Timed> requests;
    int blockSize = 512;
};

class BothBypasses : public ::testing::TestWithParam<BothBypassesCase>
{
protected:
    // Plays a steady sine in blocks of the given size with the requests made
    // at the first block that starts at or after their time.
    std::vector<float> play (const std::vector<Timed>& requests, int blockSize, float thresholdDb, double amplitude)
    {
        PelnLimiterAudioProcessor processor;
        processor.prepareToPlay (rate, blockSize);
        setParameterValue (processor, "Threshold", thresholdDb);
        latency = processor.getLatencySamples();

        auto channels = twoChannels (TestSignals::sine (rate, frequency, amplitude, (std::size_t) (2.5 * rate)));
        const auto length = (long) channels[0].size();
        juce::AudioBuffer<float> storage (2, blockSize);
        juce::MidiBuffer midi;
        bool hostBypassed = false;
        size_t next = 0;
        for (long start = 0; start < length; start += blockSize)
        {
            for (; next < requests.size() && requests[next].at <= start; ++next)
            {
                const auto request = requests[next].request;
                if (request == Request::bypass || request == Request::limit)
                    processor.setBypassed (request == Request::bypass);
                else
                    hostBypassed = request == Request::hostBypass;
            }
            const auto n = (int) std::min<long> (blockSize, length - start);
            juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), 2, n);
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, channels[(size_t) c].data() + start, n);
            if (hostBypassed)
                processor.processBlockBypassed (block, midi);
            else
                processor.processBlock (block, midi);
            for (int c = 0; c < 2; ++c)
                std::copy_n (block.getReadPointer (c), n, channels[(size_t) c].data() + start);
        }
        return channels[0];
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const double rate = 48000.0, frequency = 997.0;
    int latency = 0;
};
} // namespace

// The host's bypass may come at any point of a switch of the plug-in's own,
// and the plug-in's may be asked for during the host's: the path heard when
// one bypass takes over carries on aligned, and every change of path fades.
// Under the threshold the two paths are the same signal, so the sine keeps its
// amplitude throughout; over it the level moves between the limited and the
// dry one only by fades, never by a jump from one cycle to the next.
TEST_P (BothBypasses, TheHostsBypassDuringAnOwnSwitchNeitherMisalignsNorJumps)
{
    const auto& row = GetParam();
    SCOPED_TRACE (row.description);
    const auto from = [this] { return (std::size_t) (3 * latency + 8192); };

    const double quiet = 0.25;
    const auto under = play (row.requests, row.blockSize, 0.0f, quiet);
    double worst = 0.0;
    for (auto i = from(); i < under.size(); ++i)
    {
        const auto expected = quiet * std::sin (juce::MathConstants<double>::twoPi * frequency * (double) ((long) i - latency) / rate);
        worst = std::max (worst, std::abs (under[i] - expected));
    }
    EXPECT_LE (worst, quiet * (std::pow (10.0, 0.1 / 20.0) - 1.0))
        << "largest deviation " << 20.0 * std::log10 (worst / quiet) << " dB re the sine";

    // 6 dB over a -12 dB threshold: the limited path is half the dry one. A
    // fade, about five cycles long, moves the cycle peak by about a fifth of
    // that difference per cycle, a jump by all of it.
    const double loud = 0.5;
    const auto over = play (row.requests, row.blockSize, -12.0f, loud);
    const auto period = (std::size_t) std::ceil (rate / frequency);
    double previousPeak = -1.0, largestStep = 0.0;
    std::size_t stepAt = 0;
    for (auto start = from(); start + period <= over.size(); start += period)
    {
        double peak = 0.0;
        for (auto i = start; i < start + period; ++i)
            peak = std::max (peak, (double) std::abs (over[i]));
        if (previousPeak >= 0.0 && std::abs (peak - previousPeak) > largestStep)
        {
            largestStep = std::abs (peak - previousPeak);
            stepAt = start;
        }
        previousPeak = peak;
    }
    EXPECT_LE (largestStep, 0.25 * loud) << "at sample " << stepAt;
}

INSTANTIATE_TEST_SUITE_P (
    Moments, BothBypasses,
    ::testing::Values (
        BothBypassesCase { "while the switch to the dry path counts down",
                           { { 24000, Request::bypass }, { 24600, Request::hostBypass }, { 40000, Request::hostEnds }, { 80000, Request::limit } } },
        BothBypassesCase { "while the dry path is heard",
                           { { 24000, Request::bypass }, { 40000, Request::hostBypass }, { 60000, Request::hostEnds }, { 80000, Request::limit } } },
        BothBypassesCase { "with the switch back to the limiter",
                           { { 24000, Request::bypass }, { 60000, Request::limit }, { 60100, Request::hostBypass }, { 90000, Request::hostEnds } } },
        BothBypassesCase { "while the switch back to the limiter counts down",
                           { { 24000, Request::bypass }, { 60000, Request::limit }, { 61400, Request::hostBypass }, { 90000, Request::hostEnds } } },
        BothBypassesCase { "the own bypass asked for during the host's",
                           { { 24000, Request::hostBypass }, { 30000, Request::bypass }, { 40000, Request::hostEnds }, { 80000, Request::limit } } },
        BothBypassesCase { "the own bypass asked for and back during the host's",
                           { { 24000, Request::hostBypass }, { 30000, Request::bypass }, { 32000, Request::limit }, { 40000, Request::hostEnds } } },
        BothBypassesCase { "the limiter asked for again during the host's",
                           { { 24000, Request::bypass }, { 40000, Request::hostBypass }, { 50000, Request::limit }, { 60000, Request::hostEnds } } },
        // In blocks of 64 the fade to the dry path runs from 25280 to 25535.
        BothBypassesCase { "three quarters through the fade to the dry path",
                           { { 24000, Request::bypass }, { 25450, Request::hostBypass }, { 40000, Request::hostEnds }, { 80000, Request::limit } },
                           64 }),
    [] (const ::testing::TestParamInfo<BothBypassesCase>& info) { return "Case" + std::to_string (info.index); });
