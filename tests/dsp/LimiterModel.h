/*
 * Computes the expected output of the look-ahead limiters, so that tests can compare them bit for
 * bit. process() reduces the channels to one signed peak per sample, sends it through the release
 * stage, and passes that envelope to updateGainPath(), which turns it into a running mean. The
 * gain is the threshold gain over that mean, applied to the sample leaving the delay. Tests may
 * also call updateGainPath() alone and read mean, without audio or delays.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

#include "ReleaseStageModel.h"

// The look-ahead limiter core written out plainly, one sample at a time: the
// peak of the channels, the release stage model, the sliding maximum as a
// plain scan of the newest L attack targets, the attack smoother, the running
// mean, the threshold gain and its ramp, and the delay as a deque.
struct LimiterModel
{
    // The attack is chosen so that (1 - attack)^(lookahead + 1) equals (attackFactor - 1) /
    // attackFactor, which is residual. With a factor of 1.5, residual is 1/3: the smoother covers
    // two thirds of a step in lookahead + 1 samples. averaging must be at least 2, since the mean
    // divides by averaging - 1.
    LimiterModel (float sampleRate, int numChannels, int lookahead, int averaging, double attackFactor, bool meanInSinglePrecision)
        : release (sampleRate),
          lookaheadSamples (lookahead),
          averagingSamples (averaging),
          attack (1.0 - std::pow (10.0, std::log10 ((attackFactor - 1.0) / attackFactor) / (lookahead + 1.0))),
          residual (std::pow (1.0 - attack, lookahead + 1.0)),
          smoothed (static_cast<std::size_t> (averaging), 0.0),
          delays (static_cast<std::size_t> (numChannels)),
          roundMean (meanInSinglePrecision)
    {
    }

    static float dbToGain (float db) { return static_cast<float> (std::pow (10.0, static_cast<double> (db) / 20.0)); }
    static double thresholdGain (double db) { return dbToGain (static_cast<float> (db - 0.05)); }

    static float clean (float x)
    {
        if (! std::isfinite (x))
            return 0.0f;
        return std::abs (x) > 1.0e6f ? std::copysign (1.0e6f, x) : x;
    }

    void updateGainPath (float envelope)
    {
        const float v = std::abs (envelope);
        // Aims above the value so the smoother, starting from the mean, arrives at it in time.
        // With residual 1/3, v = 1 and a mean of 0, the target is 1.5, and two thirds of that is
        // 1. Below the mean the maximum picks v itself.
        const auto target = static_cast<float> (std::max (static_cast<double> (v), (v - residual * mean) / (1.0 - residual)));
        targets.push_back (target);
        if (targets.size() > static_cast<std::size_t> (lookaheadSamples))
            targets.pop_front();

        // Before L targets exist the older part counts as 0.
        const float largest = std::max (0.0f, *std::max_element (targets.begin(), targets.end()));
        y = (1.0 - attack) * y + attack * largest;

        smoothed.pop_front();
        smoothed.push_back (y);
        // After the pop, the front is the value from averagingSamples - 1 steps ago, so the mean
        // spans averagingSamples - 1 values.
        mean += (y - smoothed.front()) / (averagingSamples - 1);
    }

    int process (int n, float** data, float** gains)
    {
        double c = thresholdGain (thresholdDb);
        const double step = pending && n > 0 ? (thresholdGain (pendingDb) - c) / n : 0.0;
        int missing = 0;

        for (int i = 0; i < n; ++i)
        {
            float peak = 0.0f;
            for (std::size_t ch = 0; ch < delays.size(); ++ch)
            {
                const float x = clean (data[ch][i]);
                delays[ch].push_back (x);
                if (std::abs (x) > std::abs (peak))
                    peak = x;
            }

            updateGainPath (release.step (peak, c));
            // Rounding affects the gain alone; the running mean stays in double precision.
            const double m = std::max (roundMean ? static_cast<double> (static_cast<float> (mean)) : mean, 0.0);

            if (delays[0].size() < static_cast<std::size_t> (lookaheadSamples))
                ++missing;
            else
                for (std::size_t ch = 0; ch < delays.size(); ++ch)
                {
                    const double g = std::min (1.0, c / m);
                    // Output is packed to the front of the block. Since i - missing never exceeds
                    // i, no unread input is overwritten.
                    data[ch][i - missing] = static_cast<float> (static_cast<double> (delays[ch].front()) * g);
                    gains[ch][i - missing] = static_cast<float> (g);
                    delays[ch].pop_front();
                }
            // From 0.8 to 0.4 over four samples, the ramp uses 0.8, 0.7, 0.6 and 0.5; the next
            // block starts at 0.4.
            c += step;
        }

        if (pending)
            thresholdDb = pendingDb;
        pending = false;
        return n - missing;
    }

    // The threshold as the limiters take it: at once, or ramped over the next block.
    void setThreshold (float db)
    {
        thresholdDb = db;
        pending = false;
    }
    void setThresholdRamped (float db)
    {
        pendingDb = db;
        pending = true;
    }

    void setReleaseCurve (int type) { release.curve = type; }
    void setAutoReleaseEnabled (bool on) { release.automatic = on; }
    void setReleaseTimeMs (int ms) { release.setReleaseTimeMs (ms); }
    void setAutoReleaseFactor (float factor) { release.factor = factor; }

    ReleaseStageModel release;
    int lookaheadSamples, averagingSamples;
    double attack, residual;
    std::deque<float> targets;
    std::deque<double> smoothed;
    double y = 0.0, mean = 0.0;
    std::vector<std::deque<float>> delays;
    bool roundMean;
    double thresholdDb = -2.0, pendingDb = 0.0;
    bool pending = false;
};
