#pragma once

#include <juce_graphics/juce_graphics.h>

// A new path holding icon number `number`, loaded from the vector data embedded
// in the library; an empty path for a number that has no icon. Used by the
// editor's shape buttons, which scale the icon to their size.
//
// In use: 7 reset (circular arrow), 13 information (question mark in a circle),
// 14 collapse (triangle down), 15 expand (triangle left), 31 resume (arrow
// jumping over a dot), 32 bypass (power symbol).
juce::Path getIconPath (int number);
