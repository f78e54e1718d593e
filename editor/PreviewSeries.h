#pragma once

#include "Decibels.h"
#include "GraphPath.h"
#include "HouseColours.h"

#include <functional>
#include <memory>
#include <vector>

/** One plotted series of the overview strip: its path, its current value (dB) and its vertical gradient. */
struct PreviewSeries
{
    std::shared_ptr<GraphPath> path;
    std::function<float()> currentValue;
    juce::Colour topColour;
    juce::Colour bottomColour;
    bool areaMode = false;
};

/** The strip's series over a limiting recorder (the limiter, or the library's history dynamics processor),
    in drawing order: output-peak area, threshold line, gain-reduction area. Read while no recorder is there,
    the values are -infinity. */
template <typename Recorder>
std::vector<PreviewSeries> limitingSeries (std::shared_ptr<GraphPath> threshold, std::shared_ptr<GraphPath> peak,
                                           std::shared_ptr<GraphPath> gainReduction,
                                           std::function<std::shared_ptr<Recorder>()> recorder)
{
    const auto read = [recorder] (float (*value) (const Recorder&)) {
        return [recorder, value] {
            const auto r = recorder();
            return r != nullptr ? value (*r) : minusInfinity;
        };
    };
    const auto gainReductionColour = juce::Colour (HouseColours::redPink).withAlpha (0.3f);
    return {
        { std::move (peak), read ([] (const Recorder& r) { return r.getRecentMaxPeakDb(); }), juce::Colour (HouseColours::darkCyan),
          juce::Colour (HouseColours::darkCyan), true },
        { std::move (threshold), read ([] (const Recorder& r) { return r.getThreshold(); }), juce::Colour (HouseColours::thresholdGrey),
          juce::Colour (HouseColours::thresholdGrey), false },
        { std::move (gainReduction), read ([] (const Recorder& r) { return r.getRecentMaxGainReductionDb(); }),
          gainReductionColour, gainReductionColour, true },
    };
}
