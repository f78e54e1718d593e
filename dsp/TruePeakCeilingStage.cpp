#include "TruePeakCeilingStage.h"

#include "FloatVectors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace
{
// The ceiling's own margin under the threshold: the interpolated, refined
// peak is within a few thousandths of a dB of the true one.
constexpr float ceilingMargin = 0.99885f; // -0.01 dB

// Refining by a parabola raises a peak between two points by at most
// 1 / cos (pi / 16), 0.17 dB: a point further under the ceiling cannot pass it.
constexpr float refinementReach = 0.97f;
} // namespace

TruePeakCeilingStage::TruePeakCeilingStage (int numChannelsToUse, int maxBlockSizeToUse)
    : numChannels (numChannelsToUse), maxBlockSize (maxBlockSizeToUse)
{
    static_assert (getLatency() + halfLength + 2 <= ringSize && holdLength + halfLength + 2 <= ringSize, "rings too small");
    if (numChannels < 1 || maxBlockSize < 1)
        throw std::invalid_argument ("The ceiling stage needs a channel and a positive block size");
    for (int c = 0; c < numChannels; ++c)
    {
        interpolators.push_back (std::make_unique<PolyphaseUpsampler> (phases, halfLength, stopbandDb, maxBlockSize));
        rows.emplace_back (static_cast<std::size_t> (phases * (maxBlockSize + 2)), 0.0f);
        rowPeaks.assign (static_cast<std::size_t> (maxBlockSize), 0.0f);
        delayed.emplace_back (static_cast<std::size_t> (ringSize), 0.0f);
    }
    reset();
}

void TruePeakCeilingStage::reset() noexcept
{
    for (auto& i : interpolators)
        i->reset();
    for (auto& r : rows)
        std::fill (r.begin(), r.end(), 0.0f);
    for (auto& d : delayed)
        std::fill (d.begin(), d.end(), 0.0f);
    std::fill (std::begin (ceilings), std::end (ceilings), 1.0f);
    std::fill (std::begin (upstreamGains), std::end (upstreamGains), 1.0f);
    std::fill (std::begin (needed), std::end (needed), 1.0f);
    std::fill (std::begin (held), std::end (held), 1.0f);
    position = 0;
    rowsSinceReduction = settledRows;
}

float TruePeakCeilingStage::estimatePeak (const float* previous, const float* row, const float* next) const noexcept
{
    int loudest = 0;
    float peak = std::abs (row[0]);
    for (int p = 1; p < phases; ++p)
        if (std::abs (row[p]) > peak)
        {
            peak = std::abs (row[p]);
            loudest = p;
        }

    // The vertex of the parabola through the loudest point and its two
    // neighbours, on the loudest point's side of zero.
    const float sign = row[loudest] < 0.0f ? -1.0f : 1.0f;
    const float before = sign * (loudest > 0 ? row[loudest - 1] : previous[phases - 1]);
    const float after = sign * (loudest < phases - 1 ? row[loudest + 1] : next[0]);
    const float curvature = before - 2.0f * peak + after;
    if (! (curvature < 0.0f) || before > peak || after > peak)
        return peak;
    const float difference = before - after;
    const float vertex = peak - difference * difference / (8.0f * curvature);
    return std::min (vertex, peak * 1.05f);
}

void TruePeakCeilingStage::process (float* const* channels, int numSamples, float* gains) noexcept
{
    if (numSamples <= 0)
        return;
    const int stride = phases;
    for (int c = 0; c < numChannels; ++c)
        interpolators[static_cast<std::size_t> (c)]->process (channels[c], rows[static_cast<std::size_t> (c)].data() + 2 * stride,
                                                              numSamples);

    // The loudest point of every row, over the channels, four lanes at a
    // time; only a row that comes close to the ceiling is looked at closer.
    float* loudest = rowPeaks.data();
    std::fill (loudest, loudest + numSamples, 0.0f);
    for (int c = 0; c < numChannels; ++c)
    {
        const float* r = rows[static_cast<std::size_t> (c)].data() + stride;
        for (int j = 0; j < numSamples; ++j)
        {
            FloatVector a, b;
            std::memcpy (&a, r + j * stride, sizeof a);
            std::memcpy (&b, r + j * stride + 4, sizeof b);
            a = magnitudeOf (a);
            b = magnitudeOf (b);
            a = a < b ? b : a;
            const float m = std::max (std::max (a[0], a[1]), std::max (a[2], a[3]));
            loudest[j] = std::max (loudest[j], m);
        }
    }

    constexpr unsigned long long mask = ringSize - 1;

    // Nothing near the ceiling in the block, and no gain left from before:
    // every sample goes through as it is, delayed, which the loop below would
    // give as well, only slower.
    if (rowsSinceReduction >= holdLength + meanLength)
    {
        float lowest = ceiling;
        for (int i = 1; i <= halfLength + 1; ++i)
            lowest = std::min (lowest, ceilings[(position - static_cast<unsigned long long> (i)) & mask]);
        const float loudestOfBlock = *std::max_element (loudest, loudest + numSamples);
        if (loudestOfBlock <= lowest * ceilingMargin * refinementReach)
        {
            const auto delay = static_cast<unsigned long long> (getLatency());
            for (int j = 0; j < numSamples; ++j)
            {
                const auto n = position + static_cast<unsigned long long> (j);
                const auto t = n - static_cast<unsigned long long> (halfLength + 1);
                ceilings[n & mask] = ceiling;
                needed[t & mask] = 1.0f;
                held[t & mask] = 1.0f;
                upstreamGains[n & mask] = gains != nullptr ? gains[j] : 1.0f;
                if (gains != nullptr)
                    gains[j] = upstreamGains[(n - delay) & mask];
            }
            for (int c = 0; c < numChannels; ++c)
            {
                float* ring = delayed[static_cast<std::size_t> (c)].data();
                float* x = channels[c];
                for (int j = 0; j < numSamples; ++j)
                {
                    const auto n = position + static_cast<unsigned long long> (j);
                    ring[n & mask] = x[j];
                    x[j] = ring[(n - delay) & mask];
                }
            }
            rowsSinceReduction = static_cast<int> (std::min<long long> (static_cast<long long> (rowsSinceReduction) + numSamples, settledRows));
            position += static_cast<unsigned long long> (numSamples);
            for (auto& r : rows)
                std::copy (r.begin() + numSamples * stride, r.begin() + (numSamples + 2) * stride, r.begin());
            return;
        }
    }

    for (int j = 0; j < numSamples; ++j)
    {
        const auto n = position + static_cast<unsigned long long> (j);
        for (int c = 0; c < numChannels; ++c)
            delayed[static_cast<std::size_t> (c)][n & mask] = channels[c][j];
        ceilings[n & mask] = ceiling;
        upstreamGains[n & mask] = gains != nullptr ? gains[j] : 1.0f;

        // Row j of the block holds the points from sample n - halfLength on;
        // with it the interval of the row before it can be measured.
        const auto t = n - static_cast<unsigned long long> (halfLength + 1);
        const float ceilingGain = ceilings[t & mask] * ceilingMargin;
        float largest = loudest[j];
        if (largest > ceilingGain * refinementReach)
            for (int c = 0; c < numChannels; ++c)
            {
                const float* r = rows[static_cast<std::size_t> (c)].data() + j * stride;
                largest = std::max (largest, estimatePeak (r, r + stride, r + 2 * stride));
            }
        const bool over = largest > ceilingGain;
        needed[t & mask] = over ? ceilingGain / largest : 1.0f;
        rowsSinceReduction = over ? 0 : std::min (rowsSinceReduction + 1, settledRows);

        // The smallest gain needed by the intervals around, then its running
        // mean: every gain averaged for a sample covers the intervals within
        // holdRadius of it, so the mean never exceeds what they need.
        float hold = 1.0f;
        if (rowsSinceReduction < holdLength)
            for (int i = 0; i < holdLength; ++i)
                hold = std::min (hold, needed[(t - static_cast<unsigned long long> (i)) & mask]);
        held[t & mask] = hold;
        float gain = 1.0f;
        if (rowsSinceReduction < holdLength + meanLength)
        {
            float sum = 0.0f;
            for (int i = meanLength - 1; i >= 0; --i)
                sum += held[(t - static_cast<unsigned long long> (i)) & mask];
            gain = std::min (1.0f, sum / static_cast<float> (meanLength));
        }

        const auto u = n - static_cast<unsigned long long> (getLatency());
        for (int c = 0; c < numChannels; ++c)
            channels[c][j] = delayed[static_cast<std::size_t> (c)][u & mask] * gain;
        if (gains != nullptr)
            gains[j] = upstreamGains[u & mask] * gain;
    }
    position += static_cast<unsigned long long> (numSamples);

    for (auto& r : rows)
        std::copy (r.begin() + numSamples * stride, r.begin() + (numSamples + 2) * stride, r.begin());
}
