#pragma once

#include "PreviewScope.h"
#include "PreviewSource.h"
#include "TimeRange.h"

#include <cstdint>
#include <functional>
#include <list>

/** The 8 px bar over a long session: where history exists, the current position, the main graph's window
    and a window of its own that chooses the stretch the overview strip shows. That window follows the
    transport from the start, and stays where the user puts it until the position jumps or a drag of the
    strip's window ends around the current position. */
class FullOverview : public juce::Component
{
public:
    explicit FullOverview (PreviewSource source);

    /** Moves the strip's preview window (previewStartMs) and its span limit as this bar's window asks. */
    void update (uint64_t& previewStartMs, uint64_t& previewSpanLimitMs, uint64_t scopeStartMs, uint64_t scopeEndMs);
    void setFollowing (bool follow) { scope.userPlaced = ! follow; }
    bool isFollowing() const noexcept { return ! scope.userPlaced; }

    float msPerPixel() const;
    float msToX (uint64_t ms) const;
    uint64_t xToMs (float x) const;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The strip's mark lists, handed over at each of its updates. */
    const std::list<TimeRange>* primaryMarks = nullptr;
    const std::list<TimeRange>* secondaryMarks = nullptr;
    PreviewScope scope;
    uint64_t windowStartMs = 0, windowEndMs = 0;
    uint64_t maxPositionMs = 0, currentPositionMs = 0;
    uint64_t mainScopeStartMs = 0, mainScopeEndMs = 0;
    uint64_t minimumSpanMs = 600000;

private:
    PreviewSource source;
    float barHeight = 2.0f;
    bool clicked = false;
};
