#pragma once

#include "FullOverview.h"
#include "PreviewScope.h"
#include "PreviewSeries.h"
#include "PreviewSource.h"

#include "HistoryDynamicsProcessor.h"
#include "LoudnessMeter.h"
#include "TimeRange.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <vector>

class HistoryTruePeakBrickWallLimiter;
class ScalingValueConverter;

/** The overview strip above the history graph: a long stretch of the session in small, with the zoom window
    that chooses what the main graph shows, and the full overview bar for sessions longer than the span
    limit. The history view calls update on each of its ticks; the strip's own timer only repaints. */
class PreviewSection : public juce::Component, public juce::Timer
{
public:
    using LimiterSource = std::function<std::shared_ptr<HistoryTruePeakBrickWallLimiter>()>;
    using ProcessorSource = std::function<std::shared_ptr<HistoryDynamicsProcessor>()>;

    /** Over a limiter: threshold line, output-peak area and gain-reduction area. */
    PreviewSection (std::shared_ptr<GraphPath> thresholdSeries, std::shared_ptr<GraphPath> peakSeries,
                    std::shared_ptr<GraphPath> gainReductionSeries, const LimiterSource& limiterSource,
                    std::shared_ptr<ScalingValueConverter> converter);

    /** Over a history dynamics processor: the same three series, colours and fallbacks as over the limiter. */
    PreviewSection (std::shared_ptr<GraphPath> thresholdSeries, std::shared_ptr<GraphPath> peakSeries,
                    std::shared_ptr<GraphPath> gainReductionSeries, const ProcessorSource& processorSource,
                    std::shared_ptr<ScalingValueConverter> converter);

    /** Over a loudness meter, which must outlive the strip: momentary (p1) and short-term (p2) lines over
        true-peak (p3) and RMS (p4) areas. */
    PreviewSection (std::shared_ptr<GraphPath> momentarySeries, std::shared_ptr<GraphPath> shortTermSeries,
                    std::shared_ptr<GraphPath> truePeakSeries, std::shared_ptr<GraphPath> rmsSeries,
                    const LoudnessMeter& meter, std::shared_ptr<ScalingValueConverter> converter);

    /** Over any recorder; series in drawing order. */
    PreviewSection (PreviewSource source, std::vector<PreviewSeries> series,
                    std::shared_ptr<ScalingValueConverter> converter);

    /** The same with the source's four functions one by one. */
    PreviewSection (std::function<uint64_t()> currentPositionSource, std::function<uint64_t()> maxPositionSource,
                    std::function<float()> sampleRateSource,
                    std::function<bool (uint64_t, uint64_t)> historyInRangeSource, std::vector<PreviewSeries> series,
                    std::shared_ptr<ScalingValueConverter> converter);

    void update();

    uint64_t getScopeEndMs() const noexcept { return scopeEndMs; }
    uint64_t getScopeStartMs() const noexcept { return scopeStartMs; }
    uint64_t getPreviewStartMs() const noexcept { return previewStartMs; }
    uint64_t getPreviewSpanMs() const noexcept { return previewSpanMs; }
    uint64_t getPreviewSpanLimitMs() const noexcept { return previewSpanLimitMs; }
    float getOverviewHeight() const noexcept { return overviewHeight; }

    float previewMsPerPixel() const;
    uint64_t xToMs (float x) const;
    float msToWidth (uint64_t ms) const;
    float msToX (int ms) const;
    void setScope (uint64_t startMs, uint64_t endMs);
    bool isScopeUserPlaced() const noexcept { return scope.userPlaced; }
    void setCurrentPositionMs (uint64_t ms) { currentPositionMs = ms; }

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    /** Lists of marked stretches (host-rate samples) drawn as bars over the strip and the full overview;
        the owner keeps them alive while attached. Null: nothing drawn. */
    void setMarks (const std::list<TimeRange>* primary, const std::list<TimeRange>* secondary);

    const std::list<TimeRange>* primaryMarks = nullptr;
    const std::list<TimeRange>* secondaryMarks = nullptr;
    bool paused = false;
    PreviewScope scope;
    FullOverview fullOverview;

private:
    void layoutScope();

    uint64_t previewSpanMs = 0;
    uint64_t previewStartMs = 0;
    uint64_t currentPositionMs = 0;
    std::vector<PreviewSeries> series;
    uint64_t scopeStartMs = 0, scopeEndMs = 0;
    uint64_t scopeWidthMs = 0;
    uint64_t previewSpanLimitMs = 1800000;
    int timerRateHz = 15;
    PreviewSource source;
    bool dragEnded = false;
    std::shared_ptr<ScalingValueConverter> converter;
    uint64_t maxPositionMs = 0;
    uint64_t lastCurrentPositionMs = 0;
    float overviewHeight = 0.0f;
};

// The strip over the library's other recorders, defined here so that only a caller compiles them and links
// the processor or the meter: the plug-in builds the strip over its limiter alone and ships neither.
inline PreviewSection::PreviewSection (std::shared_ptr<GraphPath> thresholdSeries, std::shared_ptr<GraphPath> peakSeries,
                                       std::shared_ptr<GraphPath> gainReductionSeries, const ProcessorSource& source,
                                       std::shared_ptr<ScalingValueConverter> c)
    : PreviewSection (PreviewSource::over (source),
                      limitingSeries (std::move (thresholdSeries), std::move (peakSeries),
                                      std::move (gainReductionSeries), source),
                      std::move (c))
{
}

inline PreviewSection::PreviewSection (std::shared_ptr<GraphPath> momentarySeries, std::shared_ptr<GraphPath> shortTermSeries,
                                       std::shared_ptr<GraphPath> truePeakSeries, std::shared_ptr<GraphPath> rmsSeries,
                                       const LoudnessMeter& meter, std::shared_ptr<ScalingValueConverter> c)
    : PreviewSection (PreviewSource::overMeter (meter),
                      {
                          { std::move (truePeakSeries), [&meter] { return meter.getRecentMaxTruePeak(); },
                            juce::Colour (HouseColours::darkCyan), juce::Colour (HouseColours::darkCyan), true },
                          { std::move (rmsSeries), [&meter] { return meter.getRecentMaxRms(); },
                            juce::Colour (HouseColours::lilac).withAlpha (0.5f), juce::Colour (HouseColours::lilac).withAlpha (0.5f), true },
                          { std::move (momentarySeries), [&meter] { return meter.getRecentMaxMomentary(); },
                            juce::Colour (HouseColours::lime), juce::Colour (HouseColours::darkLime), false },
                          { std::move (shortTermSeries), [&meter] { return meter.getRecentMaxShortTerm(); },
                            juce::Colour (HouseColours::mint), juce::Colour (HouseColours::darkMint), false },
                      },
                      std::move (c))
{
}
