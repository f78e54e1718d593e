/*
 * Feeds the same blocks to two equal measurement objects, one directly and one through the
 * measuring thread, and compares their figures. The thread's finish has to come before the results
 * are read, as until then blocks may still be waiting.
 */
#include "MeasurementThread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

// Measured on their own thread, in chunks, the figures are exactly those measured in place, whatever the
// blocks the render hands over.
TEST (MeasurementThread, GivesTheFiguresMeasuredInPlace)
{
    const int length = 48000 * 3;
    std::vector<float> in[2], out[2];
    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
        {
            const float x = 0.8f * (float) std::sin (0.05 * i + c) + 0.1f * noise (random);
            in[c].push_back (x);
            // The output is halved for 5000 samples (about 104 ms) out of each 20000, a reduction
            // of 20 * log10 (2) = 6.02 dB.
            out[c].push_back (x * (i % 20000 < 5000 ? 0.5f : 1.0f));
        }

    SignalMeasurements direct (2, 48000.0, 1.0), threaded (2, 48000.0, 1.0);
    {
        MeasurementThread thread (threaded, 2);
        // Sizes from one sample to 40000, to vary how blocks fall against the thread's chunks.
        std::uniform_int_distribution<int> size (1, 40000);
        for (int start = 0; start < length;)
        {
            const int n = std::min (size (random), length - start);
            const float* inputs[] = { in[0].data() + start, in[1].data() + start };
            const float* outputs[] = { out[0].data() + start, out[1].data() + start };
            direct.addInput (inputs, n);
            direct.addOutput (inputs, outputs, n);
            thread.addInput (inputs, n);
            thread.addOutput (inputs, outputs, n);
            start += n;
        }
        thread.finish();
    }
    // Exact equality is meant: the same arithmetic in the same order leaves no rounding
    // difference.
    EXPECT_EQ (threaded.getInputTruePeakDb(), direct.getInputTruePeakDb());
    EXPECT_EQ (threaded.getOutputTruePeakDb(), direct.getOutputTruePeakDb());
    const auto a = threaded.finishGainReduction();
    const auto b = direct.finishGainReduction();
    EXPECT_EQ (a.mean, b.mean);
    EXPECT_EQ (a.maximum, b.maximum);
    EXPECT_NEAR (a.maximum, 6.02, 0.05);
}
