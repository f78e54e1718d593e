/*
 * Renders generated two-channel signals through a limiter twice, with one condition changed, and
 * compares the two outputs sample by sample. Two templates hold the pause scenarios and take the
 * rendering function as an argument, so the core at 192 kHz and the true-peak limiter at 48 kHz
 * face the same cases. Each render builds and configures its own limiter, so the only state that
 * can differ comes from the input, the block sequence or the optional warm-up and reset. Pause
 * scenarios allow a difference of up to -120 dBFS, while block-size scenarios demand equal
 * samples. The printed figures decide nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BlockRunner.h"
#include "BrickWallLimiter.h"
#include "HistoryTruePeakBrickWallLimiter.h"
#include "TestSignals.h"

// Two renders of one project must null: the same material after a pause comes
// out the same whatever the pause's length (from a fresh or reset limiter, a
// pause of at least 1 s) and whatever played before it (a pause longer than
// 5 s, the longest fixed release), and the output does not depend on the
// host's block size. Checked on the limiter core and on the whole true-peak
// limiter through its public interface, with automatic and fixed release.
namespace
{
using TestSignals::Channel;
using TestSignals::Multichannel;

// One row of settings. Every field is applied in both modes, so an automatic row still sets its ms
// and a fixed row still sets its factor.
struct Release
{
    const char* name;
    bool automatic;
    int curve;
    float factor;
    int ms;
};

// The 5000 ms row sets the pause lengths in whateverPlayedBefore: a longer fixed release here
// would need longer pauses there.
const Release releases[] = {
    { "automatic, Natural", true, 1, 1.0f, 100 },      { "automatic x3, Transparent", true, 2, 3.0f, 100 },
    { "automatic x0.3, Pumping", true, 4, 0.3f, 100 }, { "fixed 5000 ms, Natural", false, 1, 1.0f, 5000 },
    { "fixed 800 ms, Transparent", false, 2, 1.0f, 800 }, { "fixed 30 ms, Smooth", false, 3, 1.0f, 30 },
};

// A template, so that both limiter classes can be set up through setters of the same names. It
// runs once per limiter, before any audio and not again after a reset, so a reset render uses the
// named release only if reset() leaves the settings alone.
template <typename Limiter>
void configure (Limiter& limiter, const Release& release)
{
    limiter.setThreshold (-1.0f);
    limiter.setAutoReleaseEnabled (release.automatic);
    limiter.setReleaseCurve (release.curve);
    limiter.setAutoReleaseFactor (release.factor);
    limiter.setReleaseTimeMs (release.ms);
}

// The length is cut to whole samples. A sample lost to rounding would not disturb the pause
// comparisons, which line the signals up at their ends.
Multichannel silence (float rate, double seconds)
{
    return Multichannel (2, Channel (static_cast<std::size_t> (seconds * rate), 0.0f));
}

Multichannel music (float rate, double seconds, std::uint32_t seed)
{
    return TestSignals::programme (rate, 2, static_cast<std::size_t> (seconds * rate), 2.5, seed);
}

Multichannel joined (const std::vector<Multichannel>& pieces)
{
    // Exactly two channels are copied, so each piece must have at least two.
    Multichannel out (2);
    for (const auto& piece : pieces)
        for (std::size_t c = 0; c < 2; ++c)
            out[c].insert (out[c].end(), piece[c].begin(), piece[c].end());
    return out;
}

// The largest difference of the last `length` samples of a and b (aligned at their ends), in dBFS.
double differenceDb (const Multichannel& a, const Multichannel& b, std::size_t length)
{
    // Both signals must hold at least `length` samples, because the index is formed by unsigned
    // subtraction and would wrap around. Their total lengths may differ, as they do after pauses
    // of different lengths.
    double largest = 0.0;
    for (std::size_t c = 0; c < a.size(); ++c)
        for (std::size_t i = 0; i < length; ++i)
            largest = std::max (largest, std::abs (static_cast<double> (a[c][a[c].size() - length + i]) - b[c][b[c].size() - length + i]));
    // Equal signals would give the logarithm of zero, so they report -400 instead. A largest
    // difference of 1e-6 gives 20 x -6 = -120, just at the limit the pause tests accept.
    return largest > 0.0 ? 20.0 * std::log10 (largest) : -400.0;
}

// The largest ratio of two gain streams over their first `length` samples, in dB.
double gainDifferenceDb (const Multichannel& a, const Multichannel& b, std::size_t length)
{
    double largest = 0.0;
    // Aligned at the start, unlike differenceDb, and stops early if either stream is shorter.
    // Gains of 0.5 and 0.25 count as 6.02 dB whichever stream holds the larger one.
    for (std::size_t c = 0; c < a.size(); ++c)
        for (std::size_t i = 0; i < std::min ({ length, a[c].size(), b[c].size() }); ++i)
            largest = std::max (largest, std::abs (20.0 * std::log10 (static_cast<double> (a[c][i]) / b[c][i])));
    return largest;
}

void report (const std::string& what, double value)
{
    std::printf ("  %-70s %9.2f\n", what.c_str(), value);
}

// The core at the oversampled rate; what a host would hear is the timeline.
Multichannel throughCore (const Release& release, const Multichannel& input, const std::vector<int>& blocks, bool resetFirst,
                          Multichannel* gains = nullptr)
{
    constexpr float rate = 192000.0f;
    BrickWallLimiter limiter (rate, 65536, 2, 8.0f, 1.0001, 4.0f);
    configure (limiter, release);
    // The warm-up gives reset() some state to clear; without it a reset render would hardly differ
    // from a fresh one. Its output is thrown away.
    if (resetFirst)
    {
        runInBlocks (limiter, music (rate, 0.3, 77), { 4096 });
        limiter.reset();
    }
    auto result = runInBlocks (limiter, input, blocks);
    if (gains != nullptr)
        *gains = result.gains;
    return result.written;
}

Multichannel throughTruePeakLimiter (const Release& release, const Multichannel& input, const std::vector<int>& blocks, bool resetFirst)
{
    HistoryTruePeakBrickWallLimiter limiter (48000.0f, 65536, 2, 8.0f, 4.0f, 50, 0);
    configure (limiter, release);
    // The limiter works in place, so the render runs on a copy and the caller's input stays intact
    // for the next one.
    Multichannel buffer = input;
    std::vector<float*> pointers (2);
    auto run = [&] (Multichannel& signal) {
        std::size_t position = 0;
        for (std::size_t b = 0; position < signal[0].size(); ++b)
        {
            // The block list is used in a cycle and the last block is cut to what remains. With
            // the seven-entry pattern (70732 samples a round) and 134400 samples, the second round
            // reaches 65536 with 58474 left, and that is the block processed.
            const auto n = std::min (static_cast<std::size_t> (blocks[b % blocks.size()]), signal[0].size() - position);
            for (std::size_t c = 0; c < 2; ++c)
                pointers[c] = signal[c].data() + position;
            limiter.process (static_cast<int> (n), pointers.data());
            position += n;
        }
    };
    if (resetFirst)
    {
        auto before = music (48000.0f, 0.3, 77);
        run (before);
        limiter.reset();
    }
    run (buffer);
    return buffer;
}

template <typename Through>
void silenceOfAnyLength (float rate, Through through)
{
    const auto tail = music (rate, 1.5, 5);
    for (const auto& release : releases)
        for (bool resetFirst : { false, true })
        {
            SCOPED_TRACE (std::string (release.name) + (resetFirst ? ", reset" : ", fresh"));
            // The pause opens the input, so only the warm-up, if any, comes before it. One second
            // outlasts the 600 ms of silent samples after which ReleaseStageModel starts its
            // filters and RMS frames again.
            const auto reference = through (release, joined ({ silence (rate, 1.0), tail }), { 512 }, resetFirst);
            for (double seconds : { 1.3, 2.0, 5.0 })
            {
                const auto other = through (release, joined ({ silence (rate, seconds), tail }), { 512 }, resetFirst);
                // Only the tail is compared: the outputs have different lengths, but both end with
                // the same material.
                const double db = differenceDb (reference, other, tail[0].size());
                report (std::string (release.name) + (resetFirst ? ", reset" : ", fresh") + ", 1 s against " + std::to_string (seconds)
                            + " s of silence, dBFS",
                        db);
                EXPECT_LE (db, -120.0) << seconds << " s";
            }
        }
}

template <typename Through>
void whateverPlayedBefore (float rate, Through through)
{
    const auto tail = music (rate, 1.5, 5);
    // The first entry, 10 ms of silence, is the reference; the loop below starts at 1 and picks up
    // any row added after it. The last entry puts noise on one channel and a sine on the other, so
    // the channels differ.
    const Multichannel histories[] = { silence (rate, 0.01), music (rate, 2.0, 11),
                                       { TestSignals::whiteNoise (3.0, static_cast<std::size_t> (rate), 4),
                                         TestSignals::sine (rate, 31.0, 2.0, static_cast<std::size_t> (rate)) } };
    for (const auto& release : releases)
    {
        SCOPED_TRACE (release.name);
        // 5.1 s is just over the 5000 ms release. No reset is asked for, since the pause alone has
        // to remove the trace of the history.
        const auto reference = through (release, joined ({ histories[0], silence (rate, 5.1), tail }), { 512 }, false);
        for (std::size_t h = 1; h < std::size (histories); ++h)
            for (double seconds : { 5.1, 6.5 })
            {
                const auto other = through (release, joined ({ histories[h], silence (rate, seconds), tail }), { 512 }, false);
                const double db = differenceDb (reference, other, tail[0].size());
                report (std::string (release.name) + ", history " + std::to_string (h) + ", " + std::to_string (seconds)
                            + " s of silence, dBFS",
                        db);
                EXPECT_LE (db, -120.0) << "history " << h << ", " << seconds << " s";
            }
    }
}

// Each inner list is one render. The last mixes very short and very long blocks, so block borders
// fall at irregular places in the signal.
const std::vector<std::vector<int>> blockPatterns { { 1 }, { 64 }, { 4096 }, { 65536 }, { 700, 1, 4096, 64, 333, 65536, 2 } };

std::string describeBlocks (const std::vector<int>& blocks)
{
    return blocks.size() == 1 ? "blocks of " + std::to_string (blocks[0]) : std::string ("varying blocks");
}

TEST (ReproducibleRender, CoreAfterSilenceOfAnyLength)
{
    // The lambda is needed because throughCore has a fifth parameter, and its default value is not
    // available through a function pointer. throughTruePeakLimiter takes exactly four arguments
    // and is passed directly.
    silenceOfAnyLength (192000.0f, [] (const Release& r, const Multichannel& in, const std::vector<int>& blocks, bool reset) {
        return throughCore (r, in, blocks, reset);
    });
}

TEST (ReproducibleRender, CoreWhateverPlayedBeforeALongSilence)
{
    whateverPlayedBefore (192000.0f, [] (const Release& r, const Multichannel& in, const std::vector<int>& blocks, bool reset) {
        return throughCore (r, in, blocks, reset);
    });
}

TEST (ReproducibleRender, CoreWhateverTheBlockSize)
{
    constexpr float rate = 192000.0f;
    // The 0.8 s pause is longer than the model's 600 ms silent run, so a restart in silence and
    // the return of music both fall inside the render, at different offsets within the blocks.
    const auto input = joined ({ music (rate, 1.5, 21), silence (rate, 0.8), music (rate, 0.5, 22) });
    for (const auto& release : releases)
    {
        SCOPED_TRACE (release.name);
        Multichannel referenceGains, gains;
        const auto reference = throughCore (release, input, { 512 }, false, &referenceGains);
        for (const auto& blocks : blockPatterns)
        {
            const auto other = throughCore (release, input, blocks, false, &gains);
            const double db = differenceDb (reference, other, reference[0].size());
            report (std::string (release.name) + ", " + describeBlocks (blocks) + " against 512, dBFS", db);
            report (std::string (release.name) + ", " + describeBlocks (blocks) + " against 512, first 0.5 s, dB of gain",
                    gainDifferenceDb (referenceGains, gains, static_cast<std::size_t> (0.5 * rate)));
            // Compares every sample and the lengths with no tolerance; the figures printed above
            // only show how large a mismatch is.
            EXPECT_EQ (reference, other) << describeBlocks (blocks);
        }
    }
}

TEST (ReproducibleRender, TruePeakLimiterAfterSilenceOfAnyLength)
{
    silenceOfAnyLength (48000.0f, throughTruePeakLimiter);
}

TEST (ReproducibleRender, TruePeakLimiterWhateverPlayedBeforeALongSilence)
{
    whateverPlayedBefore (48000.0f, throughTruePeakLimiter);
}

TEST (ReproducibleRender, TruePeakLimiterWhateverTheBlockSize)
{
    constexpr float rate = 48000.0f;
    const auto input = joined ({ music (rate, 1.5, 21), silence (rate, 0.8), music (rate, 0.5, 22) });
    for (const auto& release : releases)
    {
        SCOPED_TRACE (release.name);
        const auto reference = throughTruePeakLimiter (release, input, { 512 }, false);
        // This render returns no gain stream, so only the output is compared, over its whole
        // length.
        for (const auto& blocks : blockPatterns)
        {
            const auto other = throughTruePeakLimiter (release, input, blocks, false);
            const double db = differenceDb (reference, other, reference[0].size());
            report (std::string (release.name) + ", " + describeBlocks (blocks) + " against 512, dBFS", db);
            EXPECT_EQ (reference, other) << describeBlocks (blocks);
        }
    }
}
} // namespace
