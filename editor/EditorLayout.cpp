#include "EditorLayout.h"

juce::Point<int> EditorLayout::smallestWindow (const Options& options)
{
    return { options.thresholdColumnWidth + 140, options.minimumHeight };
}

juce::Point<int> EditorLayout::windowSizeFor (int width, int height, const Options& options)
{
    if (height < options.minimumHeight + 40)
        return smallestWindow (options);
    const auto smallest = smallestWindow (options);
    return { juce::jlimit (smallest.x, options.maximumSide, width), juce::jlimit (smallest.y, options.maximumSide, height) };
}

EditorLayout EditorLayout::compute (int W, int H, const Options& options)
{
    EditorLayout l;
    const int M = options.thresholdColumnWidth;

    // The icon row: 20 x 20 buttons 28 px apart, flush with the right edge.
    const int rowWidth = (options.offline ? 2 : 4) * 28;
    l.title = { 10, 10, W - rowWidth <= 120 ? 20 : 110, 20 };
    int x = W - rowWidth;
    if (! options.offline)
    {
        l.bypassButton = { x, 10, 20, 20 };
        x += 28;
    }
    l.resetButton = { x, 10, 20, 20 };
    x += 28;
    l.infoButton = { x, 10, 20, 20 };
    if (! options.offline)
        l.expandButton = { x + 28, 10, 20, 20 };

    const int px = W - M - 135;        // left edge of the pre-gain column
    const int panelX = W - M - 100;
    const int panelW = M + 120 - 30;

    l.readoutRectangle = { (float) panelX, 40.0f, (float) panelW, 62.0f };
    // The outline's 1 px stroke reaches half a pixel beyond the rectangle on every side.
    l.readoutPanel = l.readoutRectangle.expanded (0.5f).getSmallestIntegerContainer();
    const auto panel = l.readoutPanel;

    l.preGainSlider = { px, panel.getY() + 1, 35, 2 * (panel.getHeight() / 3) };
    l.preGainCaption = { px - 3, l.preGainSlider.getY() + 1, 30, l.preGainSlider.getHeight() };
    l.releaseCaption = { px - 3, l.preGainCaption.getBottom(), 40, panel.getHeight() / 3 + 3 };
    l.autoReleaseButton = { px + 3, l.releaseCaption.getBottom(), 15, 15 };
    l.releaseBars = { l.autoReleaseButton.getRight(), l.releaseCaption.getBottom(), 35, 15 };
    l.releaseCurveBox = { l.releaseBars.getRight(), panel.getBottom(), 70, 25 };

    const int rw = (int) (panelW * 0.5 - 12);
    l.truePeakReadout = { panelX, 54, rw, 48 };
    l.truePeakCaption = { panelX, 40, 140, 25 };
    // The gain reduction's unit stands 4 px inside the box's right edge, closer than the true peak's: the
    // read-out ends 5 px before it, as the true peak's does, so a wide value cannot run into it.
    const int gainReductionX = (int) (panelX + 19 + rw);
    const int gainReductionUnitX = W - 23;
    l.gainReductionReadout = { gainReductionX, 54, gainReductionUnitX - 5 - gainReductionX, 48 };
    l.gainReductionCaption = { l.gainReductionReadout.getX(), 40, 140, 25 };

    // Turned a quarter anticlockwise so they read upwards: (x, y) becomes (y, -x), exactly, so the turned
    // bounds fall on whole pixels at every width (a rotation by -pi/2 in floats is off by a few millionths).
    l.unitTransform = juce::AffineTransform (0.0f, 1.0f, 0.0f, -1.0f, 0.0f, 0.0f);
    l.truePeakUnit = { -30 - l.truePeakCaption.getBottom(), W - 87, 60, 12 };
    l.gainReductionUnit = { -30 - l.gainReductionCaption.getBottom(), gainReductionUnitX, 60, 12 };

    const auto lineY = (float) (l.autoReleaseButton.getBottom() + 5);
    const auto right = (float) (l.releaseCurveBox.getRight() + 2);
    l.controlsOutline.startNewSubPath ((float) panel.getX(), (float) l.releaseCaption.getY());
    l.controlsOutline.lineTo ((float) px, (float) l.releaseCaption.getY());
    l.controlsOutline.lineTo ((float) px, lineY);
    l.controlsOutline.lineTo (right, lineY);
    l.controlsOutline.lineTo (right, (float) panel.getBottom());

    l.thresholdCaption = { panel.getRight() - M, panel.getBottom() - 1, M, 15 };
    l.visualization = { 10, 40, W - M - 20, H - 50 };
    l.thresholdSlider = { panel.getRight() - M, panel.getBottom() - 1, M + 5,
                          l.visualization.getHeight() - panel.getHeight() + 14 };
    return l;
}
