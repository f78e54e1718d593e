#include <benchmark/benchmark.h>

#include "StereoPluginLoader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

// The built plug-in, hosted through JUCE's VST3 hosting, against x42-dpl
// (Debian's x42-plugins), hosted through JUCE's LV2 hosting, both rendering
// offline (non-realtime) in 512-sample blocks on the same 30 s of stereo
// material: 15 s of full-band white noise, then 15 s of programme-like
// material with transients, both well over a threshold of -1 dB. x42-dpl
// runs with its "True Peak" switch on.
//
// Each iteration renders the material through both, in alternating order, on
// the same thread: "ours_x_realtime" and "x42_x_realtime" are seconds of
// audio per second of computation, "ratio" is ours / x42 over all iterations,
// "ratio_median", "ratio_min" and "ratio_max" those of the iterations' own
// ratios, which show how noisy the machine was. Run
// as: peer_bench [--benchmark_filter=...] (not part of the tests: it times).
namespace
{
constexpr int blockSize = 512;
constexpr double materialSeconds = 30.0;
constexpr double thresholdDb = -1.0;
const char* const peerUri = "http://gareus.org/oss/lv2/dpl#stereo";

using Material = std::vector<std::vector<float>>;

Material makeMaterial (double sampleRate)
{
    const auto length = static_cast<std::size_t> (materialSeconds * sampleRate);
    const auto half = length / 2;
    Material m (2, std::vector<float> (length));
    std::mt19937 rng (2027);
    std::normal_distribution<float> gaussian (0.0f, 1.0f);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    constexpr double twoPi = 6.283185307179586;

    // Full-band white noise at -8 dBFS RMS (peaks about 4 dB over full scale), independent per channel.
    const float noiseRms = std::pow (10.0f, -8.0f / 20.0f);
    for (auto& channel : m)
        for (std::size_t i = 0; i < half; ++i)
            channel[i] = noiseRms * gaussian (rng);

    // Programme: a bass line and chords, a little different per channel, with
    // drum-like bursts of noise every 125 ms and accents every half second.
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = half; i < length; ++i)
        {
            const double t = static_cast<double> (i - half) / sampleRate;
            const double bar = std::fmod (t, 2.0);
            const double root = bar < 1.0 ? 55.0 : 73.42;
            double x = 0.45 * std::sin (twoPi * root * t) + 0.2 * std::sin (twoPi * 2.0 * root * t + 0.3 * static_cast<double> (c));
            for (const double ratio : { 4.0, 5.0, 6.0 })
                x += 0.12 * std::sin (twoPi * root * ratio * (1.0 + 0.002 * static_cast<double> (c)) * t);
            const double beat = std::fmod (t, 0.125);
            const double accent = std::fmod (t, 0.5) < 0.125 ? 1.0 : 0.45;
            x += accent * 0.9 * std::exp (-beat * 60.0) * static_cast<double> (uniform (rng));
            x += 0.05 * static_cast<double> (uniform (rng));
            m[c][i] = static_cast<float> (1.3 * x);
        }
    return m;
}

// A host's transport, playing from the start and advancing with every block.
struct Transport : public juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setTimeInSamples (position);
        info.setTimeInSeconds (static_cast<double> (position) / sampleRate);
        info.setIsPlaying (true);
        return info;
    }

    juce::int64 position = 0;
    double sampleRate = 48000.0;
};

juce::AudioProcessorParameter& parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (128).trim() == name)
            return *parameter;
    juce::StringArray names;
    for (auto* parameter : instance.getParameters())
        names.add (parameter->getName (128));
    throw std::runtime_error ("no parameter \"" + name.toStdString() + "\" in " + instance.getName().toStdString() + ", only: "
                              + names.joinIntoString (", ").toStdString());
}

// Throws unless the plug-in reads the parameter back as expected.
void checkParameter (juce::AudioPluginInstance& instance, const juce::String& name, double expected)
{
    auto& parameter = parameterNamed (instance, name);
    const auto readBack = parameter.getText (parameter.getValue(), 64);
    if (std::abs (readBack.getDoubleValue() - expected) > 0.01)
        throw std::runtime_error (instance.getName().toStdString() + " " + name.toStdString() + " reads " + readBack.toStdString());
}

void checkSwitchOn (juce::AudioPluginInstance& instance, const juce::String& name)
{
    if (parameterNamed (instance, name).getValue() < 0.5f)
        throw std::runtime_error (instance.getName().toStdString() + " " + name.toStdString() + " is off");
}

// Sets a parameter from its text form, as a host's text entry does.
void setParameter (juce::AudioPluginInstance& instance, const juce::String& name, const juce::String& text, double expected)
{
    auto& parameter = parameterNamed (instance, name);
    parameter.setValueNotifyingHost (parameter.getValueForText (text));
    checkParameter (instance, name, expected);
}

void switchOn (juce::AudioPluginInstance& instance, const juce::String& name)
{
    parameterNamed (instance, name).setValueNotifyingHost (1.0f);
    checkSwitchOn (instance, name);
}

class Hosted
{
public:
    Hosted (juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier, double sampleRate)
    {
        instance = loadStereoPlugin (format, fileOrIdentifier, sampleRate, blockSize);
        // An LV2 plug-in's ports may come as discrete channels rather than one stereo bus: two in and two out is what counts.
        if (instance->getTotalNumInputChannels() != 2 || instance->getTotalNumOutputChannels() != 2)
            throw std::runtime_error (instance->getName().toStdString() + " is not two channels in and out");
        transport.sampleRate = sampleRate;
        instance->setPlayHead (&transport);
        instance->setNonRealtime (true); // an offline render, as a host's bounce
    }

    ~Hosted()
    {
        if (prepared)
            instance->releaseResources();
        instance.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    void prepare (double sampleRate)
    {
        instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
        instance->prepareToPlay (sampleRate, blockSize);
        prepared = true;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    juce::AudioPluginInstance& get() { return *instance; }

    // Renders the material in blocks; returns the seconds it took.
    double render (const Material& material)
    {
        const auto length = static_cast<int> (material[0].size());
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        const auto start = std::chrono::steady_clock::now();
        for (int from = 0; from < length; from += blockSize)
        {
            const int n = std::min (blockSize, length - from);
            juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, n);
            for (int c = 0; c < 2; ++c)
                view.copyFrom (c, 0, material[static_cast<std::size_t> (c)].data() + from, n);
            instance->processBlock (view, midi);
            midi.clear();
            transport.position += n;
        }
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize (block.getReadPointer (0)[0]);
        return std::chrono::duration<double> (end - start).count();
    }

private:
    Transport transport;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    bool prepared = false;
};

void peerSpeed (benchmark::State& state)
{
    const auto sampleRate = static_cast<double> (state.range (0));
    juce::ScopedJuceInitialiser_GUI juce;
    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;
    const auto material = makeMaterial (sampleRate);

    try
    {
        // Set after preparing: x42-dpl comes back to its defaults there.
        Hosted ours (vst3, PELN_VST3_BUNDLE, sampleRate);
        ours.prepare (sampleRate);
        setParameter (ours.get(), "Threshold", "-1", thresholdDb);

        Hosted peer (lv2, peerUri, sampleRate);
        peer.prepare (sampleRate);
        setParameter (peer.get(), "Threshold", "-1", thresholdDb);
        switchOn (peer.get(), "True Peak");

        // One render each first, so that neither pays for its first touches.
        ours.render (material);
        peer.render (material);

        double oursSeconds = 0.0, peerSeconds = 0.0;
        std::vector<double> ratios;
        bool oursFirst = true;
        for (auto _ : state)
        {
            double o = 0.0, p = 0.0;
            if (oursFirst)
            {
                o = ours.render (material);
                p = peer.render (material);
            }
            else
            {
                p = peer.render (material);
                o = ours.render (material);
            }
            oursFirst = ! oursFirst;
            oursSeconds += o;
            peerSeconds += p;
            ratios.push_back (p / o);
        }
        // The settings held through every render.
        checkParameter (ours.get(), "Threshold", thresholdDb);
        checkParameter (peer.get(), "Threshold", thresholdDb);
        checkSwitchOn (peer.get(), "True Peak");
        std::sort (ratios.begin(), ratios.end());
        const double ratioMin = ratios.front(), ratioMax = ratios.back(), ratioMedian = ratios[ratios.size() / 2];

        const auto audioSeconds = materialSeconds * static_cast<double> (state.iterations());
        state.counters["ours_x_realtime"] = audioSeconds / oursSeconds;
        state.counters["x42_x_realtime"] = audioSeconds / peerSeconds;
        state.counters["ratio"] = peerSeconds / oursSeconds;
        state.counters["ratio_min"] = ratioMin;
        state.counters["ratio_max"] = ratioMax;
        state.counters["ratio_median"] = ratioMedian;
        std::printf ("%.1f kHz: ours %.1f x real time, x42-dpl %.1f x real time, ours / x42 %.3f (iterations: median %.3f, %.3f ... %.3f)\n",
                     sampleRate / 1000.0, audioSeconds / oursSeconds, audioSeconds / peerSeconds, peerSeconds / oursSeconds, ratioMedian,
                     ratioMin, ratioMax);
        std::fflush (stdout);
    }
    catch (const std::exception& e)
    {
        state.SkipWithError (e.what());
    }
}
} // namespace

BENCHMARK (peerSpeed)->Arg (44100)->Arg (48000)->Arg (96000)->Iterations (10)->Unit (benchmark::kMillisecond);
