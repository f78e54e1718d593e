#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "BrickWallLimiter.h"

namespace
{
constexpr float sampleRate = 192000.0f;
constexpr int blockSize = 2048;
constexpr int numChannels = 2;
constexpr int samplesPerSecond = 192000;

// One second of stereo material that keeps the limiter working: a loud tone
// under noise with regular transients, well over the threshold.
std::vector<std::vector<float>> makeSecond()
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<std::vector<float>> channels (numChannels, std::vector<float> (samplesPerSecond));
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < samplesPerSecond; ++i)
        {
            const double t = i / static_cast<double> (sampleRate);
            const double transient = std::exp (-std::fmod (t, 0.125) * 40.0);
            channels[static_cast<std::size_t> (c)][static_cast<std::size_t> (i)] =
                static_cast<float> (0.8 * std::sin (6.283185307179586 * (110.0 + 3.0 * c) * t) + 0.6 * transient * noise (rng));
        }
    return channels;
}

// Each iteration limits one second of 192 kHz stereo audio in blocks of 2048:
// the time per iteration is the cost of one second, "x_realtime" how many
// seconds of audio one second of computation limits.
void limitOneSecond (benchmark::State& state, bool automaticRelease)
{
    const auto second = makeSecond();
    BrickWallLimiter limiter (sampleRate, blockSize, numChannels, 8.0f, 1.0001, 4.0f);
    limiter.setThreshold (-3.0f);
    limiter.setAutoReleaseEnabled (automaticRelease);
    limiter.setReleaseTimeMs (50);

    std::vector<std::vector<float>> block (numChannels, std::vector<float> (blockSize));
    std::vector<std::vector<float>> gains (numChannels, std::vector<float> (blockSize));
    float* channelPointers[] = { block[0].data(), block[1].data() };
    float* gainPointers[] = { gains[0].data(), gains[1].data() };

    for (auto _ : state)
    {
        for (int start = 0; start < samplesPerSecond; start += blockSize)
        {
            const int n = std::min (blockSize, samplesPerSecond - start);
            for (int c = 0; c < numChannels; ++c)
                std::copy_n (second[static_cast<std::size_t> (c)].begin() + start, n, block[static_cast<std::size_t> (c)].begin());
            benchmark::DoNotOptimize (limiter.process (n, channelPointers, gainPointers));
        }
        benchmark::ClobberMemory();
    }

    state.counters["x_realtime"] = benchmark::Counter (static_cast<double> (state.iterations()), benchmark::Counter::kIsRate);
    state.counters["s_per_audio_s"] =
        benchmark::Counter (static_cast<double> (state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK_CAPTURE (limitOneSecond, automatic_release, true)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (limitOneSecond, fixed_release, false)->Unit (benchmark::kMillisecond);
