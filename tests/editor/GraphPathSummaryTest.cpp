#include <gtest/gtest.h>

#include "GraphPath.h"
#include "HistoryTruePeakBrickWallLimiter.h"
#include "LimiterHistoryView.h"
#include "ScalingValueConverter.h"
#include "SectorisedHistoryVector.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

// The thinned points of a long stretch come from kept summaries. They must be the points of reading every
// value: a plain model of that reading, over a copy of the values, is the reference here.
namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr int blockSize = 15000;

// What the history holds, kept beside it in a plain array: index -> value, +infinity where nothing is.
struct Recording
{
    SectorisedHistoryVector history { blockSize, 1500, 1, 20, inf, 48000.0f };
    std::vector<float> values;

    void set (uint64_t i, float v)
    {
        history.set (i, v);
        if (values.size() <= i)
            values.resize (i + 1, inf);
        values[i] = v;
    }

    bool hasBlock (int64_t b) const { return history.hasBlock ((int) b); }
};

// Reads every value from the one just before the window to its end, in groups that end on multiples of the
// step; a group keeps its largest value (the earliest of equal ones, and a group whose first value is not a
// number keeps that), and an empty value starts a gap.
std::vector<GraphPath::Point> readEveryValue (const Recording& r, const GraphPath& series, float msPerPixel,
                                              uint64_t startMs, uint64_t endMs)
{
    const auto& h = r.history;
    const int64_t count = (int64_t) h.getLastIndex() + 1;
    const int64_t first = std::max<int64_t> (0, std::min<int64_t> ((int64_t) h.msToIndex (startMs, 0.0f), count) - 1);
    const int64_t stop = std::min<int64_t> (count, (int64_t) h.msToIndex (endMs, 0.0f));
    const int64_t step = std::max<int64_t> (1, (int64_t) (uint64_t) (msPerPixel * 2.5f) / 20);
    const auto valueAt = [&] (int64_t i) { return i < (int64_t) r.values.size() ? r.values[(size_t) i] : inf; };

    std::vector<GraphPath::Point> points;
    bool gap = false;
    int64_t i = first;
    while (i < stop)
    {
        if (! r.hasBlock (i / blockSize))
        {
            i = (i / blockSize + 1) * blockSize;
            if (i > stop)
                break;
            continue;
        }
        int64_t best = i;
        while (i % step != 0)
        {
            ++i;
            if (i >= count)
                break;
            const float v = valueAt (i);
            if (v == inf)
            {
                if (! gap)
                    points.push_back ({ (uint64_t) (i + 1) * 20, inf });
                gap = true;
            }
            else if (valueAt (best) == inf || v > valueAt (best))
            {
                best = i;
            }
        }
        const uint64_t t = (uint64_t) (best + 1) * 20;
        if (valueAt (best) == inf)
        {
            if (! gap)
                points.push_back ({ t, inf });
            gap = true;
        }
        else
        {
            if (gap)
                points.push_back ({ t - 1, inf });
            gap = false;
            points.push_back ({ t, series.valueToY (valueAt (best)) });
            if (i >= count)
                break;
        }
        ++i;
    }
    return points;
}

void expectSamePoints (const std::vector<GraphPath::Point>& actual, const std::vector<GraphPath::Point>& expected,
                       const std::string& what)
{
    ASSERT_EQ (actual.size(), expected.size()) << what;
    for (size_t k = 0; k < actual.size(); ++k)
    {
        ASSERT_EQ (actual[k].timeMs, expected[k].timeMs) << what << ", point " << k;
        ASSERT_EQ (actual[k].y, expected[k].y) << what << ", point " << k;
    }
}

// A session of the given minutes: a level that moves, ties, a quiet stretch without values, a stretch of
// five minutes never recorded (no block), single values that are not numbers, and -infinity.
void record (Recording& r, int minutes, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_int_distribution<int> level (-400, 0);
    const uint64_t updates = (uint64_t) minutes * 3000;
    for (uint64_t i = 0; i < updates; ++i)
    {
        if (minutes >= 30 && i >= 5 * (uint64_t) blockSize && i < 6 * (uint64_t) blockSize)
            continue;  // block 5 never written
        float v = (float) level (random) / 20.0f;  // steps of 0.05 dB: many equal values
        if (i % 7919 < 40)
            v = inf;  // a stretch without values
        else if (i % 10007 == 3)
            v = std::numeric_limits<float>::quiet_NaN();
        else if (i % 4099 == 5)
            v = -inf;
        r.set (i, v);
    }
}

struct SummaryCase
{
    int minutes;
    float msPerPixel;  // the strip's scale; 1800000 / 700 is that of a 30 minute strip
    uint64_t spanMs;   // window ending at the newest value
};

class SummarisedThinning : public ::testing::TestWithParam<int>
{
};

void checkSession (int minutes)
{
    auto converter = std::make_shared<ScalingValueConverter> (16.0f, 50.0f);
    Recording r;
    record (r, minutes, (unsigned) minutes);
    GraphPath series (converter);
    series.setHistory (&r.history);

    const uint64_t newestMs = (uint64_t) minutes * 60000;
    const float scales[] = { 50.0f, 140.0f, 600.0f, 1800000.0f / 700.0f, 7200000.0f / 700.0f, 86400000.0f / 700.0f };
    const uint64_t spans[] = { 35000, 600000, 1800000, 7200000, 86400000 };
    for (const float msPerPixel : scales)
        for (const uint64_t span : spans)
            for (const uint64_t endMs : { newestMs, newestMs / 2 + 12345, newestMs + 1000 })
            {
                const uint64_t startMs = endMs > span ? endMs - span : 0;
                const auto what = std::to_string (minutes) + " min, " + std::to_string (msPerPixel) + " ms/px, "
                                  + std::to_string (startMs) + " to " + std::to_string (endMs);
                // Twice: the second time from the kept summaries.
                for (int round = 0; round < 2; ++round)
                    expectSamePoints (series.getPoints (msPerPixel, 2.5f, startMs, endMs),
                                      readEveryValue (r, series, msPerPixel, startMs, endMs), what);
            }
}
} // namespace

TEST_P (SummarisedThinning, EqualsReadingEveryValue)
{
    checkSession (GetParam());
}
INSTANTIATE_TEST_SUITE_P (SessionMinutes, SummarisedThinning, ::testing::Values (1, 35, 120, 1440));

// While the transport plays, the limiter records at the current position, and after a jump back it records
// over what was there: each rebuild equals reading every value as it then is.
TEST (SummarisedThinningWhilePlaying, FollowsNewValuesAndRecordingsOverOldOnes)
{
    auto converter = std::make_shared<ScalingValueConverter> (16.0f, 50.0f);
    Recording r;
    record (r, 40, 7);
    GraphPath series (converter);
    series.setHistory (&r.history);
    series.setSizes (700, 300, 700, 50);
    const float msPerPixel = 1800000.0f / 700.0f;

    std::mt19937 random (11);
    std::uniform_int_distribution<int> level (-400, 0);
    uint64_t position = r.history.getLastIndex() + 1;  // in updates
    uint64_t newest = position;
    const auto tick = [&] (const char* what) {
        const uint64_t endMs = newest * 20;
        series.updatePreview ((int) (endMs - 1800000), (int) endMs, (int) (position * 20), -3.0f, true);
        expectSamePoints (series.getPoints (msPerPixel, 2.5f, endMs - 1800000, endMs),
                          readEveryValue (r, series, msPerPixel, endMs - 1800000, endMs), what);
    };

    tick ("before playing");
    for (int t = 0; t < 200; ++t)  // eight seconds at the newest position, two values a tick
    {
        r.set (position++, (float) level (random) / 20.0f);
        r.set (position++, (float) level (random) / 20.0f);
        newest = std::max (newest, position);
        tick ("playing on");
    }

    // Back by 20 minutes, then play over what was recorded there, the first time 12 s between two ticks (an
    // export faster than real time).
    position -= 20 * 3000;
    for (int t = 0; t < 200; ++t)
    {
        for (int k = 0; k < (t == 0 ? 300 : 1); ++k)
        {
            r.set (position++, 0.5f + (float) t);  // louder than anything before: each group's maximum changes
            r.set (position++, inf);
        }
        tick ("recording over older values");
    }

    // A new vertical scale moves every point; the kept levels stay valid.
    converter->setVerticalScaling (40.0f);
    series.invalidate();
    tick ("a new vertical scale");

    // A value changed far from the playing position is drawn once the rolling refresh has passed it.
    r.set (newest - 10000, 99.0f);
    for (int t = 0; t < 100; ++t)
        series.updatePreview ((int) (newest * 20 - 1800000), (int) (newest * 20), (int) (position * 20), -3.0f, true);
    tick ("a change away from the position");
}

// A live limiter records on its own thread while the history view's series thin its histories from their
// summaries at a scale where every group is summarised (200 ms per pixel). Once the limiter is quiet, the
// points equal reading every value. Run under ThreadSanitizer too.
TEST (SummaryConcurrency, SummariesOfALiveLimitersHistoriesEqualReadingEveryValue)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto limiter = std::make_shared<HistoryTruePeakBrickWallLimiter> (48000.0f, 512, 2, 8.0f, 4.0f, (juce::uint16) 50, 0);
    auto converter = std::make_shared<ScalingValueConverter> (16.0f, 200.0f);
    LimiterHistoryView view (converter, [limiter] { return limiter; });
    view.setBounds (0, 0, 700, 400);
    view.pause();

    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        std::vector<float> left (512), right (512);
        float* channels[] = { left.data(), right.data() };
        double phase = 0.0;
        int block = 0;
        while (! stop.load())
        {
            const double level = 0.3 + 1.2 * (double) ((block++ / 40) % 5) / 4.0;  // steps every 0.4 s
            for (int i = 0; i < 512; ++i)
            {
                phase += 2.0 * juce::MathConstants<double>::pi * 997.0 / 48000.0;
                left[(size_t) i] = right[(size_t) i] = (float) (level * std::sin (phase));
            }
            limiter->process (512, channels);
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    const auto end = juce::Time::getMillisecondCounter() + 1500;
    while (juce::Time::getMillisecondCounter() < end)
    {
        view.resume();
        view.timerCallback();
        view.pause();
    }
    stop = true;
    audio.join();
    std::this_thread::sleep_for (std::chrono::milliseconds (200));  // the history thread drains its queues
    view.resume();
    view.timerCallback();
    view.pause();

    const uint64_t endMs = view.previewSection.getScopeEndMs();
    const uint64_t startMs = endMs > 140000 ? endMs - 140000 : 0;
    for (auto* series : { &view.peakSeries, &view.gainReductionSeries, &view.thresholdSeries })
    {
        Recording copy;
        const auto& history = *series->getHistory();
        for (uint64_t i = 0; i <= history.getLastIndex(); ++i)
            copy.set (i, history.get (i));
        ASSERT_GT (history.getLastIndex(), 20u);
        expectSamePoints (series->getPoints (200.0f, 2.5f, startMs, endMs),
                          readEveryValue (copy, *series, 200.0f, startMs, endMs), "live limiter");
    }
}
