#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "FloatExp.h"

namespace
{
std::uint32_t bitsOf (float v)
{
    std::uint32_t bits;
    std::memcpy (&bits, &v, sizeof bits);
    return bits;
}

void expectSameAsLibm (double x)
{
    ASSERT_EQ (bitsOf (FloatExp::expRoundedToFloat (x)), bitsOf (static_cast<float> (std::exp (x)))) << "exp (" << x << ")";
}
} // namespace

// The release stage's tracking filter takes exp (f x -2 pi / rate) for every
// cutoff f from 20 Hz to the rate: every 61st float of that range at each
// oversampled rate the limiter runs at.
TEST (FloatExp, MatchesLibmForTheTrackingFilterCoefficients)
{
    for (const float rate : { 192000.0f, 220500.0f, 264600.0f, 352800.0f, 384000.0f, 200000.0f })
    {
        std::uint32_t bits = bitsOf (20.0f);
        for (float f = 20.0f; f <= rate; bits += 61u, std::memcpy (&f, &bits, sizeof f))
            expectSameAsLibm (static_cast<double> (f) * -6.283185307179586 / static_cast<double> (rate));
    }
}

TEST (FloatExp, MatchesLibmAcrossAndOutsideItsOwnRange)
{
    std::mt19937_64 rng (11);
    std::uniform_real_distribution<double> anywhere (-20.0, 4.0);
    for (int i = 0; i < 2000000; ++i)
        expectSameAsLibm (anywhere (rng));
    for (const double x : { 0.0, -0.0, -16.0, -1.0e-300, -700.0, -800.0, 1.0, 710.0 })
        expectSameAsLibm (x);
    EXPECT_TRUE (std::isnan (FloatExp::expRoundedToFloat (std::nan (""))));
    EXPECT_EQ (FloatExp::expRoundedToFloat (-INFINITY), 0.0f);
}

// Where the estimate lies near the midpoint between two floats, libm decides:
// arguments whose exact exp lies within a few units of a double of a midpoint.
TEST (FloatExp, MatchesLibmNextToRoundingMidpoints)
{
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> values (1.2e-7f, 1.0f);
    for (int i = 0; i < 200000; ++i)
    {
        const float below = values (rng);
        const double midpoint = (static_cast<double> (below) + static_cast<double> (std::nextafter (below, 2.0f))) / 2.0;
        const double x = std::log (midpoint);
        for (const double nearby : { x, std::nextafter (x, 0.0), std::nextafter (x, -1.0) })
            if (nearby >= -16.0 && nearby <= 0.0)
                expectSameAsLibm (nearby);
    }
}
