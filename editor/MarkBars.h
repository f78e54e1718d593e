#pragma once

#include "TimeRange.h"

#include <juce_graphics/juce_graphics.h>

#include <list>

/** Marked stretches of a session (host-rate samples) drawn as bars along a time axis. */
namespace MarkBars
{
/** Where and how the bars go: x = (ms - startMs) / msPerPixel. */
struct Layout
{
    double sampleRate = 0.0;
    double startMs = 0.0;
    double msPerPixel = 0.0;
    float width = 0.0f; // bars wholly outside 0..width are left out
    float y = 0.0f;
    float height = 0.0f;
    float minimumBarWidth = 0.0f;
    float mergeDistancePx = 0.0f; // ranges closer than this are drawn as one bar
};

/** Fills the bars of a sorted list in the context's current colour; nothing for an unusable layout. */
void draw (juce::Graphics& g, const std::list<TimeRange>& ranges, const Layout& layout);

/** The bars' horizontal extents (x, width) in the order they are drawn. */
std::vector<juce::Range<float>> barsOf (const std::list<TimeRange>& ranges, const Layout& layout);
} // namespace MarkBars
