/*
 * Checks the loudness weighting filters from two sides. The K-weighting coefficients are compared
 * with reference values and turned into a calculated frequency response, and tones sent through
 * process must show the same gains. Tests through the common LoudnessFilter interface then cover
 * what both filter types share: output that does not depend on block splits, separate channels,
 * reset, no allocation while processing, and the factory's handling of types and channel counts.
 * Filters work in place and carry history between calls, so the helpers copy or generate their
 * signals and reset where a filter is reused.
 */
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "KWeightingFilter.h"
#include "LeqMFilter.h"
#include "TestSignals.h"

#include <cmath>
#include <complex>
#include <random>
#include <stdexcept>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Evaluates the section's transfer function on the unit circle. The negative angle makes z a delay
// of one sample, so b1 and a1 multiply z, and b2 and a2 its square.
std::complex<double> sectionResponse (const BiquadFilter& f, double frequency, double sampleRate)
{
    const auto z = std::polar (1.0, -2.0 * pi * frequency / sampleRate);
    return (double (f.b0) + double (f.b1) * z + double (f.b2) * z * z)
           / (double (f.a0) + double (f.a1) * z + double (f.a2) * z * z);
}

// The two sections run in series, so their complex responses multiply before the magnitude is
// taken. Channel 0 stands for all, since the coefficient test compares every channel with the same
// values.
double kResponseDb (const KWeightingFilter& k, double frequency, double sampleRate)
{
    return 20.0 * std::log10 (std::abs (sectionResponse (k.getHighShelf (0), frequency, sampleRate)
                                        * sectionResponse (k.getHighPass (0), frequency, sampleRate)));
}

// Gain of a steady sine through the filter, from the second half of a
// one-second tone.
double measuredGainDb (LoudnessFilter& filter, double frequency, double sampleRate)
{
    const auto length = static_cast<std::size_t> (sampleRate);
    auto signal = TestSignals::sine (sampleRate, frequency, 0.25, length);
    float* channels[] = { signal.data() };
    // Callers reuse one filter for several tones, and the history of the previous tone would
    // otherwise leak into this one.
    filter.reset();
    filter.process (static_cast<int> (length), channels);
    double sum = 0.0;
    // Skips the first half second, where the filter is still settling. The half that remains holds
    // whole cycles of the tones used, for example 19 at 38 Hz, so the mean square is not skewed by
    // a partial cycle.
    for (std::size_t i = length / 2; i < length; ++i)
        sum += double (signal[i]) * signal[i];
    // Relates the mean square of the output to that of the input sine, 0.25 squared over two, or
    // 0.03125. Twice the amplitude gives a ratio of 4, about 6.02 dB.
    return 10.0 * std::log10 (sum / double (length - length / 2) / (0.5 * 0.25 * 0.25));
}

// The splits are end positions in ascending order, not lengths; a descending pair would make the
// sample count negative. The signal's length is appended as the last end, so { 1000, 3000 } over
// 4096 samples gives calls of 1000, 2000 and 1096, and an empty list gives a single call.
TestSignals::Multichannel filtered (LoudnessFilter& filter, TestSignals::Multichannel channels, std::vector<int> splits)
{
    std::vector<float*> pointers (channels.size());
    int done = 0;
    splits.push_back (static_cast<int> (channels.front().size()));
    for (int end : splits)
    {
        for (std::size_t c = 0; c < channels.size(); ++c)
            pointers[c] = channels[c].data() + done;
        filter.process (end - done, pointers.data());
        done = end;
    }
    return channels;
}

// Catches only std::runtime_error. The std::length_error thrown for a negative channel count is a
// logic_error and would pass through.
std::string runtimeErrorOf (int type)
{
    try
    {
        LoudnessFilter::create (type, 2, 48000.0f);
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    return "(no error)";
}
} // namespace

TEST (KWeightingFilter, CoefficientsMatchThePublishedSet)
{
    struct Case
    {
        float sampleRate;
        float shelf[5]; // b0, b1, b2, a1, a2
        float highPass[2]; // a1, a2
    };
    const Case cases[] = {
        // ITU-R BS.1770's 48 kHz coefficients.
        { 48000.0f, { 1.53512485958697f, -2.69169618940638f, 1.19839281085285f, -1.69065929318241f, 0.73248077421585f },
          { -1.99004745483398f, 0.99007225036621f } },
        { 44100.0f, { 1.5308689f, -2.6509798f, 1.1690513f, -1.6636549f, 0.7125954f }, { -1.9891697f, 0.9891990f } },
    };
    for (const auto& c : cases)
    {
        const KWeightingFilter k (3, c.sampleRate);
        for (int ch = 0; ch < 3; ++ch)
        {
            const auto& shelf = k.getHighShelf (ch);
            const auto& hp = k.getHighPass (ch);
            // With a0 at 1 the other coefficients are already normalised and can be compared
            // directly with the reference values.
            EXPECT_EQ (shelf.a0, 1.0f);
            EXPECT_NEAR (shelf.b0, c.shelf[0], 3e-5) << c.sampleRate;
            EXPECT_NEAR (shelf.b1, c.shelf[1], 3e-5) << c.sampleRate;
            EXPECT_NEAR (shelf.b2, c.shelf[2], 3e-5) << c.sampleRate;
            EXPECT_NEAR (shelf.a1, c.shelf[3], 3e-5) << c.sampleRate;
            EXPECT_NEAR (shelf.a2, c.shelf[4], 3e-5) << c.sampleRate;
            EXPECT_EQ (hp.b0, 1.0f);
            EXPECT_EQ (hp.b1, -2.0f);
            EXPECT_EQ (hp.b2, 1.0f);
            EXPECT_NEAR (hp.a1, c.highPass[0], 3e-5) << c.sampleRate;
            EXPECT_NEAR (hp.a2, c.highPass[1], 3e-5) << c.sampleRate;
        }
    }
}

TEST (KWeightingFilter, ResponseOfTheWeighting)
{
    struct Point
    {
        double frequency, gainDb, tolerance;
    };
    const Point points[] = { { 38.0, -6.0, 0.2 }, { 1000.0, 0.70, 0.05 }, { 2000.0, 3.1, 0.15 },
                             { 5000.0, 4.0, 0.1 }, { 10000.0, 4.0, 0.1 } };
    for (float fs : { 44100.0f, 48000.0f })
    {
        KWeightingFilter k (1, fs);
        for (const auto& p : points)
        {
            // The first check covers the coefficients alone, the second the arithmetic of process
            // as well, with slightly more tolerance.
            EXPECT_NEAR (kResponseDb (k, p.frequency, fs), p.gainDb, p.tolerance) << p.frequency << " Hz at " << fs;
            EXPECT_NEAR (measuredGainDb (k, p.frequency, fs), p.gainDb, p.tolerance + 0.02) << p.frequency << " Hz at " << fs;
        }
        // The high-pass numerator 1, -2, 1 has a double zero at 0 Hz, so the gain collapses
        // towards it. This is only calculated, because a one-second tone would hold just a tenth
        // of a cycle.
        EXPECT_LT (kResponseDb (k, 0.1, fs), -80.0);
    }
}

// Both weighting filters: any split of a block gives the output of one call,
// channels never mix, and after reset a block comes out as from a new filter.
TEST (LoudnessFilter, BlocksChannelsAndReset)
{
    std::mt19937 random (3);
    const auto noise = TestSignals::whiteNoise (0.5, 4096, 4);
    const auto other = TestSignals::whiteNoise (0.5, 4096, 8);
    for (int type : { 0, 1 })
        for (float fs : { 44100.0f, 48000.0f, 96000.0f, 32000.0f })
        {
            auto reference = LoudnessFilter::create (type, 3, fs);
            const auto whole = filtered (*reference, { noise, other, noise }, {});
            // Channels 0 and 2 get the same noise with a different signal between them, so any
            // history shared across channels would make them differ. The next check makes sure
            // that the middle signal really comes out differently.
            EXPECT_EQ (whole[0], whole[2]) << type << " at " << fs;
            EXPECT_NE (whole[0], whole[1]);

            for (int trial = 0; trial < 8; ++trial)
            {
                // Both bounds are included and points may coincide, so some trials also contain
                // calls with no samples.
                std::uniform_int_distribution<int> point (0, 4096);
                std::vector<int> splits { point (random), point (random), point (random) };
                std::sort (splits.begin(), splits.end());
                auto filter = LoudnessFilter::create (type, 3, fs);
                // Compared without tolerance: splitting a block must not change a single value.
                EXPECT_EQ (filtered (*filter, { noise, other, noise }, splits), whole) << type << " at " << fs;

                filter->reset();
                EXPECT_EQ (filtered (*filter, { noise, other, noise }, {}), whole) << type << " at " << fs;
            }

            // numSamples 0 changes nothing, in the data or in the histories.
            auto idle = LoudnessFilter::create (type, 3, fs);
            auto untouched = noise;
            // All three channels may share one buffer here because a call with 0 samples must not
            // touch it.
            float* pointers[] = { untouched.data(), untouched.data(), untouched.data() };
            idle->process (0, pointers);
            EXPECT_EQ (untouched, noise);
            // Processing real material afterwards would reveal a change in the histories, which
            // the untouched data cannot show.
            EXPECT_EQ (filtered (*idle, { noise, other, noise }, {}), whole);
        }
}

TEST (LoudnessFilter, ProcessingAllocatesNothing)
{
    for (int type : { 0, 1 })
    {
        auto filter = LoudnessFilter::create (type, 6, 48000.0f);
        TestSignals::Multichannel channels (6, TestSignals::whiteNoise (0.5, 512));
        std::vector<float*> pointers;
        for (auto& c : channels)
            pointers.push_back (c.data());

        // Starts after the filter and the pointer list are built, so that only process and reset
        // are counted.
        ScopedAllocationCounter counter;
        for (int block = 0; block < 20; ++block)
            filter->process (512, pointers.data());
        filter->reset();
        filter->process (512, pointers.data());
        EXPECT_EQ (counter.getCount(), 0u) << type;
    }
}

TEST (LoudnessFilter, FactoryRefusesUnknownTypesAndCounts)
{
    // The temporary returned by create lives until the end of the full expression, so the raw
    // pointer is still valid during the cast.
    EXPECT_NE (dynamic_cast<KWeightingFilter*> (LoudnessFilter::create (0, 2, 48000.0f).get()), nullptr);
    EXPECT_NE (dynamic_cast<LeqMFilter*> (LoudnessFilter::create (1, 2, 48000.0f).get()), nullptr);
    EXPECT_EQ (runtimeErrorOf (2), "Invalid FilterType parameter");
    EXPECT_EQ (runtimeErrorOf (-1), "Invalid FilterType parameter");

    EXPECT_THROW (LoudnessFilter::create (0, -1, 48000.0f), std::length_error);
    EXPECT_THROW (LoudnessFilter::create (1, -1, 48000.0f), std::length_error);

    // Zero channels is a valid count, unlike a negative one, and process then accepts a null
    // channel array.
    auto none = LoudnessFilter::create (0, 0, 48000.0f);
    none->process (16, nullptr);
    EXPECT_EQ (none->getNumChannels(), 0);
    EXPECT_EQ (none->getSampleRate(), 48000.0f);
}
