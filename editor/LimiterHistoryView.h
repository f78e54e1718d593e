#pragma once

#include "GraphBackground.h"
#include "GraphPath.h"
#include "PreviewSection.h"

#include <cstdint>
#include <functional>
#include <memory>

class HistoryTruePeakBrickWallLimiter;
class ScalingValueConverter;

/** The scrolling graph of the limiting session: threshold line, output true-peak area and gain-reduction
    area over a time axis, the overview strip above, the current position and a read-out under the pointer.
    Its timer (25 Hz) reads the current limiter's histories in place while the history thread writes them. */
class LimiterHistoryView : public juce::Component, public juce::Timer
{
public:
    using LimiterSource = std::function<std::shared_ptr<HistoryTruePeakBrickWallLimiter>()>;

    LimiterHistoryView (std::shared_ptr<ScalingValueConverter> converter, LimiterSource limiterSource);

    void pause();
    void resume();
    void invalidatePaths();

    float samplesToMs (uint32_t samples) const;
    uint32_t msToSamples (float ms) const;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    /** Box of the pointer read-out for a pointer at x (view coordinates), as painted. */
    static juce::Rectangle<float> readoutBoxFor (int mouseX);
    /** Left edge of the read-out's 80 px text column; the texts end 12 px inside the box's right edge. */
    static int readoutTextX (int mouseX) noexcept { return mouseX < 90 ? mouseX : mouseX - 100; }
    /** Time under the pointer, or none when the pointer is over the strip or beyond the newest data. */
    static juce::String formatReadoutTime (uint64_t timeMs);
    bool readoutTimeAt (juce::Point<int> mouse, uint64_t& timeMs) const;
    float currentPositionX() const;

    GraphPath thresholdSeries;
    GraphPath peakSeries;
    GraphPath gainReductionSeries;
    bool paused = false;
    bool showCurrentValue = true;
    int graphTop = 100;
    juce::ColourGradient backgroundGradient;

private:
    void drawPointerReadout (juce::Graphics& g, juce::Point<int> mouse);

    LimiterSource limiterSource;
    uint64_t viewEndMs = 0;

public:
    GraphBackground graphBackground;
    PreviewSection previewSection;

private:
    std::shared_ptr<ScalingValueConverter> converter;
    int32_t currentPositionMs = 0;
};
