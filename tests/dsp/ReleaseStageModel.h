#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

// The release stage written out plainly, one sample at a time, for tests to
// compare the production code with. Nothing here is shared with it: the five
// curves, the tracking filter pair, the 600 ms RMS frames, the crest
// multiplier and the release are each computed in the most direct way.
//
// The rule, per sample with signed peak x and threshold gain c:
//  - silence: at the silent peak (under -120 dBFS) that makes a run of them as
//    long as an RMS frame, and at every silent peak after it, the release is over at c (E = c, a release
//    from c to c) and the tracking filters and the RMS frames start again;
//  - otherwise the tracking filters, the crest multiplier from the RMS level
//    of the last complete frame, and the release, in this order; then the
//    peak joins the RMS frame, whose level applies from the next sample.
struct ReleaseStageModel
{
    explicit ReleaseStageModel (float rate)
        : sampleRate (rate),
          frameLength (static_cast<int> (std::ceil (0.6f * rate))),
          slowCoefficient (static_cast<float> (std::exp (-125.66370614359172 / static_cast<double> (rate)))),
          periodCoefficient (static_cast<float> (std::exp (-1.0 / (static_cast<double> (rate) * 0.005))))
    {
        frame.reserve (static_cast<std::size_t> (frameLength));
    }

    static double curveValue (int type, double x)
    {
        switch (type)
        {
            case 0:
                return 1.0 - x;
            case 1:
                return x > 1.0 ? 0.0 : (1.0 - x) * (1.0 - x);
            case 2:
                return 2.0 * std::exp ((x + 0.20799) / -0.3);
            case 3:
                return x > 1.0 ? 0.0 : std::tan (-(x - 0.58756) / 0.418) / 7.5 + 0.2;
            case 4:
                return 1.0 - x * x;
            default:
                throw std::invalid_argument ("curve type could not be found");
        }
    }

    int crestOf (float p) const
    {
        if (rmsPending)
            return 20;
        const float ratio = 20.0f * std::log10 (p) / rmsDb;
        if (std::isnan (ratio))
            return 1;
        const float r = std::min (1.0f, ratio);
        return r > 0.0f ? static_cast<int> (std::max (1.0f, 50.0f * r)) : 1;
    }

    static std::int64_t wholeSamples (float length)
    {
        if (! (length >= 1.0f))
            return 1;
        return length >= 4.0e18f ? static_cast<std::int64_t> (4.0e18f) : static_cast<std::int64_t> (length);
    }

    float step (float x, double c)
    {
        const float p = std::abs (x);

        const bool silent = p < 1.0e-6f; // under -120 dBFS
        if (silent && ++silentRun >= frameLength)
        {
            // The release ends at c, with nothing left to fall.
            E = static_cast<float> (c);
            counter = 0;
            startLevel = E;
            floorGain = c;
            span = 0.0;
            fastFrequency = 1000.0f;
            stale = true;
            fast = slow = 0.0f;
            belowSlow = false;
            lastPeriod = sinceCrossing = 0;
            smoothedPeriod = 0.0f;
            crest = 1;
            frame.clear();
            rmsDb = 0.0f;
            rmsPending = true;
            return E;
        }
        if (! silent)
            silentRun = 0;

        // Tracking filter pair.
        if (stale)
            fastCoefficient = static_cast<float> (std::exp (static_cast<double> (fastFrequency) * -6.283185307179586 / static_cast<double> (sampleRate)));
        fast = (fast - x) * fastCoefficient + x;
        slow = (slow - fast) * slowCoefficient + fast;
        const bool below = fast - slow < 0.0f;
        if (belowSlow && ! below)
        {
            lastPeriod = sinceCrossing;
            sinceCrossing = 0;
        }
        belowSlow = below;
        smoothedPeriod = (smoothedPeriod - static_cast<float> (lastPeriod)) * periodCoefficient + static_cast<float> (lastPeriod);
        if (! (smoothedPeriod >= 1.0f))
            smoothedPeriod = 1.0f;
        const float f = std::max (20.0f, sampleRate / smoothedPeriod);
        stale = f != fastFrequency;
        sinceCrossing += 1;
        fastFrequency = f;

        crest = crestOf (p);

        if (p > E)
        {
            E = p;
            counter = 0;
            startLevel = 0.0f;
        }
        else
        {
            if (startLevel == 0.0f || floorGain != c)
            {
                startLevel = p;
                floorGain = c;
                span = static_cast<double> (p) - c;
            }
            const std::int64_t R = automatic ? wholeSamples (factor * smoothedPeriod * static_cast<float> (crest))
                                             : std::max<std::int64_t> (1, length);
            if (R != length)
            {
                counter = length == 0 ? 0 : static_cast<std::int64_t> (static_cast<double> (R) / static_cast<double> (length) * static_cast<double> (counter));
                length = R;
            }
            const double progress = std::max (0.0, static_cast<double> (counter) / static_cast<double> (R));
            double v = curveValue (curve, progress);
            if (v > 1.0)
                v = 1.0;
            if (! (v > 0.0))
                v = 0.0;
            E = static_cast<float> (v * span + floorGain);
            counter += 1;
        }

        frame.push_back (x);
        if (static_cast<int> (frame.size()) == frameLength)
        {
            float sum = 0.0f;
            for (float s : frame)
                sum += s * s;
            rmsDb = 20.0f * std::log10 (std::sqrt (sum / static_cast<float> (frameLength)));
            rmsPending = false;
            frame.clear();
        }
        return E;
    }

    void reset()
    {
        fastFrequency = 1000.0f;
        fast = slow = 0.0f;
        lastPeriod = sinceCrossing = 0;
        smoothedPeriod = 0.0f;
        counter = 0;
        startLevel = 0.0f;
        stale = true;
        crest = 1;
        frame.clear();
        rmsDb = 0.0f;
        rmsPending = true;
        silentRun = 0;
    }

    float sampleRate;
    int frameLength;
    float slowCoefficient, periodCoefficient;

    // Settings.
    int curve = 1;
    bool automatic = true;
    float factor = 1.0f;
    std::int64_t length = 0; // the release length in force, samples; set in milliseconds below

    void setReleaseTimeMs (int ms) { length = static_cast<std::int64_t> (static_cast<float> (ms) * sampleRate / 1000.0f); }

    float E = -std::numeric_limits<float>::infinity();
    float fastFrequency = 1000.0f, fastCoefficient = 0.0f, fast = 0.0f, slow = 0.0f, smoothedPeriod = 0.0f;
    bool stale = true, belowSlow = false;
    std::int64_t lastPeriod = 0, sinceCrossing = 0;
    int crest = 1;
    std::int64_t counter = 0;
    float startLevel = 0.0f;
    double span = 0.0, floorGain = 0.0;
    std::vector<float> frame;
    float rmsDb = 0.0f;
    bool rmsPending = true;
    std::int64_t silentRun = 0;
};
