#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "TestSignals.h"
#include "TruePeak.h"
#include "TruePeakMeter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using TestSignals::Channel;
using TestSignals::Multichannel;

namespace
{
// The meter's readings of a whole signal, fed in blocks of the pattern's
// lengths, with the meter's look-ahead of silence after it; reading j is
// sample j's.
Multichannel readings (TruePeakMeter& meter, const Multichannel& signal, const std::vector<int>& blocks)
{
    const auto latency = static_cast<std::size_t> (meter.getLatency());
    Multichannel padded = signal;
    for (auto& c : padded)
        c.resize (c.size() + latency, 0.0f);
    Multichannel out (signal.size(), Channel (padded[0].size()));
    std::vector<const float*> in (signal.size());
    std::vector<float*> peaks (signal.size());
    for (std::size_t pos = 0, b = 0; pos < padded[0].size(); ++b)
    {
        const auto n = std::min<std::size_t> (static_cast<std::size_t> (blocks[b % blocks.size()]), padded[0].size() - pos);
        for (std::size_t c = 0; c < signal.size(); ++c)
        {
            in[c] = padded[c].data() + pos;
            peaks[c] = out[c].data() + pos;
        }
        meter.process (in.data(), static_cast<int> (n), peaks.data());
        pos += n;
    }
    for (auto& c : out)
        c.erase (c.begin(), c.begin() + static_cast<std::ptrdiff_t> (latency));
    return out;
}

Multichannel materials (double rate, std::size_t length)
{
    auto programme = TestSignals::programme (rate, 1, length, 0.9)[0];
    auto tone = TestSignals::sine (rate, 0.45 * rate, 0.7, length, 0.2);
    auto noise = TestSignals::whiteNoise (0.8, length, 9);
    Channel impulses (length, 0.0f);
    for (std::size_t i = 5; i < length; i += 97)
        impulses[i] = (i / 97) % 2 == 0 ? 0.9f : -0.6f;
    return { programme, tone, noise, impulses };
}

const double meterRates[] = { 22050.0, 44100.0, 48000.0, 96000.0, 176400.0, 192000.0, 384000.0 };
} // namespace

// Every sample's reading is what the standard meters read between it and the
// sample before (the test's own meters, in double precision), the sample
// itself included: the filters' float arithmetic keeps within 2e-6 of it.
TEST (TruePeakMeter, ReadsEverySampleAsTheStandardMeters)
{
    for (double rate : meterRates)
    {
        const std::size_t length = 4000;
        const auto signal = materials (rate, length);
        TruePeakMeter meter (static_cast<int> (signal.size()), 512, rate);
        const auto read = readings (meter, signal, { 512 });
        for (std::size_t c = 0; c < signal.size(); ++c)
            for (std::size_t i = 0; i < length; ++i)
            {
                const double expected = std::pow (10.0, measureMetersTruePeakDb (signal[c], i, i + 1, rate) / 20.0);
                ASSERT_NEAR (read[c][i], expected, 2.0e-6 * std::max (1.0, expected)) << rate << " Hz, channel " << c << ", sample " << i;
                ASSERT_GE (read[c][i], std::abs (signal[c][i])) << rate << " Hz, channel " << c << ", sample " << i;
            }
    }
}

// How the stream is cut changes nothing, bit for bit: blocks of one sample
// take the plain loops only, long blocks the vectorised ones, AVX-512 or
// AVX2 where the processor has them; and without them, the plain loops
// without fused arithmetic agree with their four-lane twin.
TEST (TruePeakMeter, ReadingsDoNotDependOnTheBlocks)
{
    struct Path
    {
        bool vectorised, wide;
    };
    for (double rate : meterRates)
        for (const auto path : { Path { true, true }, Path { true, false }, Path { false, false } })
        {
            const auto signal = materials (rate, 3000);
            TruePeakMeter whole (4, 1024, rate, path.vectorised, path.wide), single (4, 1024, rate, path.vectorised, path.wide),
                mixed (4, 1024, rate, path.vectorised, path.wide);
            const auto a = readings (whole, signal, { 1024 });
            const auto b = readings (single, signal, { 1 });
            const auto c = readings (mixed, signal, { 7, 333, 1, 16, 1024, 3, 40 });
            for (std::size_t ch = 0; ch < signal.size(); ++ch)
            {
                ASSERT_EQ (std::memcmp (a[ch].data(), b[ch].data(), a[ch].size() * sizeof (float)), 0) << rate << ", channel " << ch;
                ASSERT_EQ (std::memcmp (a[ch].data(), c[ch].data(), a[ch].size() * sizeof (float)), 0) << rate << ", channel " << ch;
            }
            // Every path reads what the standard meters read.
            for (std::size_t i = 0; i < 3000; i += 37)
            {
                const double expected = std::pow (10.0, measureMetersTruePeakDb (signal[1], i, i + 1, rate) / 20.0);
                ASSERT_NEAR (a[1][i], expected, 2.0e-6) << rate << ", sample " << i;
            }
        }
}

// After reset() the meter reads as a new one: the signal before is forgotten.
// process() allocates nothing.
TEST (TruePeakMeter, ResetForgetsTheSignalAndProcessAllocatesNothing)
{
    const auto signal = materials (48000.0, 2000);
    TruePeakMeter used (4, 256, 48000.0), fresh (4, 256, 48000.0);
    (void) readings (used, materials (48000.0, 777), { 256 });
    used.reset();
    std::vector<const float*> in (4);
    std::vector<float*> out (4);
    Multichannel a (4, Channel (256)), b (4, Channel (256));
    ScopedAllocationCounter counter;
    for (std::size_t pos = 0; pos + 256 <= signal[0].size(); pos += 256)
    {
        for (std::size_t c = 0; c < 4; ++c)
        {
            in[c] = signal[c].data() + pos;
            out[c] = a[c].data();
        }
        used.process (in.data(), 256, out.data());
        for (std::size_t c = 0; c < 4; ++c)
            out[c] = b[c].data();
        fresh.process (in.data(), 256, out.data());
        for (std::size_t c = 0; c < 4; ++c)
            ASSERT_EQ (std::memcmp (a[c].data(), b[c].data(), 256 * sizeof (float)), 0) << pos;
    }
    EXPECT_EQ (counter.getCount(), 0u);
}
