#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "LoudnessMeter.h"
#include "LoudnessSeries.h"
#include "TestSignals.h"
#include "TruePeak.h"

#include <functional>

#include <cmath>
#include <limits>
#include <memory>

#if PELN_HAVE_EBUR128
#include <ebur128.h>
#endif

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();

LoudnessLimits openLimits()
{
    return { -inf, inf, -inf, inf, -inf, inf, -inf, inf, inf };
}

struct MeterOptions
{
    float sampleRate = 48000.0f;
    int maxBlockSize = 512;
    int configurationId = 1;
    bool limiterEnabled = false;
    bool limiterActive = false;
    float thresholdDb = -1.0f;
    int rmsFrameLengthMs = 3000;
    LoudnessLimits limits = openLimits();
    LoudnessPreset preset {};
};

std::unique_ptr<LoudnessMeter> makeMeter (const MeterOptions& o = {})
{
    LimiterSettings settings;
    settings.limiterEnabled = o.limiterEnabled;
    settings.limiterActive = o.limiterActive;
    settings.thresholdDb = o.thresholdDb;
    return std::make_unique<LoudnessMeter> (settings, o.sampleRate, o.maxBlockSize, ChannelConfiguration (o.configurationId),
                                            o.preset, o.limits, 50, 0, 0, o.rmsFrameLengthMs, 300, 30, 10);
}

// Runs the channels through the meter in blocks, draining its queues after
// every block as a consumer thread would; returns the output.
TestSignals::Multichannel run (LoudnessMeter& meter, TestSignals::Multichannel channels, int blockSize = 512,
                               const std::function<void (std::size_t)>& afterBlock = {})
{
    std::vector<float*> pointers (channels.size());
    const std::size_t length = channels.front().size();
    for (std::size_t start = 0; start < length; start += static_cast<std::size_t> (blockSize))
    {
        const int n = static_cast<int> (std::min<std::size_t> (static_cast<std::size_t> (blockSize), length - start));
        for (std::size_t c = 0; c < channels.size(); ++c)
            pointers[c] = channels[c].data() + start;
        meter.process (n, pointers.data());
        meter.drainQueues();
        if (afterBlock)
            afterBlock (start + static_cast<std::size_t> (n));
    }
    return channels;
}

TestSignals::Multichannel stereo (const TestSignals::Channel& c)
{
    return { c, c };
}

} // namespace

TEST (MeteringCore, OversamplingFactors)
{
    struct Row
    {
        double rate;
        int withoutLimiter, withLimiter;
    };
    const Row rows[] = { { 22050, 8, 8 }, { 32000, 8, 6 }, { 38400, 8, 5 }, { 44100, 8, 5 }, { 48000, 4, 4 },
                         { 64000, 4, 3 }, { 88200, 4, 3 }, { 96000, 2, 2 }, { 176400, 2, 2 }, { 192000, 1, 1 } };
    for (const auto& r : rows)
    {
        EXPECT_EQ (MeteringCore::getOversamplingFactor (r.rate, false), r.withoutLimiter) << r.rate;
        EXPECT_EQ (MeteringCore::getOversamplingFactor (r.rate, true), r.withLimiter) << r.rate;
    }
    EXPECT_EQ (makeMeter()->getFadeLength(), 256);
}

TEST (MeteringCore, RefusesWhatItCannotMeasure)
{
    auto message = [] (const MeterOptions& o) -> std::string {
        try
        {
            makeMeter (o);
        }
        catch (const std::exception& e)
        {
            return e.what();
        }
        return "(no error)";
    };
    MeterOptions rms250;
    rms250.rmsFrameLengthMs = 250;
    EXPECT_EQ (message (rms250), "RmsFrameLengthMs needs to be a multiple of RMS_UpdateRateMs");
    MeterOptions dialogue;
    dialogue.preset.requiresDialogueGating = true;
    EXPECT_EQ (message (dialogue), "Loaded preset requires dialogue gating but Devuzive Vozeviririva is disabled");
    MeterOptions filter;
    filter.preset.filterType = 2;
    EXPECT_EQ (message (filter), "Invalid FilterType parameter");

    MeterOptions rms0;
    rms0.rmsFrameLengthMs = 0;
    EXPECT_THROW (makeMeter (rms0), std::invalid_argument);

    // No block size: a block would be taken in pieces of nothing, for ever.
    for (int maxBlockSize : { 0, -1 })
        for (bool limiterEnabled : { false, true })
        {
            MeterOptions noBlocks;
            noBlocks.maxBlockSize = maxBlockSize;
            noBlocks.limiterEnabled = limiterEnabled;
            EXPECT_THROW (makeMeter (noBlocks), std::invalid_argument) << maxBlockSize << " " << limiterEnabled;
        }

    // Gate types 0 to 3 are defined; any other would fail at every update of the integrated loudness.
    for (int gateType : { -1, 4, 7 })
    {
        MeterOptions unknownGate;
        unknownGate.preset.gateType = gateType;
        EXPECT_THROW (makeMeter (unknownGate), std::invalid_argument) << gateType;
    }
    for (int gateType : { 0, 1, 2, 3 })
    {
        MeterOptions knownGate;
        knownGate.preset.gateType = gateType;
        auto meter = makeMeter (knownGate);
        meter->addMomentaryValue ({ 960, -20.0f });
        EXPECT_NO_THROW (meter->updateIntegratedLoudness()) << gateType;
        EXPECT_NEAR (meter->integratedLoudness.load(), -20.0f, 0.05f) << gateType;
    }

    // Frames of 220.5 or 882.01 samples would leave the 20 ms grid of the histories.
    for (float rate : { 11025.0f, 44100.5f })
    {
        MeterOptions offTheGrid;
        offTheGrid.sampleRate = rate;
        EXPECT_THROW (makeMeter (offTheGrid), std::invalid_argument) << rate;
    }

    EXPECT_THROW (LoudnessMeter (LimiterSettings {}, 48000.0f, 512, ChannelConfiguration (1), LoudnessPreset {},
                                 openLimits(), 0, 0, 0, 3000, 300, 30, 10),
                  std::runtime_error);
    EXPECT_THROW (LoudnessMeter (LimiterSettings {}, 48000.0f, 512, ChannelConfiguration (1), LoudnessPreset {},
                                 openLimits(), 50, 0, 0, 3000, 300, 7, 10),
                  std::runtime_error);
}

TEST (MeteringCore, WithoutLimiterTheSignalPassesUnchanged)
{
    auto meter = makeMeter();
    const auto input = TestSignals::programme (48000.0, 2, 48000, 0.8);
    EXPECT_EQ (run (*meter, input), input);
    EXPECT_EQ (meter->getLatencyInSamples(), 0);
    EXPECT_EQ (meter->getCurrentPositionMs(), 1000u);
    EXPECT_EQ (meter->getMaxPositionMs(), 1000u);
}

// At every rate with whole 20 ms frames, from 8 kHz to 384 kHz, a 1 kHz
// tone at -20 dBFS in both channels of a stereo layout reads -20.0 LUFS
// (+0.7 dB of K-weighting at 1 kHz, -0.691 offset), in momentary and
// short-term values on the histories' grid up to the end.
TEST (LoudnessMeter, ToneReadsItsLoudnessAtEveryRate)
{
    for (float rate : { 8000.0f, 22050.0f, 32000.0f, 44100.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f, 384000.0f })
    {
        MeterOptions o;
        o.sampleRate = rate;
        auto meter = makeMeter (o);
        run (*meter, stereo (toneSequence (rate, { { 4.0, -20.0 } })));
        const auto& momentary = meter->momentaryHistory;
        const auto& shortTerm = meter->shortTermHistory;
        // Up to the end; a frame that ends with the last block waits for the next one.
        EXPECT_GE (momentary.getLastIndex(), 4000u / 20u - 2u) << rate;
        EXPECT_NEAR (momentary.get (momentary.getLastIndex()), -20.0f, 0.1f) << rate;
        EXPECT_NEAR (shortTerm.get (shortTerm.getLastIndex()), -20.0f, 0.1f) << rate;
        EXPECT_GE (shortTerm.getLastIndex(), 4000u / 100u - 2u) << rate;
    }
}

// A NaN, an infinite and an absurd sample from the host leave the weighting
// filter and the oversampling usable: every value stays finite (the absurd
// one, clipped at +120 dBFS, is measured while it is in the windows), and a
// tone at -20 dBFS reads -20 LUFS and a true peak of -20 dBFS on either path
// up to the end.
TEST (LoudnessMeter, FaultySamplesLeaveTheMeasurementsUsable)
{
    for (bool limiterEnabled : { false, true })
    {
        MeterOptions o;
        o.limiterEnabled = limiterEnabled;
        o.limiterActive = limiterEnabled;
        auto meter = makeMeter (o);
        auto input = stereo (toneSequence (48000.0, { { 5.0, -20.0 } }));
        input[0][48000] = std::numeric_limits<float>::quiet_NaN();
        input[1][48100] = inf;
        input[0][48200] = -inf;
        input[1][48300] = 1.0e30f;
        run (*meter, input);

        // The momentary windows that hold none of them: up to 1 s, and from 0.4 s after the last one.
        const auto& momentary = meter->momentaryHistory;
        ASSERT_GE (momentary.getLastIndex(), 240u);
        for (std::uint64_t i = 20; i <= momentary.getLastIndex(); ++i)
        {
            ASSERT_TRUE (std::isfinite (momentary.get (i))) << limiterEnabled << " index " << i;
            if (i < 48000 / 960 - 1 || i > 48300 / 960 + 20 + 1)
            {
                ASSERT_NEAR (momentary.get (i), -20.0f, 0.3f) << limiterEnabled << " index " << i;
            }
        }
        const auto& shortTerm = meter->shortTermHistory;
        for (std::uint64_t i = 0; i <= shortTerm.getLastIndex(); ++i)
            ASSERT_TRUE (std::isfinite (shortTerm.get (i))) << limiterEnabled << " index " << i;
        EXPECT_NEAR (shortTerm.get (shortTerm.getLastIndex()), -20.0f, 0.1f) << limiterEnabled;
        EXPECT_NEAR (meter->getRecentMaxTruePeak(), -20.0f, 0.1f) << limiterEnabled;
        meter->updateIntegratedLoudness();
        EXPECT_TRUE (std::isfinite (meter->integratedLoudness.load())) << limiterEnabled;
    }
}

// The EBU sequences for momentary (0.18 s at -20, 0.22 s at -30 dBFS) and
// short-term (1.34 s / 1.66 s) loudness hold -23.0 once the window is full.
TEST (LoudnessMeter, EbuMomentaryAndShortTermSequences)
{
    const double fs = 48000.0;
    std::vector<ToneSegment> momentary, shortTerm;
    for (int i = 0; i < 25; ++i)
    {
        momentary.push_back ({ 0.18, -20.0 });
        momentary.push_back ({ 0.22, -30.0 });
    }
    for (int i = 0; i < 5; ++i)
    {
        shortTerm.push_back ({ 1.34, -20.0 });
        shortTerm.push_back ({ 1.66, -30.0 });
    }

    auto meter = makeMeter();
    run (*meter, stereo (toneSequence (fs, momentary)));
    int checked = 0;
    for (std::uint64_t i = 20; i <= meter->momentaryHistory.getLastIndex(); ++i, ++checked)
        ASSERT_NEAR (meter->momentaryHistory.get (i), -23.0f, 0.1f) << i;
    EXPECT_GT (checked, 400);

    auto second = makeMeter();
    run (*second, stereo (toneSequence (fs, shortTerm)));
    checked = 0;
    for (std::uint64_t i = 30; i <= second->shortTermHistory.getLastIndex(); ++i, ++checked)
        ASSERT_NEAR (second->shortTermHistory.get (i), -23.0f, 0.1f) << i;
    EXPECT_GT (checked, 100);
}

#if PELN_HAVE_EBUR128
// Momentary and short-term values against libebur128 on the same samples,
// compared at the end of every 100 ms once the windows are full.
TEST (LoudnessMeter, MomentaryAndShortTermAgreeWithLibebur128)
{
    for (double fs : { 44100.0, 48000.0 })
    {
        const auto input = TestSignals::programme (fs, 2, static_cast<std::size_t> (fs * 12.0), 0.8);
        MeterOptions o;
        o.sampleRate = static_cast<float> (fs);
        o.maxBlockSize = static_cast<int> (fs / 10.0);
        auto meter = makeMeter (o);
        auto* state = ebur128_init (2, static_cast<unsigned long> (fs), EBUR128_MODE_S);
        int compared = 0;
        double worstMomentary = 0.0, worstShortTerm = 0.0;
        std::vector<float> interleaved;
        std::size_t fed = 0;
        struct Reference
        {
            std::size_t end;
            double momentary, shortTerm;
        };
        std::vector<Reference> reference;
        run (*meter, input, o.maxBlockSize, [&] (std::size_t end) {
            interleaved.clear();
            for (std::size_t i = fed; i < end; ++i)
            {
                interleaved.push_back (input[0][i]);
                interleaved.push_back (input[1][i]);
            }
            ebur128_add_frames_float (state, interleaved.data(), end - fed);
            fed = end;
            double m = 0.0, s = 0.0;
            ebur128_loudness_momentary (state, &m);
            ebur128_loudness_shortterm (state, &s);
            reference.push_back ({ end, m, s });
        });
        ebur128_destroy (&state);
        // A frame ending with a block is delivered with the next one: the
        // last reference has no value yet.
        reference.pop_back();
        for (const auto& r : reference)
        {
            if (r.end >= static_cast<std::size_t> (fs * 0.4))
                worstMomentary = std::max (worstMomentary, std::fabs (meter->momentaryHistory.get (
                                                               meter->momentaryHistory.samplePositionToIndex (r.end)) - r.momentary));
            if (r.end >= static_cast<std::size_t> (fs * 3.0))
            {
                worstShortTerm = std::max (worstShortTerm, std::fabs (meter->shortTermHistory.get (
                                                               meter->shortTermHistory.samplePositionToIndex (r.end)) - r.shortTerm));
                ++compared;
            }
        }
        EXPECT_GT (compared, 80);
        EXPECT_LT (worstMomentary, 0.1) << fs;
        EXPECT_LT (worstShortTerm, 0.1) << fs;
    }
}
#endif

TEST (LoudnessMeter, TruePeakOfTheInterSampleTrap)
{
    auto meter = makeMeter();
    auto trap = TestSignals::interSamplePeakSine (0.5, 48000);
    run (*meter, stereo (trap));
    const float samplePeakDb = 20.0f * std::log10 (0.5f / std::sqrt (2.0f));
    EXPECT_NEAR (meter->getRecentMaxTruePeak() - samplePeakDb, 3.01f, 0.05f);
    EXPECT_NEAR (meter->getRecentMaxChannelTruePeak (1) - samplePeakDb, 3.01f, 0.05f);
}

// Integrated loudness and loudness range of the meter on the EBU material.
TEST (LoudnessMeter, IntegratedLoudnessAndRange)
{
    const double fs = 48000.0;
    // Integrated loudness of the steady tones only: the short-term values of
    // a meter's first 3 s count the frames before the start as silence,
    // which the loudness range of a steady tone sees.
    const double none = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        std::vector<ToneSegment> segments;
        double integrated, range;
    };
    const std::vector<Case> cases {
        { { { 20.0, -23.0 } }, -23.0, none },
        { { { 20.0, -33.0 } }, -33.0, none },
        { { { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 } }, -23.0, none },
        { { { 20.0, -20.0 }, { 20.0, -30.0 } }, none, 10.0 },
        { { { 20.0, -20.0 }, { 20.0, -15.0 } }, none, 5.0 },
        { { { 20.0, -40.0 }, { 20.0, -20.0 } }, none, 20.0 },
        { { { 20.0, -50.0 }, { 20.0, -35.0 }, { 20.0, -20.0 }, { 20.0, -35.0 }, { 20.0, -50.0 } }, none, 15.0 },
    };
    for (const auto& c : cases)
    {
        auto meter = makeMeter();
        run (*meter, stereo (toneSequence (fs, c.segments)), 960);
        meter->updateIntegratedLoudness();
        meter->updateLoudnessRange();
        if (! std::isnan (c.integrated))
        {
            EXPECT_NEAR (meter->integratedLoudness.load(), c.integrated, 0.1);
        }
        if (! std::isnan (c.range))
        {
            EXPECT_NEAR (meter->loudnessRange.load(), c.range, 1.0);
        }
    }

    // Five channels, the LFE of a 5.1 layout left out.
    const auto front = toneSequence (fs, { { 20.0, -28.0 } });
    const auto centre = toneSequence (fs, { { 20.0, -24.0 } });
    const auto surround = toneSequence (fs, { { 20.0, -30.0 } });
    MeterOptions o;
    o.configurationId = 6;
    auto meter = makeMeter (o);
    run (*meter, { front, front, centre, surround, surround, toneSequence (fs, { { 20.0, -6.0 } }) });
    meter->updateIntegratedLoudness();
    EXPECT_NEAR (meter->integratedLoudness.load(), -23.0f, 0.1f);
    EXPECT_EQ (meter->integratedLoudnessStatus.load(), 1); // inside the preset's -24 ... -22 LUFS
}

TEST (LoudnessMeter, ImpulseLandsOnTheSameSampleOnBothPaths)
{
    for (float fs : { 44100.0f, 48000.0f, 96000.0f })
    {
        std::vector<std::size_t> peaks;
        int latency = 0;
        for (bool active : { true, false })
        {
            MeterOptions o;
            o.sampleRate = fs;
            o.limiterEnabled = true;
            o.limiterActive = active;
            auto meter = makeMeter (o);
            latency = meter->getLatencyInSamples();
            auto impulse = TestSignals::impulse (static_cast<std::size_t> (fs / 2), 3000, 0.25f);
            const auto out = run (*meter, { impulse, impulse });
            std::size_t at = 0;
            for (std::size_t i = 0; i < out[0].size(); ++i)
                if (std::fabs (out[0][i]) > std::fabs (out[0][at]))
                    at = i;
            peaks.push_back (at);
            EXPECT_EQ (meter->getLimiterSettings().limiterActive, active);
        }
        EXPECT_EQ (peaks[0], peaks[1]) << fs;
        EXPECT_EQ (peaks[1], 3000u + static_cast<std::size_t> (latency)) << fs;
    }
}

// The switch between the paths completes whatever the block size; the
// output is limited before and dry after (and the reverse).
TEST (LoudnessMeter, SwitchCompletesWithAnyBlockSize)
{
    for (int blockSize : { 64, 200, 256, 512 })
    {
        MeterOptions o;
        o.limiterEnabled = true;
        o.limiterActive = true;
        o.thresholdDb = -6.0f;
        auto meter = makeMeter (o);
        const auto loud = TestSignals::sine (48000.0, 997.0, 1.0, 24000);
        run (*meter, { loud, loud }, blockSize);
        meter->deactivateLimiter();
        const auto after = run (*meter, { loud, loud }, blockSize);
        EXPECT_FALSE (meter->getLimiterSettings().limiterActive) << blockSize;
        const std::vector<float> tail (after[0].end() - 4800, after[0].end());
        EXPECT_GT (measureSamplePeakDb (tail), -0.5) << blockSize;

        meter->activateLimiter();
        const auto back = run (*meter, { loud, loud }, blockSize);
        EXPECT_TRUE (meter->getLimiterSettings().limiterActive) << blockSize;
        const std::vector<float> limitedTail (back[0].end() - 4800, back[0].end());
        EXPECT_LT (measureSamplePeakDb (limitedTail), -5.9) << blockSize;
    }
}

// While a switch runs, true peak follows the path that carries the output:
// from the dry path the loud signal, once limited the limited one.
TEST (LoudnessMeter, TruePeakDuringASwitchIsThatOfTheOutput)
{
    MeterOptions o;
    o.limiterEnabled = true;
    o.limiterActive = false;
    o.thresholdDb = -6.0f;
    o.maxBlockSize = 960;
    auto meter = makeMeter (o);
    const auto loud = TestSignals::sine (48000.0, 997.0, 1.0, 48000);
    run (*meter, { loud, loud }, 960);
    EXPECT_GT (meter->getRecentMaxTruePeak(), -0.2f);

    meter->activateLimiter();
    std::vector<float> framePeaks;
    std::vector<bool> limitedOnOutput;
    const std::vector<float> block (loud.begin(), loud.begin() + 960);
    bool previousActive = false;
    for (int b = 0; b < 10; ++b)
    {
        // True-peak frames lag the block by the upsampler: a frame is all
        // limited once the limiter carried the previous block too.
        const bool wasActive = meter->getLimiterSettings().limiterActive && previousActive;
        previousActive = meter->getLimiterSettings().limiterActive;
        const auto before = meter->truePeakHistory.getLastIndex();
        run (*meter, { block, block }, 960);
        for (auto i = before + 1; i <= meter->truePeakHistory.getLastIndex(); ++i)
        {
            framePeaks.push_back (meter->truePeakHistory.get (i));
            limitedOnOutput.push_back (wasActive && meter->getLimiterSettings().limiterActive);
        }
    }
    ASSERT_TRUE (meter->getLimiterSettings().limiterActive);
    ASSERT_GE (framePeaks.size(), 8u);
    for (std::size_t i = 0; i < framePeaks.size(); ++i)
    {
        if (limitedOnOutput[i])
            EXPECT_LT (framePeaks[i], -5.8f) << i;
        else
            EXPECT_GT (framePeaks[i], -0.2f) << i; // the dry signal is on the output
    }
}

// An RMS length averages that many milliseconds of the output.
TEST (LoudnessMeter, RmsAveragesItsLength)
{
    MeterOptions o;
    o.rmsFrameLengthMs = 1000;
    auto meter = makeMeter (o);
    const auto tone = toneSequence (48000.0, { { 2.0, -6.0 }, { 0.5, -200.0 } });
    std::vector<std::pair<std::size_t, float>> readings;
    run (*meter, stereo (tone), 4800, [&] (std::size_t end) { readings.push_back ({ end, meter->getRecentMaxRms() }); });

    // A steady 1 kHz tone at -6 dBFS peak has an RMS of -9.03 dBFS.
    EXPECT_EQ (readings[8].second, -inf); // 0.9 s: the window is not full yet
    EXPECT_NEAR (readings[10].second, -9.01f, 0.02f);
    EXPECT_NEAR (readings[19].second, -9.01f, 0.02f);
    // Half a second of silence: half the window's energy is left (-3 dB).
    EXPECT_NEAR (readings.back().second, -12.02f, 0.1f);
}

TEST (LoudnessMeter, RestoredGatesReadWhatTheyReadBefore)
{
    auto meter = makeMeter();
    run (*meter, TestSignals::programme (48000.0, 2, 48000 * 30, 0.8));
    meter->updateIntegratedLoudness();
    meter->updateLoudnessRange();
    const float integrated = meter->integratedLoudness.load();
    const float range = meter->loudnessRange.load();
    ASSERT_TRUE (std::isfinite (integrated));

    const double integratedSum = meter->getIntegratedEnergySum();
    const int integratedCount = meter->getIntegratedCount();
    const double rangeSum = meter->getLoudnessRangeEnergySum();
    const int rangeCount = meter->getLoudnessRangeCount();
    meter->restoreGates (0.0, 0, 0.0, 0);
    meter->restoreGates (integratedSum, integratedCount, rangeSum, rangeCount);
    EXPECT_EQ (meter->integratedLoudness.load(), integrated);
    EXPECT_EQ (meter->loudnessRange.load(), range);
    EXPECT_EQ (meter->getIntegratedGate().getCount(), integratedCount);
}

TEST (LoudnessMeter, ValuesMeasuredAgainReplaceTheirPredecessors)
{
    auto meter = makeMeter();
    meter->addMomentaryValue ({ 960, -20.0f });
    meter->addMomentaryValue ({ 960, -30.0f });
    EXPECT_EQ (meter->momentaryHistory.get (0), -30.0f);
    EXPECT_EQ (meter->getIntegratedCount(), 1);
    meter->updateIntegratedLoudness();
    EXPECT_NEAR (meter->integratedLoudness.load(), -30.0f, 1e-4f);

    meter->addMomentaryValue ({ 1920, -inf });
    meter->addMomentaryValue ({ 1920, -25.0f });
    EXPECT_EQ (meter->getIntegratedCount(), 2);

    // Values without a loudness (NaN, the histories' empty value) are neither
    // binned nor gated, nor taken back when they are replaced.
    auto gated = makeMeter();
    gated->addMomentaryValue ({ 960, -20.0f });
    gated->addMomentaryValue ({ 1920, -20.0f });
    gated->addMomentaryValue ({ 2880, -40.0f });
    gated->addMomentaryValue ({ 3840, std::numeric_limits<float>::quiet_NaN() });
    gated->addMomentaryValue ({ 4800, inf });
    gated->addShortTermValue ({ 4800, std::numeric_limits<float>::quiet_NaN() });
    gated->addShortTermValue ({ 9600, inf });
    gated->addShortTermValue ({ 14400, -20.0f });
    EXPECT_EQ (gated->getIntegratedCount(), 3);
    EXPECT_EQ (gated->getLoudnessRangeCount(), 1);
    gated->updateIntegratedLoudness();
    gated->updateLoudnessRange();
    EXPECT_NEAR (gated->integratedLoudness.load(), -20.0f, 1e-4f); // the relative gate drops the -40
    EXPECT_EQ (gated->loudnessRange.load(), 0.0f);
    gated->addMomentaryValue ({ 3840, -20.0f });
    gated->addMomentaryValue ({ 4800, -20.0f });
    EXPECT_EQ (gated->getIntegratedCount(), 5);
    gated->updateIntegratedLoudness();
    EXPECT_NEAR (gated->integratedLoudness.load(), -20.0f, 1e-4f);

    // The 601st new short-term value makes the range ready.
    for (int i = 1; i <= 601; ++i)
    {
        EXPECT_FALSE (meter->loudnessRangeReady.load()) << i;
        meter->addShortTermValue ({ static_cast<std::uint64_t> (i) * 4800, -20.0f });
    }
    EXPECT_TRUE (meter->loudnessRangeReady.load());
    EXPECT_EQ (meter->getShortTermCount(), 601);
}

TEST (LoudnessMeter, NewMeterReadsEmpty)
{
    auto meter = makeMeter();
    for (float v : { meter->getRecentMaxTruePeak(), meter->getRecentMaxRms(), meter->getRecentMaxGainReduction(),
                     meter->getRecentMaxMomentary(), meter->getRecentMaxShortTerm() })
        EXPECT_EQ (v, -inf);
    EXPECT_EQ (meter->integratedLoudness.load(), -inf);
    EXPECT_EQ (meter->loudnessRange.load(), -inf);
    EXPECT_EQ (meter->integratedLoudnessStatus.load(), 2);
    EXPECT_EQ (meter->loudnessRangeStatus.load(), 2);
    EXPECT_TRUE (meter->getOutOfRangeRanges().empty());
    EXPECT_FALSE (meter->hasHistoryInRange (0, 100000));

    // Recent windows of 50 ms: three 20 ms values, one 100 ms value.
    for (float v : { -10.0f, -5.0f, -8.0f, -9.0f })
        meter->addMomentaryValue ({ 960, v });
    EXPECT_EQ (meter->getRecentMaxMomentary(), -5.0f);
    meter->addMomentaryValue ({ 960, -9.5f });
    EXPECT_EQ (meter->getRecentMaxMomentary(), -8.0f);
    meter->addShortTermValue ({ 4800, -10.0f });
    meter->addShortTermValue ({ 9600, -12.0f });
    EXPECT_EQ (meter->getRecentMaxShortTerm(), -12.0f);
}

TEST (LoudnessMeter, OutOfRangeStretchesOfTheSession)
{
    MeterOptions o;
    o.limits = openLimits();
    o.limits.maxShortTerm = -20.0f;
    o.limits.maxTruePeak = -3.0f;
    o.preset.maxTruePeak = -3.0f;
    o.preset.maxShortTermLoudness = -20.0f;
    auto meter = makeMeter (o);
    // 5 s at -30 dBFS, 5 s at -10 dBFS, 5 s at -30 dBFS.
    run (*meter, stereo (toneSequence (48000.0, { { 5.0, -30.0 }, { 5.0, -10.0 }, { 5.0, -30.0 } })));

    const auto outOfRange = meter->getOutOfRangeRanges();
    ASSERT_FALSE (outOfRange.empty());
    // The loud stretch (short-term above -20 LUFS) lies between 5 s and
    // 13 s of the session, the short-term window reaching 3 s beyond it.
    for (const auto& r : outOfRange)
    {
        EXPECT_GE (r.start, 48000u * 5u);
        EXPECT_LE (r.end, 48000u * 13u);
    }
    const auto overLimit = meter->getOverLimitRanges();
    ASSERT_EQ (overLimit.size(), 1u);
    EXPECT_GE (overLimit.front().start, 48000u * 5u);
    EXPECT_LE (overLimit.front().start, 48000u * 11u / 2u);
    EXPECT_GE (overLimit.front().end, 48000u * 12u);
    EXPECT_LE (overLimit.front().end, 48000u * 13u);
    EXPECT_TRUE (meter->hasHistoryInRange (0, 15000));
}

TEST (LoudnessMeter, ProcessingAllocatesNothing)
{
    MeterOptions o;
    o.limiterEnabled = true;
    o.limiterActive = true;
    auto meter = makeMeter (o);
    auto input = TestSignals::programme (48000.0, 2, 48000, 0.8);
    run (*meter, input);
    std::vector<float*> pointers { input[0].data(), input[1].data() };
    ScopedAllocationCounter counter;
    for (int b = 0; b < 90; ++b)
    {
        if (b == 30)
            meter->deactivateLimiter();
        if (b == 60)
            meter->activateLimiter();
        meter->process (512, pointers.data());
    }
    // Jumps to stretches of the timeline never measured before, hours apart:
    // the core keeps no session-long store that would grow there.
    for (std::uint64_t position : { 480000ull, 48000ull * 3600, 48000ull * 7200 + 512, 48000ull * 60 })
    {
        meter->setPosition (position);
        for (int b = 0; b < 10; ++b)
            meter->process (512, pointers.data());
    }
    EXPECT_EQ (counter.getCount(), 0u);
}

// A jump realigns every frame on the timeline's 20 ms grid: after a move to
// sample 1000 the frames skip to 1920, the first one ends at 2880 and the
// first short-term value at 4800 (100 ms).
TEST (LoudnessMeter, SetPositionRealignsTheFrames)
{
    auto meter = makeMeter();
    const auto tone = toneSequence (48000.0, { { 0.2, -20.0 } });
    run (*meter, stereo (std::vector<float> (tone.begin(), tone.begin() + 500)));
    EXPECT_TRUE (meter->setPosition (1000));
    EXPECT_FALSE (meter->setPosition (1000));
    EXPECT_EQ (meter->getCurrentPosition(), 1000u);

    run (*meter, stereo (tone), 512);
    run (*meter, stereo (std::vector<float> (16, 0.0f)));
    const auto& momentary = meter->momentaryHistory;
    EXPECT_EQ (momentary.get (momentary.samplePositionToIndex (960)), inf);
    EXPECT_EQ (momentary.get (momentary.samplePositionToIndex (1920)), inf);
    EXPECT_TRUE (std::isfinite (momentary.get (momentary.samplePositionToIndex (2880))));
    const auto& shortTerm = meter->shortTermHistory;
    EXPECT_TRUE (std::isfinite (shortTerm.get (shortTerm.samplePositionToIndex (4800))));
    EXPECT_EQ (meter->getMaxPosition(), 1000u + tone.size() + 16u);
}

// Far positions stay where they are: every frame the core queues after a
// jump ends at or after the jump's target, on the timeline's 20 ms grid, also
// where k x the position (k the oversampling factor) or a frame's end passes
// 64 bits; such a value is beyond every history's capacity and fails there
// instead of landing at the start of the timeline.
TEST (MeteringCore, FramesAfterAFarJumpStayThere)
{
    constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    struct FarCase
    {
        float sampleRate;
        bool limiterEnabled;
        std::uint64_t position;
        const char* what;
    };
    const FarCase cases[] = {
        { 44100.0f, true, top / 5 + 1, "5 x position just past 64 bits" },
        { 44100.0f, false, top / 8 + 1, "8 x position just past 64 bits" },
        { 48000.0f, true, std::uint64_t { 1 } << 62, "4 x position is 2^64" },
        { 96000.0f, false, (std::uint64_t { 1 } << 63) + 960, "2 x position past 64 bits" },
        { 48000.0f, true, top - 1000, "a frame ends past 64 bits" },
    };
    for (const auto& c : cases)
    {
        MeterOptions options;
        options.sampleRate = c.sampleRate;
        options.limiterEnabled = c.limiterEnabled;
        options.limiterActive = c.limiterEnabled;
        auto meter = makeMeter (options);
        const auto grid = static_cast<std::uint64_t> (c.sampleRate) / 50; // 20 ms
        meter->setPosition (c.position);

        std::vector<float> left (512, 0.25f), right (512, -0.25f);
        float* pointers[] = { left.data(), right.data() };
        for (int i = 0; i < 40; ++i) // 0.2 s or more
            meter->process (512, pointers);

        int frames = 0;
        FrameValue v {};
        for (auto* queue : { &meter->truePeakQueue, &meter->gainReductionQueue, &meter->momentaryQueue, &meter->rmsQueue,
                             meter->channelTruePeakQueues[1].get() })
            while (queue->pop (v))
            {
                ++frames;
                EXPECT_GE (v.samplePosition, c.position) << c.what;
                EXPECT_EQ (v.samplePosition % grid, 0u) << c.what << ": " << v.samplePosition;
            }
        EXPECT_GT (frames, 10) << c.what;
    }
}

// A window counts the frames never measured as silence: the first momentary
// value lies 13.01 dB (10 log10 20) and the first short-term value 14.77 dB
// (10 log10 30) below the tone's loudness, also after a jump ten times the
// short-term window ahead, where the frames of the same ring slots hold the
// tone; a jump back within the window finds the frames measured there.
TEST (LoudnessMeter, WindowsCountFramesNeverMeasuredAsSilence)
{
    auto meter = makeMeter();
    const auto tone = stereo (toneSequence (48000.0, { { 5.0, -20.0 } }));
    const auto frame20ms = [&] {
        return TestSignals::Multichannel { { tone[0].begin(), tone[0].begin() + 1000 }, { tone[1].begin(), tone[1].begin() + 1000 } };
    };
    const auto& momentary = meter->momentaryHistory;
    const auto& shortTerm = meter->shortTermHistory;

    run (*meter, tone);
    EXPECT_NEAR (momentary.get (0), -20.0f - 13.01f, 0.1f);
    EXPECT_NEAR (shortTerm.get (0), -20.0f - 14.77f, 0.1f);
    EXPECT_NEAR (momentary.get (momentary.getLastIndex()), -20.0f, 0.05f);

    const std::uint64_t ahead = 48000u * 5u + 1500u * 960u;
    meter->setPosition (ahead);
    run (*meter, { { tone[0].begin(), tone[0].begin() + 48000 + 100 }, { tone[1].begin(), tone[1].begin() + 48000 + 100 } });
    EXPECT_NEAR (momentary.get (momentary.samplePositionToIndex (ahead + 960)), -20.0f - 13.01f, 0.15f);
    EXPECT_NEAR (shortTerm.get (shortTerm.samplePositionToIndex (ahead + 4800)), -20.0f - 14.77f, 0.15f);

    const std::uint64_t back = ahead + 48000u - 48000u / 5u; // 200 ms before the end of what was measured
    meter->setPosition (back);
    run (*meter, frame20ms());
    EXPECT_NEAR (momentary.get (momentary.samplePositionToIndex (back + 960)), -20.0f, 0.05f);
}

// A preset with the Leq(M) weighting: at 2 kHz the M curve passes 0 dB, so a
// tone there reads its level less the FIR's 0.3 dB and the 0.691 offset.
TEST (LoudnessMeter, LeqMWeightedPreset)
{
    MeterOptions o;
    o.preset.filterType = LeqM;
    auto meter = makeMeter (o);
    run (*meter, stereo (toneSequence (48000.0, { { 2.0, -20.0 } }, 2000.0)));
    const auto& momentary = meter->momentaryHistory;
    EXPECT_NEAR (momentary.get (momentary.getLastIndex()), -20.0f - 0.3f - 0.691f, 0.6f);
}

// Resetting the limiter or switching the paths back and forth keeps the
// reported latency: an impulse still lands on its sample plus the latency.
TEST (LoudnessMeter, LatencyHoldsAfterResetsAndSwitches)
{
    for (float fs : { 44100.0f, 48000.0f, 96000.0f })
    {
        MeterOptions o;
        o.sampleRate = fs;
        o.limiterEnabled = true;
        o.limiterActive = true;
        auto meter = makeMeter (o);
        const auto latency = static_cast<std::size_t> (meter->getLatencyInSamples());
        const auto length = static_cast<std::size_t> (fs / 2);
        const TestSignals::Channel silence (length, 0.0f);

        auto impulseLandsAt = [&] {
            auto impulse = TestSignals::impulse (length, 3000, 0.25f);
            const auto out = run (*meter, { impulse, impulse });
            std::size_t at = 0;
            for (std::size_t i = 0; i < out[0].size(); ++i)
                if (std::fabs (out[0][i]) > std::fabs (out[0][at]))
                    at = i;
            return at;
        };

        struct Step
        {
            const char* name;
            std::function<void()> action;
        };
        const Step steps[] = {
            { "steady", [] {} },
            { "one reset", [&] { meter->resetLimiter(); } },
            { "three resets", [&] { meter->resetLimiter(); meter->resetLimiter(); meter->resetLimiter(); } },
            { "to dry", [&] { meter->deactivateLimiter(); run (*meter, { silence, silence }); } },
            { "back to the limiter", [&] { meter->activateLimiter(); run (*meter, { silence, silence }); } },
            { "dry again", [&] { meter->deactivateLimiter(); run (*meter, { silence, silence }); } },
            { "limiter again", [&] { meter->activateLimiter(); run (*meter, { silence, silence }); } },
        };
        for (const auto& step : steps)
        {
            step.action();
            EXPECT_EQ (impulseLandsAt(), 3000u + latency) << fs << " " << step.name;
        }
        EXPECT_TRUE (meter->getLimiterSettings().limiterActive);
    }
}
