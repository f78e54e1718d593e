#pragma once

#include "HorizontalLines.h"
#include "LimiterHistoryView.h"
#include "MeterComponent.h"
#include "VerticalScale.h"

#include <memory>
#include <vector>

class PelnLimiterAudioProcessor;
class ScalingValueConverter;

/** The expanded editor's display: the history view on the left, a true-peak meter per limiter channel and a
    gain-reduction meter between two dB scales on the right, the dB grid across both, the threshold line and
    a line that follows the pointer. Owns the editor's one ScalingValueConverter. Message thread only. */
class Visualization : public juce::Component
{
public:
    explicit Visualization (PelnLimiterAudioProcessor& processor);

    /** One editor tick: pointer line, meter count and levels from the current limiter. */
    void update();

    void setThreshold (float thresholdDb);
    float getThreshold() const noexcept { return thresholdDb; }
    void pauseHistoryView();

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Meter bar width and gap for m meters. */
    static void meterGeometry (int numMeters, int& barWidth, int& gap);

    std::shared_ptr<ScalingValueConverter> converter;
    MeterComponent gainReductionMeter;
    std::vector<std::shared_ptr<MeterComponent>> channelMeters;

private:
    void scalingChanged();
    void placeThresholdLine();
    void addChannelMeter();

    PelnLimiterAudioProcessor* processor;

public:
    VerticalScale rightScale;
    VerticalScale leftScale;
    LimiterHistoryView historyView;
    juce::ColourGradient backgroundGradient;
    HorizontalLines gridLines;
    juce::DrawableRectangle hoverLine;
    juce::DrawableRectangle thresholdLine;

private:
    float thresholdDb = 0.0f;
};
