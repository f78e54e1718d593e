/*
 * Raises the sample rate of one channel by running a short filter per output phase over a shared
 * work buffer. The constructor designs the coefficients and picks the instruction set once;
 * process() then puts the block behind the kept history, filters, and moves the newest inputs to
 * the front for the next call. The kernels share one layout: the window of position i starts at
 * w[i], oldest input first, and the coefficients of a phase are contiguous. Blocks therefore have
 * to arrive in stream order, with reset() between unrelated signals.
 */
#include "PolyphaseUpsampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <immintrin.h>

namespace
{
constexpr double pi = 3.141592653589793;

// The modified Bessel function of order zero, from its power series. Each term is the one before
// times (x / 2k) squared, so no factorial has to be formed; for x = 2 the terms run 1, 1, 0.25.
double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 60; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// Kaiser's empirical formulas for the window shape that reaches a stop-band attenuation: 80 dB
// gives 0.1102 * 71.3, about 7.86. Under 21 dB the result is 0, which makes the window
// rectangular.
double kaiserBeta (double stopbandDb)
{
    if (stopbandDb > 50.0)
        return 0.1102 * (stopbandDb - 8.7);
    if (stopbandDb >= 21.0)
        return 0.5842 * std::pow (stopbandDb - 21.0, 0.4) + 0.07886 * (stopbandDb - 21.0);
    return 0.0;
}

// The sums of every phase for count input positions from i on, into the
// output in order of time; phase 0 is the input, delayed, where it is the
// identity.
template <int factor, bool identity, int count>
inline __attribute__ ((always_inline)) void interleave (const float (&lanes)[factor - (identity ? 1 : 0)][count], const float* w, int i,
                                                        int halfLength, float* out) noexcept
{
    // Row p of lanes holds output phase p + first, because phase 0 has no row when it is the
    // identity. For factor 4 with the identity, row 0 of lane 2 goes to o[9].
    constexpr int first = identity ? 1 : 0;
    float* o = out + static_cast<std::ptrdiff_t> (i) * factor;
    for (int lane = 0; lane < count; ++lane)
    {
        // The centre tap's input: it lies halfLength back from the newest of the 2 * halfLength
        // inputs in the window, which is halfLength - 1 from its start.
        if (identity)
            o[lane * factor] = w[i + lane + halfLength - 1];
        for (int p = 0; p < factor - first; ++p)
            o[lane * factor + p + first] = lanes[p][lane];
    }
}

// One group of eight input positions: every phase but 0 in its own
// accumulator, taps in order, each a fused multiply-add.
template <int factor, bool identity>
__attribute__ ((target ("avx2,fma"))) void filterAvx2 (const float* w, const float* c, int taps, int halfLength, float* out,
                                                       int numSamples) noexcept
{
    constexpr int first = identity ? 1 : 0;
    constexpr int phases = factor - first;
    int i = 0;
    // Sixteen at a time where the registers hold both groups' sums: each
    // coefficient is loaded once for two groups.
    if constexpr (phases <= 6)
        for (; i + 16 <= numSamples; i += 16)
        {
            // Six phases take 12 sums, two inputs and one coefficient, 15 of the 16 AVX registers;
            // seven would take 17.
            __m256 low[phases], high[phases];
            for (int p = 0; p < phases; ++p)
                low[p] = high[p] = _mm256_setzero_ps();
            for (int l = 0; l < taps; ++l)
            {
                const __m256 x0 = _mm256_loadu_ps (w + i + l);
                const __m256 x1 = _mm256_loadu_ps (w + i + 8 + l);
                for (int p = 0; p < phases; ++p)
                {
                    const __m256 h = _mm256_broadcast_ss (c + p * taps + l);
                    low[p] = _mm256_fmadd_ps (h, x0, low[p]);
                    high[p] = _mm256_fmadd_ps (h, x1, high[p]);
                }
            }
            alignas (32) float lanes[phases][16];
            for (int p = 0; p < phases; ++p)
            {
                _mm256_store_ps (lanes[p], low[p]);
                _mm256_store_ps (lanes[p] + 8, high[p]);
            }
            interleave<factor, identity, 16> (lanes, w, i, halfLength, out);
        }
    // Takes what the sixteens left, or the block from its start when there are more than 6 phases.
    // The furthest load, at l = taps - 1, ends at w[i + taps + 6], the newest input that the
    // eighth position needs.
    for (; i + 8 <= numSamples; i += 8)
    {
        __m256 acc[phases];
        for (int p = 0; p < phases; ++p)
            acc[p] = _mm256_setzero_ps();
        for (int l = 0; l < taps; ++l)
        {
            const __m256 x = _mm256_loadu_ps (w + i + l);
            for (int p = 0; p < phases; ++p)
                acc[p] = _mm256_fmadd_ps (_mm256_broadcast_ss (c + p * taps + l), x, acc[p]);
        }
        alignas (32) float lanes[phases][8];
        for (int p = 0; p < phases; ++p)
            _mm256_store_ps (lanes[p], acc[p]);
        interleave<factor, identity, 8> (lanes, w, i, halfLength, out);
    }
    for (; i < numSamples; ++i)
    {
        float* o = out + static_cast<std::ptrdiff_t> (i) * factor;
        if (identity)
            o[0] = w[i + halfLength - 1];
        for (int p = 0; p < phases; ++p)
        {
            float sum = 0.0f;
            // fmaf rounds once, as a lane of the vector form does, so a position gets the same
            // bits here as it would inside a group.
            for (int l = 0; l < taps; ++l)
                sum = __builtin_fmaf (c[p * taps + l], w[i + l], sum);
            o[p + first] = sum;
        }
    }
}

// filterAvx2() sixteen output positions to a register: the same fused
// operations in the same order for every output sample. The last positions
// of a block that fill no register go to filterAvx2().
template <int factor, bool identity>
__attribute__ ((target ("avx512f,avx2,fma"))) void filterAvx512 (const float* w, const float* c, int taps, int halfLength,
                                                                 float* out, int numSamples) noexcept
{
    constexpr int first = identity ? 1 : 0;
    constexpr int phases = factor - first;
    int i = 0;
    for (; i + 32 <= numSamples; i += 32)
    {
        // With 32 registers both groups fit for every factor: 8 phases take 16 sums, plus two
        // inputs and one coefficient.
        __m512 low[phases], high[phases];
        for (int p = 0; p < phases; ++p)
            low[p] = high[p] = _mm512_setzero_ps();
        for (int l = 0; l < taps; ++l)
        {
            const __m512 x0 = _mm512_loadu_ps (w + i + l);
            const __m512 x1 = _mm512_loadu_ps (w + i + 16 + l);
            for (int p = 0; p < phases; ++p)
            {
                const __m512 h = _mm512_set1_ps (c[p * taps + l]);
                low[p] = _mm512_fmadd_ps (h, x0, low[p]);
                high[p] = _mm512_fmadd_ps (h, x1, high[p]);
            }
        }
        alignas (64) float lanes[phases][32];
        for (int p = 0; p < phases; ++p)
        {
            _mm512_store_ps (lanes[p], low[p]);
            _mm512_store_ps (lanes[p] + 16, high[p]);
        }
        interleave<factor, identity, 32> (lanes, w, i, halfLength, out);
    }
    // Up to 31 positions are left. Moving w by i and out by i * factor keeps windows and output
    // slots in step; 100 samples run as 96 here and 4 there.
    filterAvx2<factor, identity> (w + i, c, taps, halfLength, out + static_cast<std::ptrdiff_t> (i) * factor, numSamples - i);
}

// The same sums without fused operations: a multiply, then an add.
template <int factor, bool identity>
void filterPlain (const float* w, const float* c, int taps, int halfLength, float* out, int numSamples) noexcept
{
    constexpr int first = identity ? 1 : 0;
    constexpr int phases = factor - first;
    typedef float Vector __attribute__ ((vector_size (16)));
    int i = 0;
    for (; i + 4 <= numSamples; i += 4)
    {
        Vector acc[phases] {};
        for (int l = 0; l < taps; ++l)
        {
            Vector x;
            // The window may start at any float, so the four values are copied in rather than read
            // through a Vector pointer, which would require 16-byte alignment.
            std::memcpy (&x, w + i + l, sizeof x);
            for (int p = 0; p < phases; ++p)
                acc[p] = acc[p] + c[p * taps + l] * x;
        }
        float* o = out + static_cast<std::ptrdiff_t> (i) * factor;
        for (int lane = 0; lane < 4; ++lane)
        {
            if (identity)
                o[lane * factor] = w[i + lane + halfLength - 1];
            for (int p = 0; p < phases; ++p)
                o[lane * factor + p + first] = acc[p][lane];
        }
    }
    for (; i < numSamples; ++i)
    {
        float* o = out + static_cast<std::ptrdiff_t> (i) * factor;
        if (identity)
            o[0] = w[i + halfLength - 1];
        for (int p = 0; p < phases; ++p)
        {
            float sum = 0.0f;
            for (int l = 0; l < taps; ++l)
                sum = sum + c[p * taps + l] * w[i + l];
            o[p + first] = sum;
        }
    }
}

// Turns the run-time choices into template arguments, so that the phase count and the identity
// test are constants inside the kernels. avx512 is asked first because it is only set together
// with avx2.
template <int factor>
void filter (bool avx512, bool avx2, bool identity, const float* w, const float* c, int taps, int halfLength, float* out,
             int numSamples) noexcept
{
    if (avx512)
        identity ? filterAvx512<factor, true> (w, c, taps, halfLength, out, numSamples)
                 : filterAvx512<factor, false> (w, c, taps, halfLength, out, numSamples);
    else if (avx2)
        identity ? filterAvx2<factor, true> (w, c, taps, halfLength, out, numSamples)
                 : filterAvx2<factor, false> (w, c, taps, halfLength, out, numSamples);
    else
        identity ? filterPlain<factor, true> (w, c, taps, halfLength, out, numSamples)
                 : filterPlain<factor, false> (w, c, taps, halfLength, out, numSamples);
}
} // namespace

// Members are initialised in the order the class declares them, and some rely on it: tapsPerPhase
// reads halfLength, and useAvx512 reads useAvx2. useAvx512 has to imply useAvx2 because
// filterAvx512() hands its remainder to filterAvx2(). Factor 1 drops the filter and leaves only
// extraDelay.
PolyphaseUpsampler::PolyphaseUpsampler (int factorToUse, int halfLengthToUse, double stopbandDb, int maxBlockSizeToUse, double cutoff,
                                        int extraDelayToUse, bool vectorised, bool wide)
    : factor (factorToUse),
      identityPhase (cutoff >= 1.0),
      halfLength (factorToUse > 1 ? halfLengthToUse : 0),
      tapsPerPhase (2 * halfLength),
      extraDelay (std::max (0, extraDelayToUse)),
      maxBlockSize (maxBlockSizeToUse),
      useAvx2 (vectorised && __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma")),
      useAvx512 (useAvx2 && wide && __builtin_cpu_supports ("avx512f"))
{
    // The checks come before any buffer is sized, so a negative length cannot become a huge
    // std::size_t. 7 is refused because process() has no case for it and would run it as 8.
    if (factor < 1 || factor > 8 || factor == 7)
        throw std::invalid_argument ("Upsampling factor must be 1 ... 6 or 8");
    if (factor > 1 && halfLength < 1)
        throw std::invalid_argument ("Interpolation filter needs at least one tap each side");
    if (maxBlockSize < 0)
        throw std::invalid_argument ("Maximum block size must not be negative");

    // The prototype filter at the output rate: a sinc with zeros at every
    // factor-th tap, Kaiser-windowed over 2 x halfLength input samples. Its
    // taps at k x j + p (j = 0 ... 2 halfLength - 1) make phase p; every phase
    // is normalised to unity at DC.
    const double beta = kaiserBeta (stopbandDb);
    const double centre = static_cast<double> (halfLength) * factor;
    for (int p = identityPhase ? 1 : 0; p < factor; ++p)
    {
        std::vector<double> taps (static_cast<std::size_t> (tapsPerPhase));
        double sum = 0.0;
        for (int j = 0; j < tapsPerPhase; ++j)
        {
            // m is the tap's distance from the centre in output samples, t the same distance in
            // zero crossings of the sinc. With factor 4, halfLength 24 and cutoff 1 the centre is
            // 96, and phase 1 at j = 24 gives m = 1 and t = 0.25.
            const double m = static_cast<double> (factor * j + p) - centre;
            const double t = m / factor * std::min (1.0, cutoff);
            const double r = m / centre;
            // The centre tap of a filtered phase 0 has t = 0, where the quotient would be 0 / 0
            // and its NaN would spread through sum to the whole phase.
            const double sinc = t == 0.0 ? 1.0 : std::sin (pi * t) / (pi * t);
            taps[static_cast<std::size_t> (j)] = sinc * besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / besselI0 (beta);
            sum += taps[static_cast<std::size_t> (j)];
        }
        // Tap j weighs the input j samples back: in the work buffer that is
        // position 2 halfLength - 1 - j from the newest's window start.
        for (int l = 0; l < tapsPerPhase; ++l)
            coefficients.push_back (static_cast<float> (taps[static_cast<std::size_t> (tapsPerPhase - 1 - l)] / sum));
    }
    // The first window needs tapsPerPhase - 1 older inputs, and extraDelay moves it further back:
    // halfLength 24 with extraDelay 3 keeps 50. At factor 1 there are no taps, and max() stops the
    // count from starting at -1.
    const int history = std::max (0, tapsPerPhase - 1) + extraDelay;
    work.assign (static_cast<std::size_t> (history + maxBlockSize) + 8, 0.0f);
}

void PolyphaseUpsampler::process (const float* input, float* output, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;
    const int history = std::max (0, tapsPerPhase - 1) + extraDelay;
    if (factor == 1 && history == 0)
    {
        std::copy (input, input + numSamples, output);
        return;
    }
    // numSamples has to stay within maxBlockSize, for which work was sized.
    std::copy (input, input + numSamples, work.begin() + history);
    const float* w = work.data();
    const float* c = coefficients.data();
    switch (factor)
    {
        // Reading from the start of work, not from behind the history, yields the input of
        // extraDelay samples ago.
        case 1: std::copy (w, w + numSamples, output); break;
        case 2: filter<2> (useAvx512, useAvx2, identityPhase, w, c, tapsPerPhase, halfLength, output, numSamples); break;
        case 3: filter<3> (useAvx512, useAvx2, identityPhase, w, c, tapsPerPhase, halfLength, output, numSamples); break;
        case 4: filter<4> (useAvx512, useAvx2, identityPhase, w, c, tapsPerPhase, halfLength, output, numSamples); break;
        case 5: filter<5> (useAvx512, useAvx2, identityPhase, w, c, tapsPerPhase, halfLength, output, numSamples); break;
        case 6: filter<6> (useAvx512, useAvx2, identityPhase, w, c, tapsPerPhase, halfLength, output, numSamples); break;
        default: filter<8> (useAvx512, useAvx2, identityPhase, w, c, tapsPerPhase, halfLength, output, numSamples); break;
    }
    // Keeps the newest inputs as the next block's history. The ranges overlap when the block is
    // shorter than the history, which a forward copy to a lower address handles: with 47 kept and
    // a block of 16, elements 16 ... 62 move to 0 ... 46.
    std::copy (work.begin() + numSamples, work.begin() + numSamples + history, work.begin());
}

// Clears the kept inputs but not the coefficients or the choice of kernel, so the next block is
// filtered as the first one after construction.
void PolyphaseUpsampler::reset() noexcept
{
    std::fill (work.begin(), work.end(), 0.0f);
}
