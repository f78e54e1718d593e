#include <benchmark/benchmark.h>

#include "PluginProcessor.h"

#include <cmath>
#include <random>

namespace
{
// One second of stereo material over the threshold: a tone under noise with
// regular transients.
juce::AudioBuffer<float> makeSecond (double sampleRate)
{
    const auto length = (int) sampleRate;
    juce::AudioBuffer<float> second (2, length);
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
        {
            const double t = i / sampleRate;
            const double transient = std::exp (-std::fmod (t, 0.125) * 40.0);
            second.setSample (c, i, (float) (0.8 * std::sin (juce::MathConstants<double>::twoPi * (110.0 + 3.0 * c) * t)
                                              + 0.6 * transient * noise (rng)));
        }
    return second;
}

// Each iteration plays one second of stereo through the processor in
// 512-sample blocks, as a host does: "x_realtime" is how many seconds of audio
// one second of computation processes. With bypass on, both paths run while
// the switch goes back and forth.
void processOneSecond (benchmark::State& state, double sampleRate, bool switching)
{
    juce::ScopedJuceInitialiser_GUI juce;
    PelnLimiterAudioProcessor processor;
    processor.prepareToPlay (sampleRate, 512);
    auto* threshold = processor.getValueTreeState().getParameter ("Threshold");
    threshold->setValueNotifyingHost (threshold->convertTo0to1 (-3.0f));

    const auto second = makeSecond (sampleRate);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    bool bypass = false;
    for (auto _ : state)
    {
        for (int start = 0; start < second.getNumSamples(); start += 512)
        {
            const auto n = std::min (512, second.getNumSamples() - start);
            if (switching && start % 8192 == 0)
                processor.setBypassed (bypass = ! bypass);
            juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, n);
            for (int c = 0; c < 2; ++c)
                view.copyFrom (c, 0, second, c, start, n);
            processor.processBlock (view, midi);
        }
        benchmark::ClobberMemory();
    }
    state.counters["x_realtime"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK_CAPTURE (processOneSecond, limiting_44100, 44100.0, false)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (processOneSecond, limiting_48000, 48000.0, false)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (processOneSecond, limiting_96000, 96000.0, false)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (processOneSecond, switching_48000, 48000.0, true)->Unit (benchmark::kMillisecond);
