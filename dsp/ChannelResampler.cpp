/*
 * Converts one channel between two sample rates with libsoxr and evens out the bursts in which
 * libsoxr delivers its output. The constructor reduces the rate ratio, measures how far libsoxr
 * can fall behind and sizes a reserve from that; prime() then runs silence through and puts the
 * rest of the reserve into a circular queue as zeros. From then on process() feeds input, whose
 * output lands in the queue, and takes out the number of samples the rate ratio makes due. The two
 * running counts behind that number must be reset together with libsoxr and the queue, as clear()
 * does.
 */
#include "ChannelResampler.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <utility>

namespace
{
constexpr std::size_t scratchLength = 16384;

// Used both for the measurement and for the real stream: the measured shortfall holds only while
// both are created with the same settings.
soxr_t createResampler (double sourceRate, double targetRate)
{
    const auto io = soxr_io_spec (SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const auto quality = soxr_quality_spec (SOXR_24_BITQ, SOXR_LINEAR_PHASE);
    auto runtime = soxr_runtime_spec (1);
    // Small transforms keep libsoxr's output bursts, and so the reserve that
    // smooths them, short.
    runtime.log2_large_dft_size = 10;

    soxr_error_t error = nullptr;
    auto* resampler = soxr_create (sourceRate, targetRate, 1, &error, &io, &quality, &runtime);
    if (error != nullptr || resampler == nullptr)
        throw std::runtime_error (std::string ("Cannot create resampler: ") + (error != nullptr ? error : "unknown"));
    return resampler;
}

// Runs all of input through libsoxr, handing every output burst to sink.
template <typename Sink>
void runThrough (soxr_t resampler, const float* input, std::size_t count, float* scratch, Sink&& sink)
{
    std::size_t consumed = 0;
    for (;;)
    {
        std::size_t taken = 0, produced = 0;
        // Once the input is used up this passes a length of 0 with a pointer that is not null.
        // libsoxr takes only a null input as the end of the stream, so the call drains pending
        // output without flushing the filter.
        soxr_process (resampler, input + consumed, count - consumed, &taken, scratch, scratchLength, &produced);
        consumed += taken;
        if (produced > 0)
            sink (scratch, produced);
        // A completely filled scratch buffer may mean more output is waiting, so the loop goes
        // round again even with no input left.
        if (consumed >= count && produced < scratchLength)
            return;
    }
}

// The largest shortfall of libsoxr's output behind the even rate, found by
// feeding silence one sample at a time for a second. It depends only on the
// two rates, so it is measured once per pair.
int measureLargestShortfall (double sourceRate, double targetRate, std::uint64_t numerator, std::uint64_t denominator)
{
    static std::mutex cacheLock;
    static std::map<std::pair<double, double>, int> cache;

    // Held during the measurement too, so a second thread asking for the same pair waits and then
    // finds the cached result.
    const std::lock_guard<std::mutex> lock (cacheLock);
    const auto key = std::make_pair (sourceRate, targetRate);
    if (auto found = cache.find (key); found != cache.end())
        return found->second;

    auto* resampler = createResampler (sourceRate, targetRate);
    std::vector<float> scratch (scratchLength);
    const float silence = 0.0f;
    std::uint64_t produced = 0;
    std::int64_t largest = 0;
    const auto length = static_cast<std::uint64_t> (std::ceil (sourceRate));
    for (std::uint64_t consumed = 1; consumed <= length; ++consumed)
    {
        runThrough (resampler, &silence, 1, scratch.data(), [&] (const float*, std::size_t n) { produced += n; });
        // The even count is rounded down: at 160/147, 100 samples in make 108 due.
        const auto ideal = static_cast<std::int64_t> (consumed * numerator / denominator);
        largest = std::max (largest, ideal - static_cast<std::int64_t> (produced));
    }
    soxr_delete (resampler);

    const int shortfall = static_cast<int> (largest);
    cache.emplace (key, shortfall);
    return shortfall;
}
} // namespace

ChannelResampler::ChannelResampler (float sourceRate, float targetRate, int maxBlockSizeToUse)
    : maxBlockSize (std::max (1, maxBlockSizeToUse))
{
    // Rates are rounded to whole Hz so that the ratio is an exact fraction: 44100 to 48000 has the
    // divisor 300 and becomes 160/147.
    const auto source = static_cast<std::uint64_t> (std::llround (sourceRate));
    const auto target = static_cast<std::uint64_t> (std::llround (targetRate));
    if (source == 0 || target == 0)
        throw std::invalid_argument ("Sample rates must be positive");

    const auto divisor = std::gcd (source, target);
    rateNumerator = target / divisor;
    rateDenominator = source / divisor;
    sourceRateHz = source;
    upsampling = target > source;
    ratio = static_cast<int> (std::max (sourceRate, targetRate) / std::min (sourceRate, targetRate));

    if (source != target)
    {
        const int shortfall = measureLargestShortfall (static_cast<double> (source), static_cast<double> (target),
                                                       rateNumerator, rateDenominator);
        // A margin for burst patterns that drift over longer than the measurement.
        int reserve = shortfall + shortfall / 32 + 2 * ratio;
        // The reserve must be a whole number of source samples as well.
        const auto step = static_cast<int> (rateNumerator);
        // Rounds up to a multiple of the numerator, which makes the division for the latency
        // exact. With 160/147, a reserve of 1033 becomes 1120 output samples, or 1029 source
        // samples.
        reserve = (reserve + step - 1) / step * step;
        reserveSamples = reserve;
        latencyInSourceSamples = static_cast<int> (static_cast<std::uint64_t> (reserve) * rateDenominator / rateNumerator);
        resampler = createResampler (static_cast<double> (source), static_cast<double> (target));
    }

    scratch.resize (scratchLength);
    // One more than the rounded-down count, because the fraction carried between calls can add a
    // sample to a block.
    const auto perCall = idealOutputCount (static_cast<std::uint64_t> (maxBlockSize)) + 1;
    queue.resize (2 * static_cast<std::size_t> (reserveSamples) + 2 * perCall + scratchLength);
    prime();
}

ChannelResampler::~ChannelResampler()
{
    if (resampler != nullptr)
        soxr_delete (resampler);
}

// The input count grows for as long as the stream runs, so the product is formed in 128 bits to
// keep it from overflowing.
std::uint64_t ChannelResampler::idealOutputCount (std::uint64_t inputCount) const noexcept
{
    return static_cast<std::uint64_t> (static_cast<unsigned __int128> (inputCount) * rateNumerator / rateDenominator);
}

// Allocates and processes a second of audio, so it belongs to preparation, as does clear(), which
// calls it. The counts stay at 0 because the silence is not part of the caller's stream.
void ChannelResampler::prime()
{
    queueHead = 0;
    queueSize = 0;
    inputCounted = 0;
    outputDelivered = 0;
    if (resampler == nullptr)
        return;

    // Run a second of silence through, so libsoxr has grown all its buffers
    // (no allocation later) and left its start-up behind. A whole number of
    // rate periods keeps the stream's phase.
    const auto period = static_cast<std::size_t> (rateDenominator);
    const auto oneSecond = static_cast<std::size_t> (sourceRateHz);
    const std::size_t length = (oneSecond + period - 1) / period * period;

    std::fill (scratch.begin(), scratch.end(), 0.0f);
    std::vector<float> silence (maxInputLength, 0.0f);
    std::uint64_t produced = 0;
    std::vector<float> sink (scratchLength);
    // Chunks of every size: libsoxr's queues grow to what the most awkward
    // chunk pattern needs.
    std::uint32_t pattern = 1;
    for (std::size_t done = 0; done < length;)
    {
        pattern = pattern * 1664525u + 1013904223u;
        // The first half uses full chunks, the second half pseudo-random sizes from 1 to
        // maxInputLength. The fixed seed repeats the same sequence on each run, and feed() keeps
        // to the same upper limit.
        const auto size = done < length / 2 ? std::size_t { maxInputLength } : 1 + (pattern >> 8) % maxInputLength;
        const auto chunk = std::min<std::size_t> (size, length - done);
        runThrough (resampler, silence.data(), chunk, sink.data(), [&] (const float*, std::size_t n) { produced += n; });
        done += chunk;
    }

    // What libsoxr still owes for the silence, plus the reserve on top of it,
    // makes up exactly reserveSamples of delay.
    const auto owed = static_cast<std::int64_t> (idealOutputCount (length)) - static_cast<std::int64_t> (produced);
    const auto reserve = static_cast<std::int64_t> (reserveSamples) - owed;
    if (reserve < 0)
        throw std::runtime_error ("Resampler reserve too small for this rate pair");
    queueSize = static_cast<std::size_t> (reserve);
    std::fill (queue.begin(), queue.begin() + static_cast<std::ptrdiff_t> (queueSize), 0.0f);
}

void ChannelResampler::pushOutput (const float* samples, int count)
{
    // Checked before anything is copied, so a throw leaves the queue as it was.
    if (queueSize + static_cast<std::size_t> (count) > queue.size())
        throw std::runtime_error (
            "Too many ouput samples received from resampling implementation, cannot fit into internal buffer");

    auto tail = (queueHead + queueSize) % queue.size();
    int remaining = count;
    while (remaining > 0)
    {
        // A run ends at the end of the buffer: with 10 places, the tail at 8 and 5 samples, 2 are
        // copied there and 3 at the start.
        const auto run = std::min<std::size_t> (static_cast<std::size_t> (remaining), queue.size() - tail);
        std::copy (samples, samples + run, queue.begin() + static_cast<std::ptrdiff_t> (tail));
        samples += run;
        remaining -= static_cast<int> (run);
        queueSize += run;
        tail = (tail + run) % queue.size();
    }
}

void ChannelResampler::feed (const float* input, int count)
{
    if (resampler == nullptr)
    {
        pushOutput (input, count);
        return;
    }

    for (int consumed = 0; consumed < count;)
    {
        const int chunk = std::min (maxInputLength, count - consumed);
        runThrough (resampler, input + consumed, static_cast<std::size_t> (chunk), scratch.data(),
                    [this] (const float* samples, std::size_t n) { pushOutput (samples, static_cast<int> (n)); });
        consumed += chunk;
    }
}

int ChannelResampler::process (const float* input, float* output, int inputCount, int outputCapacity)
{
    if (inputCount > 0)
    {
        feed (input, inputCount);
        inputCounted += static_cast<std::uint64_t> (inputCount);
    }

    // Working from running totals keeps rounding from building up: at 160/147, three blocks of 100
    // deliver 108, 109 and 109 samples. Whatever does not fit into outputCapacity stays due for a
    // later call, which may have an inputCount of 0.
    const auto due = idealOutputCount (inputCounted) - outputDelivered;
    auto count = static_cast<std::size_t> (std::min<std::uint64_t> (due, static_cast<std::uint64_t> (std::max (0, outputCapacity))));
    // Stops the copy from reading past what is stored if the queue holds less than is due.
    count = std::min (count, queueSize);

    std::size_t written = 0;
    while (written < count)
    {
        const auto run = std::min (count - written, queue.size() - queueHead);
        std::copy (queue.begin() + static_cast<std::ptrdiff_t> (queueHead),
                   queue.begin() + static_cast<std::ptrdiff_t> (queueHead + run), output + written);
        written += run;
        queueHead = (queueHead + run) % queue.size();
        queueSize -= run;
    }
    outputDelivered += written;
    return static_cast<int> (written);
}

void ChannelResampler::clear()
{
    // Must come before prime(), which works out what libsoxr owes on the assumption that the
    // stream starts afresh.
    if (resampler != nullptr)
        soxr_clear (resampler);
    prime();
}
