#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// Numbers in the attributes of XML from outside (a project's state, a file on
// disk), read as the framework reads them but never handed to its parsers in
// a form they overflow on: the framework's decimal reader sums an exponent of
// any length in an int, and its integer reader is the C library's atoi, whose
// result is undefined for a value out of range.

// Whether the framework's decimal reader (String::getDoubleValue, and var's
// conversions to float, int and bool) reads text without overflowing: false
// for an exponent of more than eight significant digits, whose value would
// be infinite or zero anyway.
bool isReadableAsDecimal (const juce::String& text);

// The text as the framework's integer reader takes it (white space, an
// optional sign, then digits up to the first other character; 0 without
// digits), saturated to the range of 63 bits.
std::int64_t readInteger (const juce::String& text);
