#include "TruePeakCeilingStage.h"

#include "FloatVectors.h"
#include "Magnitudes.h"
#include "MeterInterpolationFilters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <immintrin.h>

namespace
{
// The ceiling's own margin under the threshold: what the gain's change across
// a meter's window can move its reading, and the float arithmetic of the
// filters against a meter's own.
constexpr float ceilingMargin = 0.99885f; // -0.01 dB

// No interpolation of a signal whose own points stay under 0.7 of the ceiling
// reads it above the ceiling: such blocks go through without the meters.
constexpr float quietReach = 0.7f;

__attribute__ ((target ("avx2"))) float largestMagnitudeAvx2 (const float* x, int count) noexcept
{
    const __m256 signless = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    __m256 a = _mm256_setzero_ps(), b = _mm256_setzero_ps();
    int i = 0;
    for (; i + 16 <= count; i += 16)
    {
        a = _mm256_max_ps (_mm256_and_ps (_mm256_loadu_ps (x + i), signless), a);
        b = _mm256_max_ps (_mm256_and_ps (_mm256_loadu_ps (x + i + 8), signless), b);
    }
    for (; i + 8 <= count; i += 8)
        a = _mm256_max_ps (_mm256_and_ps (_mm256_loadu_ps (x + i), signless), a);
    a = _mm256_max_ps (a, b);
    __m128 m = _mm_max_ps (_mm256_castps256_ps128 (a), _mm256_extractf128_ps (a, 1));
    m = _mm_max_ps (m, _mm_movehl_ps (m, m));
    m = _mm_max_ss (m, _mm_shuffle_ps (m, m, 1));
    float largest = _mm_cvtss_f32 (m);
    for (; i < count; ++i)
        largest = std::max (largest, std::abs (x[i]));
    return largest;
}

// The largest is the same in any order: the vector form gives the plain one's value.
float largestMagnitude (const float* x, int count, bool vectorised) noexcept
{
    return vectorised ? largestMagnitudeAvx2 (x, count) : ::largestMagnitude (x, count);
}

// The larger of each lane, in a form whose result the compiler does not take
// for partly undefined (its plain form starts from an undefined register).
__attribute__ ((target ("avx512f"))) inline __m512 max512 (__m512 a, __m512 b) noexcept
{
    return _mm512_maskz_max_ps (static_cast<__mmask16> (0xffff), a, b);
}

// The own points of sixteen samples at a time, straight from the window
// (w[j + l] is tap l of sample j's row), as the interpolator computes them:
// every phase but 0 from zero, taps in order, each a fused multiply-add;
// phase 0 is the sample halfLength back. The loudest of each row goes into
// peaks and, with the sample itself (x), into quiet.

template <int taps>
__attribute__ ((target ("avx512f,avx2,fma"))) int addOwnPeaksAvx512 (const float* w, const float* c, const float* x, int numSamples,
                                                                     float* peaks, float* quiet) noexcept
{
    constexpr int numPhases = 7;
    int j = 0;
    for (; j + 16 <= numSamples; j += 16)
    {
        __m512 sums[numPhases];
        for (int p = 0; p < numPhases; ++p)
            sums[p] = _mm512_setzero_ps();
        for (int l = 0; l < taps; ++l)
        {
            const __m512 source = _mm512_loadu_ps (w + j + l);
            for (int p = 0; p < numPhases; ++p)
                sums[p] = _mm512_fmadd_ps (_mm512_set1_ps (c[p * taps + l]), source, sums[p]);
        }
        __m512 loudest = _mm512_abs_ps (_mm512_loadu_ps (w + j + taps / 2 - 1));
        for (int p = 0; p < numPhases; ++p)
            loudest = max512 (_mm512_abs_ps (sums[p]), loudest);
        _mm512_storeu_ps (peaks + j, max512 (loudest, _mm512_loadu_ps (peaks + j)));
        const __m512 sample = _mm512_abs_ps (_mm512_loadu_ps (x + j));
        _mm512_storeu_ps (quiet + j, max512 (max512 (loudest, sample), _mm512_loadu_ps (quiet + j)));
    }
    return j;
}

// The same eight samples at a time.
template <int taps>
__attribute__ ((target ("avx2,fma"))) int addOwnPeaksAvx2 (const float* w, const float* c, const float* x, int numSamples, float* peaks,
                                                           float* quiet) noexcept
{
    constexpr int numPhases = 7;
    const __m256 signless = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    int j = 0;
    for (; j + 8 <= numSamples; j += 8)
    {
        __m256 sums[numPhases];
        for (int p = 0; p < numPhases; ++p)
            sums[p] = _mm256_setzero_ps();
        for (int l = 0; l < taps; ++l)
        {
            const __m256 source = _mm256_loadu_ps (w + j + l);
            for (int p = 0; p < numPhases; ++p)
                sums[p] = _mm256_fmadd_ps (_mm256_broadcast_ss (c + p * taps + l), source, sums[p]);
        }
        __m256 loudest = _mm256_and_ps (_mm256_loadu_ps (w + j + taps / 2 - 1), signless);
        for (int p = 0; p < numPhases; ++p)
            loudest = _mm256_max_ps (_mm256_and_ps (sums[p], signless), loudest);
        _mm256_storeu_ps (peaks + j, _mm256_max_ps (loudest, _mm256_loadu_ps (peaks + j)));
        const __m256 sample = _mm256_and_ps (_mm256_loadu_ps (x + j), signless);
        _mm256_storeu_ps (quiet + j, _mm256_max_ps (_mm256_max_ps (loudest, sample), _mm256_loadu_ps (quiet + j)));
    }
    return j;
}

} // namespace

int TruePeakCeilingStage::countOn (int count, int numSamples) noexcept
{
    return static_cast<int> (std::min<long long> (static_cast<long long> (count) + numSamples, settledRows));
}

int TruePeakCeilingStage::meterDelay (double sampleRate) noexcept
{
    // The own interpolation completes an interval halfLength samples after its
    // first sample; libebur128's two-phase filter reads twice as far ahead.
    return std::max (ebur128Factor (sampleRate) == 2 ? 12 : 6, halfLength);
}

int TruePeakCeilingStage::getLatency (double sampleRate) noexcept
{
    return meterDelay (sampleRate) + before + meanLength - 1;
}

TruePeakCeilingStage::TruePeakCeilingStage (int numChannelsToUse, int maxBlockSizeToUse, double sampleRate, bool vectorised, bool wide)
    : numChannels (numChannelsToUse),
      maxBlockSize (maxBlockSizeToUse),
      delay (meterDelay (sampleRate)),
      latency (getLatency (sampleRate)),
      useFusedArithmetic (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma")),
      useVectors (vectorised && useFusedArithmetic),
      useWideVectors (useVectors && wide && __builtin_cpu_supports ("avx512f"))
{
    static_assert (phases == 8 && halfLength == 8, "The own points' vector passes are written for eight phases of sixteen taps");
    if (numChannels < 1 || maxBlockSize < 1)
        throw std::invalid_argument ("The ceiling stage needs a channel and a positive block size");

    const auto annexFilter = bs1770AnnexInterpolation();
    MeterFilter annex;
    annex.numPhases = annexFilter.numPhases;
    annex.taps = annexFilter.taps;
    annex.delay = annexFilter.delay;
    annex.coefficients = annexFilter.coefficients;
    annex.ownPhases = { 1, 3, 5, 7 }; // 1/8, 3/8, 5/8 and 7/8 of the way
    annex.ownRowAhead = halfLength - annex.delay;
    meters.push_back (annex);

    const int factor = ebur128Factor (sampleRate);
    if (factor > 1)
    {
        const auto eburFilter = ebur128Interpolation (sampleRate);
        MeterFilter ebur;
        ebur.numPhases = eburFilter.numPhases;
        ebur.taps = eburFilter.taps;
        ebur.delay = eburFilter.delay;
        ebur.coefficients = eburFilter.coefficients;
        ebur.ownRowAhead = halfLength - ebur.delay;
        for (int f = 1; f < factor; ++f)
            ebur.ownPhases.push_back (f * phases / factor);
        // A pass of its own, so that the other meter, which reads close to the
        // own interpolation, can leave out what stays well under the ceiling.
        meters.push_back (ebur);
    }
    historyLength = 2 * halfLength;
    ownCoefficients = ownFilter();
    for (auto& m : meters)
    {
        historyLength = std::max (historyLength, m.taps);
        measureReach (m);
    }
    if (latency + holdLength + 2 > ringSize)
        throw std::logic_error ("The ceiling stage's rings are too small");

    for (int c = 0; c < numChannels; ++c)
    {
        interpolators.push_back (std::make_unique<PolyphaseUpsampler> (phases, halfLength, stopbandDb, maxBlockSize));
        windows.emplace_back (static_cast<std::size_t> (historyLength - 1 + maxBlockSize), 0.0f);
        delayed.emplace_back (static_cast<std::size_t> (ringSize), 0.0f);
    }
    rows.assign (static_cast<std::size_t> (phases * maxBlockSize), 0.0f);
    intervalPeaks.assign (static_cast<std::size_t> (maxBlockSize + delay), 0.0f);
    quietBlock.assign (static_cast<std::size_t> (maxBlockSize), 0.0f);
    blockGains.assign (static_cast<std::size_t> (maxBlockSize), 1.0f);
    reset();
}

void TruePeakCeilingStage::reset() noexcept
{
    for (auto& i : interpolators)
        i->reset();
    for (auto& w : windows)
        std::fill (w.begin(), w.end(), 0.0f);
    for (auto& d : delayed)
        std::fill (d.begin(), d.end(), 0.0f);
    std::fill (intervalPeaks.begin(), intervalPeaks.end(), 0.0f);
    std::fill (std::begin (ceilings), std::end (ceilings), 1.0f);
    std::fill (std::begin (upstreamGains), std::end (upstreamGains), 1.0f);
    std::fill (std::begin (needed), std::end (needed), 1.0f);
    std::fill (std::begin (held), std::end (held), 1.0f);
    position = 0;
    rowsSinceReduction = settledRows;
    quietSamples = settledRows;
    smallestNeeded = 1.0f;
}

namespace
{
// Every phase's sum for eight samples from j on, taps in order, each a fused
// multiply-add; the largest magnitude of them into out.
template <int numPhases>
__attribute__ ((target ("avx2,fma"))) int meterPeaksAvx2 (const float* x, const float* h, int taps, int numSamples, float* out,
                                                          int skippable, float skipUnder) noexcept
{
    int j = 0;
    const __m256 signless = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    for (; j + 8 <= numSamples; j += 8)
    {
        // The group's intervals all read well under the ceiling by the own
        // interpolation, which this meter cannot pass by more than its reach.
        if (j + 8 <= skippable)
        {
            const __m256 held = _mm256_loadu_ps (out + j);
            const __m128 m = _mm_max_ps (_mm256_castps256_ps128 (held), _mm256_extractf128_ps (held, 1));
            const __m128 m2 = _mm_max_ps (m, _mm_movehl_ps (m, m));
            const __m128 m3 = _mm_max_ss (m2, _mm_shuffle_ps (m2, m2, 1));
            if (_mm_cvtss_f32 (m3) <= skipUnder)
                continue;
        }
        __m256 sums[numPhases];
        for (int p = 0; p < numPhases; ++p)
            sums[p] = _mm256_setzero_ps();
        for (int k = 0; k < taps; ++k)
        {
            const __m256 source = _mm256_loadu_ps (x + j - k);
            for (int p = 0; p < numPhases; ++p)
                sums[p] = _mm256_fmadd_ps (_mm256_broadcast_ss (h + p * taps + k), source, sums[p]);
        }
        __m256 loudest = _mm256_loadu_ps (out + j);
        for (int p = 0; p < numPhases; ++p)
            loudest = _mm256_max_ps (_mm256_and_ps (sums[p], signless), loudest);
        _mm256_storeu_ps (out + j, loudest);
    }
    return j;
}

__attribute__ ((target ("avx2,fma"))) int meterPeaksAvx2 (int numPhases, const float* x, const float* h, int taps, int numSamples,
                                                          float* out, int skippable, float skipUnder) noexcept
{
    switch (numPhases)
    {
        case 1: return meterPeaksAvx2<1> (x, h, taps, numSamples, out, skippable, skipUnder);
        case 3: return meterPeaksAvx2<3> (x, h, taps, numSamples, out, skippable, skipUnder);
        case 4: return meterPeaksAvx2<4> (x, h, taps, numSamples, out, skippable, skipUnder);
        default: return 0;
    }
}
} // namespace

std::vector<float> TruePeakCeilingStage::ownFilter()
{
    // The interpolator's answer to an impulse gives its coefficients as they
    // are: row m, phase p holds the tap that weighs the sample m back.
    constexpr int taps = 2 * halfLength;
    PolyphaseUpsampler own (phases, halfLength, stopbandDb, taps);
    std::vector<float> impulse (static_cast<std::size_t> (taps), 0.0f), response (static_cast<std::size_t> (phases * taps));
    impulse[0] = 1.0f;
    own.process (impulse.data(), response.data(), taps);
    // Phases 1 ... 7, taps oldest first, as the interpolator adds them.
    std::vector<float> filter;
    for (int p = 1; p < phases; ++p)
        for (int l = 0; l < taps; ++l)
            filter.push_back (response[static_cast<std::size_t> ((taps - 1 - l) * phases + p)]);
    return filter;
}

void TruePeakCeilingStage::measureReach (MeterFilter& filter) const
{
    // A meter's point and the own one at the same place differ by a filter of
    // their difference: at most its absolute sum times the largest sample.
    const int ahead = filter.ownRowAhead;
    const int ownTaps = 2 * halfLength;
    double largest = 0.0;
    for (int q = 0; q < filter.numPhases; ++q)
    {
        double sum = 0.0;
        for (int k = std::min (0, -ahead); k < std::max (filter.taps, ownTaps - ahead); ++k)
        {
            const double meter = k >= 0 && k < filter.taps ? filter.coefficients[static_cast<std::size_t> (q * filter.taps + k)] : 0.0;
            const int m = k + ahead;
            // The own point's tap that weighs the sample m back (it has no phase 0 here).
            const int p = filter.ownPhases[static_cast<std::size_t> (q)];
            const double mine = m >= 0 && m < ownTaps ? ownCoefficients[static_cast<std::size_t> ((p - 1) * ownTaps + ownTaps - 1 - m)] : 0.0;
            sum += std::abs (meter - mine);
        }
        largest = std::max (largest, sum);
    }
    filter.reach = static_cast<float> (largest * 1.001 + 1.0e-6);
}

void TruePeakCeilingStage::addMeterPeaks (const MeterFilter& filter, const float* window, int numSamples, float* peaks,
                                          float skipUnder) const noexcept
{
    // window[historyLength - 1 + j] is sample j of the block; its points go to
    // the interval filter.delay samples back, delay - filter.delay places
    // after the block's first completed interval. Every point adds its taps in
    // the same order whatever block it falls in, fused where the processor
    // fuses, so the points do not depend on how the stream is cut.
    const float* x = window + historyLength - 1;
    float* out = peaks + (delay - filter.delay);
    const int taps = filter.taps;
    const float* h = filter.coefficients.data();
    int j = 0;
    if (useFusedArithmetic)
    {
        // Where the own points of the meter's intervals are already in, up to
        // the block's end less the rows the own interpolation is behind.
        const int skippable = numSamples - std::max (0, filter.ownRowAhead);
        if (useVectors)
            j = meterPeaksAvx2 (filter.numPhases, x, h, taps, numSamples, out, skippable, skipUnder);
        for (; j < numSamples; ++j)
        {
            float loudest = out[j];
            for (int p = 0; p < filter.numPhases; ++p)
            {
                float sum = 0.0f;
                for (int k = 0; k < taps; ++k)
                    sum = std::fma (h[p * taps + k], x[j - k], sum);
                loudest = std::max (std::abs (sum), loudest);
            }
            out[j] = loudest;
        }
        return;
    }
    for (; j + 4 <= numSamples; j += 4)
    {
        FloatVector loudest {};
        for (int p = 0; p < filter.numPhases; ++p)
        {
            FloatVector sum {};
            for (int k = 0; k < taps; ++k)
            {
                FloatVector source;
                std::memcpy (&source, x + j - k, sizeof source);
                sum += h[p * taps + k] * source;
            }
            const auto m = magnitudeOf (sum);
            loudest = loudest < m ? m : loudest;
        }
        FloatVector held;
        std::memcpy (&held, out + j, sizeof held);
        held = held < loudest ? loudest : held;
        std::memcpy (out + j, &held, sizeof held);
    }
    for (; j < numSamples; ++j)
    {
        float loudest = 0.0f;
        for (int p = 0; p < filter.numPhases; ++p)
        {
            float sum = 0.0f;
            for (int k = 0; k < taps; ++k)
                sum += h[p * taps + k] * x[j - k];
            loudest = loudest < std::abs (sum) ? std::abs (sum) : loudest;
        }
        out[j] = out[j] < loudest ? loudest : out[j];
    }
}

void TruePeakCeilingStage::addOwnPeaks (const float* x, int channel, int numSamples, float* peaks, float* quiet) noexcept
{
    if (useVectors)
    {
        // The points straight from the window, which the block is in already.
        constexpr int taps = 2 * halfLength;
        const float* w = windows[static_cast<std::size_t> (channel)].data() + (historyLength - taps);
        const float* c = ownCoefficients.data();
        int j = useWideVectors ? addOwnPeaksAvx512<taps> (w, c, x, numSamples, peaks, quiet) : 0;
        j += addOwnPeaksAvx2<taps> (w + j, c, x + j, numSamples - j, peaks + j, quiet + j);
        for (; j < numSamples; ++j)
        {
            float loudest = std::abs (w[j + halfLength - 1]);
            for (int p = 0; p < phases - 1; ++p)
            {
                float sum = 0.0f;
                for (int l = 0; l < taps; ++l)
                    sum = std::fma (c[p * taps + l], w[j + l], sum);
                loudest = std::max (loudest, std::abs (sum));
            }
            peaks[j] = std::max (peaks[j], loudest);
            quiet[j] = std::max (quiet[j], std::max (loudest, std::abs (x[j])));
        }
        return;
    }
    float* r = rows.data();
    interpolators[static_cast<std::size_t> (channel)]->process (x, r, numSamples);
    for (int j = 0; j < numSamples; ++j)
    {
        FloatVector a, b;
        std::memcpy (&a, r + j * phases, sizeof a);
        std::memcpy (&b, r + j * phases + 4, sizeof b);
        a = magnitudeOf (a);
        b = magnitudeOf (b);
        a = a < b ? b : a;
        const float m = std::max (std::max (a[0], a[1]), std::max (a[2], a[3]));
        peaks[j] = std::max (peaks[j], m);
        quiet[j] = std::max (quiet[j], std::max (m, std::abs (x[j])));
    }
}

bool TruePeakCeilingStage::passesCeiling (int numSamples) const noexcept
{
    constexpr unsigned long long mask = ringSize - 1;
    // The block's first intervals were limited under the ceilings of the blocks before; the others under this one.
    const int early = std::min (delay, numSamples);
    for (int j = 0; j < early; ++j)
    {
        const auto t = position + static_cast<unsigned long long> (j) - static_cast<unsigned long long> (delay);
        if (intervalPeaks[static_cast<std::size_t> (j)] > ceilings[t & mask] * ceilingMargin)
            return true;
    }
    return numSamples > delay && largestMagnitude (intervalPeaks.data() + delay, numSamples - delay, useVectors) > ceiling * ceilingMargin;
}

void TruePeakCeilingStage::delayThroughRing (float* ring, float* x, int numSamples) const noexcept
{
    constexpr unsigned long long mask = ringSize - 1;
    const auto lag = static_cast<unsigned long long> (latency);
    if (numSamples < latency)
    {
        for (int j = 0; j < numSamples; ++j)
        {
            const auto n = position + static_cast<unsigned long long> (j);
            ring[n & mask] = x[j];
            x[j] = ring[(n - lag) & mask];
        }
        return;
    }
    // Only the last latency samples are read from the ring again; the rest
    // move along the block itself.
    float head[ringSize];
    for (int i = 0; i < latency; ++i)
        head[i] = ring[(position + static_cast<unsigned long long> (i) - lag) & mask];
    const int tail = numSamples - latency;
    for (int i = 0; i < latency; ++i)
        ring[(position + static_cast<unsigned long long> (tail + i)) & mask] = x[tail + i];
    std::memmove (x + latency, x, sizeof (float) * static_cast<std::size_t> (tail));
    std::memcpy (x, head, sizeof (float) * static_cast<std::size_t> (latency));
}

void TruePeakCeilingStage::passThrough (float* const* channels, int numSamples, float* gains) noexcept
{
    // The rings keep only their last ringSize positions.
    constexpr unsigned long long mask = ringSize - 1;
    for (int j = std::max (0, numSamples - ringSize); j < numSamples; ++j)
    {
        const auto n = position + static_cast<unsigned long long> (j);
        const auto t = n - static_cast<unsigned long long> (delay);
        ceilings[n & mask] = ceiling;
        needed[t & mask] = 1.0f;
        held[(t - static_cast<unsigned long long> (before)) & mask] = 1.0f;
        if (gains == nullptr)
            upstreamGains[n & mask] = 1.0f;
    }
    if (gains != nullptr)
        delayThroughRing (upstreamGains, gains, numSamples);
    for (int c = 0; c < numChannels; ++c)
        delayThroughRing (delayed[static_cast<std::size_t> (c)].data(), channels[c], numSamples);
}

void TruePeakCeilingStage::computeGains (int numSamples, float* gains) noexcept
{
    constexpr unsigned long long mask = ringSize - 1;
    const auto lag = static_cast<unsigned long long> (latency);
    const float* quiet = quietBlock.data();
    float* stageGains = blockGains.data();
    for (int j = 0; j < numSamples; ++j)
    {
        const auto n = position + static_cast<unsigned long long> (j);
        ceilings[n & mask] = ceiling;
        upstreamGains[n & mask] = gains != nullptr ? gains[j] : 1.0f;
        quietSamples = quiet[j] <= ceiling * quietReach ? std::min (quietSamples + 1, settledRows) : 0;

        // Every meter has read the interval that starts delay samples back.
        const auto t = n - static_cast<unsigned long long> (delay);
        const float ceilingGain = ceilings[t & mask] * ceilingMargin;
        const float largest = intervalPeaks[static_cast<std::size_t> (j)];
        const bool over = largest > ceilingGain;
        needed[t & mask] = over ? ceilingGain / largest : 1.0f;
        rowsSinceReduction = over ? 0 : std::min (rowsSinceReduction + 1, settledRows);

        // The sample `before` places ahead of that interval is the last one
        // whose meters' windows have all been read: it holds the smallest gain
        // they need, over the mean's length too, so that the running mean of
        // the held gains, for every sample a window reads, never exceeds what
        // the window needs.
        const auto s = t - static_cast<unsigned long long> (before);
        // The smallest of the window, looked for again only when the
        // smallest one leaves it.
        const float leaving = needed[(t - static_cast<unsigned long long> (holdLength)) & mask];
        if (leaving <= smallestNeeded && leaving < 1.0f)
        {
            smallestNeeded = 1.0f;
            for (int i = 0; i < holdLength; ++i)
                smallestNeeded = std::min (smallestNeeded, needed[(t - static_cast<unsigned long long> (i)) & mask]);
        }
        else
            smallestNeeded = std::min (smallestNeeded, needed[t & mask]);
        held[s & mask] = smallestNeeded;
        float gain = 1.0f;
        if (rowsSinceReduction < holdLength + meanLength)
        {
            float sum = 0.0f;
            for (int i = meanLength - 1; i >= 0; --i)
                sum += held[(s - static_cast<unsigned long long> (i)) & mask];
            gain = std::min (1.0f, sum / static_cast<float> (meanLength));
        }
        stageGains[j] = gain;
        if (gains != nullptr)
            gains[j] = upstreamGains[(n - lag) & mask] * gain;
    }
}

void TruePeakCeilingStage::process (float* const* channels, int numSamples, float* gains) noexcept
{
    if (numSamples <= 0)
        return;
    constexpr unsigned long long mask = ringSize - 1;
    const auto n0 = position;
    const auto kept = static_cast<std::size_t> (historyLength - 1);
    const auto count = static_cast<std::size_t> (numSamples);

    // The own interpolation of every channel, and the loudest of its points
    // and of the samples, over the channels, for every sample of the block.
    float* quiet = quietBlock.data();
    std::fill (quiet, quiet + numSamples, 0.0f);
    for (int c = 0; c < numChannels; ++c)
    {
        auto& w = windows[static_cast<std::size_t> (c)];
        std::copy (channels[c], channels[c] + numSamples, w.begin() + static_cast<std::ptrdiff_t> (kept));
        addOwnPeaks (channels[c], c, numSamples, intervalPeaks.data() + (delay - halfLength), quiet);
    }

    // Nothing near the ceiling in the block nor in what the meters still read
    // from before it, and no gain left from before: every sample goes through
    // as it is, delayed, which the loop below would give as well, only slower.
    float lowest = ceiling;
    for (int i = 1; i <= delay + before + 1; ++i)
        lowest = std::min (lowest, ceilings[(n0 - static_cast<unsigned long long> (i)) & mask]);
    const float loudestOfBlock = largestMagnitude (quiet, numSamples, useVectors);
    const bool quietEnough = quietSamples >= delay + historyLength && loudestOfBlock <= lowest * quietReach;
    if (quietEnough && rowsSinceReduction >= holdLength + meanLength)
    {
        passThrough (channels, numSamples, gains);
        rowsSinceReduction = countOn (rowsSinceReduction, numSamples);
        quietSamples = countOn (quietSamples, numSamples);
        std::fill (intervalPeaks.begin(), intervalPeaks.end(), 0.0f);
        smallestNeeded = 1.0f;
    }
    else
    {
        for (int c = 0; c < numChannels; ++c)
        {
            const auto& w = windows[static_cast<std::size_t> (c)];
            const float largestSample = largestMagnitude (w.data(), static_cast<int> (kept + count), useVectors);
            for (const auto& m : meters)
            {
                // Under this, no point of the meter passes the lowest ceiling in flight.
                const float skipUnder = lowest * ceilingMargin * 0.9999f - m.reach * largestSample;
                addMeterPeaks (m, w.data(), numSamples, intervalPeaks.data(), skipUnder);
            }
        }

        if (useVectors && rowsSinceReduction >= holdLength + meanLength && ! passesCeiling (numSamples))
        {
            // No interval of the block needs a gain and none is left from
            // before: the loop would hold 1 everywhere. Only its counts move.
            passThrough (channels, numSamples, gains);
            rowsSinceReduction = countOn (rowsSinceReduction, numSamples);
            const float quietLevel = ceiling * quietReach;
            int lastLoud = numSamples - 1;
            while (lastLoud >= 0 && quiet[lastLoud] <= quietLevel)
                --lastLoud;
            quietSamples = lastLoud < 0 ? countOn (quietSamples, numSamples) : std::min (numSamples - 1 - lastLoud, settledRows);
        }
        else
        {
            computeGains (numSamples, gains);
            const float* stageGains = blockGains.data();
            for (int c = 0; c < numChannels; ++c)
            {
                float* x = channels[c];
                delayThroughRing (delayed[static_cast<std::size_t> (c)].data(), x, numSamples);
                for (int j = 0; j < numSamples; ++j)
                    x[j] *= stageGains[j];
            }
        }
        // The intervals after the block's that meters have read already.
        for (int i = 0; i < delay; ++i)
            intervalPeaks[static_cast<std::size_t> (i)] = intervalPeaks[static_cast<std::size_t> (numSamples + i)];
        std::fill (intervalPeaks.begin() + delay, intervalPeaks.begin() + delay + numSamples, 0.0f);
    }
    position += static_cast<unsigned long long> (numSamples);

    for (auto& w : windows)
        std::copy (w.begin() + static_cast<std::ptrdiff_t> (count), w.begin() + static_cast<std::ptrdiff_t> (count + kept), w.begin());
}
