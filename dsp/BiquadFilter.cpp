/*
 * A second-order filter section: each design method turns gains and frequencies into six
 * coefficients, which pass through setCoefficients, and process runs them over samples in place. A
 * design call replaces the coefficients but leaves the input and output history alone, so it can
 * follow earlier blocks without clearing them. The designs compute in double, while coefficients
 * and history are kept in float. Only reset clears the history.
 */
#include "BiquadFilter.h"

#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

// The bilinear-transform frequency term, rounded to single precision as the
// published K-weighting coefficients were computed.
double prewarp (float frequency, float sampleRate)
{
    // The frequency must lie below half the sample rate, where the tangent has its pole; at a
    // quarter of the rate, such as 12000 Hz at 48000 Hz, the term is 1.
    return static_cast<float> (std::tan (pi * static_cast<double> (frequency) / static_cast<double> (sampleRate)));
}

double shelfGain (float gainDb)
{
    // The sign is dropped, so V is at least 1 and the callers pick boost or cut themselves: 20 and
    // -20 dB both give 10.
    return std::pow (10.0, std::fabs (static_cast<double> (gainDb)) / 20.0);
}
} // namespace

// a0 is stored as given, not normalised here; process divides by it, so it must not be zero.
void BiquadFilter::setCoefficients (double nb0, double nb1, double nb2, double na0, double na1, double na2)
{
    b0 = static_cast<float> (nb0);
    b1 = static_cast<float> (nb1);
    b2 = static_cast<float> (nb2);
    a0 = static_cast<float> (na0);
    a1 = static_cast<float> (na1);
    a2 = static_cast<float> (na2);
}

void BiquadFilter::designPeak (float gainDb, float frequency, float sampleRate, float q)
{
    // The square root splits the gain between numerator and denominator, which gives a * a at the
    // centre: for 20 dB, a is about 3.16 and the peak gain 10. At 0 dB both halves are equal and
    // the signal passes unchanged.
    const double a = std::sqrt (std::pow (10.0, static_cast<double> (gainDb) / 20.0));
    const double w = 2.0 * pi * static_cast<double> (frequency) / static_cast<double> (sampleRate);
    const double alpha = std::sin (w) / (2.0 * static_cast<double> (q));
    const double cosW = std::cos (w);
    setCoefficients (1.0 + alpha * a, -2.0 * cosW, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cosW, 1.0 - alpha / a);
}

void BiquadFilter::designHighShelf (float gainDb, float frequency, float sampleRate, float q)
{
    const double k = prewarp (frequency, sampleRate);
    const double v = shelfGain (gainDb);
    const double kq = k / static_cast<double> (q);
    const double bkq = std::sqrt (v) * kq;
    const double k2 = k * k;

    // The boost has gain 1 at 0 Hz and V at half the sample rate. At 0 dB V is 1, so numerator and
    // denominator coincide.
    if (gainDb >= 0.0f)
    {
        const double d = 1.0 + kq + k2;
        setCoefficients ((v + bkq + k2) / d, 2.0 * (k2 - v) / d, (v - bkq + k2) / d, 1.0, 2.0 * (k2 - 1.0) / d,
                         (1.0 - kq + k2) / d);
    }
    else
    {
        // The exact inverse of the boost of the same size.
        const double d = v + bkq + k2;
        setCoefficients ((1.0 + kq + k2) / d, 2.0 * (k2 - 1.0) / d, (1.0 - kq + k2) / d, 1.0, 2.0 * (k2 - v) / d,
                         (v - bkq + k2) / d);
    }
}

void BiquadFilter::designLowShelf (float gainDb, float frequency, float sampleRate, float q)
{
    const double k = prewarp (frequency, sampleRate);
    const double v = shelfGain (gainDb);
    const double kq = k / static_cast<double> (q);
    const double bkq = std::sqrt (v) * kq;
    const double k2 = k * k;

    // The cut: 1/V at 0 Hz, 1 at half the sample rate.
    const double d = 1.0 + bkq + v * k2;
    const double cutB0 = (1.0 + kq + k2) / d, cutB1 = 2.0 * (k2 - 1.0) / d, cutB2 = (1.0 - kq + k2) / d;
    const double cutA1 = 2.0 * (v * k2 - 1.0) / d, cutA2 = (1.0 - bkq + v * k2) / d;

    // The boost is the cut with numerator and denominator swapped, all divided by cutB0 so that a0
    // is 1 again. That keeps a boost and a cut of the same size exact inverses before rounding to
    // float.
    if (gainDb < 0.0f)
        setCoefficients (cutB0, cutB1, cutB2, 1.0, cutA1, cutA2);
    else
        setCoefficients (1.0 / cutB0, cutA1 / cutB0, cutA2 / cutB0, 1.0, cutB1 / cutB0, cutB2 / cutB0);
}

void BiquadFilter::designHighPass (float frequency, float sampleRate, float q)
{
    const double k = prewarp (frequency, sampleRate);
    const double kq = k / static_cast<double> (q);
    const double k2 = k * k;
    const double d = 1.0 + kq + k2;
    // The numerator is not divided by d, so the gain is 0 at 0 Hz and d, not 1, at half the sample
    // rate: k = 0.01 and q = 0.5 give 1.0201.
    setCoefficients (1.0, -2.0, 1.0, 1.0, 2.0 * (k2 - 1.0) / d, (1.0 - kq + k2) / d);
}

// A peak whose gain at half the sample rate is g1 rather than the reference gain, while 0 Hz keeps
// g0. The peak gain must differ from both the bandwidth gain and the reference gain, because f and
// g00 are divisors.
void BiquadFilter::designPeakWithNyquistGain (float peakGainDb, float bandwidthGainDb, float referenceGainDb,
                                              float sampleRate, float centreFrequency, float bandwidth)
{
    const double g = std::pow (10.0, static_cast<double> (peakGainDb) / 20.0);
    const double gb = std::pow (10.0, static_cast<double> (bandwidthGainDb) / 20.0);
    const double g0 = std::pow (10.0, static_cast<double> (referenceGainDb) / 20.0);
    const double w0 = 2.0 * pi * static_cast<double> (centreFrequency) / static_cast<double> (sampleRate);
    const double dw = 2.0 * pi * static_cast<double> (bandwidth) / static_cast<double> (sampleRate);

    const double g2 = g * g, gb2 = gb * gb, g02 = g0 * g0;
    const double f = std::fabs (g2 - gb2);
    const double g00 = std::fabs (g2 - g02);
    const double f00 = std::fabs (gb2 - g02);

    const double w0pi = (w0 * w0 - pi * pi) * (w0 * w0 - pi * pi);
    const double bwTerm = f00 * pi * pi * dw * dw / f;
    // A weighted mean of the squared reference and peak gains, so g1 lies between the two: with
    // equal weights, g0 = 1 and g = 2 give about 1.58. The nearer the centre is to half the sample
    // rate, the smaller w0pi gets and the closer g1 comes to the peak gain.
    const double g1 = std::sqrt ((g02 * w0pi + g2 * bwTerm) / (w0pi + bwTerm));

    const double g11 = std::fabs (g2 - g1 * g1);
    const double f11 = std::fabs (gb2 - g1 * g1);
    const double g01 = std::fabs (g2 - g0 * g1);
    const double f01 = std::fabs (gb2 - g0 * g1);

    const double tanHalf = std::tan (w0 / 2.0);
    const double w2 = std::sqrt (g11 / g00) * tanHalf * tanHalf;
    const double dW = (1.0 + std::sqrt (f00 / f11) * w2) * std::tan (dw / 2.0);

    const double c = f11 * dW * dW - 2.0 * w2 * (f01 - std::sqrt (f00 * f11));
    const double d = 2.0 * w2 * (g01 - std::sqrt (g00 * g11));
    const double a = std::sqrt ((c + d) / f);
    const double b = std::sqrt ((g2 * c + gb2 * d) / f);

    const double norm = 1.0 + w2 + a;
    setCoefficients ((g1 + g0 * w2 + b) / norm, -2.0 * (g1 - g0 * w2) / norm, (g1 - b + g0 * w2) / norm, 1.0,
                     -2.0 * (1.0 - w2) / norm, (1.0 + w2 - a) / norm);
}

void BiquadFilter::process (float* samples, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    // Normalised once per call rather than per sample.
    const float nb0 = b0 / a0, nb1 = b1 / a0, nb2 = b2 / a0, na1 = a1 / a0, na2 = a2 / a0;
    for (int i = 0; i < numSamples; ++i)
    {
        // The oldest values move first; the other order would copy the newest one into both
        // places. The history carries over to the next call, so a signal may be split into blocks
        // of any size.
        x[2] = x[1];
        x[1] = x[0];
        x[0] = samples[i];
        y[2] = y[1];
        y[1] = y[0];
        y[0] = nb0 * x[0] + nb1 * x[1] + nb2 * x[2] - na1 * y[1] - na2 * y[2];
        samples[i] = y[0];
    }
}

void BiquadFilter::reset() noexcept
{
    x[0] = x[1] = x[2] = 0.0f;
    y[0] = y[1] = y[2] = 0.0f;
}
