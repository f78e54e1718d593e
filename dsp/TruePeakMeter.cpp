/*
 * Finds, for each sample, the largest of its own magnitude and the interpolated points between it
 * and the sample before. The constructor folds the meters' filters into groups of rows that share
 * a window middle and sizes one window per channel. process() puts a block behind the window's
 * history, writes the samples' own magnitudes out, lets the groups raise them, and last moves the
 * newest samples to the front for the next block. The processor's features choose between fused
 * and plain loops.
 */
#include "TruePeakMeter.h"

#include "FloatVectors.h"
#include "MeterInterpolationFilters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <immintrin.h>

namespace
{
// Where a group's rows read: the window's mirrored samples m places in from
// its ends, m from 0 to half - 1; a row of rowHalf taps each side starts
// half - rowHalf places in. Its sums and differences, one per place it reads.
struct FoldedRows
{
    // Rows lie back to back: row p starts at p * pairHalf in the first two arrays, row q at q *
    // middleHalf in the third. The pointers borrow the group's vectors.
    const float* pairSums;
    const float* pairDifferences;
    const float* middleSums;
};

// One group's reading of the samples from..count of out: for each, the
// window's mirrored samples summed and differenced, through each row's taps
// in order from the outermost, each a fused multiply-add from zero; a pair
// reads half the sum of its two magnitudes, a middle half its sum's.
void addFoldedFused (const float* x, const FoldedRows& rows, int numPairs, int pairHalf, int numMiddles, int middleHalf, int from,
                     int count, float* out) noexcept
{
    // The window spans the longer kind of row and the shorter sits in its centre: with pairHalf 6
    // and middleHalf 12, last is 23, and a pair reads from x[j - 6] and x[j - 17] at m = 6 to x[j
    // - 11] and x[j - 12] at m = 11.
    const int half = std::max (pairHalf, middleHalf);
    const int last = 2 * half - 1;
    for (int j = from; j < count; ++j)
    {
        float loudest = out[j];
        for (int p = 0; p < numPairs; ++p)
        {
            float sum = 0.0f, difference = 0.0f;
            for (int m = half - pairHalf; m < half; ++m)
            {
                const float a = x[j - m], b = x[j - (last - m)];
                sum = std::fma (rows.pairSums[p * pairHalf + m - (half - pairHalf)], a + b, sum);
                difference = std::fma (rows.pairDifferences[p * pairHalf + m - (half - pairHalf)], a - b, difference);
            }
            // For the two mirrored phases' outputs y1 and y2, sum is y1 + y2 and difference y1 -
            // y2, and half of their magnitudes' total is the larger magnitude: 0.9 and -0.3 give
            // 0.5 * (0.6 + 1.2) = 0.9.
            loudest = std::max (loudest, 0.5f * (std::abs (sum) + std::abs (difference)));
        }
        for (int q = 0; q < numMiddles; ++q)
        {
            float sum = 0.0f;
            for (int m = half - middleHalf; m < half; ++m)
                sum = std::fma (rows.middleSums[q * middleHalf + m - (half - middleHalf)], x[j - m] + x[j - (last - m)], sum);
            // A middle's stored taps are each the sum of two equal ones, so its sum comes out
            // doubled and the half undoes that.
            loudest = std::max (loudest, 0.5f * std::abs (sum));
        }
        out[j] = loudest;
    }
}

// The same, 8 x vectors samples at a time: the mirrored samples are summed
// once for all the rows, each coefficient loaded once for all the vectors,
// and every lane does what the plain loop does, so the two agree bit for bit.
template <int numPairs, int pairHalf, int numMiddles, int middleHalf, int vectors>
__attribute__ ((target ("avx2,fma"))) int addFoldedAvx2 (const float* x, const FoldedRows& rows, int count, float* out) noexcept
{
    constexpr int half = pairHalf > middleHalf ? pairHalf : middleHalf;
    // At least one row of each kind, since an array may not have a size of zero; the spare one is
    // zeroed but not read.
    constexpr int pairs = numPairs > 0 ? numPairs : 1, middles = numMiddles > 0 ? numMiddles : 1;
    const __m256 signless = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    const __m256 halfOf = _mm256_set1_ps (0.5f);
    int j = 0;
    for (; j + 8 * vectors <= count; j += 8 * vectors)
    {
        __m256 s[pairs][vectors], d[pairs][vectors], t[middles][vectors];
        for (int v = 0; v < vectors; ++v)
        {
            for (int p = 0; p < pairs; ++p)
                s[p][v] = d[p][v] = _mm256_setzero_ps();
            for (int q = 0; q < middles; ++q)
                t[q][v] = _mm256_setzero_ps();
        }
        for (int m = 0; m < half; ++m)
        {
            // Only the longer rows read the outer places: for pairs of 6 taps a side and a middle
            // of 12, m = 0 to 5 feeds just the middle, and from m = 6 on both are fed.
            const bool pairsRead = numPairs > 0 && m >= half - pairHalf, middlesRead = numMiddles > 0 && m >= half - middleHalf;
            __m256 u[vectors], w[vectors];
            for (int v = 0; v < vectors; ++v)
            {
                // The addresses move by one float with m, so the loads must be unaligned ones. The
                // lowest place read, x + j - (2 * half - 1), stays inside the window because
                // historyLength covers it.
                const __m256 a = _mm256_loadu_ps (x + j + 8 * v - m);
                const __m256 b = _mm256_loadu_ps (x + j + 8 * v - (2 * half - 1 - m));
                u[v] = _mm256_add_ps (a, b);
                w[v] = _mm256_sub_ps (a, b);
            }
            for (int p = 0; pairsRead && p < numPairs; ++p)
            {
                const __m256 c = _mm256_broadcast_ss (rows.pairSums + p * pairHalf + m - (half - pairHalf));
                const __m256 e = _mm256_broadcast_ss (rows.pairDifferences + p * pairHalf + m - (half - pairHalf));
                for (int v = 0; v < vectors; ++v)
                {
                    s[p][v] = _mm256_fmadd_ps (c, u[v], s[p][v]);
                    d[p][v] = _mm256_fmadd_ps (e, w[v], d[p][v]);
                }
            }
            for (int q = 0; middlesRead && q < numMiddles; ++q)
            {
                const __m256 c = _mm256_broadcast_ss (rows.middleSums + q * middleHalf + m - (half - middleHalf));
                for (int v = 0; v < vectors; ++v)
                    t[q][v] = _mm256_fmadd_ps (c, u[v], t[q][v]);
            }
        }
        for (int v = 0; v < vectors; ++v)
        {
            __m256 loudest = _mm256_loadu_ps (out + j + 8 * v);
            for (int p = 0; p < numPairs; ++p)
                loudest = _mm256_max_ps (loudest, _mm256_mul_ps (halfOf, _mm256_add_ps (_mm256_and_ps (s[p][v], signless),
                                                                                          _mm256_and_ps (d[p][v], signless))));
            for (int q = 0; q < numMiddles; ++q)
                loudest = _mm256_max_ps (loudest, _mm256_mul_ps (halfOf, _mm256_and_ps (t[q][v], signless)));
            _mm256_storeu_ps (out + j + 8 * v, loudest);
        }
    }
    return j;
}

// The same sixteen samples a vector, where the processor has the registers.
template <int numPairs, int pairHalf, int numMiddles, int middleHalf, int vectors>
__attribute__ ((target ("avx512f,avx2,fma"))) int addFoldedAvx512 (const float* x, const FoldedRows& rows, int count, float* out) noexcept
{
    constexpr int half = pairHalf > middleHalf ? pairHalf : middleHalf;
    constexpr int pairs = numPairs > 0 ? numPairs : 1, middles = numMiddles > 0 ? numMiddles : 1;
    const __m512 halfOf = _mm512_set1_ps (0.5f);
    int j = 0;
    // Only full steps run: with two vectors each takes 32 samples, and a remainder below 32 is
    // left to the caller through the returned j.
    for (; j + 16 * vectors <= count; j += 16 * vectors)
    {
        __m512 s[pairs][vectors], d[pairs][vectors], t[middles][vectors];
        for (int v = 0; v < vectors; ++v)
        {
            for (int p = 0; p < pairs; ++p)
                s[p][v] = d[p][v] = _mm512_setzero_ps();
            for (int q = 0; q < middles; ++q)
                t[q][v] = _mm512_setzero_ps();
        }
        for (int m = 0; m < half; ++m)
        {
            const bool pairsRead = numPairs > 0 && m >= half - pairHalf, middlesRead = numMiddles > 0 && m >= half - middleHalf;
            __m512 u[vectors], w[vectors];
            for (int v = 0; v < vectors; ++v)
            {
                const __m512 a = _mm512_loadu_ps (x + j + 16 * v - m);
                const __m512 b = _mm512_loadu_ps (x + j + 16 * v - (2 * half - 1 - m));
                u[v] = _mm512_add_ps (a, b);
                w[v] = _mm512_sub_ps (a, b);
            }
            for (int p = 0; pairsRead && p < numPairs; ++p)
            {
                const __m512 c = _mm512_set1_ps (rows.pairSums[p * pairHalf + m - (half - pairHalf)]);
                const __m512 e = _mm512_set1_ps (rows.pairDifferences[p * pairHalf + m - (half - pairHalf)]);
                for (int v = 0; v < vectors; ++v)
                {
                    s[p][v] = _mm512_fmadd_ps (c, u[v], s[p][v]);
                    d[p][v] = _mm512_fmadd_ps (e, w[v], d[p][v]);
                }
            }
            for (int q = 0; middlesRead && q < numMiddles; ++q)
            {
                const __m512 c = _mm512_set1_ps (rows.middleSums[q * middleHalf + m - (half - middleHalf)]);
                for (int v = 0; v < vectors; ++v)
                    t[q][v] = _mm512_fmadd_ps (c, u[v], t[q][v]);
            }
        }
        for (int v = 0; v < vectors; ++v)
        {
            // Masked, so that every lane has a source to keep: GCC warns of the plain maximum's undefined one.
            __m512 loudest = _mm512_loadu_ps (out + j + 16 * v);
            for (int p = 0; p < numPairs; ++p)
                loudest = _mm512_mask_max_ps (loudest, 0xffff, loudest,
                                              _mm512_mul_ps (halfOf, _mm512_add_ps (_mm512_abs_ps (s[p][v]), _mm512_abs_ps (d[p][v]))));
            for (int q = 0; q < numMiddles; ++q)
                loudest = _mm512_mask_max_ps (loudest, 0xffff, loudest, _mm512_mul_ps (halfOf, _mm512_abs_ps (t[q][v])));
            _mm512_storeu_ps (out + j + 16 * v, loudest);
        }
    }
    return j;
}

// Wide steps first, then eight samples; returns how far they got.
template <int numPairs, int pairHalf, int numMiddles, int middleHalf, int vectors>
int addFoldedInSteps (bool wide, const float* x, const FoldedRows& rows, int count, float* out) noexcept
{
    // With wide set, two vectors and count = 60, the first loop does 32 samples, the single-vector
    // AVX2 loop 24 of the 28 left, and 56 is returned; the last 4 are for addFoldedFused.
    const int done = wide ? addFoldedAvx512<numPairs, pairHalf, numMiddles, middleHalf, vectors> (x, rows, count, out)
                          : addFoldedAvx2<numPairs, pairHalf, numMiddles, middleHalf, vectors> (x, rows, count, out);
    return done + addFoldedAvx2<numPairs, pairHalf, numMiddles, middleHalf, 1> (x + done, rows, count - done, out + done);
}

// How far the vectorised loops got, or 0 for a shape they have no loop for:
// the BS.1770-4 filter's two pairs with libebur128's pair and middle of four
// points, or with its midpoint of two, or alone. The steps keep every sum in
// a register.
int addFoldedVectorised (bool wide, int numPairs, int pairHalf, int numMiddles, int middleHalf, const float* x, const FoldedRows& rows,
                         int count, float* out) noexcept
{
    // Three pairs and a middle keep seven running sums. Two vectors of each make 14, which fit
    // AVX-512's 32 registers together with the folded samples but not AVX2's 16, so the narrow
    // loop takes one vector a step.
    if (numPairs == 3 && pairHalf == 6 && numMiddles == 1 && middleHalf == 6)
        return wide ? addFoldedInSteps<3, 6, 1, 6, 2> (true, x, rows, count, out) : addFoldedInSteps<3, 6, 1, 6, 1> (false, x, rows, count, out);
    if (numPairs == 2 && pairHalf == 6 && numMiddles == 1 && middleHalf == 12)
        return wide ? addFoldedInSteps<2, 6, 1, 12, 2> (true, x, rows, count, out) : addFoldedInSteps<2, 6, 1, 12, 1> (false, x, rows, count, out);
    if (numPairs == 2 && pairHalf == 6 && numMiddles == 0)
        return addFoldedInSteps<2, 6, 0, 0, 2> (wide, x, rows, count, out);
    return 0;
}

// Without fused arithmetic: four lanes, each as the plain loop below it.
void addFoldedPlain (const float* x, const FoldedRows& rows, int numPairs, int pairHalf, int numMiddles, int middleHalf, int count,
                     float* out) noexcept
{
    const int half = std::max (pairHalf, middleHalf);
    const int last = 2 * half - 1;
    int j = 0;
    for (; j + 4 <= count; j += 4)
    {
        FloatVector loudest;
        std::memcpy (&loudest, out + j, sizeof loudest);
        for (int r = 0; r < numPairs + numMiddles; ++r)
        {
            const bool pair = r < numPairs;
            const int rowHalf = pair ? pairHalf : middleHalf;
            const float* sums = pair ? rows.pairSums + r * pairHalf : rows.middleSums + (r - numPairs) * middleHalf;
            FloatVector sum {}, difference {};
            for (int m = half - rowHalf; m < half; ++m)
            {
                FloatVector a, b;
                std::memcpy (&a, x + j - m, sizeof a);
                std::memcpy (&b, x + j - (last - m), sizeof b);
                sum += sums[m - (half - rowHalf)] * (a + b);
                if (pair)
                    difference += rows.pairDifferences[r * pairHalf + m - (half - rowHalf)] * (a - b);
            }
            // A middle leaves difference at zero, so one formula serves both kinds of row.
            const FloatVector reading = 0.5f * (magnitudeOf (sum) + magnitudeOf (difference));
            loudest = loudest < reading ? reading : loudest;
        }
        std::memcpy (out + j, &loudest, sizeof loudest);
    }
    // The up to three samples left over take the same steps in the same order as a lane above,
    // which keeps a reading independent of where the block ends.
    for (; j < count; ++j)
    {
        float loudest = out[j];
        for (int r = 0; r < numPairs + numMiddles; ++r)
        {
            const bool pair = r < numPairs;
            const int rowHalf = pair ? pairHalf : middleHalf;
            const float* sums = pair ? rows.pairSums + r * pairHalf : rows.middleSums + (r - numPairs) * middleHalf;
            float sum = 0.0f, difference = 0.0f;
            for (int m = half - rowHalf; m < half; ++m)
            {
                const float a = x[j - m], b = x[j - (last - m)];
                sum += sums[m - (half - rowHalf)] * (a + b);
                if (pair)
                    difference += rows.pairDifferences[r * pairHalf + m - (half - rowHalf)] * (a - b);
            }
            const float reading = 0.5f * (std::abs (sum) + std::abs (difference));
            loudest = loudest < reading ? reading : loudest;
        }
        out[j] = loudest;
    }
}
} // namespace

// The delay comes first, as the latency, the history and the groups' offsets follow from it; the
// windows come last, as their size needs historyLength. useAvx512 reads useFusedArithmetic, which
// is declared, and so initialised, before it.
TruePeakMeter::TruePeakMeter (int numChannelsToUse, int maxBlockSizeToUse, double sampleRate, bool vectorised, bool wide)
    : numChannels (numChannelsToUse),
      maxBlockSize (maxBlockSizeToUse),
      useFusedArithmetic (vectorised && __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma")),
      useAvx512 (useFusedArithmetic && wide && __builtin_cpu_supports ("avx512f"))
{
    if (numChannels < 1 || maxBlockSize < 1)
        throw std::invalid_argument ("The true-peak meter needs a channel and a positive block size");

    const MeterInterpolation meters[] = { bs1770AnnexInterpolation(), ebur128Interpolation (sampleRate) };
    // A sample's reading waits for the meter that reads furthest ahead of the
    // interval before it.
    int delay = 0;
    for (const auto& m : meters)
        if (m.numPhases > 0)
            delay = std::max (delay, m.delay);
    // A meter with delay 12 reads, at sample n, points between n - 12 and n - 11; they belong to
    // sample n - 11, so the latency is 11.
    latency = delay - 1;
    // Covers each meter's oldest tap plus the samples it is held back: with a largest delay of 12,
    // a meter of 12 taps and delay 6 needs 6 + 11 = 17 samples and one of 24 taps and delay 12
    // needs 23, so 23 are kept.
    for (const auto& m : meters)
        if (m.numPhases > 0)
            historyLength = std::max (historyLength, delay - m.delay + m.taps - 1);

    // The sample j places into the block reads the interval before the one
    // latency samples back: a meter reads it delay - meter's delay samples
    // before the block's sample j.
    for (const auto& m : meters)
    {
        if (m.numPhases == 0)
            continue;
        // Folding joins tap k with tap taps - 1 - k, so an odd filter would have a centre tap
        // without a partner.
        if (m.taps % 2 != 0)
            throw std::logic_error ("A meter's filter has an odd number of taps");
        // Rows around the same middle of the window share its mirrored samples.
        const int offset = historyLength - (delay - m.delay);
        const int half = m.taps / 2;
        // With the same two meters, the offsets are 23 - 6 = 17 and 23 - 0 = 23; less halves of 6
        // and 12, both give 11, so they share one group.
        const int middle = offset - half;
        auto same = std::find_if (groups.begin(), groups.end(), [&] (const FoldedGroup& g) { return g.offset - g.half == middle; });
        if (same == groups.end())
            same = groups.insert (groups.end(), FoldedGroup {});
        // The group grows to its longest filter while its middle stays: going from half 6 to 12
        // moves offset from 17 to 23.
        same->half = std::max (same->half, half);
        same->offset = middle + same->half;
        auto tap = [&] (int phase, int k) { return m.coefficients[static_cast<std::size_t> (phase * m.taps + k)]; };
        // Phase p and its mirror are folded together, so half the phases are enough: 4 give two
        // pairs, 3 give one pair and a middle at p = 1.
        for (int p = 0; p < (m.numPhases + 1) / 2; ++p)
        {
            const int mirror = m.numPhases - 1 - p;
            // The fold holds only if the mirror phase is this one reversed, tap for tap, so the
            // comparison is exact; a middle must be its own reverse.
            for (int k = 0; k < m.taps; ++k)
                if (tap (p, k) != tap (mirror, m.taps - 1 - k))
                    throw std::logic_error ("A meter's filter is not linear-phase");
            int& rowHalf = p == mirror ? same->middleHalf : same->pairHalf;
            // Rows of a kind are found by one stride, pairHalf or middleHalf, so a group can't
            // hold two lengths of the same kind; 0 means none has been added yet.
            if (rowHalf != 0 && rowHalf != half)
                throw std::logic_error ("The meters' rows around one middle must be alike");
            rowHalf = half;
            // From the outermost place in: the order the rows add their taps in.
            for (int k = 0; k < half; ++k)
            {
                (p == mirror ? same->middleSums : same->pairSums).push_back (tap (p, k) + tap (p, m.taps - 1 - k));
                if (p != mirror)
                    same->pairDifferences.push_back (tap (p, k) - tap (p, m.taps - 1 - k));
            }
            ++(p == mirror ? same->numMiddles : same->numPairs);
        }
    }
    // The zeros stand for the silence before the first block. The size is fixed here, so process()
    // needs no allocation.
    for (int c = 0; c < numChannels; ++c)
        windows.emplace_back (static_cast<std::size_t> (historyLength + maxBlockSize), 0.0f);
}

void TruePeakMeter::reset() noexcept
{
    for (auto& w : windows)
        std::fill (w.begin(), w.end(), 0.0f);
}

// The caller must keep numSamples within maxBlockSize, since the window has room for no more. Each
// channel's block is copied in before its peaks are written, so peaks[c] may be the same buffer as
// channels[c].
void TruePeakMeter::process (const float* const* channels, int numSamples, float* const* peaks) noexcept
{
    if (numSamples <= 0)
        return;
    const auto kept = static_cast<std::size_t> (historyLength);
    const auto count = static_cast<std::size_t> (numSamples);
    for (int c = 0; c < numChannels; ++c)
    {
        auto& w = windows[static_cast<std::size_t> (c)];
        std::copy (channels[c], channels[c] + numSamples, w.begin() + static_cast<std::ptrdiff_t> (kept));
        float* out = peaks[c];
        // The sample itself: latency samples back.
        const float* own = w.data() + kept - static_cast<std::size_t> (latency);
        // Sets every output before the groups run, because they compare with what is there and
        // only raise it.
        for (int j = 0; j < numSamples; ++j)
            out[j] = std::abs (own[j]);
        for (const auto& g : groups)
        {
            const float* x = w.data() + g.offset;
            const FoldedRows rows { g.pairSums.data(), g.pairDifferences.data(), g.middleSums.data() };
            if (useFusedArithmetic)
            {
                // The fused loop goes on from where the vector loops stopped. They agree bit for
                // bit, so the seam, which moves with the block size, doesn't show in the output.
                const int done = addFoldedVectorised (useAvx512, g.numPairs, g.pairHalf, g.numMiddles, g.middleHalf, x, rows, numSamples, out);
                addFoldedFused (x, rows, g.numPairs, g.pairHalf, g.numMiddles, g.middleHalf, done, numSamples, out);
            }
            else
                addFoldedPlain (x, rows, g.numPairs, g.pairHalf, g.numMiddles, g.middleHalf, numSamples, out);
        }
        // Source and target overlap when the block is shorter than the history, which a forward
        // copy to the front allows: with 23 kept and a block of 8, places 8 to 30 move to 0 to 22,
        // so 15 old samples stay beside the 8 new.
        std::copy (w.begin() + static_cast<std::ptrdiff_t> (count), w.begin() + static_cast<std::ptrdiff_t> (count + kept), w.begin());
    }
}
