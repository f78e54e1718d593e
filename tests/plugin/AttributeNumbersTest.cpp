/*
 * Checks the two guards used before attribute text becomes a number: one refuses decimals with an
 * overlong exponent, the other reads integers and saturates them.
 */
#include "AttributeNumbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Ordinary numbers read as the framework reads them; only exponents too long
// for its reader are refused.
TEST (AttributeNumbers, DecimalsTheFrameworkReadsSafelyAreTakenAndOverlongExponentsRefused)
{
    // Leading zeros of an exponent don't count: "1e00000000000007" is taken, while nine
    // significant digits are refused, with or without zeros before them.
    const struct
    {
        const char* text;
        bool readable;
    } cases[] = {
        { "-7.5", true },         { "  16", true },          { "1e3", true },           { "1E-3", true },
        { "2.5e+12", true },      { "1e00000000000007", true }, { "-.5e12345678", true }, { "abc", true },
        { "", true },             { "1e", true },            { "1e123456789", false },  { "1E-999999999999", false },
        { "9.9e+000123456789", false }, { "  -3e99999999999999999999", false },
    };
    for (const auto& c : cases)
    {
        const juce::String text (c.text);
        EXPECT_EQ (isReadableAsDecimal (text), c.readable) << c.text;
        if (c.readable)
        {
            // What the state reader then does with it: the framework's own value.
            const auto value = text.getDoubleValue();
            // A huge exponent may overflow to infinity, which is accepted here; only NaN fails.
            EXPECT_TRUE (std::isfinite (value) || std::isinf (value)) << c.text;
        }
    }
}

TEST (AttributeNumbers, IntegersAsTheFrameworkReadsThemSaturatedInsteadOfWrapped)
{
    const char* ordinary[] = { "0", "42", "-17", "  2147483647", "-2147483647", "12abc", "abc", "", "+5", "4294967295" };
    for (const auto* text : ordinary)
        EXPECT_EQ (readInteger (text), juce::String (text).getLargeIntValue()) << text;

    // The bound is 2^62, not the type's own limit, so even -2^63, which fits in 64 bits, is drawn
    // in to -2^62.
    constexpr auto limit = std::int64_t (1) << 62;
    EXPECT_EQ (readInteger ("-9223372036854775808"), -limit);
    EXPECT_EQ (readInteger ("99999999999999999999999999"), limit);
    EXPECT_EQ (readInteger ("-99999999999999999999999999"), -limit);
}
