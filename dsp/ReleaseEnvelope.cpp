#include "ReleaseEnvelope.h"

#include "Decibels.h"
#include "FloatVectors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double twoPiTimesTwenty = 125.66370614359172;
constexpr double ln2 = 0.6931471805599453;
constexpr double ln10 = 2.302585092994046;

// Peaks under -120 dBFS count as silence. Below anything a render could show,
// and above the last bits that a resampler's filters leave around the start
// of a sound, which differ with where the sound falls in their blocks.
constexpr float silenceLevel = 1.0e-6f;

bool isSilent (float peak) noexcept
{
    return std::abs (peak) < silenceLevel;
}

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

// The tracking filter pair, one sample on: true while the fast envelope is
// under the slow one.
inline bool stepFilterPair (float& fast, float& slow, float x, float fastCoefficient, float slowCoefficient) noexcept
{
    fast = (fast - x) * fastCoefficient + x;
    slow = (slow - fast) * slowCoefficient + fast;
    return fast - slow < 0.0f;
}

// The smoothed period one sample on, never under one sample.
inline float smoothPeriod (float smoothed, float period, float coefficient) noexcept
{
    smoothed = (smoothed - period) * coefficient + period;
    return smoothed >= 1.0f ? smoothed : 1.0f;
}

// The fast filter's cutoff for a smoothed period, and the argument of exp()
// that gives its coefficient.
inline float cutoffFor (float sampleRate, float smoothedPeriod) noexcept
{
    return std::max (20.0f, sampleRate / smoothedPeriod);
}

inline double coefficientArgument (float cutoff, float sampleRate) noexcept
{
    return static_cast<double> (cutoff) * -twoPi / static_cast<double> (sampleRate);
}
} // namespace

ReleaseEnvelope::ReleaseEnvelope (float sampleRateToUse, bool vectorised)
    : sampleRate (sampleRateToUse),
      useAvx2 (vectorised && __builtin_cpu_supports ("avx2")),
      rmsCollector (0.6f, sampleRateToUse, 1),
      silenceSamples (rmsCollector.getFrameLength()),
      slowCoefficient (static_cast<float> (std::exp (-twoPiTimesTwenty / static_cast<double> (sampleRateToUse)))),
      periodCoefficient (static_cast<float> (std::exp (-1.0 / (static_cast<double> (sampleRateToUse) * 0.005))))
{
    state.releaseEnvelope = minusInfinity;
    for (int i = 0; i < logSlices; ++i)
    {
        const double centre = 1.0 + (i + 0.5) / logSlices;
        logOfCentre[static_cast<std::size_t> (i)] = std::log (centre);
        inverseOfCentre[static_cast<std::size_t> (i)] = 1.0 / centre;
    }
    rmsCollector.addListener ([this] (int frameLength, float** frame) { onRmsFrame (frameLength, frame); });
}

void ReleaseEnvelope::onRmsFrame (int frameLength, float** frame)
{
    // The latest sample's crest multiplier belongs to the RMS level it met.
    if (state.crestPending)
    {
        state.crestMultiplier = crestMultiplierOf (state.latestPeak, getConstants());
        state.crestPending = false;
    }

    rmsPending = false;

    float sum = 0.0f;
    for (int i = 0; i < frameLength; ++i)
        sum += frame[0][i] * frame[0][i];

    rmsDb = 20.0f * std::log10 (std::sqrt (sum / static_cast<float> (frameLength)));
}

int ReleaseEnvelope::crestMultiplierOf (float peak, const Constants& k) noexcept
{
    if (k.rmsPending)
        return 20;

    const float ratio = 20.0f * std::log10 (peak) / k.rmsDb;

    // Levels of -infinity (a silent sample against a silent RMS frame) or a
    // 0 dB RMS level give no ratio: the shortest release is taken then.
    if (std::isnan (ratio))
        return 1;

    const float r = std::min (1.0f, ratio);
    return r > 0.0f ? static_cast<int> (std::max (1.0f, 50.0f * r)) : 1;
}

ReleaseEnvelope::Constants ReleaseEnvelope::getConstants() const noexcept
{
    Constants k { sampleRate, slowCoefficient, periodCoefficient, rmsDb, rmsPending, 0.0, 0.0, logOfCentre.data(), inverseOfCentre.data() };

    // 50 r = 50 x 20 log10 (peak) / rmsDb. The float computation of r differs from
    // the exact one by far less than 1e-5 of it (a few roundings and log10f's own
    // error), so under 5e-4 where 50 r is at most 50; the estimate below adds
    // 1e-9 / |rmsDb| at most.
    const bool usable = ! rmsPending && std::isfinite (rmsDb) && rmsDb != 0.0f;
    const double db = static_cast<double> (rmsDb);
    k.crestScale = usable ? 1000.0 / (ln10 * db) : std::numeric_limits<double>::quiet_NaN();
    k.crestMargin = 1.0e-3 + 1.0e-7 / std::abs (db);
    return k;
}

// The crest multiplier of crestMultiplierOf() from an estimate of ln(peak) to
// within 1e-12, without a call of log10f: exact, because the estimate is used
// only where the multiplier cannot change within its error; near a step of the
// multiplier, and for peaks that are 0, subnormal or not finite, the exact
// computation decides.
// Inline into the per-sample loop, which would otherwise spill its state
// around the call.
inline __attribute__ ((always_inline)) int ReleaseEnvelope::estimateCrestMultiplier (float peak, const Constants& k) noexcept
{
    if (k.rmsPending)
        return 20;
    if (! (peak >= std::numeric_limits<float>::min() && peak <= std::numeric_limits<float>::max()) || std::isnan (k.crestScale))
        return crestMultiplierOf (peak, k);

    // ln(peak) = e ln 2 + ln c + ln(m / c) for the mantissa m in [1, 2) and
    // the centre c of its slice; |m / c - 1| <= 1/257, so four terms of the
    // series of ln(1 + x) leave under 2e-13.
    std::uint32_t bits;
    std::memcpy (&bits, &peak, sizeof bits);
    const int exponent = static_cast<int> (bits >> 23) - 127;
    const auto slice = static_cast<std::size_t> ((bits >> 16) & 0x7fu);
    bits = (bits & 0x007fffffu) | 0x3f800000u;
    float mantissa;
    std::memcpy (&mantissa, &bits, sizeof mantissa);
    const double x = static_cast<double> (mantissa) * k.inverseOfCentre[slice] - 1.0;
    const double x2 = x * x;
    const double series = (x - 0.5 * x2) + x2 * (x * (1.0 / 3.0) - 0.25 * x2);
    const double c = k.crestScale * ((static_cast<double> (exponent) * ln2 + k.logOfCentre[slice]) + series);

    // 1 under 2 - margin, 50 from 50 + margin on, the whole part between,
    // without a branch on the level that the loop could mispredict: only a
    // multiplier near a step (rare) takes one.
    const double clamped = std::min (std::max (c, 1.0), 50.0);
    const double nearestStep = static_cast<double> (static_cast<int> (clamped + 0.5));
    const bool nearAStep = (c >= 2.0 - k.crestMargin) & (c < 50.0 + k.crestMargin) & (std::abs (c - nearestStep) <= k.crestMargin);
    if (nearAStep)
        return crestMultiplierOf (peak, k);
    return static_cast<int> (clamped);
}

namespace
{
typedef double DoubleVector __attribute__ ((vector_size (32)));
typedef std::int64_t LongVector __attribute__ ((vector_size (32)));

// The crest multipliers of four peaks as estimateCrestMultiplier() gives
// them, with ln(peak) from a series instead of the tables: the mantissa m,
// taken into [sqrt(1/2), sqrt(2)), gives t = (m - 1) / (m + 1) with
// |t| <= 0.1716, and ln m = 2 (t + t^3 / 3 + ... + t^11 / 11) leaves under
// 2e-11, plus e ln 2 to within 2e-14: well inside the 1e-7 / |rmsDb| of the
// margin that the tables' estimate leaves unused. A lane set in the returned
// mask needs the exact computation: a peak that is 0, subnormal or not
// finite, or a multiplier near a step.
__attribute__ ((target ("avx2"))) IntVector estimateCrestMultipliers (FloatVector peaks, double crestScale, double crestMargin,
                                                                     IntVector& exact) noexcept
{
    constexpr double ln2 = 0.6931471805599453;
    const IntVector bits = reinterpret_cast<IntVector> (peaks);
    const IntVector normal = (bits >= 0x00800000) & (bits <= 0x7f7fffff);
    IntVector mantissaBits = (bits & 0x007fffff) | 0x3f800000;
    const IntVector aboveRootTwo = mantissaBits > 0x3fb504f3; // -1 where m > sqrt(2): halve it
    mantissaBits -= aboveRootTwo & 0x00800000;
    const IntVector exponents = ((bits >> 23) - 127) - aboveRootTwo;

    const auto m = __builtin_convertvector (reinterpret_cast<FloatVector> (mantissaBits), DoubleVector);
    const DoubleVector t = (m - 1.0) / (m + 1.0);
    const DoubleVector t2 = t * t;
    const DoubleVector series = 1.0 + t2 * (1.0 / 3.0 + t2 * (1.0 / 5.0 + t2 * (1.0 / 7.0 + t2 * (1.0 / 9.0 + t2 * (1.0 / 11.0)))));
    const DoubleVector c = crestScale * (__builtin_convertvector (exponents, DoubleVector) * ln2 + 2.0 * t * series);

    const DoubleVector one = DoubleVector {} + 1.0, fifty = DoubleVector {} + 50.0;
    DoubleVector clamped = c > one ? c : one;
    clamped = clamped < fifty ? clamped : fifty;
    const auto nearestStep = __builtin_convertvector (__builtin_convertvector (clamped + 0.5, IntVector), DoubleVector);
    const DoubleVector distance = c - nearestStep;
    const LongVector nearAStep = (c >= 2.0 - crestMargin) & (c < 50.0 + crestMargin) & ((distance < 0.0 ? -distance : distance) <= crestMargin);
    exact = ~normal | __builtin_convertvector (nearAStep, IntVector);
    return __builtin_convertvector (clamped, IntVector);
}

// The automatic release lengths of four samples, (factor x period) x crest as
// toReleaseLength() takes it: lanes outside [1, 2^31) are left for it.
__attribute__ ((target ("avx2"))) void computeAutomaticLengthsWithAvx2 (double crestScale, double crestMargin, float factor, int count,
                                                                       const float* signedPeaks, const float* periods, int* crests,
                                                                       std::int64_t* lengths, IntVector* exactCrests,
                                                                       IntVector* exactLengths) noexcept
{
    for (int i = 0; i + 4 <= count; i += 4)
    {
        FloatVector peaks, period;
        std::memcpy (&peaks, signedPeaks + i, sizeof peaks);
        std::memcpy (&period, periods + i, sizeof period);
        IntVector exact;
        const IntVector crest = estimateCrestMultipliers (magnitudeOf (peaks), crestScale, crestMargin, exact);
        const FloatVector samples = (factor * period) * __builtin_convertvector (crest, FloatVector);
        const IntVector inRange = (samples >= 1.0f) & (samples < 2147483648.0f);
        const auto length = __builtin_convertvector (__builtin_convertvector (inRange ? samples : FloatVector {} + 1.0f, IntVector), LongVector);
        std::memcpy (crests + i, &crest, sizeof crest);
        std::memcpy (lengths + i, &length, sizeof length);
        exactCrests[i / 4] = exact;
        exactLengths[i / 4] = ~inRange;
    }
}
} // namespace

// The crest multiplier and the automatic release length of every sample of
// a stretch (at most 256), as release() takes them.
void ReleaseEnvelope::computeAutomaticLengths (const Constants& k, float factor, int count, const float* signedPeaks,
                                               const float* periods, int* crestMultipliers, std::int64_t* lengths) const noexcept
{
    int done = 0;
    if (useAvx2 && ! k.rmsPending && ! std::isnan (k.crestScale))
    {
        IntVector exactCrests[64], exactLengths[64];
        done = count & ~3;
        computeAutomaticLengthsWithAvx2 (k.crestScale, k.crestMargin, factor, done, signedPeaks, periods, crestMultipliers, lengths,
                                         exactCrests, exactLengths);
        // The lanes that need the exact computation, which is rare.
        for (int i = 0; i < done; i += 4)
        {
            std::int64_t halves[4];
            std::memcpy (halves, exactCrests + i / 4, sizeof exactCrests[0]);
            std::memcpy (halves + 2, exactLengths + i / 4, sizeof exactLengths[0]);
            if ((halves[0] | halves[1] | halves[2] | halves[3]) == 0)
                continue;
            // (A lane that needs neither gets the same length again.)
            for (int j = i; j < i + 4; ++j)
            {
                if (exactCrests[i / 4][j - i] != 0)
                    crestMultipliers[j] = crestMultiplierOf (std::abs (signedPeaks[j]), k);
                lengths[j] = toReleaseLength (factor * periods[j] * static_cast<float> (crestMultipliers[j]));
            }
        }
    }
    for (int i = done; i < count; ++i)
    {
        crestMultipliers[i] = estimateCrestMultiplier (std::abs (signedPeaks[i]), k);
        lengths[i] = toReleaseLength (factor * periods[i] * static_cast<float> (crestMultipliers[i]));
    }
}

int ReleaseEnvelope::getCrestMultiplier() const noexcept
{
    return state.crestPending ? crestMultiplierOf (state.latestPeak, getConstants()) : state.crestMultiplier;
}

// The five curves, one type each, so that a block's loop is compiled for its curve.
struct ReleaseEnvelope::LinearCurve
{
    static double at (double x, int) { return 1.0 - x; }
};

struct ReleaseEnvelope::NaturalCurve
{
    static double at (double x, int) { return x > 1.0 ? 0.0 : (1.0 - x) * (1.0 - x); }
};

struct ReleaseEnvelope::TransparentCurve
{
    static double at (double x, int) { return 2.0 * std::exp ((x + 0.20799) / -0.3); }
};

struct ReleaseEnvelope::SmoothCurve
{
    static double at (double x, int) { return x > 1.0 ? 0.0 : std::tan (-(x - 0.58756) / 0.418) / 7.5 + 0.2; }
};

struct ReleaseEnvelope::PumpingCurve
{
    static double at (double x, int) { return 1.0 - x * x; }
};

struct ReleaseEnvelope::AnyCurve
{
    static double at (double x, int type) { return evaluateReleaseCurve (type, x); }
};

double ReleaseEnvelope::evaluateReleaseCurve (int type, double x)
{
    switch (type)
    {
        case static_cast<int> (ReleaseCurveType::linear):
            return LinearCurve::at (x, type);
        case static_cast<int> (ReleaseCurveType::natural):
            return NaturalCurve::at (x, type);
        case static_cast<int> (ReleaseCurveType::transparent):
            return TransparentCurve::at (x, type);
        case static_cast<int> (ReleaseCurveType::smooth):
            return SmoothCurve::at (x, type);
        case static_cast<int> (ReleaseCurveType::pumping):
            return PumpingCurve::at (x, type);
        default:
            throw std::invalid_argument ("curve type could not be found");
    }
}

inline float ReleaseEnvelope::trackPeriod (State& s, const Constants& k, float x)
{
    // The tracking filter pair: the period between upward crossings of the
    // fast envelope over the slow one, smoothed, tunes the fast filter.
    if (s.fastCoefficientStale)
        s.fastCoefficient = s.coefficientExp (coefficientArgument (s.fastFrequency, k.sampleRate));

    const bool below = stepFilterPair (s.fastEnvelope, s.slowEnvelope, x, s.fastCoefficient, k.slowCoefficient);
    if (s.belowSlow && ! below)
    {
        s.lastPeriod = s.samplesSinceCrossing;
        s.samplesSinceCrossing = 0;
    }
    s.belowSlow = below;

    s.smoothedPeriod = smoothPeriod (s.smoothedPeriod, static_cast<float> (s.lastPeriod), k.periodCoefficient);
    const float frequency = cutoffFor (k.sampleRate, s.smoothedPeriod);
    s.fastCoefficientStale = frequency != s.fastFrequency;
    ++s.samplesSinceCrossing;
    s.fastFrequency = frequency;
    return s.smoothedPeriod;
}

// The tracking filter pair through a stretch, with the cutoff's coefficients
// four at a time. Between two upward crossings the period that the smoothing
// follows stays the same, so the smoothed periods, the cutoffs and their
// coefficients of the next eight samples can be worked out before the
// filters run through them; a crossing among them changes the period from
// that sample on, and the next eight start after it. The coefficient of a
// sample is exp() of the cutoff of the sample before, rounded to float, as
// trackPeriod() takes it.
__attribute__ ((target ("avx2"))) void ReleaseEnvelope::trackPeriodsWithAvx2 (State& state, const Constants& k, int count,
                                                                             const float* signedPeaks, float* periods) noexcept
{
    constexpr int ahead = 8;
    const float sampleRate = k.sampleRate, slowCoefficient = k.slowCoefficient, periodCoefficient = k.periodCoefficient;
    State s = state; // a local, which the stores to periods cannot reach
    for (int i = 0; i < count;)
    {
        const int n = std::min (ahead, count - i);
        double arguments[ahead];
        float smoothed[ahead], frequencies[ahead];
        arguments[0] = coefficientArgument (s.fastFrequency, sampleRate);
        for (int j = 1; j < ahead; ++j)
            arguments[j] = -1.0;
        const auto period = static_cast<float> (s.lastPeriod);
        float p = s.smoothedPeriod;
        for (int j = 0; j < n; ++j)
        {
            p = smoothPeriod (p, period, periodCoefficient);
            smoothed[j] = p;
            frequencies[j] = cutoffFor (sampleRate, p);
            if (j + 1 < n)
                arguments[j + 1] = coefficientArgument (frequencies[j], sampleRate);
        }
        alignas (16) float coefficients[ahead];
        FloatExp::expRoundedToFloat4 (arguments, coefficients);
        FloatExp::expRoundedToFloat4 (arguments + 4, coefficients + 4);

        int j = 0;
        for (; j < n; ++j)
        {
            const float x = signedPeaks[i + j];
            s.fastCoefficient = coefficients[j];
            const float cutoff = s.fastFrequency;
            const bool below = stepFilterPair (s.fastEnvelope, s.slowEnvelope, x, s.fastCoefficient, slowCoefficient);
            if (s.belowSlow && ! below)
            {
                // A new period from this sample on: the rest of the eight is worked out again.
                s.lastPeriod = s.samplesSinceCrossing;
                s.samplesSinceCrossing = 0;
                s.belowSlow = below;
                s.smoothedPeriod = smoothPeriod (s.smoothedPeriod, static_cast<float> (s.lastPeriod), periodCoefficient);
                s.fastFrequency = cutoffFor (sampleRate, s.smoothedPeriod);
                s.fastCoefficientStale = s.fastFrequency != cutoff;
                ++s.samplesSinceCrossing;
                periods[i + j] = s.smoothedPeriod;
                ++j;
                break;
            }
            s.belowSlow = below;
            s.smoothedPeriod = smoothed[j];
            s.fastFrequency = frequencies[j];
            s.fastCoefficientStale = s.fastFrequency != cutoff;
            ++s.samplesSinceCrossing;
            periods[i + j] = s.smoothedPeriod;
        }
        i += j;
    }
    state = s;
}

void ReleaseEnvelope::trackPeriods (State& s, const Constants& k, int count, const float* signedPeaks, float* periods) const noexcept
{
    if (useAvx2)
        return trackPeriodsWithAvx2 (s, k, count, signedPeaks, periods);
    for (int i = 0; i < count; ++i)
        periods[i] = trackPeriod (s, k, signedPeaks[i]);
}

template <typename Curve, bool automatic>
inline float ReleaseEnvelope::release (State& s, float x, int crestMultiplier, std::int64_t automaticLength, double thresholdGain,
                                       std::int64_t& storedLength, int curve)
{
    const float peak = std::abs (x);
    s.latestPeak = peak;
    s.crestPending = true;

    if (peak > s.releaseEnvelope)
    {
        s.releaseEnvelope = peak;
        s.releaseCounter = 0;
        s.releaseStartLevel = 0.0f;
        return s.releaseEnvelope;
    }

    if (s.releaseStartLevel == 0.0f || s.releaseFloorGain != thresholdGain)
    {
        s.releaseStartLevel = peak;
        s.releaseFloorGain = thresholdGain;
        s.releaseSpan = static_cast<double> (peak) - thresholdGain;
    }

    std::int64_t length;
    if constexpr (automatic)
    {
        s.crestMultiplier = crestMultiplier;
        s.crestPending = false;
        length = automaticLength;
    }
    else
    {
        // A fixed length of 0 (or below) would leave the release progress undefined.
        length = std::max<std::int64_t> (1, storedLength);
    }

    if (length != storedLength)
    {
        // Keep the release's progress when its length changes.
        s.releaseCounter = storedLength == 0 ? 0
                                             : static_cast<std::int64_t> (static_cast<double> (length) / static_cast<double> (storedLength)
                                                                          * static_cast<double> (s.releaseCounter));
        storedLength = length;
    }

    const double progress = std::max (0.0, static_cast<double> (s.releaseCounter) / static_cast<double> (length));

    double value = Curve::at (progress, curve);
    if (value > 1.0)
        value = 1.0;
    if (! (value > 0.0))
        value = 0.0;

    s.releaseEnvelope = static_cast<float> (value * s.releaseSpan + s.releaseFloorGain);
    ++s.releaseCounter;
    return s.releaseEnvelope;
}

// Steps through count samples that lie within one RMS frame and are not silent.
template <typename Curve, bool automatic>
void ReleaseEnvelope::processStretch (State& state, const Constants& constants, int count, const float* signedPeaks,
                                      double& thresholdGain, double thresholdStep, float* envelopes, std::int64_t& storedLength,
                                      float factor, int curve)
{
    // Locals, which the stores to envelopes cannot reach, stay in registers.
    const Constants k = constants;
    State s = state;
    auto length = storedLength;
    double gain = thresholdGain;
    auto keep = [&] {
        state = s;
        storedLength = length;
        thresholdGain = gain;
    };

    if constexpr (std::is_same_v<Curve, AnyCurve>)
    {
        try
        {
            for (int i = 0; i < count; ++i)
            {
                const float period = trackPeriod (s, k, signedPeaks[i]);
                int crest = 1;
                std::int64_t automaticLength = 1;
                if constexpr (automatic)
                    computeAutomaticLengths (k, factor, 1, signedPeaks + i, &period, &crest, &automaticLength);
                envelopes[i] = release<Curve, automatic> (s, signedPeaks[i], crest, automaticLength, gain, length, curve);
                gain += thresholdStep;
            }
        }
        catch (...)
        {
            keep();
            throw;
        }
    }
    else
    {
        // The tracking filter does not depend on the release: it runs through
        // a stretch of samples first, then the automatic release lengths of
        // those samples follow, four at a time where the processor can, and
        // the release last, so that each loop keeps its own state in
        // registers. (envelopes may be signedPeaks: a stretch is read before
        // it is written.)
        constexpr int stretch = 256;
        float periods[stretch];
        int crests[stretch] {};
        std::int64_t automaticLengths[stretch] {};
        for (int start = 0; start < count; start += stretch)
        {
            const int n = std::min (stretch, count - start);
            const float* x = signedPeaks + start;
            trackPeriods (s, k, n, x, periods);
            if constexpr (automatic)
                computeAutomaticLengths (k, factor, n, x, periods, crests, automaticLengths);
            float* e = envelopes + start;
            for (int i = 0; i < n; ++i)
            {
                e[i] = release<Curve, automatic> (s, x[i], crests[i], automaticLengths[i], gain, length, curve);
                gain += thresholdStep;
            }
        }
    }
    keep();
}

// The first sample in [from, to) that makes the run of silent peaks as long
// as silenceSamples (to if none); silentRun follows the peaks before it.
int ReleaseEnvelope::findSilence (const float* signedPeaks, int from, int to) noexcept
{
    int i = from;
    while (i < to)
    {
        // Music is rarely that quiet: eight at a time while none is.
        if (i + 8 <= to)
        {
            FloatVector low, high;
            std::memcpy (&low, signedPeaks + i, sizeof low);
            std::memcpy (&high, signedPeaks + i + 4, sizeof high);
            const FloatVector level = FloatVector {} + silenceLevel;
            const IntVector silent = (magnitudeOf (low) < level) | (magnitudeOf (high) < level);
            std::int64_t halves[2];
            std::memcpy (halves, &silent, sizeof halves);
            if ((halves[0] | halves[1]) == 0)
            {
                silentRun = 0;
                i += 8;
                continue;
            }
        }
        if (! isSilent (signedPeaks[i]))
            silentRun = 0;
        else if (silentRun + 1 >= silenceSamples)
            return i;
        else
            ++silentRun;
        ++i;
    }
    return to;
}

// Hands peaks to the RMS collector. A frame completed by them is delivered
// at once, so its level applies from the next sample on: the last sample of
// a frame goes in on its own, since the collector keeps a frame that it took
// whole within one call until the next call.
void ReleaseEnvelope::feedRms (State& s, int numSamples, const float* signedPeaks)
{
    if (numSamples <= 0)
        return;
    state = s; // the listener reads and writes the stage's state
    auto* peaks = const_cast<float*> (signedPeaks);
    rmsCollector.process (numSamples, &peaks);
    rmsFramePosition += numSamples;
    if (rmsFramePosition >= rmsCollector.getFrameLength())
        rmsFramePosition = 0;
    s = state;
}

// The end of a release at the threshold gain c (span 0: E stays at c until a
// peak above it or a new threshold gain), the estimators and the RMS
// measurement as new.
void ReleaseEnvelope::becomeSilent (State& s, double thresholdGain)
{
    s.releaseEnvelope = static_cast<float> (thresholdGain);
    s.releaseCounter = 0;
    s.releaseStartLevel = s.releaseEnvelope;
    s.releaseFloorGain = thresholdGain;
    s.releaseSpan = 0.0;
    s.belowSlow = false;
    s.latestPeak = 0.0f;
    restartEstimators (s);
}

// The period tracker, the crest estimate and the RMS measurement as new.
void ReleaseEnvelope::restartEstimators (State& s)
{
    s.fastFrequency = 1000.0f;
    s.fastCoefficientStale = true;
    s.fastEnvelope = 0.0f;
    s.slowEnvelope = 0.0f;
    s.lastPeriod = 0;
    s.samplesSinceCrossing = 0;
    s.smoothedPeriod = 0.0f;
    s.crestPending = false;
    s.crestMultiplier = 1;
    rmsCollector.reset (0);
    rmsFramePosition = 0;
    rmsDb = 0.0f;
    rmsPending = true;
}

template <typename Curve, bool automatic>
void ReleaseEnvelope::processBlockWith (int numSamples, const float* signedPeaks, double thresholdGain, double thresholdStep,
                                        float* envelopes)
{
    State s = state;
    Constants k = getConstants();
    const auto lengthBefore = releaseLengthSamples.load (std::memory_order_relaxed);
    const float factor = autoReleaseFactor.load (std::memory_order_relaxed);
    const int curve = releaseCurve.load (std::memory_order_relaxed);
    auto length = lengthBefore;

    auto keep = [&] {
        state = s;
        if (length != lengthBefore)
            releaseLengthSamples.store (length, std::memory_order_relaxed);
    };

    try
    {
        for (int i = 0; i < numSamples;)
        {
            if (isSilent (signedPeaks[i]) && silentRun + 1 >= silenceSamples)
            {
                // Silence long enough: the release is over and the estimators start
                // again; so it stays until a peak arrives.
                int end = i;
                for (; end < numSamples && isSilent (signedPeaks[end]); ++end)
                {
                    becomeSilent (s, thresholdGain);
                    envelopes[end] = s.releaseEnvelope;
                    thresholdGain += thresholdStep;
                }
                silentRun = silenceSamples;
                k = getConstants();
                i = end;
                continue;
            }

            // Up to the end of the RMS frame or the start of a silence, whichever comes first.
            const int frameEnd = i + std::min (numSamples - i, rmsCollector.getFrameLength() - rmsFramePosition);
            const int end = findSilence (signedPeaks, i, frameEnd);
            const bool completesFrame = end == frameEnd && rmsFramePosition + (end - i) == rmsCollector.getFrameLength();
            const float lastPeak = signedPeaks[end - 1];

            feedRms (s, completesFrame ? end - 1 - i : end - i, signedPeaks + i);
            processStretch<Curve, automatic> (s, k, end - i, signedPeaks + i, thresholdGain, thresholdStep, envelopes + i, length,
                                              factor, curve);
            if (completesFrame)
            {
                feedRms (s, 1, &lastPeak);
                k = getConstants();
            }
            i = end;
        }
    }
    catch (...)
    {
        keep(); // an unknown curve fails at its first release sample: keep what happened until then
        throw;
    }
    keep();
}

template <typename Curve>
void ReleaseEnvelope::processBlockWith (int numSamples, const float* signedPeaks, double thresholdGain, double thresholdStep,
                                        float* envelopes)
{
    if (autoReleaseEnabled.load (std::memory_order_relaxed))
        processBlockWith<Curve, true> (numSamples, signedPeaks, thresholdGain, thresholdStep, envelopes);
    else
        processBlockWith<Curve, false> (numSamples, signedPeaks, thresholdGain, thresholdStep, envelopes);
}

void ReleaseEnvelope::processBlock (int numSamples, const float* signedPeaks, double thresholdGain, double thresholdStep,
                                    float* envelopes)
{
    switch (releaseCurve.load (std::memory_order_relaxed))
    {
        case static_cast<int> (ReleaseCurveType::linear):
            return processBlockWith<LinearCurve> (numSamples, signedPeaks, thresholdGain, thresholdStep, envelopes);
        case static_cast<int> (ReleaseCurveType::natural):
            return processBlockWith<NaturalCurve> (numSamples, signedPeaks, thresholdGain, thresholdStep, envelopes);
        case static_cast<int> (ReleaseCurveType::transparent):
            return processBlockWith<TransparentCurve> (numSamples, signedPeaks, thresholdGain, thresholdStep, envelopes);
        case static_cast<int> (ReleaseCurveType::smooth):
            return processBlockWith<SmoothCurve> (numSamples, signedPeaks, thresholdGain, thresholdStep, envelopes);
        case static_cast<int> (ReleaseCurveType::pumping):
            return processBlockWith<PumpingCurve> (numSamples, signedPeaks, thresholdGain, thresholdStep, envelopes);
        default:
            return processBlockWith<AnyCurve> (numSamples, signedPeaks, thresholdGain, thresholdStep, envelopes);
    }
}

float ReleaseEnvelope::step (float signedPeak, double thresholdGain)
{
    float envelope;
    processBlock (1, &signedPeak, thresholdGain, 0.0, &envelope);
    return envelope;
}

void ReleaseEnvelope::setReleaseTimeMs (int ms) noexcept
{
    const float samples = static_cast<float> (ms) * sampleRate / 1000.0f;
    constexpr float limit = 9.0e18f;
    const auto length = ! std::isfinite (samples) ? 0 : static_cast<std::int64_t> (std::clamp (samples, -limit, limit));
    releaseLengthSamples.store (length, std::memory_order_relaxed);
}

int ReleaseEnvelope::getReleaseTimeMs() const noexcept
{
    // The product saturates instead of overflowing, and a time beyond the
    // range of int is given as the nearest end of it.
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max() / 1000;
    const auto samples = std::clamp<std::int64_t> (releaseLengthSamples.load (std::memory_order_relaxed), -largest, largest);
    const float ms = static_cast<float> (samples * 1000) / sampleRate;
    if (std::isnan (ms))
        return 0;
    if (ms >= 2147483648.0f)
        return std::numeric_limits<int>::max();
    if (ms < -2147483648.0f)
        return std::numeric_limits<int>::min();
    return static_cast<int> (ms);
}

void ReleaseEnvelope::reset()
{
    state.releaseCounter = 0;
    state.releaseStartLevel = 0.0f;
    silentRun = 0;
    restartEstimators (state);
}
