#include "ReleaseEnvelope.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double twoPiTimesTwenty = 125.66370614359172;

// Float-to-integer conversion of an out-of-range value is undefined, and a
// release shorter than one sample has no progress to measure.
std::int64_t toReleaseLength (float samples) noexcept
{
    constexpr float longest = 4.0e18f;
    if (! (samples >= 1.0f))
        return 1;
    if (samples >= longest)
        return static_cast<std::int64_t> (longest);
    return static_cast<std::int64_t> (samples);
}
} // namespace

ReleaseEnvelope::ReleaseEnvelope (float sampleRateToUse)
    : sampleRate (sampleRateToUse),
      releaseEnvelope (-std::numeric_limits<float>::infinity()),
      rmsCollector (0.6f, sampleRateToUse, 1),
      slowCoefficient (static_cast<float> (std::exp (-twoPiTimesTwenty / static_cast<double> (sampleRateToUse)))),
      periodCoefficient (static_cast<float> (std::exp (-1.0 / (static_cast<double> (sampleRateToUse) * 0.005))))
{
    rmsCollector.addListener ([this] (int frameLength, float** frame) { onRmsFrame (frameLength, frame); });
}

void ReleaseEnvelope::processPeaks (int numSamples, float* peaks)
{
    rmsCollector.process (numSamples, &peaks);
}

void ReleaseEnvelope::onRmsFrame (int frameLength, float** frame)
{
    rmsPending = false;

    float sum = 0.0f;
    for (int i = 0; i < frameLength; ++i)
        sum += frame[0][i] * frame[0][i];

    rmsDb = 20.0f * std::log10 (std::sqrt (sum / static_cast<float> (frameLength)));
}

void ReleaseEnvelope::updatePeriodEstimate (float x)
{
    if (fastCoefficientStale)
        fastCoefficient = static_cast<float> (std::exp (static_cast<double> (fastFrequency) * -twoPi / static_cast<double> (sampleRate)));

    fastEnvelope = (fastEnvelope - x) * fastCoefficient + x;
    slowEnvelope = (slowEnvelope - fastEnvelope) * slowCoefficient + fastEnvelope;

    const bool below = fastEnvelope - slowEnvelope < 0.0f;
    if (belowSlow && ! below)
    {
        lastPeriod = samplesSinceCrossing;
        samplesSinceCrossing = 0;
    }
    belowSlow = below;

    const auto period = static_cast<float> (lastPeriod);
    smoothedPeriod = (smoothedPeriod - period) * periodCoefficient + period;
    if (! (smoothedPeriod >= 1.0f))
        smoothedPeriod = 1.0f;

    const float frequency = std::max (20.0f, sampleRate / smoothedPeriod);
    fastCoefficientStale = frequency != fastFrequency;
    ++samplesSinceCrossing;
    fastFrequency = frequency;
}

void ReleaseEnvelope::updateCrestMultiplier (float peak)
{
    if (rmsPending)
    {
        crestMultiplier = 20;
        return;
    }

    const float ratio = 20.0f * std::log10 (peak) / rmsDb;

    // Levels of -infinity (a silent sample against a silent RMS frame) or a
    // 0 dB RMS level give no ratio: the shortest release is taken then.
    if (std::isnan (ratio))
    {
        crestMultiplier = 1;
        return;
    }

    const float r = std::min (1.0f, ratio);
    crestMultiplier = r > 0.0f ? static_cast<int> (std::max (1.0f, 50.0f * r)) : 1;
}

std::int64_t ReleaseEnvelope::computeReleaseLength() const noexcept
{
    if (autoReleaseEnabled.load (std::memory_order_relaxed))
        return toReleaseLength (autoReleaseFactor.load (std::memory_order_relaxed) * smoothedPeriod * static_cast<float> (crestMultiplier));

    // A fixed length of 0 (or below) would leave the release progress undefined.
    return std::max<std::int64_t> (1, releaseLengthSamples.load (std::memory_order_relaxed));
}

float ReleaseEnvelope::step (float signedPeak, double thresholdGain)
{
    updatePeriodEstimate (signedPeak);

    const float peak = std::abs (signedPeak);
    updateCrestMultiplier (peak);

    if (peak > releaseEnvelope)
    {
        releaseEnvelope = peak;
        releaseCounter = 0;
        releaseStartLevel = 0.0f;
        return releaseEnvelope;
    }

    if (releaseStartLevel == 0.0f || releaseFloorGain != thresholdGain)
    {
        releaseStartLevel = peak;
        releaseFloorGain = thresholdGain;
        releaseSpan = static_cast<double> (peak) - thresholdGain;
    }

    const auto length = computeReleaseLength();
    const auto previousLength = releaseLengthSamples.load (std::memory_order_relaxed);

    if (length != previousLength)
    {
        // Keep the release's progress when its length changes.
        releaseCounter = previousLength == 0
                           ? 0
                           : static_cast<std::int64_t> (static_cast<double> (length) / static_cast<double> (previousLength)
                                                        * static_cast<double> (releaseCounter));
        releaseLengthSamples.store (length, std::memory_order_relaxed);
    }

    const double progress = std::max (0.0, static_cast<double> (releaseCounter) / static_cast<double> (length));

    double value = evaluateReleaseCurve (releaseCurve.load (std::memory_order_relaxed), progress);
    if (value > 1.0)
        value = 1.0;
    if (! (value > 0.0))
        value = 0.0;

    releaseEnvelope = static_cast<float> (value * releaseSpan + releaseFloorGain);
    ++releaseCounter;
    return releaseEnvelope;
}

double ReleaseEnvelope::evaluateReleaseCurve (int type, double x)
{
    switch (type)
    {
        case static_cast<int> (ReleaseCurveType::linear):
            return 1.0 - x;

        case static_cast<int> (ReleaseCurveType::natural):
            return x > 1.0 ? 0.0 : (1.0 - x) * (1.0 - x);

        case static_cast<int> (ReleaseCurveType::transparent):
            return 2.0 * std::exp ((x + 0.20799) / -0.3);

        case static_cast<int> (ReleaseCurveType::smooth):
            return x > 1.0 ? 0.0 : std::tan (-(x - 0.58756) / 0.418) / 7.5 + 0.2;

        case static_cast<int> (ReleaseCurveType::pumping):
            return 1.0 - x * x;

        default:
            throw std::invalid_argument ("curve type could not be found");
    }
}

void ReleaseEnvelope::setReleaseTimeMs (int ms) noexcept
{
    const float samples = static_cast<float> (ms) * sampleRate / 1000.0f;
    releaseLengthSamples.store (std::isfinite (samples) ? static_cast<std::int64_t> (samples) : 0, std::memory_order_relaxed);
}

int ReleaseEnvelope::getReleaseTimeMs() const noexcept
{
    const auto product = releaseLengthSamples.load (std::memory_order_relaxed) * 1000;
    return static_cast<int> (static_cast<float> (product) / sampleRate);
}

void ReleaseEnvelope::reset()
{
    fastFrequency = 1000.0f;
    fastEnvelope = 0.0f;
    slowEnvelope = 0.0f;
    lastPeriod = 0;
    samplesSinceCrossing = 0;
    smoothedPeriod = 0.0f;
    releaseCounter = 0;
    releaseStartLevel = 0.0f;
    fastCoefficientStale = true;
    crestMultiplier = 1;
    rmsCollector.reset (0);
    rmsDb = 0.0f;
    rmsPending = true;
}
