#include <gtest/gtest.h>

#include "GraphPath.h"
#include "ScalingValueConverter.h"
#include "SectorisedHistoryVector.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();

struct Vertex
{
    juce::Path::Iterator::PathElementType type;
    float x, y;
};

std::vector<Vertex> verticesOf (const juce::Path& path)
{
    std::vector<Vertex> out;
    juce::Path::Iterator it (path);
    while (it.next())
        out.push_back ({ it.elementType, it.x1, it.y1 });
    return out;
}

int countSubPaths (const juce::Path& path)
{
    int n = 0;
    for (auto& v : verticesOf (path))
        n += v.type == juce::Path::Iterator::startNewSubPath ? 1 : 0;
    return n;
}

int countCloses (const juce::Path& path)
{
    int n = 0;
    for (auto& v : verticesOf (path))
        n += v.type == juce::Path::Iterator::closePath ? 1 : 0;
    return n;
}

// A limiter-like history: one value per 20 ms at 48 kHz, 5-minute blocks, +infinity where nothing was recorded.
struct GraphFixture : ::testing::Test
{
    std::shared_ptr<ScalingValueConverter> converter = std::make_shared<ScalingValueConverter> (16.0f, 50.0f);
    SectorisedHistoryVector history { 15000, 1500, 1, 20, inf, 48000.0f };
    GraphPath series { converter };

    void fill (uint64_t from, uint64_t to, float value)
    {
        for (auto i = from; i <= to; ++i)
            history.set (i, value);
    }

    GraphFixture() { series.setHistory (&history); }
};
} // namespace

TEST_F (GraphFixture, ValueToYFollowsTheSharedScaling)
{
    struct Case { bool gainReduction; float db; float y; };
    const Case cases[] = {
        { false, 0.0f, 0.0f },    { false, -inf, 1.0f },   { false, -16.0f, 0.9f }, { false, 6.0f, 0.0f },
        { false, NAN, 1.0f },     { true, 0.0f, 0.0f },    { true, -inf, 0.0f },    { true, 16.0f, 0.9f },
        { true, -16.0f, 0.9f },   { true, NAN, 0.0f },
    };
    for (const auto& c : cases)
    {
        series.isGainReduction = c.gainReduction;
        EXPECT_NEAR (series.valueToY (c.db), c.y, 1.0e-6f) << c.db << (c.gainReduction ? " gain reduction" : " peak");
    }
}

TEST_F (GraphFixture, ThinningKeepsTheLargestValueOfEachGroup)
{
    // 50 ms per pixel and factor 2.5: groups of 6 updates ending on multiples of 6.
    fill (0, 59, -20.0f);
    history.set (14, -7.0f);
    history.set (15, -3.0f);
    history.set (16, -3.0f);  // a tie: the earlier one stands for the group
    history.set (17, -7.0f);

    const auto points = series.getPoints (50.0f, 2.5f, 0, 1200);
    // first index 0 alone, then groups 1..6, 7..12, ..., 55..60 (index 60 is beyond the data)
    ASSERT_EQ (points.size(), 11u);
    EXPECT_EQ (points[0].timeMs, 20u);
    EXPECT_EQ (points[1].timeMs, 40u);
    EXPECT_EQ (points[3].timeMs, history.indexToMs (15));
    EXPECT_NEAR (points[3].y, series.valueToY (-3.0f), 1.0e-6f);
    for (size_t k = 0; k < points.size(); ++k)
        if (k != 3)
        {
            EXPECT_NEAR (points[k].y, series.valueToY (-20.0f), 1.0e-6f) << k;
        }

    // 6 ms per pixel: every update is its own group, starting one before the window.
    const auto fine = series.getPoints (6.0f, 2.5f, 200, 600);
    ASSERT_EQ (fine.size(), 21u);
    EXPECT_EQ (fine.front().timeMs, history.indexToMs (9));
    EXPECT_EQ (fine.back().timeMs, history.indexToMs (29));
}

TEST_F (GraphFixture, GapsAndMissingBlocks)
{
    // Recorded 0..30 and 37..59; 31..36 hold nothing.
    fill (0, 30, -6.0f);
    fill (37, 59, -6.0f);
    const auto points = series.getPoints (50.0f, 2.5f, 0, 1200);

    std::vector<uint64_t> gaps;
    for (auto& p : points)
        if (std::isinf (p.y))
            gaps.push_back (p.timeMs);
    ASSERT_EQ (gaps.size(), 2u);
    EXPECT_EQ (gaps[0], history.indexToMs (32));      // first empty update met inside a group
    EXPECT_EQ (gaps[1], history.indexToMs (37) - 1);  // closes the gap just before the next value

    // Values near the end of block 0 and in block 2, nothing in block 1: block 1 is stepped over whole.
    SectorisedHistoryVector sparse { 15000, 1500, 1, 20, inf, 48000.0f };
    for (uint64_t i = 14990; i < 15000; ++i)
        sparse.set (i, -1.0f);
    for (uint64_t i = 30000; i <= 30010; ++i)
        sparse.set (i, -2.0f);
    GraphPath sparseSeries { converter };
    sparseSeries.setHistory (&sparse);
    const auto sparsePoints = sparseSeries.getPoints (8.0f, 2.5f, 299700, 600300);
    int values = 0, markers = 0;
    for (auto& p : sparsePoints)
    {
        EXPECT_FALSE (p.timeMs > 300000 && p.timeMs < 600020) << p.timeMs;
        (std::isinf (p.y) ? markers : values)++;
    }
    EXPECT_EQ (values, 10 + 11);
    EXPECT_EQ (markers, 2);

    // A window with nothing recorded: only a gap marker, and an empty path.
    SectorisedHistoryVector empty { 15000, 1500, 1, 20, inf, 48000.0f };
    empty.set (40, inf);
    GraphPath emptySeries { converter };
    emptySeries.setHistory (&empty);
    const auto nothing = emptySeries.getPoints (50.0f, 2.5f, 0, 1000);
    ASSERT_FALSE (nothing.empty());
    for (auto& p : nothing)
        EXPECT_TRUE (std::isinf (p.y));
    emptySeries.setSizes (400, 100, 400, 50);
    emptySeries.update (1000, 1000, 1000, -3.0f, false, true);
    EXPECT_TRUE (emptySeries.getMainPath().isEmpty());
}

TEST_F (GraphFixture, LineModeCarriesTheLineToTheCurrentValue)
{
    // 400 x 100 px at 50 ms per pixel, window ending at 20100 ms: the last group's point (19960 ms) lies at
    // x 397.2, in the rightmost hundredth of the width.
    fill (0, 999, -12.0f);
    series.setSizes (400, 100, 400, 50);
    const float yNow = 100.0f * (1.0f - converter->dbToGain (-3.0f));
    const float yLast = 100.0f * series.valueToY (-12.0f);

    struct Case { int currentMs; bool showCurrent; float endY; bool midVertex; };
    const Case cases[] = {
        { 19990, true, yNow, false },   // within 50 ms of the last point: to the edge at the current value
        { 20100, true, yLast, false },  // farther away: flat at the last value
        { 19990, false, yLast, false }, // not showing the current value: flat
        { 30000, true, yLast, false },  // after the window's end: no current-value vertex at all
        { 10010, true, yLast, true },   // inside the window: the current value is put into the line
    };
    for (const auto& c : cases)
    {
        series.update (20100, 20100, c.currentMs, -3.0f, false, c.showCurrent);
        const auto v = verticesOf (series.getMainPath());
        ASSERT_GE (v.size(), 2u);
        EXPECT_EQ (countSubPaths (series.getMainPath()), 1) << c.currentMs;
        EXPECT_FLOAT_EQ (v.back().x, 400.0f) << c.currentMs;
        EXPECT_NEAR (v.back().y, c.endY, 1.0e-3f) << c.currentMs;

        bool found = false;
        const float xNow = 400.0f - (float) (20100 - c.currentMs) / 50.0f;
        for (size_t k = 0; k + 1 < v.size(); ++k)
            found |= std::abs (v[k].x - xNow) < 1.0e-3f && std::abs (v[k].y - yNow) < 1.0e-3f;
        EXPECT_EQ (found, c.midVertex) << c.currentMs;
    }
}

TEST_F (GraphFixture, AreaModeClosesAroundGaps)
{
    fill (0, 30, -6.0f);
    fill (37, 99, -6.0f);
    series.setSizes (400, 100, 400, 50);

    for (bool gainReduction : { false, true })
    {
        series.isGainReduction = gainReduction;
        series.update (2000, 2000, 2000, -6.0f, true, true);
        const auto& path = series.getMainPath();
        EXPECT_EQ (countSubPaths (path), 2);
        EXPECT_EQ (countCloses (path), 2);
        const float base = gainReduction ? 0.0f : 100.0f;
        for (auto& v : verticesOf (path))
            if (v.type == juce::Path::Iterator::startNewSubPath)
            {
                EXPECT_FLOAT_EQ (v.y, base);
            }
    }
}

TEST_F (GraphFixture, MainPathWaitsForTwoUpdatesButTheOverviewDoesNot)
{
    history.set (0, -6.0f);
    series.setSizes (400, 100, 400, 50);
    series.update (20, 20, 20, -6.0f, true, true);
    EXPECT_TRUE (series.getMainPath().isEmpty());
    series.updatePreview (0, 20, 20, -6.0f, true);
    EXPECT_FALSE (series.getPreviewPath().isEmpty());

    // A new history clears both paths; the same one again changes nothing.
    series.setHistory (&history);
    EXPECT_FALSE (series.getPreviewPath().isEmpty());
    SectorisedHistoryVector other { 15000, 1500, 1, 20, inf, 48000.0f };
    series.setHistory (&other);
    EXPECT_TRUE (series.getPreviewPath().isEmpty());
}

TEST_F (GraphFixture, NoScaleOrSizeMakesTheBuildDivideByZeroOrRunAway)
{
    fill (0, 3000, -6.0f);
    const float scales[] = { 0.0f, -5.0f, inf, NAN, 1.0e-30f, 1.0e30f };
    for (float s : scales)
    {
        const auto points = series.getPoints (s, 2.5f, 0, 60000);
        EXPECT_LE (points.size(), 3002u) << s;
    }
    // Zero-sized plots, an end before the start and a negative end build nothing and do not loop.
    series.setSizes (0, 0, 0, 0);
    series.update (60000, 60000, 60000, -6.0f, false, true);
    series.updatePreview (60000, 0, 0, -6.0f, true);
    EXPECT_TRUE (series.getMainPath().isEmpty());
    series.setSizes (400, 100, 400, 50);
    series.update (-5000, 0, -10, -6.0f, true, true);
    series.updatePreview (50000, 100, 0, -6.0f, false);
    SUCCEED();
}
