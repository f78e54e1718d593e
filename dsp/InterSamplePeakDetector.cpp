#include "InterSamplePeakDetector.h"

#include "FloatVectors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
// Eight floats in one register beside the four of FloatVector, so that the
// detector's filters run on several samples at once with the same
// arithmetic. Functions that take or give such vectors are all inlined.
typedef float WideFloatVector __attribute__ ((vector_size (32)));
typedef std::int32_t WideIntVector __attribute__ ((vector_size (32)));

// The detector's interpolation over one channel, as many samples at a time as
// Floats holds, from sample i on while a whole vector is left; returns where
// it stopped. Every sum adds its taps in the same order as the plain loop for
// the rest of the block, so every width gives the same bits.
template <typename Floats, typename Ints, int taps>
inline __attribute__ ((always_inline)) std::size_t interpolateVectors (std::size_t i, std::size_t count, const float* w, const float* x,
                                                                      const float* paired, float weight, float allowance, float gate,
                                                                      const float (&h)[3][taps], float* peakEstimates,
                                                                      float* loudestSamples) noexcept
{
    constexpr std::size_t width = sizeof (Floats) / sizeof (float);
    for (; i + width <= count; i += width)
    {
        Floats sum0 {}, sum1 {}, sum2 {};
        for (int n = 0; n < taps; ++n)
        {
            Floats source;
            std::memcpy (&source, w + i + static_cast<std::size_t> (n), sizeof source);
            sum0 += h[0][n] * source;
            sum1 += h[1][n] * source;
            sum2 += h[2][n] * source;
        }
        Floats samples, estimates, loudest;
        std::memcpy (&samples, x + i, sizeof samples);
        std::memcpy (&estimates, peakEstimates + i, sizeof estimates);
        std::memcpy (&loudest, loudestSamples + i, sizeof loudest);

        // Magnitudes by clearing the sign bits; "larger" as std::max chooses,
        // lane by lane: the first unless the second is larger.
        const Ints signless = Ints {} + 0x7fffffff;
        const auto magnitude = reinterpret_cast<Floats> (reinterpret_cast<Ints> (samples) & signless);
        Floats peak = magnitude;
        for (const Floats* sum : { &sum0, &sum1, &sum2 })
        {
            const auto m = reinterpret_cast<Floats> (reinterpret_cast<Ints> (*sum) & signless);
            peak = peak < m ? m : peak;
        }
        Floats plain;
        std::memcpy (&plain, paired + i, sizeof plain);
        const auto difference = reinterpret_cast<Floats> (reinterpret_cast<Ints> (samples - plain) & signless);
        const Floats excess = weight * difference - allowance * peak;
        const Floats raised = peak + (excess > Floats {} ? excess : Floats {});
        const Floats scaled = peak < gate ? peak : raised;
        estimates = estimates < scaled ? scaled : estimates;
        loudest = magnitude > reinterpret_cast<Floats> (reinterpret_cast<Ints> (loudest) & signless) ? samples : loudest;

        std::memcpy (peakEstimates + i, &estimates, sizeof estimates);
        std::memcpy (loudestSamples + i, &loudest, sizeof loudest);
    }
    return i;
}

// Eight at a time where the processor has AVX, then four.
template <int taps>
__attribute__ ((target ("avx"))) std::size_t interpolateWithAvx (std::size_t count, const float* w, const float* x, const float* paired,
                                                                 float weight, float allowance, float gate, const float (&h)[3][taps],
                                                                 float* peakEstimates, float* loudestSamples) noexcept
{
    const auto i = interpolateVectors<WideFloatVector, WideIntVector, taps> (0, count, w, x, paired, weight, allowance, gate, h,
                                                                              peakEstimates, loudestSamples);
    return interpolateVectors<FloatVector, IntVector, taps> (i, count, w, x, paired, weight, allowance, gate, h, peakEstimates,
                                                             loudestSamples);
}

template <int taps>
std::size_t interpolateWithSse (std::size_t count, const float* w, const float* x, const float* paired, float weight, float allowance,
                                float gate, const float (&h)[3][taps], float* peakEstimates, float* loudestSamples) noexcept
{
    return interpolateVectors<FloatVector, IntVector, taps> (0, count, w, x, paired, weight, allowance, gate, h, peakEstimates,
                                                             loudestSamples);
}

} // namespace

InterSamplePeakDetector::InterSamplePeakDetector (int numChannelsToUse, int maxBlockSize, int numPlainChannelsToUse,
                                                  float nearNyquistWeightToUse, float nearNyquistAllowanceToUse)
    : numChannels (numChannelsToUse),
      numPlainChannels (numPlainChannelsToUse),
      hasAvx (__builtin_cpu_supports ("avx")),
      nearNyquistWeight (nearNyquistWeightToUse),
      nearNyquistAllowance (nearNyquistAllowanceToUse)
{
    // Kaiser-windowed sinc (beta 6), normalised to unity at DC: within 0.012 dB
    // up to a quarter of the rate, where the oversampled signal ends for k >= 2.
    auto besselI0 = [] (double x) {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 30; ++k)
        {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
        }
        return sum;
    };
    constexpr double beta = 6.0;
    constexpr double pi = 3.141592653589793;
    const double half = taps / 2.0;
    for (int p = 0; p < points; ++p)
    {
        const double fraction = static_cast<double> (p + 1) / static_cast<double> (points + 1);
        double sum = 0.0;
        double weights[taps];
        for (int n = 0; n < taps; ++n)
        {
            const double t = n - (half - 1.0) - fraction;
            const double sinc = t == 0.0 ? 1.0 : std::sin (pi * t) / (pi * t);
            const double r = t / half;
            weights[n] = sinc * besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / besselI0 (beta);
            sum += weights[n];
        }
        for (int n = 0; n < taps; ++n)
            filters[p][n] = static_cast<float> (weights[n] / sum);
    }
    work.assign (static_cast<std::size_t> (maxBlockSize + taps), 0.0f);
    peaks.assign (static_cast<std::size_t> (maxBlockSize), 0.0f);
    history.assign (static_cast<std::size_t> (numChannels), std::vector<float> (static_cast<std::size_t> (taps - 1), 0.0f));
}

void InterSamplePeakDetector::process (const float* const* channels, int numSamples, float* detector) noexcept
{
    // Sample peaks at the oversampled rate still miss up to a few tenths of a
    // dB of the true peak of content near the host's Nyquist frequency: the
    // three points between two samples (a little earlier, since the
    // interpolation needs a few samples ahead) catch them, well inside the
    // look-ahead, so the gain is down before the peak leaves the delay.
    float* peakEstimates = peaks.data();
    float* loudestSamples = detector;
    std::fill (detector, detector + numSamples, 0.0f);
    std::fill (peakEstimates, peakEstimates + numSamples, 0.0f);
    const auto kept = static_cast<std::size_t> (taps - 1);
    const auto count = static_cast<std::size_t> (numSamples);

    // Channels that are only read at their samples.
    for (int c = 0; c < numPlainChannels; ++c)
    {
        const float* x = channels[c];
        std::size_t i = 0;
        // Four at a time, lane by lane the choices of the loop below.
        for (; i + 4 <= count; i += 4)
        {
            FloatVector samples, estimates, loudest;
            std::memcpy (&samples, x + i, sizeof samples);
            std::memcpy (&estimates, peakEstimates + i, sizeof estimates);
            std::memcpy (&loudest, loudestSamples + i, sizeof loudest);
            const FloatVector magnitude = magnitudeOf (samples);
            estimates = estimates < magnitude ? magnitude : estimates;
            loudest = magnitude > magnitudeOf (loudest) ? samples : loudest;
            std::memcpy (peakEstimates + i, &estimates, sizeof estimates);
            std::memcpy (loudestSamples + i, &loudest, sizeof loudest);
        }
        for (; i < count; ++i)
        {
            peakEstimates[i] = std::max (peakEstimates[i], std::abs (x[i]));
            if (std::abs (x[i]) > std::abs (loudestSamples[i]))
                loudestSamples[i] = x[i];
        }
    }
    for (int c = numPlainChannels; c < numChannels; ++c)
    {
        auto& previous = history[static_cast<std::size_t> (c)];
        const float* x = channels[c];
        std::copy (previous.begin(), previous.end(), work.begin());
        std::copy (x, x + count, work.begin() + static_cast<std::ptrdiff_t> (kept));
        const float* w = work.data();
        const auto& h = filters;
        static_assert (points == 3, "the loop below computes three points");

        // A view that a plain channel pairs with: what the two read apart is
        // content close to the host's Nyquist frequency, which meters with
        // long, steep filters read higher than any short interpolation.
        const bool isPaired = c - numPlainChannels < numPlainChannels;
        const float* paired = isPaired ? channels[c - numPlainChannels] : x;
        const float weight = isPaired ? nearNyquistWeight : 0.0f;
        const float allowance = nearNyquistAllowance;
        const float gate = raiseFrom;
        std::size_t i = hasAvx ? interpolateWithAvx (count, w, x, paired, weight, allowance, gate, h, peakEstimates, loudestSamples)
                               : interpolateWithSse (count, w, x, paired, weight, allowance, gate, h, peakEstimates, loudestSamples);
        for (; i < count; ++i)
        {
            float sum0 = 0.0f, sum1 = 0.0f, sum2 = 0.0f;
            for (int n = 0; n < taps; ++n)
            {
                const float source = w[i + static_cast<std::size_t> (n)];
                sum0 += h[0][n] * source;
                sum1 += h[1][n] * source;
                sum2 += h[2][n] * source;
            }
            float peak = std::abs (x[i]);
            peak = std::max (peak, std::abs (sum0));
            peak = std::max (peak, std::abs (sum1));
            peak = std::max (peak, std::abs (sum2));
            const float raised = peak + std::max (0.0f, weight * std::abs (x[i] - paired[i]) - allowance * peak);
            peakEstimates[i] = std::max (peakEstimates[i], peak < gate ? peak : raised);
            // The release stage follows the signed sample of the loudest
            // channel: the detector keeps that sign.
            if (std::abs (x[i]) > std::abs (loudestSamples[i]))
                loudestSamples[i] = x[i];
        }

        if (count >= kept)
            std::copy (x + count - kept, x + count, previous.begin());
        else
        {
            std::copy (previous.begin() + static_cast<std::ptrdiff_t> (count), previous.end(), previous.begin());
            std::copy (x, x + count, previous.end() - static_cast<std::ptrdiff_t> (count));
        }
    }
    for (std::size_t i = 0; i < count; ++i)
        detector[i] = std::copysign (peakEstimates[i], loudestSamples[i]);
}

void InterSamplePeakDetector::reset() noexcept
{
    for (auto& h : history)
        std::fill (h.begin(), h.end(), 0.0f);
}
