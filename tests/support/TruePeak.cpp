/*
 * Reads the peak level of float channels in decibels by several independent routes: resampling
 * with soxr, the printed 4-phase filter table, libebur128 where it is built in, and a direct
 * evaluation of the two meters' filters over a chosen range. In each route the samples pass
 * through an interpolator, the largest magnitude is kept as a linear value, and the logarithm is
 * taken once at the end. A channel without any signal gives minus infinity. The overloads for
 * several channels take the loudest channel's figure. Nothing is kept between calls.
 */
#include "TruePeak.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <soxr.h>

#if PELN_HAVE_EBUR128
#include <ebur128.h>
#endif

double measureTruePeakDb (const std::vector<float>& channel)
{
    // An empty channel reads the same as silence and returns before a resampler is created.
    if (channel.empty())
        return -std::numeric_limits<double>::infinity();

    constexpr double factor = 8.0;
    auto quality = soxr_quality_spec (SOXR_32_BITQ, SOXR_LINEAR_PHASE);
    auto io = soxr_io_spec (SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    soxr_error_t error = nullptr;
    // Only the ratio of the two rates matters, so 1 in and 8 out stand for any sample rate. Data
    // goes in and comes out as doubles, one channel at a time.
    soxr_t soxr = soxr_create (1.0, factor, 1, &error, &io, &quality, nullptr);
    if (error != nullptr)
        throw std::runtime_error (error);

    // In pieces, so that an hour at 192 kHz needs no more than a piece's
    // room; padded with silence so the filter's tail is flushed out as well.
    constexpr std::size_t piece = 1 << 16;
    // The 1024 extra samples are zeros. A channel of 65536 samples thus takes two rounds: a full
    // piece, then one of 1024 zeros.
    const std::size_t length = channel.size() + 1024;
    std::vector<double> in (piece);
    // A full piece yields about 65536 * 8 = 524288 points. The extra 4096 leave room for a call
    // that hands out points held back from earlier input.
    std::vector<double> out (static_cast<std::size_t> (static_cast<double> (piece) * factor) + 4096);
    double peak = 0.0;
    auto keepLoudest = [&] (std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            peak = std::max (peak, std::abs (out[i]));
    };
    for (std::size_t start = 0; start < length; start += piece)
    {
        const auto n = std::min (piece, length - start);
        for (std::size_t i = 0; i < n; ++i)
            in[i] = start + i < channel.size() ? static_cast<double> (channel[start + i]) : 0.0;
        // The resampler may return fewer points than the input would suggest, even none at first,
        // because its filter looks ahead. So the count it reports is scanned, not n * 8.
        std::size_t done = 0;
        soxr_process (soxr, in.data(), n, nullptr, out.data(), out.size(), &done);
        keepLoudest (done);
    }
    // Null input tells soxr that the signal has ended. It may need several calls to empty itself,
    // so this repeats until a call returns nothing; starting at 1 just lets the loop begin.
    for (std::size_t flushed = 1; flushed > 0;)
    {
        soxr_process (soxr, nullptr, 0, nullptr, out.data(), out.size(), &flushed);
        keepLoudest (flushed);
    }
    soxr_delete (soxr);

    // The resampled points need not fall exactly on the original samples, so these are compared as
    // well. The result can therefore not be lower than the sample peak.
    for (float s : channel)
        peak = std::max (peak, static_cast<double> (std::abs (s)));
    // Zero is kept away from the logarithm. A peak of 0.5 gives -6.02, and a peak of 1.0 gives 0.
    return peak > 0.0 ? 20.0 * std::log10 (peak) : -std::numeric_limits<double>::infinity();
}

double measureTruePeakDb (const std::vector<std::vector<float>>& channels)
{
    // Starting at minus infinity lets silent channels, or an empty list, come out as silence.
    // Comparing decibels picks the same channel as comparing magnitudes, since the logarithm is
    // monotone.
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

namespace
{
// The filter as the recommendation prints it: phase p, tap k multiplies the
// sample k places back.
constexpr double annexPhases[4][12] = {
    { 0.0017089843750, 0.0109863281250, -0.0196533203125, 0.0332031250000, -0.0594482421875, 0.1373291015625, 0.9721679687500,
      -0.1022949218750, 0.0476074218750, -0.0266113281250, 0.0148925781250, -0.0083007812500 },
    { -0.0291748046875, 0.0292968750000, -0.0517578125000, 0.0891113281250, -0.1665039062500, 0.4650878906250, 0.7797851562500,
      -0.2003173828125, 0.1015625000000, -0.0582275390625, 0.0330810546875, -0.0189208984375 },
    { -0.0189208984375, 0.0330810546875, -0.0582275390625, 0.1015625000000, -0.2003173828125, 0.7797851562500, 0.4650878906250,
      -0.1665039062500, 0.0891113281250, -0.0517578125000, 0.0292968750000, -0.0291748046875 },
    { -0.0083007812500, 0.0148925781250, -0.0266113281250, 0.0476074218750, -0.1022949218750, 0.9721679687500, 0.1373291015625,
      -0.0594482421875, 0.0332031250000, -0.0196533203125, 0.0109863281250, 0.0017089843750 },
};

double toDb (double peak)
{
    return peak > 0.0 ? 20.0 * std::log10 (peak) : -std::numeric_limits<double>::infinity();
}
} // namespace

double measureBs1770AnnexTruePeakDb (const std::vector<float>& channel)
{
    double peak = 0.0;
    // Signed, because n - k below goes negative at the start of the channel.
    const auto length = static_cast<long> (channel.size());
    // The run goes past the end so that the last samples meet all twelve taps: sample length - 1
    // reaches tap 11 at n = length + 10.
    for (long n = 0; n < length + 12; ++n)
        for (const auto& phase : annexPhases)
        {
            double sum = 0.0;
            for (long k = 0; k < 12; ++k)
            {
                const long i = n - k;
                if (i >= 0 && i < length)
                    sum += phase[k] * static_cast<double> (channel[static_cast<std::size_t> (i)]);
            }
            peak = std::max (peak, std::abs (sum));
        }
    return toDb (peak);
}

double measureBs1770AnnexTruePeakDb (const std::vector<std::vector<float>>& channels)
{
    double peak = -std::numeric_limits<double>::infinity();
    for (const auto& c : channels)
        peak = std::max (peak, measureBs1770AnnexTruePeakDb (c));
    return peak;
}

double measureEbur128TruePeakDb (const std::vector<std::vector<float>>& channels, double sampleRate)
{
#if PELN_HAVE_EBUR128
    // There must be at least one channel, since the length is taken from the first.
    const auto numChannels = static_cast<unsigned> (channels.size());
    auto* state = ebur128_init (numChannels, static_cast<unsigned long> (sampleRate), EBUR128_MODE_TRUE_PEAK);
    // In pieces, with silence after the signal so that the interpolator's delay is flushed.
    const std::size_t length = channels[0].size() + 64;
    constexpr std::size_t piece = 1 << 16;
    std::vector<float> interleaved (piece * numChannels);
    for (std::size_t start = 0; start < length; start += piece)
    {
        const auto n = std::min (piece, length - start);
        // Frame i of channel c goes to i * numChannels + c. Each channel is checked against its
        // own size, so one shorter than the first is filled up with zeros.
        for (std::size_t i = 0; i < n; ++i)
            for (unsigned c = 0; c < numChannels; ++c)
                interleaved[i * numChannels + c] = start + i < channels[c].size() ? channels[c][start + i] : 0.0f;
        ebur128_add_frames_float (state, interleaved.data(), n);
    }
    double peak = 0.0;
    for (unsigned c = 0; c < numChannels; ++c)
    {
        double p = 0.0;
        // The library gives a linear magnitude over all the frames added so far, which is why it
        // is asked once after the loop and converted at the end.
        ebur128_true_peak (state, c, &p);
        peak = std::max (peak, p);
    }
    ebur128_destroy (&state);
    return toDb (peak);
#else
    (void) sampleRate;
    return measureTruePeakDb (channels);
#endif
}

double measureMetersTruePeakDb (const std::vector<float>& channel, std::size_t from, std::size_t to, double sampleRate)
{
    const auto length = static_cast<long> (channel.size());
    // Reads zero outside the channel, so the filters below can reach over either end without
    // checks of their own.
    auto sample = [&] (long i) { return i >= 0 && i < length ? static_cast<double> (channel[static_cast<std::size_t> (i)]) : 0.0; };

    // libebur128's filter: tap j of 49 is sinc ((j - 24) / factor) under a
    // Hanning window; tap j belongs to the phase j mod factor, the (j div
    // factor)-th sample back, and phase 0 is the samples themselves.
    const int factor = sampleRate < 96000.0 ? 4 : sampleRate < 192000.0 ? 2 : 1;
    constexpr int taps = 49;
    constexpr double pi = 3.141592653589793;
    std::vector<double> sinc (taps, 0.0);
    for (int j = 0; j < taps; ++j)
    {
        const double m = j - (taps - 1) / 2.0;
        // The centre tap, j = 24, would divide zero by zero; 1 is the limit of sin (x) / x there.
        const double s = m == 0.0 ? 1.0 : std::sin (m * pi / factor) / (m * pi / factor);
        // The window is 0 at j = 0 and j = 48 and 1 at j = 24.
        sinc[static_cast<std::size_t> (j)] = s * 0.5 * (1.0 - std::cos (2.0 * pi * j / (taps - 1)));
    }

    double peak = 0.0;
    // The range is half open, but the filters also read neighbours outside it, so a loud sample
    // just beyond `to` can still raise the figure.
    for (auto i = static_cast<long> (from); i < static_cast<long> (to); ++i)
    {
        peak = std::max (peak, std::abs (sample (i)));
        // The Annex filter's points between samples i - 1 and i come with sample i + 5.
        for (const auto& phase : annexPhases)
        {
            double sum = 0.0;
            for (long k = 0; k < 12; ++k)
                sum += phase[k] * sample (i + 5 - k);
            peak = std::max (peak, std::abs (sum));
        }
        // libebur128's, with sample i - 1 + 24 / factor.
        for (int f = 1; f < factor; ++f)
        {
            // At factor 4 and f = 1 the taps are 1, 5, ... 45, which meet samples i + 5 down to i
            // - 6. The point lies f / factor of the way from sample i - 1 to sample i. At factor 1
            // the loop has no rounds, and the samples and the Annex points decide.
            double sum = 0.0;
            for (int j = f; j < taps; j += factor)
                sum += sinc[static_cast<std::size_t> (j)] * sample (i - 1 + 24 / factor - j / factor);
            peak = std::max (peak, std::abs (sum));
        }
    }
    return toDb (peak);
}
