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

// The meters' reading of a part of a signal is what the whole-signal meters
// read over the whole: the Annex filter as the 4x meter, the interpolator as
// libebur128 itself, at every factor libebur128 chooses.
TEST (TruePeakMeasurement, MetersReadingOfAPartAgreesWithTheWholeSignalMeters)
{
    for (double rate : { 44100.0, 96000.0, 192000.0 })
    {
        const auto length = static_cast<std::size_t> (rate / 10.0);
        TestSignals::Multichannel noise { TestSignals::whiteNoise (0.5, length, 3) };
        TestSignals::applyFades (noise[0], length / 10);
        const double whole = std::max (measureBs1770AnnexTruePeakDb (noise[0]), measureEbur128TruePeakDb (noise, rate));
        EXPECT_NEAR (measureMetersTruePeakDb (noise[0], 0, length + 1, rate), whole, 0.001) << rate;

        // A near-Nyquist sine, which the two meters read differently.
        auto tone = TestSignals::sine (rate, 0.45 * rate, 0.5, length, 0.3);
        TestSignals::applyFades (tone, length / 10);
        const double toneWhole = std::max (measureBs1770AnnexTruePeakDb (tone), measureEbur128TruePeakDb ({ tone }, rate));
        EXPECT_NEAR (measureMetersTruePeakDb (tone, 0, length + 1, rate), toneWhole, 0.001) << rate;
    }
}
