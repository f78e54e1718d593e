#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "HistoryTruePeakBrickWallLimiter.h"
#include "PolyphaseUpsampler.h"
#include "TruePeakMeter.h"

namespace
{
constexpr int blockSize = 512;
constexpr int numChannels = 2;

// One second of stereo material that keeps the limiter working: a tone under
// noise with regular transients, well over the threshold.
std::vector<std::vector<float>> makeSecond (int sampleRate)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<std::vector<float>> channels (numChannels, std::vector<float> (static_cast<std::size_t> (sampleRate)));
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < sampleRate; ++i)
        {
            const double t = i / static_cast<double> (sampleRate);
            const double transient = std::exp (-std::fmod (t, 0.125) * 40.0);
            channels[static_cast<std::size_t> (c)][static_cast<std::size_t> (i)] =
                static_cast<float> (0.8 * std::sin (6.283185307179586 * (110.0 + 3.0 * c) * t) + 0.6 * transient * noise (rng));
        }
    return channels;
}

struct Bare
{
    explicit Bare (int sampleRate)
    {
        k = HistoryTruePeakBrickWallLimiter::getOversamplingFactor (sampleRate);
        for (int c = 0; c < numChannels; ++c)
        {
            up.push_back (std::make_unique<PolyphaseUpsampler> (k, 24, 50.0, blockSize, 1.0, 24));
            view.push_back (std::make_unique<PolyphaseUpsampler> (k, 48, 50.0, blockSize, 0.957));
        }
        upsampled.assign (static_cast<std::size_t> (blockSize * k), 0.0f);
        viewed.assign (static_cast<std::size_t> (blockSize * k), 0.0f);
    }

    // The same upsampling as the limiter (the signal and the detector's
    // low-pass view) and the way back by taking every k-th sample, with
    // nothing in between.
    void process (int n, float** data)
    {
        for (std::size_t c = 0; c < up.size(); ++c)
        {
            up[c]->process (data[c], upsampled.data(), n);
            view[c]->process (data[c], viewed.data(), n);
            for (int i = 0; i < n; ++i)
                data[c][i] = upsampled[static_cast<std::size_t> (i * k)];
            benchmark::DoNotOptimize (viewed.data());
        }
    }

    int k = 1;
    std::vector<std::unique_ptr<PolyphaseUpsampler>> up, view;
    std::vector<float> upsampled, viewed;
};

template <typename Processor>
void runSecond (Processor& processor, const std::vector<std::vector<float>>& second, std::vector<std::vector<float>>& block)
{
    float* pointers[] = { block[0].data(), block[1].data() };
    const int length = static_cast<int> (second[0].size());
    for (int start = 0; start < length; start += blockSize)
    {
        const int n = std::min (blockSize, length - start);
        for (int c = 0; c < numChannels; ++c)
            std::copy_n (second[static_cast<std::size_t> (c)].begin() + start, n, block[static_cast<std::size_t> (c)].begin());
        processor.process (n, pointers);
    }
    benchmark::ClobberMemory();
}

// Each iteration limits one second of stereo audio at the host rate in
// blocks of 512: "x_realtime" is how many seconds of audio one second of
// computation handles.
void limiter (benchmark::State& state)
{
    const int rate = static_cast<int> (state.range (0));
    const auto second = makeSecond (rate);
    std::vector<std::vector<float>> block (numChannels, std::vector<float> (blockSize));
    HistoryTruePeakBrickWallLimiter l (static_cast<float> (rate), blockSize, numChannels, 8.0f, 4.0f, 50, 0);
    l.setThreshold (-3.0f);
    for (auto _ : state)
        runSecond (l, second, block);
    state.counters["x_realtime"] = benchmark::Counter (static_cast<double> (state.iterations()), benchmark::Counter::kIsRate);
}

void resamplingOnly (benchmark::State& state)
{
    const int rate = static_cast<int> (state.range (0));
    const auto second = makeSecond (rate);
    std::vector<std::vector<float>> block (numChannels, std::vector<float> (blockSize));
    Bare bare (rate);
    for (auto _ : state)
        runSecond (bare, second, block);
    state.counters["x_realtime"] = benchmark::Counter (static_cast<double> (state.iterations()), benchmark::Counter::kIsRate);
}

// The whole limiter's cost over the bare up- and downsampling of the same
// signal, both timed in every iteration: "ratio" 2 means the gain computer,
// release and histories cost as much as the resampling.
void limiterOverResampling (benchmark::State& state)
{
    const int rate = static_cast<int> (state.range (0));
    const auto second = makeSecond (rate);
    std::vector<std::vector<float>> block (numChannels, std::vector<float> (blockSize));
    HistoryTruePeakBrickWallLimiter l (static_cast<float> (rate), blockSize, numChannels, 8.0f, 4.0f, 50, 0);
    l.setThreshold (-3.0f);
    Bare bare (rate);
    double limiterSeconds = 0.0, bareSeconds = 0.0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        runSecond (l, second, block);
        const auto t1 = std::chrono::steady_clock::now();
        runSecond (bare, second, block);
        const auto t2 = std::chrono::steady_clock::now();
        limiterSeconds += std::chrono::duration<double> (t1 - t0).count();
        bareSeconds += std::chrono::duration<double> (t2 - t1).count();
    }
    state.counters["ratio"] = limiterSeconds / bareSeconds;
}
// What the reading of the output's true peak for the histories costs, as a
// share of the whole limiter that includes it: both timed in every
// iteration, the meter on the limiter's own output, block by block.
void outputTruePeakShare (benchmark::State& state)
{
    const int rate = static_cast<int> (state.range (0));
    const auto second = makeSecond (rate);
    std::vector<std::vector<float>> block (numChannels, std::vector<float> (blockSize));
    HistoryTruePeakBrickWallLimiter l (static_cast<float> (rate), blockSize, numChannels, 8.0f, 4.0f, 50, 0);
    l.setThreshold (-3.0f);
    std::vector<std::vector<float>> limited (numChannels, std::vector<float> (second[0].size()));
    std::vector<float*> pointers (numChannels);
    for (int start = 0; start < rate; start += blockSize)
    {
        const int n = std::min (blockSize, rate - start);
        for (int c = 0; c < numChannels; ++c)
        {
            auto& out = limited[static_cast<std::size_t> (c)];
            std::copy_n (second[static_cast<std::size_t> (c)].begin() + start, n, out.begin() + start);
            pointers[static_cast<std::size_t> (c)] = out.data() + start;
        }
        l.process (n, pointers.data());
    }
    TruePeakMeter meter (numChannels, blockSize, rate);
    std::vector<std::vector<float>> peaks (numChannels, std::vector<float> (blockSize));
    float* peakPointers[] = { peaks[0].data(), peaks[1].data() };
    double limiterSeconds = 0.0, meterSeconds = 0.0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        runSecond (l, second, block);
        const auto t1 = std::chrono::steady_clock::now();
        for (int start = 0; start < rate; start += blockSize)
        {
            const int n = std::min (blockSize, rate - start);
            const float* in[] = { limited[0].data() + start, limited[1].data() + start };
            meter.process (in, n, peakPointers);
            benchmark::DoNotOptimize (peaks[0].data());
        }
        const auto t2 = std::chrono::steady_clock::now();
        limiterSeconds += std::chrono::duration<double> (t1 - t0).count();
        meterSeconds += std::chrono::duration<double> (t2 - t1).count();
    }
    state.counters["share_percent"] = 100.0 * meterSeconds / limiterSeconds;
}
} // namespace

BENCHMARK (limiter)->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);
BENCHMARK (resamplingOnly)->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);
BENCHMARK (limiterOverResampling)->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);
BENCHMARK (outputTruePeakShare)->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);
