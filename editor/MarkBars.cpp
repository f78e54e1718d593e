/*
 * Turns sample ranges into pixel bars on a time axis. draw and barsOf share forEachBar, so the
 * reported extents match what is painted; it merges close neighbours, converts to pixels, then
 * drops or clips bars at the edges.
 */
#include "MarkBars.h"

#include <algorithm>
#include <cmath>

namespace MarkBars
{
namespace
{
// NaN fails here too; passing this check means the divisions below have positive divisors.
bool usable (const Layout& l)
{
    return std::isfinite (l.sampleRate) && l.sampleRate > 0.0 && std::isfinite (l.msPerPixel) && l.msPerPixel > 0.0
           && std::isfinite (l.startMs) && l.width > 0.0f;
}

template <typename Visit>
void forEachBar (const std::list<TimeRange>& ranges, const Layout& l, Visit&& visit)
{
    if (! usable (l) || ranges.empty())
        return;

    // The merge distance in samples: 2 px at 10 ms per pixel and 48000 Hz is 960.
    const double gapSamples = (double) l.mergeDistancePx * l.msPerPixel * l.sampleRate / 1000.0;
    const auto emit = [&] (TimeRange r) {
        const double x0 = ((double) r.start * 1000.0 / l.sampleRate - l.startMs) / l.msPerPixel;
        const double x1 = ((double) r.end * 1000.0 / l.sampleRate - l.startMs) / l.msPerPixel;
        // Short ranges are widened to the right, so their start stays exact.
        const double w = std::max ((double) l.minimumBarWidth, x1 - x0);
        if (x0 + w < 0.0 || x0 >= (double) l.width)
            return;
        // Clipped a little beyond the edges, so that far-off ends stay sane floats.
        const double left = std::max (x0, -(double) l.minimumBarWidth - 1.0);
        const double right = std::min (x0 + w, (double) l.width + (double) l.minimumBarWidth + 1.0);
        visit (juce::Range<float> ((float) left, (float) right));
    };

    auto current = ranges.front();
    for (auto it = std::next (ranges.begin()); it != ranges.end(); ++it)
    {
        // Needs ranges sorted by start; an overlap gives a negative gap.
        if ((double) it->start - (double) current.end < gapSamples)
        {
            // A range may end inside the current one, hence the maximum.
            current.end = std::max (current.end, it->end);
            continue;
        }
        emit (current);
        current = *it;
    }
    // The last bar has no successor to trigger its output.
    emit (current);
}
} // namespace

void draw (juce::Graphics& g, const std::list<TimeRange>& ranges, const Layout& layout)
{
    forEachBar (ranges, layout, [&] (juce::Range<float> bar) {
        g.fillRect (bar.getStart(), layout.y, bar.getLength(), layout.height);
    });
}

std::vector<juce::Range<float>> barsOf (const std::list<TimeRange>& ranges, const Layout& layout)
{
    std::vector<juce::Range<float>> bars;
    forEachBar (ranges, layout, [&] (juce::Range<float> bar) { bars.push_back (bar); });
    return bars;
}
} // namespace MarkBars
