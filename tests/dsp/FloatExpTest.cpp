#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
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

// The four-lane form too where the processor has it: x in each lane in turn,
// beside arguments in and outside the range.
void expectSameAsLibm (double x)
{
    ASSERT_EQ (bitsOf (FloatExp::expRoundedToFloat (x)), bitsOf (static_cast<float> (std::exp (x)))) << "exp (" << x << ")";
    if (! __builtin_cpu_supports ("avx2"))
        return;
    static unsigned lane = 0;
    lane = (lane + 1) % 4;
    double arguments[4] = { -0.25, x * 0.5, -17.0, std::nextafter (x, 0.0) };
    arguments[lane] = x;
    float results[4];
    FloatExp::expRoundedToFloat4 (arguments, results);
    for (int i = 0; i < 4; ++i)
        if (! std::isnan (arguments[i]))
            ASSERT_EQ (bitsOf (results[i]), bitsOf (static_cast<float> (std::exp (arguments[i])))) << "exp (" << arguments[i] << "), lane " << i;
        else
            ASSERT_TRUE (std::isnan (results[i]));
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
    if (__builtin_cpu_supports ("avx2"))
    {
        const double infinity = std::numeric_limits<double>::infinity();
        const double arguments[] = { std::nan (""), -infinity, infinity, -1.0, -16.0, 0.0, -0.0, -16.000001 };
        float results[8];
        FloatExp::expRoundedToFloat4 (arguments, results);
        FloatExp::expRoundedToFloat4 (arguments + 4, results + 4);
        EXPECT_TRUE (std::isnan (results[0]));
        for (int i = 1; i < 8; ++i)
            EXPECT_EQ (bitsOf (results[i]), bitsOf (static_cast<float> (std::exp (arguments[i])))) << "exp (" << arguments[i] << ")";
    }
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

// The release stage's cutoff drifts: walks of steps from 2^-30 to 2^-3, so
// that the argument stays near its anchor for long stretches and leaves it
// again, over the whole range and past both of its ends.
TEST (FloatExp, NearbyExpMatchesLibmAlongSlowAndFastWalks)
{
    std::mt19937_64 rng (23);
    std::normal_distribution<double> step (0.0, 1.0);
    std::uniform_real_distribution<double> start (-16.5, 0.5), scale (-30.0, -3.0);
    for (int walk = 0; walk < 400; ++walk)
    {
        FloatExp::NearbyExp exp;
        double x = start (rng);
        const double size = std::exp2 (scale (rng));
        for (int i = 0; i < 5000; ++i)
        {
            x += size * step (rng);
            ASSERT_EQ (bitsOf (exp (x)), bitsOf (static_cast<float> (std::exp (x)))) << "exp (" << x << ")";
        }
    }
    // Arguments that must not anchor it, between ones that use the anchor.
    const double infinity = std::numeric_limits<double>::infinity();
    FloatExp::NearbyExp exp;
    for (const double x : { -1.0, infinity, -1.0 + 0x1p-20, -infinity, -1.0 - 0x1p-20, 800.0, -1.0, -20.0, -1.0 })
        EXPECT_EQ (bitsOf (exp (x)), bitsOf (static_cast<float> (std::exp (x)))) << "exp (" << x << ")";
    EXPECT_TRUE (std::isnan (exp (std::nan (""))));
    EXPECT_EQ (bitsOf (exp (-1.0)), bitsOf (static_cast<float> (std::exp (-1.0))));
}
