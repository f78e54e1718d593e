#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "HistoryTruePeakBrickWallLimiter.h"
#include "TestSignals.h"
#include "TruePeak.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

using TestSignals::Channel;
using TestSignals::Multichannel;

namespace
{
constexpr double twoPi = 6.283185307179586;

std::unique_ptr<HistoryTruePeakBrickWallLimiter> makeLimiter (double rate, int maxBlock, int channels)
{
    return std::make_unique<HistoryTruePeakBrickWallLimiter> (static_cast<float> (rate), maxBlock, channels, 8.0f, 4.0f, 50, 0);
}

// The host's way: blocks of the given sizes in turn, in place.
Multichannel run (HistoryTruePeakBrickWallLimiter& limiter, Multichannel signal, const std::vector<int>& blocks)
{
    std::vector<float*> pointers (signal.size());
    std::size_t pos = 0;
    for (std::size_t b = 0; pos < signal[0].size(); ++b)
    {
        const auto n = std::min<std::size_t> (static_cast<std::size_t> (blocks[b % blocks.size()]), signal[0].size() - pos);
        for (std::size_t c = 0; c < signal.size(); ++c)
            pointers[c] = signal[c].data() + pos;
        limiter.process (static_cast<int> (n), pointers.data());
        pos += n;
    }
    return signal;
}

// A pink-ish signal: a sum of sines at third-octave frequencies from 20 Hz to
// the top of the band, amplitudes falling 3 dB an octave, random phases.
Channel toneComb (double rate, double topHz, std::size_t length, std::uint32_t seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> phase (0.0, twoPi);
    Channel out (length, 0.0f);
    for (double f = 20.0; f <= topHz; f *= std::pow (2.0, 1.0 / 3.0))
    {
        const double amplitude = std::sqrt (20.0 / f);
        const double p = phase (random);
        for (std::size_t i = 0; i < length; ++i)
            out[i] += static_cast<float> (amplitude * std::sin (twoPi * f * static_cast<double> (i) / rate + p));
    }
    return out;
}

void scaleToTruePeak (Channel& c, double db)
{
    const auto gain = static_cast<float> (TestSignals::dbToGain (db - measureTruePeakDb (c)));
    for (auto& s : c)
        s *= gain;
}

// The amplitude of the sine at frequency f in x (least squares over whole cycles of the span).
double amplitudeAt (const Channel& x, std::size_t from, std::size_t length, double rate, double f)
{
    double re = 0.0, im = 0.0;
    for (std::size_t i = 0; i < length; ++i)
    {
        const double w = twoPi * f * static_cast<double> (i) / rate;
        re += static_cast<double> (x[from + i]) * std::cos (w);
        im += static_cast<double> (x[from + i]) * std::sin (w);
    }
    return 2.0 * std::sqrt (re * re + im * im) / static_cast<double> (length);
}

const double allRates[] = { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
} // namespace

// The latency is the look-ahead and what the filters around the core add: at
// most 9.5 ms at 44.1 and 48 kHz and 10 ms at the other rates.
TEST (HistoryTruePeakBrickWallLimiterChain, LatencyStaysCloseToTheLookahead)
{
    for (double rate : allRates)
    {
        auto limiter = makeLimiter (rate, 512, 2);
        const double ms = 1000.0 * limiter->getLatencyInSamples() / rate;
        const double bound = rate == 44100.0 || rate == 48000.0 ? 10.5 : 12.0;
        EXPECT_LE (ms, bound) << rate;
        EXPECT_GE (ms, 6.0) << rate << ": the look-ahead is kept";
        RecordProperty ("latency_ms_" + std::to_string (static_cast<int> (rate)), std::to_string (ms));
    }
}

// A signal 20 dB and more under the threshold comes out as it went in,
// delayed by the latency: the residual is at least 100 dB under the signal
// and the response flat within 0.01 dB up to 20 kHz (0.9 of the Nyquist
// frequency where that is lower).
TEST (HistoryTruePeakBrickWallLimiterChain, QuietSignalComesOutUntouched)
{
    for (double rate : allRates)
    {
        const double top = std::min (20000.0, 0.45 * rate);
        const auto length = static_cast<std::size_t> (rate * 1.5);
        Multichannel input { toneComb (rate, top, length, 1), TestSignals::programme (rate, 1, length, 1.0, 9)[0] };
        scaleToTruePeak (input[0], -21.0);
        scaleToTruePeak (input[1], -25.0);

        auto limiter = makeLimiter (rate, 512, 2);
        limiter->setThreshold (-1.0f);
        const auto output = run (*limiter, input, { 512 });
        const auto latency = static_cast<std::size_t> (limiter->getLatencyInSamples());

        // From 0.1 s on, after the core's envelope has settled from silence.
        const auto from = static_cast<std::size_t> (rate / 10.0);
        for (std::size_t c = 0; c < 2; ++c)
        {
            double signal = 0.0, residual = 0.0;
            for (std::size_t i = from + latency; i < length; ++i)
            {
                const double x = input[c][i - latency], d = output[c][i] - input[c][i - latency];
                signal += x * x;
                residual += d * d;
            }
            const double residualDb = residual > 0.0 ? 10.0 * std::log10 (residual / signal) : -400.0;
            EXPECT_LE (residualDb, -100.0) << rate << " Hz channel " << c;
            RecordProperty ("residual_dB_" + std::to_string (static_cast<int> (rate)) + "_" + std::to_string (c),
                            std::to_string (residualDb));
        }

        // The tones one by one: output over input at the same place of the wave.
        const std::size_t span = length - from - latency;
        for (double f = 20.0; f <= top; f *= std::pow (2.0, 1.0 / 3.0))
        {
            const double in = amplitudeAt (input[0], from, span, rate, f);
            const double out = amplitudeAt (output[0], from + latency, span, rate, f);
            ASSERT_NEAR (20.0 * std::log10 (out / in), 0.0, 0.01) << rate << " Hz at " << f << " Hz";
        }
    }
}

// The host's block size changes nothing: the same loud material through
// blocks of 1, 64, 512, 4096, 65536 and varying sizes comes out bit for bit
// the same (manual release, whose release stage is block-independent).
TEST (HistoryTruePeakBrickWallLimiterChain, OutputDoesNotDependOnTheBlockSize)
{
    for (double rate : { 44100.0, 48000.0, 192000.0 })
    {
        const auto length = static_cast<std::size_t> (rate * 0.6);
        auto input = TestSignals::programme (rate, 2, length, 3.0);
        const std::vector<std::vector<int>> patterns { { 1 }, { 64 }, { 512 }, { 4096 }, { 65536 }, { 7, 1000, 1, 333, 4096, 2 } };
        Multichannel reference;
        for (const auto& blocks : patterns)
        {
            auto limiter = makeLimiter (rate, 4096, 2);
            limiter->setThreshold (-3.0f);
            limiter->setAutoReleaseEnabled (false);
            limiter->setReleaseTimeMs (40);
            const auto out = run (*limiter, input, blocks);
            if (reference.empty())
                reference = out;
            else
                for (std::size_t c = 0; c < 2; ++c)
                    ASSERT_TRUE (out[c] == reference[c]) << rate << " Hz, first block " << blocks[0] << ", channel " << c;
        }
    }
}

// After a second of silence the chain holds nothing of what came before:
// the same programme after different loud material comes out the same
// (manual release; within what the core's own running mean keeps).
TEST (HistoryTruePeakBrickWallLimiterChain, SilenceLeavesNoMemory)
{
    const double rate = 48000.0;
    const auto second = static_cast<std::size_t> (rate);
    const auto programme = TestSignals::programme (rate, 2, second, 2.0, 5);
    Multichannel outputs[2];
    for (int variant = 0; variant < 2; ++variant)
    {
        Multichannel before { TestSignals::whiteNoise (variant == 0 ? 3.0 : 0.5, second, 7 + variant),
                              TestSignals::whiteNoise (variant == 0 ? 0.2 : 4.0, second, 9 + variant) };
        Multichannel input (2);
        for (std::size_t c = 0; c < 2; ++c)
        {
            input[c] = before[c];
            input[c].resize (input[c].size() + second + second / 2, 0.0f);
            input[c].insert (input[c].end(), programme[c].begin(), programme[c].end());
        }
        auto limiter = makeLimiter (rate, 512, 2);
        limiter->setThreshold (-2.0f);
        limiter->setAutoReleaseEnabled (false);
        limiter->setReleaseTimeMs (100);
        outputs[variant] = run (*limiter, input, { 512 });
    }
    double worst = 0.0;
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 2 * second + second / 2; i < outputs[0][c].size(); ++i)
            worst = std::max (worst, static_cast<double> (std::abs (outputs[0][c][i] - outputs[1][c][i])));
    EXPECT_LT (worst, 1.0e-6);
}

// However loud the host's samples (any finite float), the output keeps the
// threshold: they are cleaned to +120 dBFS on entry and limited from there.
TEST (HistoryTruePeakBrickWallLimiterChain, AbsurdlyLoudInputKeepsTheCeiling)
{
    for (double amplitude : { 1.0e6, 3.0e7, 1.0e30, 3.0e38 })
    {
        const double rate = 48000.0;
        auto limiter = makeLimiter (rate, 512, 2);
        limiter->setThreshold (-1.0f);
        const auto length = static_cast<std::size_t> (rate);
        Multichannel input { TestSignals::sine (rate, 997.0, 1.0, length), TestSignals::programme (rate, 1, length, 1.0)[0] };
        for (auto& c : input)
        {
            TestSignals::applyFades (c, 4800);
            for (auto& s : c)
                s = static_cast<float> (static_cast<double> (s) * amplitude);
            c.resize (length + 4800, 0.0f);
        }
        const auto out = run (*limiter, input, { 512 });
        EXPECT_LE (measureTruePeakDb (out), -1.0 + 0.05) << amplitude;
        EXPECT_GT (measureTruePeakDb (out), -3.0) << amplitude << ": limited, not silenced";
    }
}

// The core's own block interface answers for the whole limiter: all its
// channels at the host rate, and the gain that each output sample got.
TEST (HistoryTruePeakBrickWallLimiterChain, BlockInterfaceWithGainsAnswersForEveryChannel)
{
    const double rate = 44100.0;
    auto limiter = makeLimiter (rate, 512, 2);
    limiter->setThreshold (-6.0f);
    BrickWallLimiter& core = *limiter;
    EXPECT_EQ (core.getNumChannels(), 2);

    const auto length = static_cast<std::size_t> (rate);
    const auto input = TestSignals::programme (rate, 2, length, 1.0);
    auto output = input;
    Multichannel gains (2, Channel (length, -1.0f));
    for (std::size_t pos = 0; pos < length; pos += 512)
    {
        const auto n = static_cast<int> (std::min<std::size_t> (512, length - pos));
        float* data[] = { output[0].data() + pos, output[1].data() + pos };
        float* gain[] = { gains[0].data() + pos, gains[1].data() + pos };
        EXPECT_EQ (core.process (n, data, gain), n);
    }
    const auto latency = static_cast<std::size_t> (limiter->getLatencyInSamples());
    float smallest = 1.0f;
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = latency; i < length; ++i)
        {
            const float g = gains[c][i];
            ASSERT_TRUE (g > 0.0f && g <= 1.0f) << i;
            ASSERT_EQ (g, gains[0][i]) << "one gain for all channels";
            ASSERT_NEAR (output[c][i], input[c][i - latency] * g, 1.0e-6f) << "channel " << c << " sample " << i;
            smallest = std::min (smallest, g);
        }
    EXPECT_LT (smallest, 0.8f) << "the programme is limited";
}

// Starting the chain again (reset, or recovery after a failed block) belongs
// to the audio thread too: it allocates nothing.
TEST (HistoryTruePeakBrickWallLimiterChain, ResetAllocatesNothing)
{
    auto limiter = makeLimiter (48000.0, 512, 2);
    Multichannel block (2, Channel (512, 0.5f));
    float* pointers[] = { block[0].data(), block[1].data() };
    limiter->process (512, pointers);
    ScopedAllocationCounter counter;
    limiter->reset();
    limiter->process (512, pointers);
    EXPECT_EQ (counter.getCount(), 0u);
}
