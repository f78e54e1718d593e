#include <gtest/gtest.h>

#include "TestSignals.h"
#include "TruePeak.h"

// The measurement every true-peak test relies on: the inter-sample trap reads
// its full amplitude although its samples sit 3 dB lower.
TEST (TruePeakMeasurement, SeesTheInterSamplePeak)
{
    auto trap = TestSignals::interSamplePeakSine (0.5, 48000);
    TestSignals::applyFades (trap, 4800);
    EXPECT_NEAR (measureSamplePeakDb (trap), TestSignals::gainToDb (0.5) - 3.0103, 0.01);
    EXPECT_NEAR (measureTruePeakDb (trap), TestSignals::gainToDb (0.5), 0.05);
}
