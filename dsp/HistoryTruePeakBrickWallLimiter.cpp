#include "HistoryTruePeakBrickWallLimiter.h"

#include "FloatVectors.h"
#include "SampleTime.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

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
                                                                      const float (&h)[3][taps], float margin, float* peakEstimates,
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
        const Floats scaled = peak * margin;
        estimates = estimates < scaled ? scaled : estimates;
        loudest = magnitude > reinterpret_cast<Floats> (reinterpret_cast<Ints> (loudest) & signless) ? samples : loudest;

        std::memcpy (peakEstimates + i, &estimates, sizeof estimates);
        std::memcpy (loudestSamples + i, &loudest, sizeof loudest);
    }
    return i;
}

// Eight at a time where the processor has AVX, then four.
template <int taps>
__attribute__ ((target ("avx"))) std::size_t interpolateWithAvx (std::size_t count, const float* w, const float* x, const float (&h)[3][taps],
                                                                 float margin, float* peakEstimates, float* loudestSamples) noexcept
{
    const auto i = interpolateVectors<WideFloatVector, WideIntVector, taps> (0, count, w, x, h, margin, peakEstimates, loudestSamples);
    return interpolateVectors<FloatVector, IntVector, taps> (i, count, w, x, h, margin, peakEstimates, loudestSamples);
}

template <int taps>
std::size_t interpolateWithSse (std::size_t count, const float* w, const float* x, const float (&h)[3][taps], float margin,
                                float* peakEstimates, float* loudestSamples) noexcept
{
    return interpolateVectors<FloatVector, IntVector, taps> (0, count, w, x, h, margin, peakEstimates, loudestSamples);
}

// The largest magnitude of a frame, from 0 on, or the smallest, from 1 on:
// four lanes at a time. Each choice is keepsSecond (a, b) ? b : a, which is
// std::max's for a < b and std::min's for b < a, so NaN is ignored when it
// comes second; and neither the largest nor the smallest of a set depends on
// the order it is looked at in, so the result is that of the plain loop.
template <typename KeepsSecond>
float extremeMagnitude (const float* x, int count, float from, KeepsSecond keepsSecond) noexcept
{
    FloatVector lanes = FloatVector {} + from;
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        FloatVector v;
        std::memcpy (&v, x + i, sizeof v);
        const auto m = magnitudeOf (v);
        lanes = keepsSecond (lanes, m) ? m : lanes;
    }
    float result = from;
    for (int lane = 0; lane < 4; ++lane)
        result = keepsSecond (result, lanes[lane]) ? lanes[lane] : result;
    for (; i < count; ++i)
        result = keepsSecond (result, std::abs (x[i])) ? std::abs (x[i]) : result;
    return result;
}

float largestMagnitude (const float* x, int count) noexcept
{
    return extremeMagnitude (x, count, 0.0f, [] (auto a, auto b) { return a < b; });
}

float smallestMagnitude (const float* x, int count) noexcept
{
    return extremeMagnitude (x, count, 1.0f, [] (auto a, auto b) { return b < a; });
}

constexpr int historyBlockSize = 15000;
constexpr int historySectorSize = 1500;
constexpr int updateRateMs = 20;
constexpr float emptyHistoryValue = std::numeric_limits<float>::infinity();
constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

std::vector<float*> pointersTo (std::vector<std::vector<float>>& buffers)
{
    std::vector<float*> pointers;
    for (auto& b : buffers)
        pointers.push_back (b.data());
    return pointers;
}
} // namespace

int HistoryTruePeakBrickWallLimiter::getOversamplingFactor (double sampleRate)
{
    if (sampleRate >= 192000.0)
        return 1;
    for (int k = 2; k <= 6; ++k)
        if (k * sampleRate >= 192000.0)
            return k;
    return 8;
}

HistoryTruePeakBrickWallLimiter::HistoryTruePeakBrickWallLimiter (float sampleRate, int maxBlockSize,
                                                                  int numChannelsToUse, float lookaheadMsToUse,
                                                                  float averagingWindowMsToUse,
                                                                  std::uint16_t recentWindowMs,
                                                                  std::uint64_t maxPositionToUse)
    : BrickWallLimiter (sampleRate * static_cast<float> (getOversamplingFactor (sampleRate)),
                        maxBlockSize * getOversamplingFactor (sampleRate), 1, lookaheadMsToUse, 1.0001,
                        averagingWindowMsToUse),
      outputPeakHistory (historyBlockSize, historySectorSize, 1, updateRateMs, emptyHistoryValue, sampleRate),
      gainReductionHistory (historyBlockSize, historySectorSize, 1, updateRateMs, emptyHistoryValue, sampleRate),
      thresholdHistory (historyBlockSize, historySectorSize, 1, updateRateMs, emptyHistoryValue, sampleRate),
      numChannels (numChannelsToUse),
      oversamplingFactor (getOversamplingFactor (sampleRate)),
      hostSampleRate (sampleRate),
      hostMaxBlockSize (maxBlockSize),
      upsampledCapacity (maxBlockSize * oversamplingFactor),
      lookaheadMs (lookaheadMsToUse),
      averagingWindowMs (averagingWindowMsToUse),
      maxPosition (maxPositionToUse),
      recorder (outputPeakHistory, gainReductionHistory, thresholdHistory, numChannelsToUse, updateRateMs, recentWindowMs)
{
    if (numChannels < 1)
        throw std::invalid_argument ("The limiter needs at least one channel");
    if (maxBlockSize < 1)
        throw std::invalid_argument ("The limiter needs a positive block size");

    const int k = oversamplingFactor;
    const float innerRate = sampleRate * static_cast<float> (k);

    // One frame is one update of the histories, a whole number of host
    // samples, so that every frame ends on the histories' grid also where
    // 20 ms is no whole number of samples (11025 Hz, 44056 Hz, ...).
    const int frameLength = outputPeakHistory.getSamplesPerUpdate() * k;
    const float frameSeconds = static_cast<float> (updateRateMs) / 1000.0f;
    const bool exact = static_cast<int> (std::ceil (frameSeconds * innerRate)) == frameLength;
    const float duration = exact ? frameSeconds : (static_cast<float> (frameLength) - 0.5f) / innerRate;
    signalFrameCollector = std::make_unique<FrameCollector> (duration, innerRate, numChannels);
    gainFrameCollector = std::make_unique<FrameCollector> (duration, innerRate, 1);
    if (signalFrameCollector->getFrameLength() != frameLength)
        throw std::logic_error ("Frame length does not match the history's update");

    for (int c = 0; c < numChannels; ++c)
    {
        upsampledBuffers.emplace_back (static_cast<std::size_t> (upsampledCapacity), 0.0f);
        upsamplers.push_back (std::make_unique<ChannelResampler> (sampleRate, innerRate, maxBlockSize));
        downsamplers.push_back (std::make_unique<ChannelResampler> (innerRate, sampleRate, upsampledCapacity));
    }
    // The core runs on the detector channel alone; its gain is applied here to
    // the channels, delayed by the core's own look-ahead delay.
    upsampledBuffers.emplace_back (static_cast<std::size_t> (upsampledCapacity), 0.0f);
    detectorGain.assign (static_cast<std::size_t> (upsampledCapacity), 1.0f);
    delayCapacity = static_cast<std::size_t> (getLookaheadInSamples() - 1 + upsampledCapacity);
    delayLines.assign (static_cast<std::size_t> (numChannels), std::vector<float> (delayCapacity, 0.0f));
    interpolationPeaks.assign (static_cast<std::size_t> (upsampledCapacity), 0.0f);
    interpolationWork.assign (static_cast<std::size_t> (upsampledCapacity + interpolationTaps), 0.0f);
    interpolationHistory.assign (static_cast<std::size_t> (numChannels),
                                 std::vector<float> (static_cast<std::size_t> (interpolationTaps - 1), 0.0f));
    makeInterpolationFilters();
    upsampledPointers = pointersTo (upsampledBuffers);
    detectorPointers[0] = upsampledPointers.back();
    detectorGainPointers[0] = detectorGain.data();
    collectorPointers.resize (static_cast<std::size_t> (numChannels));
    piecePointers.resize (static_cast<std::size_t> (numChannels));

    // The core's look-ahead is filled with silence ahead of the signal, a
    // whole number of host samples of it, so the core gives out as much as it
    // takes from the first block on.
    const int lookahead = getLookaheadInSamples();
    primingSamples = (lookahead - 1 + k - 1) / k * k;
    const int upsamplerLatency = upsamplers.back()->getLatency();
    const int downsamplerLatency = downsamplers.back()->getLatency();
    latencyInSamples = upsamplerLatency + downsamplerLatency / k + primingSamples / k;
    chainLagSamples = upsamplerLatency * k + lookahead - 1;

    signalFrameCollector->addListener ([this] (int length, float** frame) { onLimitedSignalFrame (length, frame); });
    gainFrameCollector->addListener ([this] (int length, float** frame) { onGainFrame (length, frame); });

    // Each move waits at most chainLagSamples, and moves are at least one
    // host sample (k of the collectors' samples) apart.
    pendingAlignments.resize (static_cast<std::size_t> (chainLagSamples / k + 2));
    primeChain();
    alignFrames (0);
}

HistoryTruePeakBrickWallLimiter::~HistoryTruePeakBrickWallLimiter() = default;

void HistoryTruePeakBrickWallLimiter::primeChain()
{
    // Silence through the core only; what little it gives out (less than one
    // host sample) goes on to the downsamplers to keep the stream whole.
    delayHead = 0;
    delayCount = 0;
    for (int done = 0; done < primingSamples;)
    {
        const int n = std::min (upsampledCapacity, primingSamples - done);
        for (auto& b : upsampledBuffers)
            std::fill (b.begin(), b.begin() + n, 0.0f);
        const int out = BrickWallLimiter::process (n, detectorPointers, detectorGainPointers);
        delayAndApplyGain (n, out);
        for (int c = 0; c < numChannels; ++c)
        {
            float unused[1];
            downsamplers[static_cast<std::size_t> (c)]->process (upsampledPointers[static_cast<std::size_t> (c)], unused, out, 0);
        }
        done += n;
    }
}

void HistoryTruePeakBrickWallLimiter::delayAndApplyGain (int numIn, int numOut)
{
    const float* gain = detectorGainPointers[0];
    const auto in = static_cast<std::size_t> (numIn);
    const auto out = static_cast<std::size_t> (numOut);
    for (int c = 0; c < numChannels; ++c)
    {
        auto& line = delayLines[static_cast<std::size_t> (c)];
        float* x = upsampledPointers[static_cast<std::size_t> (c)];

        auto tail = (delayHead + delayCount) % delayCapacity;
        for (std::size_t done = 0; done < in;)
        {
            const auto run = std::min (in - done, delayCapacity - tail);
            std::copy (x + done, x + done + run, line.begin() + static_cast<std::ptrdiff_t> (tail));
            done += run;
            tail = (tail + run) % delayCapacity;
        }

        auto head = delayHead;
        for (std::size_t done = 0; done < out;)
        {
            const auto run = std::min (out - done, delayCapacity - head);
            const float* delayed = line.data() + head;
            for (std::size_t i = 0; i < run; ++i)
                x[done + i] = static_cast<float> (static_cast<double> (delayed[i]) * static_cast<double> (gain[done + i]));
            done += run;
            head = (head + run) % delayCapacity;
        }
    }
    delayHead = (delayHead + out) % delayCapacity;
    delayCount = delayCount + in - out;
}

void HistoryTruePeakBrickWallLimiter::makeInterpolationFilters()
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
    const double half = interpolationTaps / 2.0;
    for (int p = 0; p < interpolationPoints; ++p)
    {
        const double fraction = static_cast<double> (p + 1) / static_cast<double> (interpolationPoints + 1);
        double sum = 0.0;
        double taps[interpolationTaps];
        for (int n = 0; n < interpolationTaps; ++n)
        {
            const double t = n - (half - 1.0) - fraction;
            const double sinc = t == 0.0 ? 1.0 : std::sin (pi * t) / (pi * t);
            const double r = t / half;
            taps[n] = sinc * besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / besselI0 (beta);
            sum += taps[n];
        }
        for (int n = 0; n < interpolationTaps; ++n)
            interpolationFilters[p][n] = static_cast<float> (taps[n] / sum);
    }
}

void HistoryTruePeakBrickWallLimiter::detectInterSamplePeaks (int numSamples)
{
    // Sample peaks at the oversampled rate still miss up to a few tenths of a
    // dB of the true peak of content near the host's Nyquist frequency. The
    // detector channel, which the core computes the gain from, carries per
    // sample the largest magnitude of every channel at that sample and at
    // three points between two samples a little earlier (the interpolation
    // needs a few samples ahead): well inside the look-ahead, so the gain is
    // down before the peak leaves the delay.
    // Bringing the limited signal back to the host's rate filters off the
    // gain's sidebands above the host's Nyquist frequency, which lets a true
    // peak rise by up to about a tenth of a dB: the detected peaks carry half
    // of that as margin, the core's own 0.05 dB the rest.
    const float detectorMargin = BrickWallLimiter::dbToGain (0.05f);
    float* detector = upsampledPointers[static_cast<std::size_t> (numChannels)];
    float* peakEstimates = interpolationPeaks.data();
    float* loudestSamples = detector;
    std::fill (detector, detector + numSamples, 0.0f);
    std::fill (peakEstimates, peakEstimates + numSamples, 0.0f);
    const auto history = static_cast<std::size_t> (interpolationTaps - 1);
    const auto count = static_cast<std::size_t> (numSamples);

    for (int c = 0; c < numChannels; ++c)
    {
        auto& previous = interpolationHistory[static_cast<std::size_t> (c)];
        const float* x = upsampledPointers[static_cast<std::size_t> (c)];
        std::copy (previous.begin(), previous.end(), interpolationWork.begin());
        std::copy (x, x + count, interpolationWork.begin() + static_cast<std::ptrdiff_t> (history));
        const float* w = interpolationWork.data();
        const auto& h = interpolationFilters;
        static_assert (interpolationPoints == 3, "the loop below computes three points");

        std::size_t i = hasAvx ? interpolateWithAvx (count, w, x, h, detectorMargin, peakEstimates, loudestSamples)
                               : interpolateWithSse (count, w, x, h, detectorMargin, peakEstimates, loudestSamples);
        for (; i < count; ++i)
        {
            float sum0 = 0.0f, sum1 = 0.0f, sum2 = 0.0f;
            for (int n = 0; n < interpolationTaps; ++n)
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
            peakEstimates[i] = std::max (peakEstimates[i], peak * detectorMargin);
            // The release stage follows the signed sample of the loudest
            // channel: the detector keeps that sign.
            if (std::abs (x[i]) > std::abs (loudestSamples[i]))
                loudestSamples[i] = x[i];
        }

        if (count >= history)
            std::copy (x + count - history, x + count, previous.begin());
        else
        {
            std::copy (previous.begin() + static_cast<std::ptrdiff_t> (count), previous.end(), previous.begin());
            std::copy (x, x + count, previous.end() - static_cast<std::ptrdiff_t> (count));
        }
    }
    for (std::size_t i = 0; i < count; ++i)
        detector[i] = std::copysign (peakEstimates[i], loudestSamples[i]);
}

void HistoryTruePeakBrickWallLimiter::alignFrames (std::uint64_t samplePosition)
{
    const auto k = static_cast<std::uint64_t> (oversamplingFactor);
    const auto frameLength = static_cast<std::uint64_t> (signalFrameCollector->getFrameLength());
    const auto oversampled = static_cast<StreamPosition> (samplePosition) * k;
    const auto remainder = static_cast<std::uint64_t> (oversampled % frameLength);
    const auto skip = remainder == 0 ? 0 : frameLength - remainder;
    const PendingAlignment move { collectorStreamPosition + static_cast<std::uint64_t> (chainLagSamples), oversampled + skip,
                                  static_cast<int> (skip) };

    const auto capacity = pendingAlignments.size();
    auto& newest = pendingAlignments[(pendingHead + pendingCount + capacity - 1) % capacity];
    // Moves with no signal between them: the last one holds.
    if (pendingCount > 0 && (newest.at == move.at || pendingCount == capacity))
    {
        newest = move;
        return;
    }
    pendingAlignments[(pendingHead + pendingCount) % capacity] = move;
    ++pendingCount;
}

bool HistoryTruePeakBrickWallLimiter::setPosition (std::uint64_t samplePosition)
{
    if (samplePosition == currentPosition.load (std::memory_order_relaxed))
        return false;

    currentPosition.store (samplePosition, std::memory_order_relaxed);
    if (samplePosition > maxPosition.load (std::memory_order_relaxed))
        maxPosition.store (samplePosition, std::memory_order_relaxed);

    // The samples still inside the chain belong to the old timeline; the new
    // one starts with the next block's signal, once it reaches the collectors.
    alignFrames (samplePosition);
    return true;
}

void HistoryTruePeakBrickWallLimiter::raiseMaxPosition (std::uint64_t samplePosition) noexcept
{
    if (samplePosition > maxPosition.load (std::memory_order_relaxed))
        maxPosition.store (samplePosition, std::memory_order_relaxed);
}

void HistoryTruePeakBrickWallLimiter::reset()
{
    for (auto& r : upsamplers)
        r->clear();
    for (auto& r : downsamplers)
        r->clear();
    BrickWallLimiter::reset();
    for (auto& h : interpolationHistory)
        std::fill (h.begin(), h.end(), 0.0f);
    primeChain(); // empties the delay lines too
    warmUpSamples.store (0, std::memory_order_relaxed);
    pendingCount = 0;
    discardingUntilAligned = true;
    rampRecord = RampRecord::none;
    alignFrames (currentPosition.load (std::memory_order_relaxed));
}

void HistoryTruePeakBrickWallLimiter::setThresholdRamped (float thresholdDb)
{
    const float before = getThreshold();
    BrickWallLimiter::setThresholdRamped (thresholdDb);
    if (! thresholdLatch.load())
    {
        thresholdBeforeRamp.store (static_cast<double> (before));
        thresholdLatch.store (true);
    }
}

int HistoryTruePeakBrickWallLimiter::process (int numSamples, float** channelData)
{
    recorder.rethrowIfFailed();
    // An unknown release curve fails every block here, before the chain is
    // touched: failing inside it would leave it half-filled for good.
    BrickWallLimiter::evaluateReleaseCurve (getReleaseCurve(), 0.0);
    if (numSamples <= 0)
    {
        BrickWallLimiter::process (0, detectorPointers, detectorGainPointers); // commits a ramped threshold
        return 0;
    }

    const int warm = warmUpSamples.load (std::memory_order_relaxed);
    if (warm < latencyInSamples)
        warmUpSamples.store (std::min (warm + numSamples, latencyInSamples), std::memory_order_relaxed);

    const auto position = currentPosition.load (std::memory_order_relaxed) + static_cast<std::uint64_t> (numSamples);
    currentPosition.store (position, std::memory_order_relaxed);
    if (position > maxPosition.load (std::memory_order_relaxed))
        maxPosition.store (position, std::memory_order_relaxed);

    // Hosts do not always keep to the block size they announced: longer
    // blocks go through in pieces the buffers were sized for.
    std::vector<float*>& pieces = piecePointers;
    try
    {
        for (int done = 0; done < numSamples;)
        {
            const int n = std::min (hostMaxBlockSize, numSamples - done);
            for (int c = 0; c < numChannels; ++c)
                pieces[static_cast<std::size_t> (c)] = channelData[c] + done;
            processPiece (n, pieces.data());
            done += n;
        }
    }
    catch (...)
    {
        // The chain's stages no longer agree on what is in flight, so the gain
        // would no longer meet its samples: start the chain afresh.
        reset();
        throw;
    }
    return numSamples;
}

void HistoryTruePeakBrickWallLimiter::processPiece (int n, float** channelData)
{
    int upsampled = 0;
    for (int c = 0; c < numChannels; ++c)
    {
        // A NaN or an absurd sample from the host would ring through the
        // resampler's filters for the whole chain: clean it before it gets there.
        for (int i = 0; i < n; ++i)
            channelData[c][i] = LookaheadLimiterCore::sanitiseSample (channelData[c][i]);

        upsampled = upsamplers[static_cast<std::size_t> (c)]->process (channelData[c], upsampledPointers[static_cast<std::size_t> (c)], n,
                                                                         upsampledCapacity);
        if (upsampled > upsampledCapacity)
            throw std::runtime_error ("Buffer overflow in UpsampledChannelDataBuffer happend");
    }

    detectInterSamplePeaks (upsampled);
    if (thresholdLatch.exchange (false))
    {
        // The core ramps the threshold over this piece.
        const auto before = static_cast<float> (thresholdBeforeRamp.load());
        thresholdBeforeRampInFlight = rampRecord == RampRecord::none ? before : std::max (thresholdBeforeRampInFlight, before);
        rampRecord = RampRecord::ramping;
    }
    const int limited = BrickWallLimiter::process (upsampled, detectorPointers, detectorGainPointers);
    delayAndApplyGain (upsampled, limited);

    for (int c = 0; c < numChannels; ++c)
    {
        const int written = downsamplers[static_cast<std::size_t> (c)]->process (upsampledPointers[static_cast<std::size_t> (c)],
                                                                                   channelData[c], limited, n);
        if (written > n)
            throw std::runtime_error ("Buffer overflow in channelData happend during downsampling limited signal");
        // Only if libsoxr fell behind its reserve: better silence than stale samples.
        std::fill (channelData[c] + written, channelData[c] + n, 0.0f);
    }

    feedFrameCollectors (limited);
    if (rampRecord == RampRecord::ramping)
        rampRecord = RampRecord::lastFrame;
}

void HistoryTruePeakBrickWallLimiter::feedFrameCollectors (int numSamples)
{
    auto feed = [this] (int from, int count) {
        if (count <= 0 || discardingUntilAligned)
            return;
        std::vector<float*>& pointers = collectorPointers;
        pointers[0] = detectorGainPointers[0] + from;
        gainFrameCollector->process (count, pointers.data());
        for (int c = 0; c < numChannels; ++c)
            pointers[static_cast<std::size_t> (c)] = upsampledPointers[static_cast<std::size_t> (c)] + from;
        signalFrameCollector->process (count, pointers.data());
    };

    int offset = 0;
    while (pendingCount > 0)
    {
        const auto& move = pendingAlignments[pendingHead];
        const auto toGo = move.at - collectorStreamPosition;
        if (toGo > static_cast<std::uint64_t> (numSamples - offset))
            break;
        const auto before = static_cast<int> (toGo);
        feed (offset, before);
        offset += before;
        collectorStreamPosition += toGo;

        signalFrameCollector->reset (move.skip);
        gainFrameCollector->reset (move.skip);
        signalFrameCounter = move.frameCounter;
        gainFrameCounter = move.frameCounter;
        discardingUntilAligned = false;
        pendingHead = (pendingHead + 1) % pendingAlignments.size();
        --pendingCount;
    }
    feed (offset, numSamples - offset);
    collectorStreamPosition += static_cast<std::uint64_t> (numSamples - offset);
}

void HistoryTruePeakBrickWallLimiter::onLimitedSignalFrame (int frameLength, float** frame)
{
    signalFrameCounter += static_cast<std::uint64_t> (frameLength);
    const auto position = hostPositionOf (signalFrameCounter, static_cast<std::uint64_t> (oversamplingFactor),
                                          static_cast<std::uint64_t> (outputPeakHistory.getSamplesPerUpdate()));

    float overall = minusInfinity;
    for (int c = 0; c < numChannels; ++c)
    {
        const float peak = largestMagnitude (frame[c], frameLength);
        const float db = 20.0f * std::log10 (peak);
        recorder.pushChannelPeak (c, position, db);
        if (db > overall)
            overall = db;
    }
    if (overall < peakFloorDb)
        overall = minusInfinity;
    recorder.pushPeak (position, overall);

    float threshold = getThreshold();
    if (rampRecord != RampRecord::none)
    {
        threshold = std::max (threshold, thresholdBeforeRampInFlight);
        if (rampRecord == RampRecord::lastFrame)
            rampRecord = RampRecord::none;
    }
    recorder.pushThreshold (position, threshold);
}

void HistoryTruePeakBrickWallLimiter::onGainFrame (int frameLength, float** frame)
{
    gainFrameCounter += static_cast<std::uint64_t> (frameLength);
    const auto position = hostPositionOf (gainFrameCounter, static_cast<std::uint64_t> (oversamplingFactor),
                                          static_cast<std::uint64_t> (gainReductionHistory.getSamplesPerUpdate()));

    float overall = minusInfinity;
    // Every channel gets the same gain, so the collector holds one channel of it.
    for (int c = 0; c < gainFrameCollector->getNumChannels(); ++c)
    {
        const float smallest = smallestMagnitude (frame[c], frameLength);
        const float product = 20.0f * std::log (smallest);
        const auto reduction = static_cast<float> (std::abs (static_cast<double> (product) / std::log (10.0)));
        if (reduction > overall)
            overall = reduction;
    }
    recorder.pushGainReduction (position, overall);
}

float HistoryTruePeakBrickWallLimiter::getRecentMaxPeakDb() const
{
    return recorder.getRecentMaxPeakDb();
}

float HistoryTruePeakBrickWallLimiter::getRecentMaxGainReductionDb() const
{
    return recorder.getRecentMaxGainReductionDb();
}

float HistoryTruePeakBrickWallLimiter::getRecentMaxChannelPeakDb (int channel) const
{
    return recorder.getRecentMaxChannelPeakDb (channel);
}

std::uint64_t HistoryTruePeakBrickWallLimiter::samplesToMs (std::uint64_t samples) const noexcept
{
    return samplesToMilliseconds (samples, static_cast<std::uint64_t> (hostSampleRate));
}

std::uint64_t HistoryTruePeakBrickWallLimiter::getCurrentPositionMs() const noexcept
{
    const auto position = currentPosition.load (std::memory_order_relaxed);
    const auto warm = static_cast<std::uint64_t> (warmUpSamples.load (std::memory_order_relaxed));
    return samplesToMs (position > warm ? position - warm : 0);
}

std::uint64_t HistoryTruePeakBrickWallLimiter::getMaxPositionMs() const noexcept
{
    const auto position = maxPosition.load (std::memory_order_relaxed);
    const auto latency = static_cast<std::uint64_t> (latencyInSamples);
    return samplesToMs (position > latency ? position - latency : 0);
}

bool HistoryTruePeakBrickWallLimiter::hasHistoryInRange (std::uint64_t startMs, std::uint64_t endMs) const noexcept
{
    return outputPeakHistory.hasDataInRange (startMs, endMs) || thresholdHistory.hasDataInRange (startMs, endMs)
           || gainReductionHistory.hasDataInRange (startMs, endMs);
}

void HistoryTruePeakBrickWallLimiter::pause()
{
    warmUpSamples.store (0, std::memory_order_relaxed);
    recorder.pause();
}

void HistoryTruePeakBrickWallLimiter::resume()
{
    warmUpSamples.store (0, std::memory_order_relaxed);
    recorder.resume();
}
