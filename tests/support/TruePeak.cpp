#include "TruePeak.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <soxr.h>

double measureTruePeakDb (const std::vector<float>& channel)
{
    if (channel.empty())
        return -std::numeric_limits<double>::infinity();

    constexpr double factor = 8.0;
    auto quality = soxr_quality_spec (SOXR_32_BITQ, SOXR_LINEAR_PHASE);
    auto io = soxr_io_spec (SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    soxr_error_t error = nullptr;
    soxr_t soxr = soxr_create (1.0, factor, 1, &error, &io, &quality, nullptr);
    if (error != nullptr)
        throw std::runtime_error (error);

    // Pad with silence so the filter's tail is flushed out as well.
    std::vector<double> in (channel.begin(), channel.end());
    in.resize (in.size() + 1024, 0.0);
    std::vector<double> out (static_cast<std::size_t> (static_cast<double> (in.size()) * factor) + 4096);
    // In pieces both ways, so that the resampler's own buffers stay small
    // instead of growing to the whole signal (a copy at every growth).
    constexpr std::size_t piece = 1 << 16;
    std::size_t done = 0, consumed = 0;
    while (consumed < in.size())
    {
        std::size_t taken = 0, made = 0;
        soxr_process (soxr, in.data() + consumed, std::min (piece, in.size() - consumed), &taken, out.data() + done,
                      std::min (piece, out.size() - done), &made);
        consumed += taken;
        done += made;
        if (taken == 0 && made == 0)
            throw std::runtime_error ("the resampler took no input");
    }
    std::size_t flushed = 0;
    for (std::size_t made = 1; made > 0 && done + flushed < out.size(); flushed += made)
        soxr_process (soxr, nullptr, 0, nullptr, out.data() + done + flushed, std::min (piece, out.size() - done - flushed),
                      &made);
    soxr_delete (soxr);

    double peak = 0.0;
    for (std::size_t i = 0; i < done + flushed; ++i)
        peak = std::max (peak, std::abs (out[i]));
    for (float s : channel)
        peak = std::max (peak, static_cast<double> (std::abs (s)));
    return peak > 0.0 ? 20.0 * std::log10 (peak) : -std::numeric_limits<double>::infinity();
}

double measureTruePeakDb (const std::vector<std::vector<float>>& channels)
{
    double peak = -std::numeric_limits<double>::infinity();
    for (const auto& c : channels)
        peak = std::max (peak, measureTruePeakDb (c));
    return peak;
}

double measureSamplePeakDb (const std::vector<float>& channel)
{
    float peak = 0.0f;
    for (float s : channel)
        peak = std::max (peak, std::abs (s));
    return peak > 0.0f ? 20.0 * std::log10 (static_cast<double> (peak)) : -std::numeric_limits<double>::infinity();
}
