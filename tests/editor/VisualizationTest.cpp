/*
 * Checks how a Visualization splits its area between history view, scales and meters, and how it
 * follows the processor it is built on. Each layout test sets bounds and then reads the children's
 * positions. A new channel count reaches the meters through update(), which looks at the
 * processor's limiter, while a change of the converter's scaling travels the other way, into the
 * processor's view state.
 */
#include "PluginEditorFixture.h"

#include "HistoryTruePeakBrickWallLimiter.h"
#include "ScalingValueConverter.h"

using R = juce::Rectangle<int>;

TEST (VisualizationGeometry, MeterBarsAndGapsForTheChannelCount)
{
    struct Case { int meters, bar, gap; };
    // The last three cases fit 100 / meters - gap in whole numbers: 100 / 7 is 14, less 2 gives
    // 12, and 100 / 51 is 1, less 2 gives -1. A caller must therefore cope with a negative bar.
    const Case cases[] = { { 1, 15, 10 }, { 2, 15, 10 }, { 3, 15, 10 }, { 7, 12, 2 }, { 9, 9, 2 }, { 51, -1, 2 } };
    for (const auto& c : cases)
    {
        int bar = 0, gap = 0;
        Visualization::meterGeometry (c.meters, bar, gap);
        EXPECT_EQ (bar, c.bar) << c.meters;
        EXPECT_EQ (gap, c.gap) << c.meters;
    }
}

TEST_F (EditorFixture, VisualizationLaysOutHistoryMetersAndScales)
{
    Visualization v (*processor);
    ASSERT_EQ (v.channelMeters.size(), 2u);  // the processor's stereo input
    v.setBounds (0, 0, 730, 550);

    EXPECT_EQ (v.historyView.getBounds(), R (0, 0, 590, 550));
    EXPECT_EQ (v.leftScale.getBounds(), R (595, 100, 20, 450));
    // Two channels and the gain reduction meter make three bars of 15 px with 10 px gaps: 590 + 5
    // + 20 = 615, then 25 px further for each next one.
    EXPECT_EQ (v.channelMeters[0]->getBounds(), R (615, 100, 15, 450));
    EXPECT_EQ (v.channelMeters[1]->getBounds(), R (640, 100, 15, 450));
    EXPECT_EQ (v.gainReductionMeter.getBounds(), R (665, 100, 15, 450));
    EXPECT_EQ (v.rightScale.getBounds(), R (680, 100, 20, 450));
    EXPECT_EQ (v.gridLines.getBounds(), R (0, 100, 680, 450));
    EXPECT_EQ (v.gridLines.getBandWidth(), 590);
    EXPECT_EQ (v.gridLines.getDashLength(), 15);
    EXPECT_EQ (v.gridLines.getDashCount(), 3);
    EXPECT_EQ (v.gridLines.getDashGap(), 10);

    // With scaling 16, -16 dB lies at a tenth of the meter height.
    v.setThreshold (-16.0f);
    EXPECT_NEAR (v.thresholdLine.getY(), 550 - 45, 1);
    EXPECT_EQ (v.thresholdLine.getX(), 595);

    // 140 px or less: no history view, the meters start at half a gap.
    v.setBounds (0, 0, 140, 550);
    EXPECT_FALSE (v.historyView.isVisible());
    EXPECT_EQ (v.leftScale.getX(), 5);
}

TEST_F (EditorFixture, MeterCountFollowsTheLimiter)
{
    Visualization v (*processor);
    v.setBounds (0, 0, 730, 550);
    v.setVisible (true);
    v.update();  // no limiter yet: the meters stay as built
    ASSERT_EQ (v.channelMeters.size(), 2u);

    for (int channels : { 1, 6, 2 })
    {
        processor->setPlayConfigDetails (channels, channels, 48000.0, 512);
        processor->prepareToPlay (48000.0, 512);
        ASSERT_EQ (processor->getLimiter()->getNumChannels(), channels);
        v.update();
        ASSERT_EQ ((int) v.channelMeters.size(), channels);
        int bar = 0, gap = 0;
        Visualization::meterGeometry (channels + 1, bar, gap);
        // The gain reduction meter counts as one more bar. Six channels give 12 px bars and 2 px
        // gaps, so x is 590 + 1 + 20 + 6 * 14 = 695.
        EXPECT_EQ (v.gainReductionMeter.getX(), 590 + gap / 2 + 20 + channels * (bar + gap)) << channels;
        EXPECT_EQ (v.gainReductionMeter.getWidth(), bar);
    }

    // A change of the vertical scaling is written back to the processor.
    v.converter->setVerticalScaling (40.0f);
    EXPECT_FLOAT_EQ (processor->getViewState().getVerticalScaling(), 40.0f);
}

TEST_F (EditorFixture, ManyChannelsGiveNoNegativeBounds)
{
    Visualization v (*processor);
    for (int i = 0; i < 120; ++i)
        v.channelMeters.push_back (std::make_shared<MeterComponent> (v.converter, &v.rightScale, 0xbfed6d, 0xbfed6d, 255));
    // The bounds come after the meters are added, so this layout covers all 122 of them.
    v.setBounds (0, 0, 730, 550);
    for (auto& m : v.channelMeters)
        EXPECT_GE (m->getWidth(), 1);
}
