#include "LookaheadLimiterCore.h"

#include "FloatVectors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace
{
// The threshold gain sits this far under the threshold, so that rounding on
// the way out cannot reach the threshold itself.
constexpr double thresholdMarginDb = 0.05;

int checkedNonNegative (int value, const char* message)
{
    if (value < 0)
        throw std::invalid_argument (message);
    return value;
}

// sanitiseSample() on every sample, in place, and the peak: a sample whose
// magnitude is larger than the peak's replaces it. Four samples at a time,
// lane by lane the same choices, then the rest one by one.
void sanitiseAndTakePeaks (int numSamples, float* samples, float* peaks) noexcept
{
    const IntVector signless = IntVector {} + 0x7fffffff;
    const IntVector exponentBits = IntVector {} + 0x7f800000;
    const FloatVector largest = FloatVector {} + 1.0e6f;
    int i = 0;
    for (; i + 4 <= numSamples; i += 4)
    {
        FloatVector x, peak;
        std::memcpy (&x, samples + i, sizeof x);
        std::memcpy (&peak, peaks + i, sizeof peak);
        const IntVector bits = reinterpret_cast<IntVector> (x);
        const IntVector sign = bits & ~signless;
        const auto magnitude = magnitudeOf (x);
        const IntVector finite = (bits & exponentBits) != exponentBits;
        const auto clipped = reinterpret_cast<FloatVector> (reinterpret_cast<IntVector> (largest) | sign);
        FloatVector clean = magnitude > largest ? clipped : x;
        clean = reinterpret_cast<FloatVector> (reinterpret_cast<IntVector> (clean) & finite);
        peak = magnitudeOf (clean) > magnitudeOf (peak) ? clean : peak;
        std::memcpy (samples + i, &clean, sizeof clean);
        std::memcpy (peaks + i, &peak, sizeof peak);
    }
    for (; i < numSamples; ++i)
    {
        samples[i] = LookaheadLimiterCore::sanitiseSample (samples[i]);
        if (std::abs (samples[i]) > std::abs (peaks[i]))
            peaks[i] = samples[i];
    }
}

double thresholdGainFor (double thresholdDb)
{
    return static_cast<double> (LookaheadLimiterCore::dbToGain (static_cast<float> (thresholdDb - thresholdMarginDb)));
}
} // namespace

LookaheadLimiterCore::LookaheadLimiterCore (float sampleRateToUse, int maxBlockSizeToUse, int numChannelsToUse, float lookaheadMs,
                                            double attackFactor, float averagingWindowMs, EnvelopePrecision precision)
    : sampleRate (sampleRateToUse),
      maxBlockSize (checkedNonNegative (maxBlockSizeToUse, "Maximum block size must not be negative")),
      numChannels (checkedNonNegative (numChannelsToUse, "Number of channels must not be negative")),
      envelopePrecision (precision),
      gainPath (sampleRateToUse, lookaheadMs, attackFactor, averagingWindowMs),
      peakBuffer (static_cast<std::size_t> (maxBlockSizeToUse), 0.0f),
      gainBuffer (static_cast<std::size_t> (maxBlockSizeToUse), 0.0),
      releaseStage (sampleRateToUse)
{
    for (int channel = 0; channel < numChannels; ++channel)
        delayLines.push_back (std::make_unique<CircularQueue<float>> (gainPath.getLookaheadInSamples() - 1 + maxBlockSize));
}

int LookaheadLimiterCore::process (int numSamples, float** channelData, float** gainData)
{
    if (numSamples < 0)
        throw std::invalid_argument ("Number of samples must not be negative");
    if (numSamples > maxBlockSize)
        throw std::length_error ("Block of " + std::to_string (numSamples) + " samples exceeds the maximum block size of "
                                 + std::to_string (maxBlockSize) + " samples");

    std::fill_n (peakBuffer.begin(), numSamples, 0.0f);

    for (int channel = 0; channel < numChannels; ++channel)
        sanitiseAndTakePeaks (numSamples, channelData[channel], peakBuffer.data());

    double thresholdGain = thresholdGainFor (thresholdDb.load());
    double thresholdStep = 0.0;
    if (thresholdPending.load() && numSamples > 0)
        thresholdStep = (thresholdGainFor (pendingThresholdDb.load()) - thresholdGain) / numSamples;

    // The release stage does not depend on the gain path: each runs through
    // the whole block in turn, with the same threshold gain at every sample.
    releaseStage.processBlock (numSamples, peakBuffer.data(), thresholdGain, thresholdStep, peakBuffer.data());
    if (envelopePrecision == EnvelopePrecision::full)
        computeGains<EnvelopePrecision::full> (numSamples, thresholdGain, thresholdStep);
    else
        computeGains<EnvelopePrecision::roundedToFloat> (numSamples, thresholdGain, thresholdStep);

    const int written = delayAndApplyGains (numSamples, channelData, gainData);

    if (thresholdPending.exchange (false))
        thresholdDb.store (pendingThresholdDb.load());

    return written;
}

template <LookaheadLimiterCore::EnvelopePrecision precision>
void LookaheadLimiterCore::computeGains (int numSamples, double thresholdGain, double thresholdStep)
{
    double* gains = gainBuffer.data();

    // The running means first, then the gains from them.
    gainPath.updateBlock (numSamples, peakBuffer.data(), gains);
    auto gainOf = [] (double mean, double gain) {
        return std::min (1.0, gain / std::max (precision == EnvelopePrecision::full ? mean : static_cast<double> (static_cast<float> (mean)), 0.0));
    };
    // Without a ramp the threshold gain stays as it is (adding 0 leaves it
    // unchanged), and the divisions are independent of each other.
    if (thresholdStep == 0.0)
    {
        for (int i = 0; i < numSamples; ++i)
            gains[i] = gainOf (gains[i], thresholdGain);
        return;
    }
    for (int i = 0; i < numSamples; ++i)
    {
        gains[i] = gainOf (gains[i], thresholdGain);
        thresholdGain += thresholdStep;
    }
}

// Every channel lags by L - 1 samples: the block goes into the ring behind
// what is held there, and what has waited long enough comes out with its gain.
// While the look-ahead fills after a reset, fewer samples come out than went
// in; they are packed at the start of the block, with the gains of the latest
// samples.
int LookaheadLimiterCore::delayAndApplyGains (int numSamples, float** channelData, float** gainData)
{
    const auto in = static_cast<std::uint32_t> (numSamples);
    const auto lag = static_cast<std::uint32_t> (gainPath.getLookaheadInSamples() - 1);
    const std::uint32_t out = delayCount + in > lag ? delayCount + in - lag : 0;
    const std::uint32_t missing = in - out;
    const double* gains = gainBuffer.data() + missing;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto& line = *delayLines[static_cast<std::size_t> (channel)];
        float* samples = channelData[channel];
        float* gainsOut = gainData[channel];

        line.push (samples, in);
        line.pop (out, [samples, gainsOut, gains] (std::uint32_t done, const float* delayed, std::uint32_t run) {
            float* const to = samples + done;
            float* const gainsTo = gainsOut + done;
            const double* const gainsFrom = gains + done;
            for (std::size_t i = 0; i < run; ++i)
            {
                to[i] = static_cast<float> (static_cast<double> (delayed[i]) * gainsFrom[i]);
                gainsTo[i] = static_cast<float> (gainsFrom[i]);
            }
        });
    }

    delayCount += in - out;
    return static_cast<int> (out);
}

void LookaheadLimiterCore::reset()
{
    releaseStage.reset();
    for (auto& line : delayLines)
        line->clear();
    delayCount = 0;

    gainPath.reset();
}

void LookaheadLimiterCore::setThreshold (float newThresholdDb)
{
    thresholdDb.store (static_cast<double> (newThresholdDb));
    thresholdPending.store (false);
}

void LookaheadLimiterCore::setThresholdRamped (float newThresholdDb)
{
    pendingThresholdDb.store (static_cast<double> (newThresholdDb));
    thresholdPending.store (true);
}

float LookaheadLimiterCore::getThreshold() const
{
    return static_cast<float> (thresholdDb.load());
}

float LookaheadLimiterCore::dbToGain (float db)
{
    return static_cast<float> (std::pow (10.0, static_cast<double> (db) / 20.0));
}

float LookaheadLimiterCore::gainToDb (float gain)
{
    return 20.0f * std::log10 (gain);
}
