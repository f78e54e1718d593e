#pragma once

#include "HistorySummary.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <memory>
#include <vector>

class HistoryVector;
class ScalingValueConverter;

/** One plotted series of the limiting history.

    Reads a session history in place (never owning it), thins the visible stretch to about one point per
    2.5 pixels keeping each group's largest value, leaves gaps where nothing was recorded and builds a line
    or a closed area. Each series keeps two paths of the same history: the main graph's and the overview
    strip's. Message thread only; the caller keeps the history's owner alive during an update. */
class GraphPath
{
public:
    /** A plotted point: the end of the update it describes (ms) and a fraction of the height from the top,
        or +infinity for a gap. */
    struct Point
    {
        uint64_t timeMs;
        float y;
    };

    explicit GraphPath (std::shared_ptr<ScalingValueConverter> converter);

    /** Refers to a history without owning it; a different history clears both paths. */
    void setHistory (HistoryVector* history);
    HistoryVector* getHistory() const noexcept { return history.get(); }

    /** Pixel sizes of the main plot and of the overview strip. */
    void setSizes (uint64_t mainWidth, uint64_t mainHeight, uint64_t previewWidth, uint64_t previewHeight);

    /** Rebuilds the main path for the window ending at endMs; skipped until the history holds two updates. */
    void update (int endMs, uint64_t maxPositionMs, int currentPositionMs, float currentDb, bool areaMode,
                 bool showCurrentValue);

    /** Rebuilds the overview path for the stretch startMs..endMs, never finer than the main graph's scale. */
    void updatePreview (int startMs, int endMs, int currentPositionMs, float currentDb, bool areaMode);

    /** Draws with the context's current fill: areas filled, lines stroked 2 px (main) or 1 px (overview). */
    void draw (juce::Graphics& g) const;
    void drawPreview (juce::Graphics& g) const;

    /** Fraction of the height from the top at which a level (dB) is drawn. */
    float valueToY (float db) const;

    Point getPointAt (int index) const;

    /** Points of the window startMs..endMs after thinning (factor pixels' worth of history a group). */
    std::vector<Point> getPoints (float msPerPixel, float factor, uint64_t startMs, uint64_t endMs) const;

    void setEnabled (bool shouldBeEnabled);

    /** Drops the reusable point buffer; the paths are rebuilt on every update anyway. */
    void invalidate();

    const juce::Path& getMainPath() const noexcept { return mainPath; }
    const juce::Path& getPreviewPath() const noexcept { return previewPath; }
    bool isAreaMode() const noexcept { return areaMode; }

    bool enabled = true;
    bool hidden = false;
    bool isGainReduction = false;

private:
    void fillPoints (std::vector<Point>& out, float msPerPixel, float factor, uint64_t startMs, uint64_t endMs) const;
    void scannedPoints (std::vector<Point>& out, int64_t count, int64_t first, int64_t stop, int64_t step) const;
    void summarisedPoints (std::vector<Point>& out, int64_t count, int64_t first, int64_t stop, int64_t step) const;

    // Groups of this many values or more are thinned from kept summaries instead of reading every value.
    static constexpr int64_t summarisedStep = 16;
    static constexpr int64_t summarisedCountLimit = int64_t (1) << 24;
    void buildPath (juce::Path& path, int64_t endMs, float msPerPixel, float width, float height, float currentDb);
    void buildLine (juce::Path& path, const std::vector<Point>& points, uint64_t endMs, float msPerPixel, float width,
                    float height, float yNow);
    void buildArea (juce::Path& path, const std::vector<Point>& points, uint64_t endMs, float msPerPixel, float width,
                    float height) const;

    std::shared_ptr<ScalingValueConverter> converter;
    uint64_t mainWidth = 400, mainHeight = 400;
    uint64_t previewWidth = 0, previewHeight = 0;
    std::shared_ptr<HistoryVector> history;
    int64_t currentPositionMs = 0;
    juce::Path previewPath;
    juce::Path mainPath;
    bool areaMode = false;
    float decimationFactor = 2.5f;
    bool showCurrentValue = true;
    std::vector<Point> pointBuffer;
    // A cache of what was read: filling points stays a reading operation for the series' users.
    mutable HistorySummary summary;
};
