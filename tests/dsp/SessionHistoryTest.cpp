#include <gtest/gtest.h>

#include "Eventually.h"
#include "FrameCollector.h"
#include "SessionHistory.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float rate = 48000.0f;
constexpr int updateRateMs = 20;

// A session part over histories of its own, as a history processor holds them.
struct Session
{
    explicit Session (std::uint64_t maxPosition = 0, int numChannels = 2)
        : peaks (15000, 1500, 1, updateRateMs, inf, rate),
          gainReductions (15000, 1500, 1, updateRateMs, inf, rate),
          thresholds (15000, 1500, 1, updateRateMs, inf, rate),
          session (peaks, gainReductions, thresholds, rate, numChannels, updateRateMs, 50, maxPosition)
    {
    }

    SectorisedHistoryVector peaks, gainReductions, thresholds;
    SessionHistory session;
};

// Whether the history holds a value at index (the history thread writes them a little later).
bool holds (const SectorisedHistoryVector& history, std::uint64_t index)
{
    return history.getLastIndex() >= index && history.get (index) != inf;
}

// samples x 1000 / rate, whole milliseconds, as a plain model.
std::uint64_t ms (std::uint64_t samples)
{
    return samples * 1000 / static_cast<std::uint64_t> (rate);
}

// The positions, the warm-up and their milliseconds after a sequence of blocks and moves, one row each.
TEST (SessionHistory, PositionsAndWarmUp)
{
    struct Row
    {
        const char* what;
        std::uint64_t restoredMax;
        std::function<void (SessionHistory&)> act;
        std::uint64_t current, max, currentMs, maxMs; // maxMs with a latency of 2000 samples
    };
    constexpr int latency = 2000;
    const Row rows[] = {
        { "one second at 48 kHz behind a latency of 2000", 0, [] (SessionHistory& s) { s.advance (48000, latency); },
          48000, 48000, ms (46000), ms (46000) },
        { "the warm-up stops at the latency, in small blocks too", 0,
          [] (SessionHistory& s) {
              for (int i = 0; i < 100; ++i)
                  s.advance (64, latency);
          },
          6400, 6400, ms (4400), ms (4400) },
        { "a restored session's largest position stands before any audio", 96000, [] (SessionHistory&) {}, 0, 96000, 0,
          ms (94000) },
        { "a move back keeps the largest position", 0,
          [] (SessionHistory& s) {
              s.advance (48000, latency);
              EXPECT_TRUE (s.moveTo (4800));
          },
          4800, 48000, ms (4800 - latency), ms (46000) },
        { "a move to where it is changes nothing", 0,
          [] (SessionHistory& s) {
              s.advance (4800, latency);
              EXPECT_FALSE (s.moveTo (4800));
          },
          4800, 4800, ms (2800), ms (2800) },
        { "pause and resume start the warm-up again", 0,
          [] (SessionHistory& s) {
              s.advance (48000, latency);
              s.pause();
              EXPECT_FALSE (s.isRunning());
              s.resume();
              EXPECT_TRUE (s.isRunning());
              s.advance (480, latency);
          },
          48480, 48480, ms (48000), ms (46480) },
        { "a block as long as an int can count does not overflow the warm-up", 0,
          [] (SessionHistory& s) {
              s.advance (100, latency);
              s.advance (INT_MAX, latency);
          },
          100ull + INT_MAX, 100ull + INT_MAX, ms (100ull + INT_MAX - latency), ms (100ull + INT_MAX - latency) },
        { "raising the largest position only ever raises it", 0,
          [] (SessionHistory& s) {
              s.raiseMaxPosition (9600);
              s.raiseMaxPosition (4800);
          },
          0, 9600, 0, ms (7600) },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        Session s (row.restoredMax);
        row.act (s.session);
        EXPECT_EQ (s.session.getCurrentPosition(), row.current);
        EXPECT_EQ (s.session.getMaxPosition(), row.max);
        EXPECT_EQ (s.session.getCurrentPositionMs(), row.currentMs);
        EXPECT_EQ (s.session.getMaxPositionMs (latency), row.maxMs);
    }
}

// The frame values reach the histories and the recent windows: peaks in dBFS, silence and what lies under
// -120 dBFS as -infinity overall, the gain reduction in positive dB.
TEST (SessionHistory, FrameValuesReachTheHistories)
{
    Session s;
    EXPECT_FALSE (s.session.hasHistoryInRange (0, 1000));
    const int frameLength = s.peaks.getSamplesPerUpdate();
    std::vector<std::vector<float>> signal (2, std::vector<float> (static_cast<std::size_t> (frameLength), 0.0f));
    std::vector<std::vector<float>> gains (2, std::vector<float> (static_cast<std::size_t> (frameLength), 1.0f));
    float* signalPointers[] = { signal[0].data(), signal[1].data() };
    float* gainPointers[] = { gains[0].data(), gains[1].data() };
    const auto end = [frameLength] (int index) { return static_cast<std::uint64_t> ((index + 1) * frameLength); };

    // Frame 0: peaks of 0.5 and -0.25 (the magnitude counts) and a smallest gain of 0.5 on the first channel.
    signal[0][7] = 0.5f;
    signal[1][frameLength - 1] = -0.25f;
    gains[0][frameLength / 2] = 0.5f;
    s.session.recordPeaks (end (0), frameLength, signalPointers);
    s.session.recordGainReduction (end (0), frameLength, gainPointers, 2);
    s.session.recordThreshold (end (0), -3.0f);

    const float halfDb = static_cast<float> (20.0 * std::log10 (0.5));
    const float quarterDb = static_cast<float> (20.0 * std::log10 (0.25));
    ASSERT_TRUE (eventually ([&] { return holds (s.peaks, 0) && holds (s.gainReductions, 0) && holds (s.thresholds, 0); }));
    EXPECT_NEAR (s.peaks.get (0), halfDb, 1e-4);
    EXPECT_NEAR (s.gainReductions.get (0), -halfDb, 1e-4);
    EXPECT_EQ (s.thresholds.get (0), -3.0f);
    EXPECT_TRUE (s.session.hasHistoryInRange (0, 20));
    EXPECT_FALSE (s.session.hasHistoryInRange (600000, 610000)); // two blocks of five minutes on
    ASSERT_TRUE (eventually ([&] { return s.session.getRecentMaxChannelPeakDb (1) != -inf; }));
    EXPECT_NEAR (s.session.getRecentMaxChannelPeakDb (0), halfDb, 1e-4);
    EXPECT_NEAR (s.session.getRecentMaxChannelPeakDb (1), quarterDb, 1e-4);
    EXPECT_NEAR (s.session.getRecentMaxGainReductionDb(), -halfDb, 1e-4);

    // Frame 1: 1e-7 (-140 dBFS) on one channel, silence on the other; no gain reduction.
    for (auto& channel : signal)
        std::fill (channel.begin(), channel.end(), 0.0f);
    signal[0][0] = 1.0e-7f;
    gains[0][frameLength / 2] = 1.0f;
    s.session.recordPeaks (end (1), frameLength, signalPointers);
    s.session.recordGainReduction (end (1), frameLength, gainPointers, 2);
    s.session.recordThreshold (end (1), -3.0f);
    ASSERT_TRUE (eventually ([&] { return holds (s.gainReductions, 1) && holds (s.thresholds, 1); }));
    ASSERT_TRUE (eventually ([&] { return s.peaks.getLastIndex() >= 1 && s.peaks.get (1) == -inf; }));
    EXPECT_EQ (s.gainReductions.get (1), 0.0f);
}

// The first ramped change since the last frame holds: its threshold before the ramp is what a frame records.
TEST (SessionHistory, TheFirstRampHoldsUntilTaken)
{
    Session s;
    double before = 0.0;
    EXPECT_FALSE (s.session.takeThresholdRamp (before));
    s.session.noteThresholdRamp (-1.0f);
    s.session.noteThresholdRamp (-6.0f);
    ASSERT_TRUE (s.session.takeThresholdRamp (before));
    EXPECT_EQ (before, -1.0);
    EXPECT_FALSE (s.session.takeThresholdRamp (before));
    s.session.noteThresholdRamp (-6.0f);
    ASSERT_TRUE (s.session.takeThresholdRamp (before));
    EXPECT_EQ (before, -6.0);
}

// A collector given the duration gets frames of exactly the length asked for, also where the update period is
// no whole number of samples at its rate.
TEST (SessionHistory, FrameDurationGivesTheFrameLength)
{
    struct Row
    {
        int updateRateMs;
        float frameRate;
        int frameLength;
    };
    const Row rows[] = {
        { 20, 48000.0f, 960 },          // 20 ms exactly
        { 20, 192000.0f, 3840 },        // 48 kHz oversampled four times
        { 50, 11025.0f, 552 },          // 551.25 samples of 50 ms, rounded up
        { 20, 11025.0f * 8, 221 * 8 },  // 220.5 host samples of 20 ms, oversampled eight times
        { 20, 44056.0f * 5, 882 * 5 },  // 881.12 host samples, five times
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.updateRateMs << " ms at " << row.frameRate << " Hz");
        const float seconds = SessionHistory::frameSecondsFor (row.updateRateMs, row.frameLength, row.frameRate);
        EXPECT_EQ (FrameCollector (seconds, row.frameRate, 1).getFrameLength(), row.frameLength);
    }
}
} // namespace
