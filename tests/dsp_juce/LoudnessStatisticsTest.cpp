#include <gtest/gtest.h>

#include "LoudnessSeries.h"

#include <cmath>

// The gates read the momentary values every 20 ms (the standard's blocks
// overlap by 75 %, one every 100 ms) and take the gated blocks from 0.1 LU
// bins, each at its bin's centre. Both are deliberate: together they move
// integrated loudness by a few hundredths of an LU on these signals, within
// the 0.1 LU that the tests allow. Loudness range percentiles are read from
// the same bins without interpolation, within the 1 LU allowed for range.
namespace
{
constexpr double loudnessTolerance = 0.1;
constexpr double rangeTolerance = 1.0;

TestSignals::Multichannel stereo (const TestSignals::Channel& c)
{
    return { c, c };
}
} // namespace

// EBU loudness test material that can be synthesised: 1 kHz tones at 48 kHz.
TEST (LoudnessStatistics, EbuIntegratedLoudnessCases)
{
    const double fs = 48000.0;
    struct Case
    {
        const char* name;
        std::vector<ToneSegment> segments;
        double expected;
    };
    const std::vector<Case> cases {
        { "stereo -23 dBFS", { { 20.0, -23.0 } }, -23.0 },
        { "stereo -33 dBFS", { { 20.0, -33.0 } }, -33.0 },
        { "-36/-23/-36 dBFS", { { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 } }, -23.0 },
        { "-72/-36/-23/-36/-72 dBFS", { { 10.0, -72.0 }, { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 }, { 10.0, -72.0 } }, -23.0 },
    };
    for (const auto& c : cases)
    {
        const auto signal = stereo (toneSequence (fs, c.segments));
        const auto series = measureLoudnessSeries (signal, fs, ChannelConfiguration (1));
        EXPECT_NEAR (integratedLoudnessOf (series.momentary), c.expected, loudnessTolerance) << c.name;
    }

    // Five channels: L and R at -28 dBFS, C at -24 dBFS, Ls and Rs at -30 dBFS.
    const auto front = toneSequence (fs, { { 20.0, -28.0 } });
    const auto centre = toneSequence (fs, { { 20.0, -24.0 } });
    const auto surround = toneSequence (fs, { { 20.0, -30.0 } });
    const TestSignals::Multichannel five { front, front, centre, surround, surround };
    const auto series = measureLoudnessSeries (five, fs, ChannelConfiguration (5));
    EXPECT_NEAR (integratedLoudnessOf (series.momentary), -23.0, loudnessTolerance);
}

TEST (LoudnessStatistics, EbuLoudnessRangeCases)
{
    const double fs = 48000.0;
    struct Case
    {
        std::vector<ToneSegment> segments;
        double expected;
    };
    const std::vector<Case> cases {
        { { { 20.0, -20.0 }, { 20.0, -30.0 } }, 10.0 },
        { { { 20.0, -20.0 }, { 20.0, -15.0 } }, 5.0 },
        { { { 20.0, -40.0 }, { 20.0, -20.0 } }, 20.0 },
        { { { 20.0, -50.0 }, { 20.0, -35.0 }, { 20.0, -20.0 }, { 20.0, -35.0 }, { 20.0, -50.0 } }, 15.0 },
    };
    for (const auto& c : cases)
    {
        const auto series = measureLoudnessSeries (stereo (toneSequence (fs, c.segments)), fs, ChannelConfiguration (1));
        EXPECT_NEAR (loudnessRangeOf (series.shortTerm), c.expected, rangeTolerance) << c.expected;
    }
}

#if PELN_HAVE_EBUR128
// Non-stationary material compared with libebur128 on the same samples.
TEST (LoudnessStatistics, AgreesWithLibebur128)
{
    struct Case
    {
        const char* name;
        double sampleRate;
        TestSignals::Multichannel channels;
        int configurationId;
    };
    std::vector<Case> cases;
    for (double fs : { 44100.0, 48000.0 })
        cases.push_back ({ "programme", fs, TestSignals::programme (fs, 2, static_cast<std::size_t> (fs * 40.0), 0.8), 1 });

    {
        // Noise stepping through levels, some below the relative gate.
        const double fs = 48000.0;
        TestSignals::Channel steps;
        const double levels[] = { -20.0, -32.0, -12.0, -45.0, -25.0, -18.0 };
        std::uint32_t seed = 5;
        for (double level : levels)
        {
            auto part = TestSignals::whiteNoise (std::pow (10.0, level / 20.0), static_cast<std::size_t> (fs * 8.0), seed++);
            steps.insert (steps.end(), part.begin(), part.end());
        }
        auto other = steps;
        std::reverse (other.begin(), other.end());
        cases.push_back ({ "noise steps", fs, { steps, other }, 1 });

        const auto tone = toneSequence (fs, { { 10.0, -30.0 }, { 10.0, -20.0 }, { 10.0, -26.0 } }, 440.0);
        const auto bursts = TestSignals::bursts (fs, 0.3, tone.size(), 9);
        cases.push_back ({ "5.1 with LFE", fs, { tone, tone, bursts, tone, bursts, bursts }, 6 });
        cases.push_back ({ "mono bursts", fs, { bursts }, 0 });
    }

    for (const auto& c : cases)
    {
        const ChannelConfiguration configuration (c.configurationId);
        const auto series = measureLoudnessSeries (c.channels, c.sampleRate, configuration);
        const auto reference = referenceLoudness (c.channels, c.sampleRate, configuration);
        EXPECT_NEAR (integratedLoudnessOf (series.momentary), reference.integrated, loudnessTolerance)
            << c.name << " at " << c.sampleRate;
        EXPECT_NEAR (loudnessRangeOf (series.shortTerm), reference.range, rangeTolerance) << c.name << " at " << c.sampleRate;
    }
}
#endif
