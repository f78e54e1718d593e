#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "HistoryTruePeakBrickWallLimiter.h"
#include "TruePeakCeilingStage.h"

namespace
{
constexpr int blockSize = 512;
constexpr int numChannels = 2;
constexpr float thresholdDb = -1.0f;

using Channels = std::vector<std::vector<float>>;

// One second of stereo material well over the threshold: half a second of
// full-band Gaussian white noise at -8 dBFS RMS, independent per channel, then
// half a second of low tones under bursts of noise every 125 ms.
Channels makeSecond (int sampleRate)
{
    std::mt19937 rng (11);
    std::normal_distribution<float> gaussian (0.0f, 1.0f);
    const auto length = static_cast<std::size_t> (sampleRate);
    const auto half = length / 2;
    Channels channels (numChannels, std::vector<float> (length));
    const float noiseRms = std::pow (10.0f, -8.0f / 20.0f);
    for (auto& channel : channels)
    {
        for (std::size_t i = 0; i < half; ++i)
            channel[i] = noiseRms * gaussian (rng);
        for (std::size_t i = half; i < length; ++i)
        {
            const double t = static_cast<double> (i - half) / sampleRate;
            const double burst = std::exp (-std::fmod (t, 0.125) * 50.0);
            channel[i] = static_cast<float> (0.7 * std::sin (6.283185307179586 * 82.4 * t) + 0.3 * std::sin (6.283185307179586 * 659.0 * t)
                                             + 0.4 * burst * gaussian (rng));
        }
    }
    return channels;
}

template <typename Process>
void inBlocks (const Channels& source, Channels& work, Process&& process)
{
    const int length = static_cast<int> (source[0].size());
    float* pointers[numChannels];
    for (int start = 0; start < length; start += blockSize)
    {
        const int n = std::min (blockSize, length - start);
        for (int c = 0; c < numChannels; ++c)
        {
            std::copy_n (source[static_cast<std::size_t> (c)].begin() + start, n, work[static_cast<std::size_t> (c)].begin());
            pointers[c] = work[static_cast<std::size_t> (c)].data();
        }
        process (pointers, n);
    }
    benchmark::ClobberMemory();
}

struct Rig
{
    explicit Rig (int rate)
        : raw (makeSecond (rate)),
          work (numChannels, std::vector<float> (blockSize)),
          gains (blockSize, 1.0f),
          limiter (static_cast<float> (rate), blockSize, numChannels, 8.0f, 4.0f, 50, 0),
          stage (numChannels, blockSize, static_cast<double> (rate))
    {
        limiter.setThreshold (thresholdDb);
        stage.setCeiling (std::pow (10.0f, thresholdDb / 20.0f));
        // What the stage gets in the limiter: a signal limited close to the
        // ceiling, whose intervals pass it only now and then. The limiter's
        // own output, which has been through a stage already, is that.
        limited.resize (numChannels);
        inBlocks (raw, work, [this] (float** p, int n) {
            limiter.process (n, p);
            for (int c = 0; c < numChannels; ++c)
                limited[static_cast<std::size_t> (c)].insert (limited[static_cast<std::size_t> (c)].end(), p[c], p[c] + n);
        });
    }

    void runLimiter()
    {
        inBlocks (raw, work, [this] (float** p, int n) { limiter.process (n, p); });
    }

    void runStage()
    {
        inBlocks (limited, work, [this] (float** p, int n) {
            std::fill_n (gains.begin(), n, 1.0f);
            stage.process (p, n, gains.data());
        });
    }

    Channels raw, limited, work;
    std::vector<float> gains;
    HistoryTruePeakBrickWallLimiter limiter;
    TruePeakCeilingStage stage;
};

// Each iteration runs the last stage alone on one second of stereo audio at
// the host rate, in blocks of 512: "x_realtime" is how many seconds of audio
// one second of computation handles.
void ceilingStage (benchmark::State& state)
{
    Rig rig (static_cast<int> (state.range (0)));
    for (auto _ : state)
        rig.runStage();
    state.counters["x_realtime"] = benchmark::Counter (static_cast<double> (state.iterations()), benchmark::Counter::kIsRate);
}

// The stage's time over the whole limiter's (which runs one inside), both
// timed in every iteration on the same second: "share" 0.2 means the stage
// costs a fifth of the limiter.
void ceilingStageShare (benchmark::State& state)
{
    Rig rig (static_cast<int> (state.range (0)));
    double limiterSeconds = 0.0, stageSeconds = 0.0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        rig.runLimiter();
        const auto t1 = std::chrono::steady_clock::now();
        rig.runStage();
        const auto t2 = std::chrono::steady_clock::now();
        limiterSeconds += std::chrono::duration<double> (t1 - t0).count();
        stageSeconds += std::chrono::duration<double> (t2 - t1).count();
    }
    state.counters["share"] = stageSeconds / limiterSeconds;
}
} // namespace

BENCHMARK (ceilingStage)->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);
BENCHMARK (ceilingStageShare)->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);
