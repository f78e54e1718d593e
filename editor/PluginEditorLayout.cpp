// The plug-in window's layout, its two views and the room the overlays need.

#include "PluginEditor.h"

#include "PluginProcessor.h"

EditorLayout::Options PelnLimiterAudioProcessorEditor::layoutOptions() const
{
    EditorLayout::Options options;
    options.offline = pluginProcessor.isAudioSuiteInstance;
    options.thresholdColumnWidth = thresholdColumnWidth;
    options.minimumHeight = minimumHeight;
    return options;
}

void PelnLimiterAudioProcessorEditor::resized()
{
    // A size change that the layout makes itself is placed by that same layout, from its final size.
    if (layingOut)
        return;
    guarded ([this] { layout(); });
}

void PelnLimiterAudioProcessorEditor::showResizer()
{
    if (resizableCorner != nullptr)
    {
        resizableCorner->setVisible (true);
        resizableCorner->setBounds (getWidth() - 18, getHeight() - 18, 18, 18);
    }
}

void PelnLimiterAudioProcessorEditor::applyView()
{
    if (pluginProcessor.getViewState().isViewExpanded())
    {
        timerHz = 20;
        truePeakHold.holdTicks = 18;
        setIcon (expandButton, 14);
    }
    else
    {
        truePeakHold.holdTicks = 10;
        timerHz = 10;
        setIcon (expandButton, 15);
    }

    const int interval = 1000 / timerHz;
    if (! (isTimerRunning() && getTimerInterval() == interval && interval > 0))
        startTimerHz (timerHz);
}

void PelnLimiterAudioProcessorEditor::layout()
{
    const juce::ScopedValueSetter<bool> busy (layingOut, true);
    applyView();

    // First the size the window settles at, then every child from that one size.
    const auto options = layoutOptions();
    const auto settled = EditorLayout::windowSizeFor (getWidth(), getHeight(), options);
    if (settled != juce::Point<int> (getWidth(), getHeight()))
        setSize (settled.x, settled.y);
    if (isResizable())
    {
        const auto smallest = EditorLayout::smallestWindow (options);
        setResizeLimits (smallest.x, smallest.y, options.maximumSide, options.maximumSide);
    }

    // Whatever size the window now has (a host may refuse a change): the layout is that size's.
    place (EditorLayout::compute (getWidth(), getHeight(), options));
}

void PelnLimiterAudioProcessorEditor::place (const EditorLayout& l)
{
    backgroundGradient = juce::ColourGradient (juce::Colour (HouseColours::darkViolet), 0.0f, 0.0f,
                                               juce::Colour (HouseColours::nearBlack), 0.0f, (float) getHeight(), false);

    title.setBounds (l.title);
    if (! pluginProcessor.isAudioSuiteInstance)
    {
        bypassButton.setBounds (l.bypassButton);
        expandButton.setBounds (l.expandButton);
    }
    resetButton.setBounds (l.resetButton);
    infoButton.setBounds (l.infoButton);

    readoutPanel.setStrokeFill (juce::Colour (HouseColours::greyViolet));
    readoutPanel.setStrokeThickness (1.0f);
    readoutPanel.setFill (juce::Colour (HouseColours::transparent));
    readoutPanel.setRectangle (juce::Parallelogram<float> (l.readoutRectangle));

    preGainSlider.setBounds (l.preGainSlider);
    preGainSlider.textFromValueFunction = [] (double v) { return decibelValueToText ((float) v); };
    preGainSlider.setNumDecimalPlacesToDisplay (1);
    preGainCaption.setBounds (l.preGainCaption);
    releaseCaption.setBounds (l.releaseCaption);
    autoReleaseButton.setBounds (l.autoReleaseButton);
    releaseTimeSlider.setBounds (l.releaseBars);
    reactivitySlider.setBounds (l.releaseBars);
    releaseCurveBox.setBounds (l.releaseCurveBox);
    releaseCurveBox.setTooltip ("Release Curve");

    truePeakReadout.setBounds (l.truePeakReadout);
    truePeakCaption.setBounds (l.truePeakCaption);
    gainReductionReadout.setBounds (l.gainReductionReadout);
    gainReductionCaption.setBounds (l.gainReductionCaption);

    truePeakUnit.setTransform (l.unitTransform);
    truePeakUnit.setBounds (l.truePeakUnit);
    gainReductionUnit.setTransform (l.unitTransform);
    gainReductionUnit.setBounds (l.gainReductionUnit);

    // The framework gives the outline the bounds of its stroked path, so nothing of it is clipped; bounds set
    // over them would move the drawing a pixel off the path's coordinates.
    controlsOutline.setPath (l.controlsOutline);

    thresholdCaption.setJustificationType (juce::Justification::topLeft);
    thresholdCaption.setBounds (l.thresholdCaption);

    visualization.setBounds (l.visualization);
    // The views fill in their own coordinates: given the window's gradient moved by their offset, the
    // background runs on behind them without a seam.
    const auto offset = visualization.getPosition().toFloat();
    auto gradient = backgroundGradient;
    gradient.point1 -= offset;
    gradient.point2 -= offset;
    visualization.backgroundGradient = gradient;
    visualization.historyView.backgroundGradient = gradient;
    visualization.setVisible (true);

    thresholdSlider.setBounds (l.thresholdSlider);
    thresholdSlider.setVisible (true);
}

void PelnLimiterAudioProcessorEditor::switchView()
{
    if (pluginProcessor.getViewState().isViewExpanded())
    {
        pluginProcessor.getViewState().setViewExpanded (false);
        // A window too short for the display (snapped to the smallest size) is no size to expand back to:
        // the last one with room for it stays.
        if (getHeight() >= minimumHeight + 40)
        {
            pluginProcessor.getViewState().setWindowHight (getHeight());
            pluginProcessor.getViewState().setWindowWidth (getWidth());
        }
        setSize (475, 165);
        setResizable (false, false);
        resized();
        showResizer();
    }
    else
    {
        pluginProcessor.getViewState().setViewExpanded (true);
        setResizable (true, true);
        resized();
        showResizer();
        setSize (pluginProcessor.getViewState().getWindowWidth(), pluginProcessor.getViewState().getWindowHight());
    }
}

void PelnLimiterAudioProcessorEditor::overlayVisibilityChanged (BlurBackgroundComponent* overlay, bool shown)
{
    if (overlay == nullptr)
        return;

    const int W = getWidth();
    const int H = getHeight();

    if (shown)
    {
        overlay->savedWidth = W;
        overlay->savedHeight = H;
        if (W < overlay->getContentWidth() || H < overlay->getContentHeight())
        {
            setResizable (true, true);
            showResizer();
            setSize (juce::jmax (W, overlay->getContentWidth()), juce::jmax (H, overlay->getContentHeight()));
        }
        setResizable (false, false);
        return;
    }

    setResizable (true, true);
    showResizer();
    setSize (overlay->savedWidth, overlay->savedHeight);

    if (overlay == &bypassOverlay)
    {
        bypassed = false;
        pluginProcessor.setBypassed (false);
        showProcessingIcon();
        resized();
    }
}
