/*
 * Lays out the expanded display and refreshes it on each call of update(). One
 * ScalingValueConverter is shared by the scales, meters and history view; when it reports a
 * change, scalingChanged() rebuilds the ticks, then the grid lines made from them, and stores the
 * vertical scaling in the view state. resized() derives the bounds from the meter count, so
 * update() calls it again whenever it adds or removes a channel meter to match the limiter.
 */
#include "Visualization.h"

#include "Decibels.h"
#include "HistoryTruePeakBrickWallLimiter.h"
#include "HouseColours.h"
#include "PluginProcessor.h"
#include "ScalingValueConverter.h"

#include <cmath>

namespace
{

// The corners passed are top left, top right and bottom left, so the line is one pixel thick and
// extends down from y.
void setHorizontalLine (juce::DrawableRectangle& line, float x0, float x1, float y)
{
    line.setRectangle (juce::Parallelogram<float> ({ x0, y }, { x1, y }, { x0, y + 1.0f }));
}
} // namespace

// Members are built in declaration order, so converter must stay declared before the members that
// take it. gainReductionMeter receives the address of rightScale before that scale is constructed,
// so its constructor may keep the pointer but must not use the scale. historyView gets a function
// rather than a limiter and can thus ask for the current one; the function refers to the
// processor, which must outlive it.
Visualization::Visualization (PelnLimiterAudioProcessor& p)
    : converter (std::make_shared<ScalingValueConverter> (p.getViewState().getVerticalScaling(), p.getViewState().getHorizontalScaling())),
      gainReductionMeter (converter, &rightScale, HouseColours::lime, HouseColours::lime, 255),
      processor (&p),
      rightScale (converter),
      leftScale (converter),
      historyView (converter, [&p] { return p.getLimiter(); })
{
    addAndMakeVisible (historyView);
    gainReductionMeter.setMeterType (0);

    for (int i = 0; i < p.getTotalNumInputChannels(); ++i)
        addChannelMeter();

    addAndMakeVisible (gainReductionMeter);
    for (auto* scale : { &leftScale, &rightScale })
    {
        scale->setHighlighted (false);
        addAndMakeVisible (*scale);
        scale->setScalingLimits (10.0f, 100.0f);
    }

    thresholdLine.setFill (juce::Colour (HouseColours::orange));
    addAndMakeVisible (gridLines);
    addAndMakeVisible (thresholdLine);
    addChildComponent (hoverLine);

    // Nothing behind an opaque component is drawn, so paint() has to fill the whole area.
    setOpaque (true);
    converter->addListener ([this] { scalingChanged(); });

    gridLines.setLineColour (juce::Colour (HouseColours::greyViolet).withAlpha (0.5f));
    gridLines.setShowHighlightLine (true);
    setInterceptsMouseClicks (true, true);
}

// Gives the meter no bounds: a call of resized() has to follow, as in update().
void Visualization::addChannelMeter()
{
    auto meter = std::make_shared<MeterComponent> (converter, &rightScale, HouseColours::lime, HouseColours::lime, 255);
    meter->setMeterType (2);
    channelMeters.push_back (meter);
    addAndMakeVisible (*meter);
}

// Shares 100 pixels among the meters. Three meters get 33 each: a bar of 15 and a gap capped at
// 10. Six get 16 each, too few for a full bar, so the bar shrinks to 14 and the gap to 2.
void Visualization::meterGeometry (int numMeters, int& barWidth, int& gap)
{
    const int q = 100 / juce::jmax (1, numMeters);
    if (q - 2 < 15)
    {
        barWidth = q - 2;
        gap = 2;
    }
    else
    {
        barWidth = 15;
        gap = juce::jmin (q - 15, 10);
    }
}

void Visualization::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int numMeters = (int) channelMeters.size() + 1;

    int barWidth = 0, gap = 0;
    meterGeometry (numMeters, barWidth, gap);
    // Many channels would leave no bar: keep one pixel so no bound is negative.
    barWidth = juce::jmax (1, barWidth);

    // The right-hand 140 pixels hold two scales of 20 and the 100 shared by the meters. With two
    // channels and a width of 900, the history ends at 760, the left scale starts at 765, the bars
    // at 785, 810 and 835, and the right scale at 850. At 140 or less the history is hidden and
    // the meters start from the left edge.
    int x = gap / 2;
    if (w - 140 > 0)
    {
        historyView.setBounds (0, 0, w - 140, h);
        historyView.setVisible (true);
        x += w - 140;
    }
    else
    {
        historyView.setVisible (false);
    }

    const int meterHeight = juce::jmax (0, h - 100);
    leftScale.setBounds (x, 100, 20, meterHeight);
    x = leftScale.getRight();
    for (auto& meter : channelMeters)
    {
        meter->setBounds (x, 100, barWidth, meterHeight);
        x = meter->getRight() + gap;
    }
    gainReductionMeter.setBounds (x, 100, barWidth, meterHeight);
    rightScale.setBounds (gainReductionMeter.getRight(), 100, 20, meterHeight);

    // Needs the right scale's new bounds, so it comes after the layout above.
    gridLines.setDashes (barWidth, numMeters, gap);
    gridLines.setLines (rightScale.getTickPositions(), -1.0f);
    gridLines.setBounds (0, rightScale.getY(), rightScale.getX(), rightScale.getHeight());
    gridLines.setBandWidth (w - 140);

    placeThresholdLine();
}

// Measures up from the bottom edge: with a height of 500, a scale height of 400 and a gain of 0.5,
// the line lies at y = 300.
void Visualization::placeThresholdLine()
{
    const float f = converter->dbToGain (thresholdDb);
    const float y = (float) getHeight() - f * (float) rightScale.getHeight();
    setHorizontalLine (thresholdLine, (float) leftScale.getX(), (float) getWidth(), y);
}

void Visualization::setThreshold (float newThresholdDb)
{
    thresholdDb = newThresholdDb;
    placeThresholdLine();
}

void Visualization::pauseHistoryView()
{
    historyView.pause();
}

void Visualization::paint (juce::Graphics& g)
{
    // Until the editor hands over its gradient there is none, and an empty gradient cannot be drawn.
    if (backgroundGradient.getNumColours() > 0)
        g.setGradientFill (backgroundGradient);
    else
        g.setColour (juce::Colour (HouseColours::darkViolet));
    g.fillAll();
}

// The right scale's ticks must be rebuilt before the grid reads them. The threshold line is left
// to the next update().
void Visualization::scalingChanged()
{
    rightScale.updateTicks (0.0f);
    leftScale.updateTicks (0.0f);
    historyView.invalidatePaths();
    gridLines.setLines (rightScale.getTickPositions(), -1.0f);
    processor->getViewState().setVerticalScaling (converter->getVerticalScaling());
}

void Visualization::update()
{
    if (! isVisible())
    {
        historyView.pause();
        return;
    }

    const auto mouse = getMouseXYRelative();
    placeThresholdLine();

    // Passing true counts the children too, which cover much of the display.
    if (isMouseOver (true) && mouse.y > rightScale.getY())
    {
        for (auto* scale : { &leftScale, &rightScale })
        {
            scale->showHoverLabel = true;
            // Converts to the scale's own coordinates: pointer y 250 with the scale at 100 gives
            // 150.
            scale->hoverY = (float) (mouse.y - scale->getY());
            scale->repaint();
        }
        hoverLine.setVisible (true);
        hoverLine.setFill (juce::Colour (HouseColours::pointerLine));
        setHorizontalLine (hoverLine, 0.0f, (float) getWidth(), (float) mouse.y);
    }
    else
    {
        // Repaints only when a label was showing, not on every tick without a pointer.
        const bool wasShown = leftScale.showHoverLabel || rightScale.showHoverLabel;
        leftScale.showHoverLabel = false;
        rightScale.showHoverLabel = false;
        if (wasShown)
        {
            leftScale.repaint();
            rightScale.repaint();
        }
        hoverLine.setVisible (false);
    }

    historyView.resume();
    historyView.showCurrentValue = ! processor->isBypassed();

    auto limiter = processor->getLimiter();
    if (limiter == nullptr)
        return;

    const int numChannels = juce::jmax (0, limiter->getNumChannels());
    while ((int) channelMeters.size() < numChannels)
    {
        addChannelMeter();
        channelMeters.back()->toBack();
        gridLines.toFront (false);
        resized();
    }
    // Detached while the vector still holds it, since pop_back may release the last reference.
    while ((int) channelMeters.size() > numChannels)
    {
        removeChildComponent (channelMeters.back().get());
        channelMeters.pop_back();
        resized();
    }

    if (processor->isBypassed())
    {
        for (auto& meter : channelMeters)
            meter->setLevel (minusInfinity);
        gainReductionMeter.setGainReduction (minusInfinity);
    }
    else
    {
        // The loops above made the meter count equal the channel count, so i is a valid channel.
        for (size_t i = 0; i < channelMeters.size(); ++i)
            channelMeters[i]->setLevel (limiter->getRecentMaxChannelPeakDb ((int) i));
        gainReductionMeter.setGainReduction (limiter->getRecentMaxGainReductionDb());
    }
    gainReductionMeter.setLevel (minusInfinity);
}
