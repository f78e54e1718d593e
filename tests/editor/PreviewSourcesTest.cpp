#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "Eventually.h"
#include "GraphPath.h"
#include "HistoryDynamicsProcessor.h"
#include "LoudnessMeter.h"
#include "PreviewSection.h"
#include "ScalingValueConverter.h"
#include "TestSignals.h"

#include <cmath>
#include <limits>
#include <list>
#include <memory>
#include <vector>

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr double rate = 48000.0;
constexpr int stripWidth = 700;
constexpr int stripHeight = 50;

// Per column of a strip picture: which mark colour the bar band shows there, told apart by the picture taken
// before the marks were attached, so the series, the zoom window and the shade underneath do not matter.
enum Mark : char
{
    none = '.',
    primary = 'P',
    secondary = 'S'
};

struct MarkRows
{
    int top, height;
};

std::vector<Mark> markedColumns (const juce::Image& before, const juce::Image& after, MarkRows rows)
{
    std::vector<Mark> columns ((std::size_t) after.getWidth(), none);
    for (int x = 0; x < after.getWidth(); ++x)
    {
        bool changed = false;
        for (int y = rows.top; y < rows.top + rows.height; ++y)
            changed = changed || before.getPixelAt (x, y) != after.getPixelAt (x, y);
        if (! changed)
            continue;
        // 0xffffe151 keeps a strong green through the shade and the window's gradient; 0xffd92343 does not.
        const auto c = after.getPixelAt (x, rows.top + rows.height / 2);
        columns[(std::size_t) x] = c.getRed() > 150 && c.getGreen() > 150 ? primary
                                   : c.getRed() > 150 && c.getGreen() < 110 ? secondary
                                                                            : none;
    }
    return columns;
}

// Rows outside the bands must be untouched by the marks.
int changedPixelsOutside (const juce::Image& before, const juce::Image& after, std::vector<MarkRows> bands)
{
    int changed = 0;
    for (int y = 0; y < after.getHeight(); ++y)
    {
        bool inBand = false;
        for (const auto& b : bands)
            inBand = inBand || (y >= b.top && y < b.top + b.height);
        if (inBand)
            continue;
        for (int x = 0; x < after.getWidth(); ++x)
            changed += before.getPixelAt (x, y) != after.getPixelAt (x, y) ? 1 : 0;
    }
    return changed;
}

struct Span
{
    double left, right; // pixels
};

// Pixel extents of ranges on the strip's time axis.
std::vector<Span> spansOf (const std::list<TimeRange>& ranges, double startMs, double msPerPixel)
{
    std::vector<Span> spans;
    for (const auto& r : ranges)
        spans.push_back ({ ((double) r.start * 1000.0 / rate - startMs) / msPerPixel,
                           ((double) r.end * 1000.0 / rate - startMs) / msPerPixel });
    return spans;
}

// Columns within a pixel of a bar's edge may be partly covered: only the others are compared.
// Columns under the zoom window's brackets (given as ignored) change colour too much to be told apart.
void expectMarksAt (const std::vector<Mark>& columns, const std::vector<Span>& primarySpans,
                    const std::vector<Span>& secondarySpans, double slack = 1.5, const std::vector<Span>& ignored = {})
{
    for (int x = 0; x < (int) columns.size(); ++x)
    {
        const double centre = x + 0.5;
        bool nearEdge = false;
        for (const auto& s : ignored)
            nearEdge = nearEdge || (centre > s.left && centre < s.right);
        Mark expected = none;
        for (const auto* spans : { &primarySpans, &secondarySpans })
            for (const auto& s : *spans)
            {
                nearEdge = nearEdge || std::abs (centre - s.left) < slack || std::abs (centre - s.right) < slack;
                if (centre > s.left && centre < s.right)
                    expected = spans == &primarySpans ? primary : secondary;
            }
        // The secondary list is drawn over the primary one.
        for (const auto& s : secondarySpans)
            if (centre > s.left && centre < s.right)
                expected = secondary;
        if (! nearEdge)
        {
            EXPECT_EQ ((char) columns[(std::size_t) x], (char) expected) << "column " << x;
        }
    }
}

// The columns of a window's two brackets (each two border widths wide).
std::vector<Span> bracketsOf (const PreviewScope& scope, int borderThickness)
{
    const double x = scope.getX(), r = scope.getRight(), b = 2.0 * borderThickness;
    return { { x - 1.0, x + b + 1.0 }, { r - b - 1.0, r + 1.0 } };
}

int countOf (const std::vector<Mark>& columns, Mark m)
{
    return (int) std::count (columns.begin(), columns.end(), m);
}

// Stereo tone pieces (seconds, dBFS) of a 997 Hz sine.
TestSignals::Multichannel tones (std::initializer_list<std::pair<double, double>> pieces)
{
    TestSignals::Channel channel;
    for (const auto& [seconds, db] : pieces)
    {
        auto piece = TestSignals::sine (rate, 997.0, TestSignals::dbToGain (db), (std::size_t) (seconds * rate),
                                        (double) channel.size() * 2.0 * juce::MathConstants<double>::pi * 997.0 / rate);
        channel.insert (channel.end(), piece.begin(), piece.end());
    }
    return { channel, channel };
}

template <typename Process>
void feedInBlocks (TestSignals::Multichannel input, int blockSize, Process&& process)
{
    std::vector<float*> pointers (input.size());
    const auto length = input.front().size();
    for (std::size_t start = 0; start < length; start += (std::size_t) blockSize)
    {
        const int n = (int) std::min<std::size_t> ((std::size_t) blockSize, length - start);
        for (std::size_t c = 0; c < input.size(); ++c)
            pointers[c] = input[c].data() + start;
        process (n, pointers.data());
    }
}

// The topmost row below the mark band whose pixel stands out from the strip's (shaded) background.
int topOfDrawing (const juce::Image& picture, int x, int fromRow)
{
    const auto background = juce::Colour (0xff1f152e).interpolatedWith (juce::Colours::black, 0.1f);
    for (int y = fromRow; y < picture.getHeight(); ++y)
        if (! editortest::nearColour (picture.getPixelAt (x, y), background, 12))
            return y;
    return picture.getHeight();
}

std::shared_ptr<GraphPath> seriesOver (HistoryVector& history, const std::shared_ptr<ScalingValueConverter>& converter)
{
    auto path = std::make_shared<GraphPath> (converter);
    path->setHistory (&history);
    path->setSizes (stripWidth, 300, stripWidth, stripHeight);
    return path;
}

// Stretches of a history whose values exceed a level, as host sample positions of their updates.
std::list<TimeRange> stretchesAbove (HistoryVector& history, float level, std::uint64_t lastIndex)
{
    std::list<TimeRange> ranges;
    const auto samplesPerUpdate = (std::uint64_t) history.getSamplesPerUpdate();
    for (std::uint64_t i = 0; i <= lastIndex; ++i)
    {
        const float v = history.get (i);
        if (! (v != inf && v > level))
            continue;
        const TimeRange r { i * samplesPerUpdate, (i + 1) * samplesPerUpdate };
        if (! ranges.empty() && ranges.back().end >= r.start)
            ranges.back().end = r.end;
        else
            ranges.push_back (r);
    }
    return ranges;
}
} // namespace

// The strip over a loudness meter: a burst above the true-peak limit and a quiet tail below the momentary
// floor, marked from the meter's own range lists where the meter put them.
TEST (PreviewOverMeter, MarksTheMetersRangesWhereItsDataPutsThem)
{
    LoudnessPreset preset;
    preset.maxTruePeak = -3.0f;
    preset.maxShortTermLoudness = 0.0f;
    LoudnessLimits limits { -inf, inf, -inf, inf, -50.0f, inf, -inf, inf, inf };
    LoudnessMeter meter (LimiterSettings {}, (float) rate, 512, ChannelConfiguration (1), preset, limits, 50, 0, 0, 3000,
                         300, 30, 10);
    feedInBlocks (tones ({ { 5.0, -20.0 }, { 2.0, -2.0 }, { 4.0, -20.0 }, { 4.0, -60.0 } }), 512, [&] (int n, float** d) {
        meter.process (n, d);
        meter.drainQueues();
    });
    meter.drainQueues();

    // What the meter recorded, independently of the strip: over the true-peak limit during the burst, below
    // the momentary floor once the loud signal has left the 400 ms window.
    const auto overLimit = meter.getOverLimitRanges();
    const auto outOfRange = meter.getOutOfRangeRanges();
    ASSERT_EQ (overLimit.size(), 1u);
    EXPECT_NEAR ((double) overLimit.front().start / rate, 5.0, 0.1);
    EXPECT_NEAR ((double) overLimit.front().end / rate, 7.0, 0.1);
    ASSERT_EQ (outOfRange.size(), 1u);
    EXPECT_NEAR ((double) outOfRange.front().start / rate, 11.3, 0.3);
    EXPECT_GT ((double) outOfRange.front().end / rate, 14.8);

    auto converter = std::make_shared<ScalingValueConverter> (16.0f, 10.0f);
    PreviewSection strip (seriesOver (meter.momentaryHistory, converter), seriesOver (meter.shortTermHistory, converter),
                          seriesOver (meter.truePeakHistory, converter), seriesOver (meter.rmsHistory, converter), meter,
                          converter);
    strip.setBounds (0, 0, stripWidth, stripHeight);
    strip.setVisible (true);
    strip.update();
    strip.update();
    EXPECT_NEAR ((double) strip.getPreviewSpanMs(), 15000.0, 25.0);
    EXPECT_FALSE (strip.fullOverview.isVisible());

    const auto before = editortest::render (strip);
    // The true-peak area stands higher over the burst (6 s) than over the -20 dBFS tone (3 s).
    const double p = strip.previewMsPerPixel();
    EXPECT_LT (topOfDrawing (before, (int) (6000.0 / p), 5) + 5, topOfDrawing (before, (int) (3000.0 / p), 5));

    strip.setMarks (&overLimit, &outOfRange);
    const auto after = editortest::render (strip);
    const auto columns = markedColumns (before, after, { 0, 5 });
    EXPECT_EQ (changedPixelsOutside (before, after, { { 0, 5 } }), 0);
    expectMarksAt (columns, spansOf (overLimit, 0.0, p), spansOf (outOfRange, 0.0, p), 1.5, bracketsOf (strip.scope, 5));
    EXPECT_GT (countOf (columns, primary), (int) (1900.0 / p));
    EXPECT_GT (countOf (columns, secondary), (int) (3000.0 / p));

    // Detached again: nothing is drawn for them.
    strip.setMarks (nullptr, nullptr);
    EXPECT_EQ (changedPixelsOutside (before, editortest::render (strip), {}), 0);
}

// The strip over a history dynamics processor, in a restored 40-minute session played on at 20 minutes: the
// series render, the full overview is shown, and the stretch in which the processor reduced the gain is marked
// in both.
TEST (PreviewOverDynamicsProcessor, RendersAndMarksTheLimitedStretchInStripAndFullOverview)
{
    const std::uint64_t sessionEnd = (std::uint64_t) (40 * 60 * rate);
    const std::uint64_t start = (std::uint64_t) (20 * 60 * rate);
    auto processor = std::make_shared<HistoryDynamicsProcessor> ((float) rate, 512, 2, 8.0f, 4.0f, 50, sessionEnd);
    processor->setThreshold (-6.0f);
    processor->setPosition (start);
    feedInBlocks (tones ({ { 4.0, -20.0 }, { 2.0, 0.0 }, { 54.0, -20.0 } }), 512,
                  [&] (int n, float** d) { processor->process (n, d); });
    const auto lastIndex = (start + (std::uint64_t) (59.5 * rate)) / 2400;
    ASSERT_TRUE (eventually ([&] {
        return processor->gainReductionHistory.get (lastIndex) != inf && processor->outputPeakHistory.get (lastIndex) != inf
               && processor->thresholdHistory.get (lastIndex) != inf;
    }));

    // The data: gain reduced by more than 1 dB during the loud 2 s only.
    const auto limited = stretchesAbove (processor->gainReductionHistory, 1.0f, lastIndex);
    ASSERT_EQ (limited.size(), 1u);
    EXPECT_NEAR ((double) (limited.front().start - start) / rate, 4.0, 0.1);
    EXPECT_NEAR ((double) (limited.front().end - start) / rate, 6.0, 0.1);

    auto converter = std::make_shared<ScalingValueConverter> (16.0f, 50.0f);
    auto threshold = seriesOver (processor->thresholdHistory, converter);
    auto peak = seriesOver (processor->outputPeakHistory, converter);
    auto gainReduction = seriesOver (processor->gainReductionHistory, converter);
    PreviewSection strip (threshold, peak, gainReduction, [processor] { return processor; }, converter);
    strip.setBounds (0, 0, stripWidth, stripHeight);
    strip.setVisible (true);
    // The full overview appears at the second update, the zoom window moves below it at the third.
    for (int i = 0; i < 3; ++i)
        strip.update();
    ASSERT_TRUE (strip.fullOverview.isVisible());
    EXPECT_EQ (strip.getOverviewHeight(), 8.0f);
    EXPECT_EQ (strip.fullOverview.maxPositionMs, processor->getMaxPositionMs());
    // The full overview starts user-placed: the strip shows the first 30 minutes, the recorded minute inside.
    const double stripStartMs = (double) strip.getPreviewStartMs();
    const double p = strip.previewMsPerPixel();
    EXPECT_EQ (strip.getPreviewSpanMs(), 1800000u);
    const double limitedMs = (double) limited.front().start * 1000.0 / rate;
    const double limitedX = (limitedMs - stripStartMs) / p;
    // The zoom window follows the playing position, a minute later: clear of the marked stretch.
    ASSERT_GT ((double) strip.scope.getX(), limitedX + 5.0);

    const auto before = editortest::render (strip);
    strip.setMarks (&limited, nullptr);
    strip.update();
    const auto after = editortest::render (strip);

    const MarkRows overviewBand { 3, 2 }; // the 2 px bar centred in the 8 px overview
    const MarkRows stripBand { 8, 5 };    // the 5 px bar at the top of the strip's content
    EXPECT_EQ (changedPixelsOutside (before, after, { overviewBand, stripBand }), 0);

    // 2 s are under a pixel in both: a bar of the minimum width from the range's start.
    const auto stripColumns = markedColumns (before, after, stripBand);
    expectMarksAt (stripColumns, { { limitedX, limitedX + 2.0 } }, {}, 1.0);
    EXPECT_EQ (countOf (stripColumns, primary) + countOf (stripColumns, none), stripWidth);
    EXPECT_GE (countOf (stripColumns, primary), 1);

    const double m = (double) strip.fullOverview.maxPositionMs / stripWidth;
    const auto overviewColumns = markedColumns (before, after, overviewBand);
    const double x0 = limitedMs / m;
    expectMarksAt (overviewColumns, { { x0, x0 + 3.0 } }, {}, 1.0);
    EXPECT_GE (countOf (overviewColumns, primary), 2);

    // The series render over the recorded minute and nowhere else.
    const auto drawnBelowMarks = [&] (double ms) {
        return topOfDrawing (before, (int) ((ms - stripStartMs) / p), stripBand.top + stripBand.height) < stripHeight;
    };
    EXPECT_TRUE (drawnBelowMarks (limitedMs + 20000.0));
    EXPECT_FALSE (drawnBelowMarks (10.0 * 60000.0));

    // Without a processor the strip falls back to an empty session.
    PreviewSection empty (threshold, peak, gainReduction, [] { return std::shared_ptr<HistoryDynamicsProcessor>(); },
                          converter);
    empty.setBounds (0, 0, stripWidth, stripHeight);
    empty.setVisible (true);
    empty.update();
    EXPECT_EQ (empty.getPreviewSpanMs(), 0u);
    EXPECT_FALSE (empty.fullOverview.isVisible());
}

namespace
{
// The strip over a stand-in recorder of 70 s on 700 px: 100 ms, that is 4800 samples, a pixel.
struct MarkedStrip : ::testing::Test
{
    std::shared_ptr<ScalingValueConverter> converter = std::make_shared<ScalingValueConverter> (16.0f, 10.0f);
    std::uint64_t newestMs = 70000;
    float sampleRate = (float) rate;
    PreviewSection strip { [this] { return newestMs; }, [this] { return newestMs; }, [this] { return sampleRate; },
                           [] (uint64_t, uint64_t) { return true; }, {}, converter };

    MarkedStrip()
    {
        strip.setBounds (0, 0, stripWidth, stripHeight);
        strip.setVisible (true);
        strip.update();
        strip.update();
    }

    static TimeRange px (double from, double to) { return { (std::uint64_t) (from * 4800), (std::uint64_t) (to * 4800) }; }
};
} // namespace

TEST_F (MarkedStrip, BarsMergeWhenCloserThanThreePixelsAndKeepTwoPixels)
{
    ASSERT_DOUBLE_EQ (strip.previewMsPerPixel(), 100.0);
    struct Case
    {
        const char* what;
        std::list<TimeRange> marks;
        std::vector<Span> bars; // expected, pixels
    };
    const Case cases[] = {
        { "2.5 px apart: one bar", { px (100, 120), px (122.5, 140) }, { { 100, 140 } } },
        { "4 px apart: two bars", { px (100, 120), px (124, 140) }, { { 100, 120 }, { 124, 140 } } },
        { "one sample: 2 px", { { 300 * 4800, 300 * 4800 } }, { { 300, 302 } } },
        { "beyond the strip's end: nothing", { px (800, 900) }, {} },
        { "running past the end: up to the edge", { px (690, 900) }, { { 690, 700 } } },
        { "a chain of near ranges: one bar", { px (10, 11), px (13, 14), px (16, 17), px (19, 30) }, { { 10, 30 } } },
    };
    const auto before = editortest::render (strip);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        strip.setMarks (&c.marks, nullptr);
        const auto after = editortest::render (strip);
        EXPECT_EQ (changedPixelsOutside (before, after, { { 0, 5 } }), 0);
        const auto columns = markedColumns (before, after, { 0, 5 });
        expectMarksAt (columns, c.bars, {}, 1.0);
        int expectedCount = 0;
        for (const auto& b : c.bars)
            expectedCount += (int) std::lround (b.right - b.left);
        EXPECT_NEAR (countOf (columns, primary), expectedCount, 2);
    }

    // The two lists in their colours, the secondary over the primary.
    const std::list<TimeRange> first { px (100, 200) };
    const std::list<TimeRange> second { px (150, 250) };
    strip.setMarks (&first, &second);
    const auto columns = markedColumns (before, editortest::render (strip), { 0, 5 });
    expectMarksAt (columns, { { 100, 200 } }, { { 150, 250 } }, 1.0);
}

TEST_F (MarkedStrip, FullOverviewMergesBarsLessThanAPixelApartAndKeepsThreePixels)
{
    // A 40-minute session: the full overview takes 2 400 000 ms over 700 px.
    newestMs = 2400000;
    strip.update();
    strip.update();
    ASSERT_TRUE (strip.fullOverview.isVisible());
    const double samplesPerPixel = 2400000.0 / stripWidth * rate / 1000.0;
    const auto at = [&] (double x) { return (std::uint64_t) (x * samplesPerPixel); };

    const std::list<TimeRange> marks { { at (100), at (110) }, { at (110.5), at (130) }, // half a pixel apart: one bar
                                       { at (140), at (160) },                          // two pixels on: its own bar
                                       { at (400), at (400) } };                        // one sample: 3 px
    const auto before = editortest::render (strip);
    strip.setMarks (&marks, nullptr);
    strip.update();
    const auto after = editortest::render (strip);
    const auto columns = markedColumns (before, after, { 3, 2 });
    expectMarksAt (columns, { { 100, 130 }, { 140, 160 }, { 400, 403 } }, {}, 1.0);
    EXPECT_EQ (columns[131], none);
    EXPECT_EQ (columns[138], none);
}

TEST_F (MarkedStrip, NoRangeOrSampleRateBreaksTheDrawing)
{
    constexpr auto far = std::numeric_limits<std::uint64_t>::max();
    const std::list<TimeRange> odd { { 0, far }, { far - 1, far }, { 5000000, 4000000 }, { 1u << 31, 1ull << 40 } };
    const std::list<TimeRange> empty;
    strip.setMarks (&odd, &empty);
    for (float r : { 0.0f, -48000.0f, std::numeric_limits<float>::quiet_NaN(), inf, 1.0e-30f, 1.0e30f })
    {
        sampleRate = r;
        const auto picture = editortest::render (strip);
        EXPECT_EQ (picture.getWidth(), stripWidth) << r;
    }
    // A whole-session range covers the strip; with the full overview too.
    sampleRate = (float) rate;
    const std::list<TimeRange> whole { { 0, far } };
    strip.setMarks (&whole, nullptr);
    const auto before = editortest::render (strip);
    EXPECT_TRUE (editortest::nearColour (before.getPixelAt (10, 2), juce::Colour (0xffffe151).interpolatedWith (juce::Colours::black, 0.1f), 4));
    newestMs = 2400000;
    strip.update();
    strip.update();
    EXPECT_TRUE (strip.fullOverview.isVisible());
    EXPECT_EQ (editortest::render (strip).getWidth(), stripWidth);
}
