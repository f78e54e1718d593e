/*
 * Scans attribute text character by character instead of converting it through the framework: one
 * function only judges the exponent's length, the other accumulates an integer that clamps instead
 * of overflowing.
 */
#include "AttributeNumbers.h"

bool isReadableAsDecimal (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    if (*p == '+' || *p == '-')
        ++p;
    while (p.isDigit() || *p == '.')
        ++p;
    if (*p != 'e' && *p != 'E')
        return true;
    ++p;
    if (*p == '+' || *p == '-')
        ++p;
    // Leading zeros don't enlarge an exponent, so 1e0000000005 counts one digit and passes.
    while (*p == '0')
        ++p;
    int significantDigits = 0;
    for (; p.isDigit(); ++p)
        if (++significantDigits > 8)
            return false;
    return true;
}

std::int64_t readInteger (const juce::String& text)
{
    constexpr std::int64_t limit = std::int64_t (1) << 62;
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';
    if (negative || *p == '+')
        ++p;
    std::int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        const auto digit = static_cast<std::int64_t> (*p - '0');
        // Tested before multiplying, so nothing overflows; once at limit, further digits leave it
        // there.
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    return negative ? -value : value;
}
