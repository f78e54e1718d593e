/*
 * Runs the production limiters and the averaged envelope beside LimiterModel on identical input
 * and demands equal floating-point results. run() streams a programme through either side in
 * uneven blocks and collects the written samples and gains, while compareAcrossPauses() does the
 * same over material with silences. Further tests drive AveragedMaxEnvelope by itself, one sample
 * at a time and in blocks, and check that both ways fail at the same point. Settings must be
 * identical on both sides before the first block, because the envelope, mean and delay carry over
 * from block to block.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "AveragedMaxEnvelope.h"
#include "BrickWallLimiter.h"
#include "DynamicsProcessor.h"
#include "BlockRunner.h"
#include "LimiterModel.h"
#include "TestSignals.h"

// The limiters checked sample by sample, to the last bit, against a direct
// model of their arithmetic (LimiterModel): the release stage written out
// plainly, the sliding maximum a plain scan of the newest L attack targets
// instead of the three-level structure, the delay a plain deque.
namespace
{
using TestSignals::Channel;
using TestSignals::Multichannel;
struct Case
{
    float sampleRate;
    int lookahead, averaging;
    int curve;
    bool automatic;
    float thresholdDb;
};

// Both members are indexed by channel, then by output sample; the gain at an index is the one
// applied to the sample there.
struct Streams
{
    Multichannel written, gains;
};

// Feeds the same programme, in blocks of changing length, with a ramped and a
// sudden threshold change on the way, to a limiter and to the model.
template <typename Limiter>
Streams run (Limiter& limiter, const Multichannel& input, const Case& row)
{
    // One cycle of six blocks carries 1947 samples. The zero-length block leaves position alone
    // but still advances b, so the loop goes on to the next length.
    const int blocks[] = { 512, 1, 333, 0, 1024, 77 };
    Multichannel buffer (2, Channel (1024)), gainBuffer (2, Channel (1024));
    float* data[] = { buffer[0].data(), buffer[1].data() };
    float* gains[] = { gainBuffer[0].data(), gainBuffer[1].data() };
    Streams out { Multichannel (2), Multichannel (2) };

    std::size_t position = 0;
    for (int b = 0; position < input[0].size(); ++b)
    {
        if (b == 0)
            limiter.setThreshold (row.thresholdDb);
        // Block 90 has index 0 in the pattern, so the ramp gets 512 samples to run over. On the
        // empty block the model would take the new threshold without a ramp.
        if (b == 90)
            limiter.setThresholdRamped (row.thresholdDb - 7.0f);
        // Block 200 starts at sample 33 * 1947 + 513 = 64764, so the input has to be longer than
        // that for this change to take part.
        if (b == 200)
            limiter.setThreshold (row.thresholdDb + 1.0f);

        const auto n = std::min (static_cast<std::size_t> (blocks[b % 6]), input[0].size() - position);
        for (std::size_t c = 0; c < 2; ++c)
            std::copy_n (input[c].begin() + static_cast<std::ptrdiff_t> (position), n, buffer[c].begin());
        // process() works in place and returns how many samples it put at the start of the
        // buffers. That is fewer than n until the look-ahead has filled, so what lies beyond
        // written is not output and must not be collected.
        const auto written = static_cast<std::size_t> (limiter.process (static_cast<int> (n), data, gains));
        for (std::size_t c = 0; c < 2; ++c)
        {
            out.written[c].insert (out.written[c].end(), buffer[c].begin(), buffer[c].begin() + static_cast<std::ptrdiff_t> (written));
            out.gains[c].insert (out.gains[c].end(), gainBuffer[c].begin(), gainBuffer[c].begin() + static_cast<std::ptrdiff_t> (written));
        }
        position += n;
    }
    return out;
}

// Works for the limiters and the model alike because they share these setter names. The threshold
// is left to run(), which sets it before block 0. Release time and automatic factor are both set
// whichever mode the row selects.
template <typename Limiter>
void configure (Limiter& limiter, const Case& row)
{
    limiter.setReleaseCurve (row.curve);
    limiter.setAutoReleaseEnabled (row.automatic);
    limiter.setReleaseTimeMs (25);
    limiter.setAutoReleaseFactor (1.5f);
}

// The lengths are literals, checked against the limiter and the envelope by the tests, since a
// model of another size would differ everywhere. The averaging lengths are 4 ms in whole samples:
// 44100 * 0.004 = 176.4 gives 176. Curves 0 to 4 appear once each.
const Case cases[] = {
    { 192000.0f, 1620, 768, 1, true, -1.0f },  { 192000.0f, 1620, 768, 3, false, -6.0f }, { 48000.0f, 400, 192, 2, true, 0.0f },
    { 48000.0f, 400, 192, 0, false, -12.0f }, { 44100.0f, 360, 176, 4, true, -3.0f },
};

std::string describe (const Case& row)
{
    return std::to_string (static_cast<int> (row.sampleRate)) + " Hz, curve " + std::to_string (row.curve)
           + (row.automatic ? ", automatic" : ", fixed") + ", threshold " + std::to_string (row.thresholdDb);
}

TEST (LookaheadReference, BrickWallLimiterIsBitExact)
{
    for (const auto& row : cases)
    {
        SCOPED_TRACE (describe (row));
        // Longer than one 600 ms RMS frame, so that the crest multiplier leaves its start value.
        const auto input = TestSignals::programme (row.sampleRate, 2, static_cast<std::size_t> (row.sampleRate * 0.8f), 2.5);

        BrickWallLimiter limiter (row.sampleRate, 1024, 2, 8.0f, 1.0001, 4.0f);
        LimiterModel model (row.sampleRate, 2, row.lookahead, row.averaging, 1.0001, false);
        configure (limiter, row);
        configure (model, row);
        ASSERT_EQ (limiter.getLookaheadInSamples(), row.lookahead);

        const auto ours = run (limiter, input, row);
        const auto expected = run (model, input, row);
        // The first sample comes out when the delay holds lookahead samples, and nothing is
        // flushed at the end, so the output is lookahead - 1 short. For 153600 samples and a
        // look-ahead of 1620, that leaves 151981.
        ASSERT_EQ (ours.written[0].size(), input[0].size() - static_cast<std::size_t> (row.lookahead - 1));
        EXPECT_EQ (ours.written, expected.written);
        EXPECT_EQ (ours.gains, expected.gains);
    }
}

TEST (LookaheadReference, DynamicsProcessorIsBitExactWithItsMeanInSinglePrecision)
{
    for (const auto& row : cases)
    {
        SCOPED_TRACE (describe (row));
        const auto input = TestSignals::programme (row.sampleRate, 2, static_cast<std::size_t> (row.sampleRate * 0.8f), 2.5, 9);

        DynamicsProcessor processor (row.sampleRate, 1024, 2, 8.0f, 1.0001, 4.0f);
        // The last argument makes the model round the mean to float before dividing the threshold
        // gain by it, which is the one difference from the model used for BrickWallLimiter.
        LimiterModel model (row.sampleRate, 2, row.lookahead, row.averaging, 1.0001, true);
        configure (processor, row);
        configure (model, row);

        const auto ours = run (processor, input, row);
        const auto expected = run (model, input, row);
        EXPECT_EQ (ours.written, expected.written);
        EXPECT_EQ (ours.gains, expected.gains);
    }
}

// The three-level sliding maximum sees exactly the newest L attack targets: the
// averaged envelope matches the plain scan at every sample, whatever the phase
// of a peak against the step and block grid.
TEST (LookaheadReference, AveragedMaxEnvelopeMatchesAPlainScan)
{
    for (const auto& row : cases)
    {
        SCOPED_TRACE (describe (row));
        AveragedMaxEnvelope envelope (row.sampleRate, 8.0f, 1.0001, 4.0f);
        // The single channel is never fed audio: updateGainPath() takes the envelope directly, so
        // the release stage and the delay stay idle.
        LimiterModel model (row.sampleRate, 1, row.lookahead, row.averaging, 1.0001, false);
        ASSERT_EQ (envelope.getAveragingSamples(), row.averaging);

        // Isolated peaks at every offset of the grid, then a dense, jumpy envelope.
        const auto noise = TestSignals::whiteNoise (1.0, 6 * static_cast<std::size_t> (row.lookahead), 17);
        std::vector<float> values;
        // The spacing is a little over a third of the look-ahead, 1620 / 3 + 7 = 547 for the
        // longest. A full window therefore holds two or three peaks of differing height, and the
        // maximum has to fall back to a remaining one when the largest leaves.
        for (int k = 0; k < 3 * row.lookahead; ++k)
            values.push_back (k % (row.lookahead / 3 + 7) == 0 ? 0.3f + 0.001f * static_cast<float> (k % 97) : 0.0f);
        // The cube keeps the sign, so negative values must be taken by magnitude on both sides. It
        // also spreads the levels: 0.5 becomes 0.125, but 0.1 becomes 0.001.
        for (float x : noise)
            values.push_back (x * x * x);

        for (std::size_t k = 0; k < values.size(); ++k)
        {
            envelope.update (values[k]);
            model.updateGainPath (values[k]);
            ASSERT_EQ (envelope.getAveragedEnvelopeExact(), model.mean) << "sample " << k;
        }

        // Comparing with a newly built model shows whether reset() clears the targets, the
        // smoother and the averaging window as well as the mean; anything left over would shift a
        // later sample.
        envelope.reset();
        LimiterModel fresh (row.sampleRate, 1, row.lookahead, row.averaging, 1.0001, false);
        // Going backwards from the end, 2000 values stay within the noise, which has 6 * 360 =
        // 2160 values in the shortest case. They also exceed the longest look-ahead of 1620, so
        // old targets would have time to show.
        for (std::size_t k = 0; k < 2000; ++k)
        {
            envelope.update (values[values.size() - 1 - k]);
            fresh.updateGainPath (values[values.size() - 1 - k]);
            ASSERT_EQ (envelope.getAveragedEnvelopeExact(), fresh.mean) << "after reset, sample " << k;
        }
    }
}
// A block of values through updateBlock() leaves the same running mean after
// every one of them as the plain scan, whatever the block lengths, across the
// ends of the maximum's segments and of the averaging window.
TEST (LookaheadReference, AveragedMaxEnvelopeInBlocksMatchesAPlainScan)
{
    // There are six look-aheads of values, so 4096 takes all 2400 values of a 400-sample
    // look-ahead in one call, but splits 9720 into 4096, 4096 and 1528. Lengths must be positive,
    // or the loop over start could stall.
    const std::vector<int> blockPatterns[] = { { 1 }, { 7 }, { 64 }, { 4096 }, { 1, 513, 2, 100, 31 } };
    for (const auto& row : cases)
        for (const auto& pattern : blockPatterns)
        {
            SCOPED_TRACE (describe (row) + ", first block " + std::to_string (pattern.front()));
            AveragedMaxEnvelope envelope (row.sampleRate, 8.0f, 1.0001, 4.0f);
            LimiterModel model (row.sampleRate, 1, row.lookahead, row.averaging, 1.0001, false);

            // Isolated peaks, then a dense, jumpy envelope.
            const auto noise = TestSignals::whiteNoise (1.0, 4 * static_cast<std::size_t> (row.lookahead), 23);
            std::vector<float> values;
            for (int k = 0; k < 2 * row.lookahead; ++k)
                values.push_back (k % (row.lookahead / 2 + 3) == 0 ? 0.5f : 0.0f);
            for (float x : noise)
                values.push_back (std::abs (x) * x);

            std::vector<double> averaged (values.size());
            for (std::size_t start = 0, block = 0; start < values.size(); ++block)
            {
                const auto length = std::min (values.size() - start, static_cast<std::size_t> (pattern[block % pattern.size()]));
                envelope.updateBlock (static_cast<int> (length), values.data() + start, averaged.data() + start);
                start += length;
            }
            for (std::size_t k = 0; k < values.size(); ++k)
            {
                model.updateGainPath (values[k]);
                ASSERT_EQ (averaged[k], model.mean) << "sample " << k;
            }
            // The state left after the last block must match too, not just the values written out,
            // because a following update would continue from it.
            EXPECT_EQ (envelope.getAveragedEnvelopeExact(), model.mean);
        }
}

// The unsupported look-ahead of one block fails at the same sample in a block
// as one sample at a time, with the same means before it.
TEST (LookaheadReference, AveragedMaxEnvelopeInBlocksFailsWhereUpdateFails)
{
    AveragedMaxEnvelope single (48000.0f, 0.8f, 1.0001, 4.0f), blocked (48000.0f, 0.8f, 1.0001, 4.0f);
    ASSERT_EQ (blocked.getNumBlocks(), 0);
    std::vector<float> values (64, 0.25f);
    // The -1 marks slots that updateBlock() has not written. A mean of these positive inputs
    // cannot be negative, so the mark cannot be mistaken for a result.
    std::vector<double> expected, averaged (values.size(), -1.0);

    // The full size stands for no failure, and the assertion after the loop rejects it. A mean is
    // stored after update() returns, so expected ends up with exactly failedAt entries.
    std::size_t failedAt = values.size();
    for (std::size_t k = 0; k < values.size(); ++k)
    {
        try
        {
            single.update (values[k]);
        }
        catch (const std::underflow_error&)
        {
            failedAt = k;
            break;
        }
        expected.push_back (single.getAveragedEnvelopeExact());
    }
    ASSERT_LT (failedAt, values.size());

    EXPECT_THROW (blocked.updateBlock (static_cast<int> (values.size()), values.data(), averaged.data()), std::underflow_error);
    for (std::size_t k = 0; k < failedAt; ++k)
        EXPECT_EQ (averaged[k], expected[k]) << "sample " << k;
    // The failing sample must leave its slot untouched, so the exception has to come before the
    // mean is written.
    EXPECT_EQ (averaged[failedAt], -1.0);
}

// Material with pauses: one of digital silence shorter than an RMS frame, one
// longer of noise under -120 dBFS (the release ends in it), silence at the
// start, and a long stretch of noise just above -120 dBFS.
Multichannel withPauses (float sampleRate, std::uint32_t seed)
{
    const auto length = [sampleRate] (double seconds) { return static_cast<std::size_t> (seconds * sampleRate); };
    Multichannel out (2);
    // Pieces need two channels of equal length, since both are later processed with one shared
    // block length.
    auto append = [&out] (const Multichannel& piece) {
        for (std::size_t c = 0; c < 2; ++c)
            out[c].insert (out[c].end(), piece[c].begin(), piece[c].end());
    };
    const Multichannel silenceShort (2, Channel (length (0.25), 0.0f));
    // An amplitude of 1e-6 is -120 dBFS, so 0.99e-6 stays just under it while the 1.1e-6 used
    // below can pass it. The second channel is silent, leaving the noise to set the peak.
    const Multichannel silenceLong { TestSignals::whiteNoise (0.99e-6, length (0.7), seed), Channel (length (0.7), 0.0f) };
    const Multichannel barelyAudible { TestSignals::whiteNoise (1.0e-6, length (0.7), seed + 2),
                                       TestSignals::whiteNoise (1.1e-6, length (0.7), seed + 3) };
    // At 0.65 s this outlasts a 600 ms RMS frame, so the first frame measures pure silence.
    append (Multichannel (2, Channel (length (0.65), 0.0f)));
    append (TestSignals::programme (sampleRate, 2, length (0.4), 2.0, seed));
    append (silenceShort);
    append ({ TestSignals::sine (sampleRate, 70.0, 1.4, length (0.3)), TestSignals::bursts (sampleRate, 1.6, length (0.3), seed) });
    append (silenceLong);
    append (TestSignals::programme (sampleRate, 2, length (0.5), 3.0, seed + 1));
    append (barelyAudible);
    append (TestSignals::programme (sampleRate, 2, length (0.3), 3.0, seed + 4));
    return out;
}

struct PauseCase
{
    float sampleRate;
    int curve;
    bool automatic;
    float factor;
    int releaseMs;
    std::vector<int> blocks;
};

void compareAcrossPauses (const std::vector<PauseCase>& rows)
{
    for (const auto& row : rows)
    {
        SCOPED_TRACE (std::to_string (static_cast<int> (row.sampleRate)) + " Hz, curve " + std::to_string (row.curve)
                      + (row.automatic ? ", automatic x" + std::to_string (row.factor) : ", fixed " + std::to_string (row.releaseMs) + " ms")
                      + ", first block " + std::to_string (row.blocks[0]));
        // The seed depends on the curve alone, so rows that differ just in block lengths process
        // the same material.
        const auto input = withPauses (row.sampleRate, static_cast<std::uint32_t> (row.curve + 5));
        BrickWallLimiter limiter (row.sampleRate, 8192, 2, 8.0f, 1.0001, 4.0f);
        // Built only to read its lengths: the model needs them in samples, while the limiter
        // derives them from milliseconds.
        AveragedMaxEnvelope sizes (row.sampleRate, 8.0f, 1.0001, 4.0f);
        LimiterModel model (row.sampleRate, 2, sizes.getLookaheadInSamples(), sizes.getAveragingSamples(), 1.0001, false);
        limiter.setThreshold (-4.0f);
        model.setThreshold (-4.0f);
        limiter.setReleaseCurve (row.curve);
        model.setReleaseCurve (row.curve);
        limiter.setAutoReleaseEnabled (row.automatic);
        model.setAutoReleaseEnabled (row.automatic);
        limiter.setAutoReleaseFactor (row.factor);
        model.setAutoReleaseFactor (row.factor);
        limiter.setReleaseTimeMs (row.releaseMs);
        model.setReleaseTimeMs (row.releaseMs);

        const auto ours = runInBlocks (limiter, input, row.blocks);
        // The model can use one fixed block length for every row: it works sample by sample, and
        // its only dependence on the block is a threshold ramp, which is not used here.
        const auto expected = runInBlocks (model, input, { 4096 });
        // Must hold before the loops, which index both sides by the length of ours.
        ASSERT_EQ (ours.written[0].size(), expected.written[0].size());
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < ours.written[c].size(); ++i)
            {
                ASSERT_EQ (ours.written[c][i], expected.written[c][i]) << "channel " << c << ", sample " << i;
                ASSERT_EQ (ours.gains[c][i], expected.gains[c][i]) << "channel " << c << ", sample " << i;
            }
    }
}

const std::vector<int> varyingBlocks { 7, 1000, 1, 333, 4096, 64, 2 };

TEST (LookaheadReference, AcrossPausesAndBlockSizesAt48kHz)
{
    // The first three rows change nothing but the block lengths. Among the fixed releases, 5000 ms
    // is longer than the 3.8 s of material, while 5 ms is shorter than the 8 ms look-ahead
    // setting.
    compareAcrossPauses ({
        { 48000.0f, 1, true, 1.0f, 100, { 512 } },
        { 48000.0f, 1, true, 1.0f, 100, { 1 } },
        { 48000.0f, 1, true, 1.0f, 100, varyingBlocks },
        { 48000.0f, 0, true, 0.3f, 100, { 64 } },
        { 48000.0f, 2, true, 3.0f, 100, { 8192 } },
        { 48000.0f, 3, true, 1.0f, 100, varyingBlocks },
        { 48000.0f, 4, true, 10.0f, 100, { 4096 } },
        { 48000.0f, 1, false, 1.0f, 5000, varyingBlocks },
        { 48000.0f, 2, false, 1.0f, 1000, { 64 } },
        { 48000.0f, 0, false, 1.0f, 5, { 1 } },
    });
}

TEST (LookaheadReference, AcrossPausesAndBlockSizesAt44100Hz)
{
    compareAcrossPauses ({
        { 44100.0f, 1, true, 1.0f, 100, varyingBlocks },
        { 44100.0f, 2, true, 0.5f, 100, { 1 } },
        { 44100.0f, 3, false, 1.0f, 300, varyingBlocks },
        { 44100.0f, 4, false, 1.0f, 2000, { 8192 } },
    });
}
} // namespace
