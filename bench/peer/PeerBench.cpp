#include <benchmark/benchmark.h>

#include "Ebur128TruePeakMeter.h"
#include "StereoPluginLoader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

// The built plug-in, hosted through JUCE's VST3 hosting, against two peer
// limiters hosted through JUCE's LV2 hosting: x42-dpl (Debian's x42-plugins)
// with its "True Peak" switch on, and LSP's stereo limiter (Debian's
// lsp-plugins-lv2) with its oversampling at "Half x8(3L)", 8 ms of look-ahead
// and its gain boost off. All render offline (non-realtime) in 512-sample
// blocks on the same 30 s of stereo material: 15 s of full-band white noise,
// then 15 s of programme-like material with transients, both well over a
// threshold of -1 dB.
//
// With PELN_BEFORE_BUNDLE set to another build's VST3 bundle, that one runs
// as "before" beside the others, so that a change's effect on the ratios is
// measured in one run.
//
// Each iteration renders the material through every one of them in turn on
// the same thread, starting one further along each time: "<name>_x_realtime"
// is seconds of audio per second of computation, "ratio" is x42-dpl's time
// over ours over all iterations (ours / x42 in speed), "ratio_lsp" the same
// against LSP, "before_ratio" and "before_ratio_lsp" those of the other build,
// "ratio_before" ours against it; "_median", "_min" and "_max" are those of
// the iterations' own ratios, which show how noisy the machine was. Run as:
// peer_bench [--benchmark_filter=...] (not part of the tests: it times).
namespace
{
constexpr int blockSize = 512;
constexpr double materialSeconds = 30.0;
constexpr double thresholdDb = -1.0;
const char* const x42Uri = "http://gareus.org/oss/lv2/dpl#stereo";
const char* const lspUri = "http://lsp-plug.in/plugins/lv2/limiter_stereo";
constexpr double lspLookaheadMs = 8.0;
const char* const lspOversampling = "Half x8(3L)";
// How far under and over the threshold a limiter's output sample peak may lie and still count as limited
// there: ours keeps a little under it on the samples, the peers reach it; unset they would reach 0 dB.
constexpr double samplePeakUnderDb = 0.5, samplePeakOverDb = 0.1;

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

void checkSwitch (juce::AudioPluginInstance& instance, const juce::String& name, bool on)
{
    if ((parameterNamed (instance, name).getValue() >= 0.5f) != on)
        throw std::runtime_error (instance.getName().toStdString() + " " + name.toStdString() + " is " + (on ? "off" : "on"));
}

void checkChoice (juce::AudioPluginInstance& instance, const juce::String& name, const juce::String& choice)
{
    auto& parameter = parameterNamed (instance, name);
    const auto readBack = parameter.getText (parameter.getValue(), 64);
    if (readBack != choice)
        throw std::runtime_error (instance.getName().toStdString() + " " + name.toStdString() + " reads " + readBack.toStdString());
}

// Sets a parameter from its text form, as a host's text entry does.
void setParameter (juce::AudioPluginInstance& instance, const juce::String& name, const juce::String& text, double expected)
{
    auto& parameter = parameterNamed (instance, name);
    parameter.setValueNotifyingHost (parameter.getValueForText (text));
    checkParameter (instance, name, expected);
}

void setChoice (juce::AudioPluginInstance& instance, const juce::String& name, const juce::String& choice)
{
    auto& parameter = parameterNamed (instance, name);
    parameter.setValueNotifyingHost (parameter.getValueForText (choice));
    checkChoice (instance, name, choice);
}

void setSwitch (juce::AudioPluginInstance& instance, const juce::String& name, bool on)
{
    parameterNamed (instance, name).setValueNotifyingHost (on ? 1.0f : 0.0f);
    checkSwitch (instance, name, on);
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

    // Renders the material in blocks, into meter and samplePeak too unless they are null; returns the seconds it took.
    double render (const Material& material, Ebur128TruePeakMeter* meter = nullptr, float* samplePeak = nullptr)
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
            if (meter != nullptr)
                meter->add (view.getArrayOfReadPointers(), n);
            if (samplePeak != nullptr)
                for (int c = 0; c < 2; ++c)
                    *samplePeak = std::max (*samplePeak, view.getMagnitude (c, 0, n));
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

// One plug-in in the race: its renders' seconds, one entry per iteration.
struct Contestant
{
    std::string name;
    std::unique_ptr<Hosted> hosted;
    std::vector<double> seconds;

    double total() const
    {
        double sum = 0.0;
        for (const auto s : seconds)
            sum += s;
        return sum;
    }
};

struct RatioFigures
{
    double overall = 0.0, median = 0.0, min = 0.0, max = 0.0;
};

// How fast a is against b: b's seconds over a's, over all iterations and per iteration.
RatioFigures speedRatio (const Contestant& a, const Contestant& b)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < a.seconds.size(); ++i)
        ratios.push_back (b.seconds[i] / a.seconds[i]);
    std::sort (ratios.begin(), ratios.end());
    return { b.total() / a.total(), ratios[ratios.size() / 2], ratios.front(), ratios.back() };
}

// A render's output true peak by libebur128 and its sample peak, in dB, to see that a limiter limits where it was set to.
struct OutputPeaks
{
    double truePeakDb = 0.0, samplePeakDb = 0.0;
};

OutputPeaks measureOutput (Hosted& hosted, const Material& material, double sampleRate)
{
    Ebur128TruePeakMeter meter (2, sampleRate);
    float samplePeak = 0.0f;
    hosted.render (material, &meter, &samplePeak);
    return { meter.getTruePeakDb(), 20.0 * std::log10 (static_cast<double> (samplePeak)) };
}

void peerSpeed (benchmark::State& state)
{
    const auto sampleRate = static_cast<double> (state.range (0));
    juce::ScopedJuceInitialiser_GUI juce;
    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;
    const auto material = makeMaterial (sampleRate);
    const auto lookaheadSamples = static_cast<int> (std::lround (lspLookaheadMs * sampleRate / 1000.0));
    const auto thresholdGain = std::pow (10.0, thresholdDb / 20.0);

    try
    {
        // Every plug-in is set after preparing: x42-dpl comes back to its defaults there.
        std::vector<Contestant> contestants;
        const auto addOurs = [&] (const std::string& name, const juce::String& bundle)
        {
            auto hosted = std::make_unique<Hosted> (vst3, bundle, sampleRate);
            hosted->prepare (sampleRate);
            setParameter (hosted->get(), "Threshold", "-1", thresholdDb);
            contestants.push_back ({ name, std::move (hosted), {} });
        };
        addOurs ("ours", PELN_VST3_BUNDLE);
        const char* const beforeBundle = std::getenv ("PELN_BEFORE_BUNDLE");
        if (beforeBundle != nullptr && *beforeBundle != '\0')
            addOurs ("before", beforeBundle);

        const auto numOurs = contestants.size();
        auto x42 = std::make_unique<Hosted> (lv2, x42Uri, sampleRate);
        x42->prepare (sampleRate);
        setParameter (x42->get(), "Threshold", "-1", thresholdDb);
        setSwitch (x42->get(), "True Peak", true);
        contestants.push_back ({ "x42-dpl", std::move (x42), {} });

        auto lsp = std::make_unique<Hosted> (lv2, lspUri, sampleRate);
        lsp->prepare (sampleRate);
        setParameter (lsp->get(), "Threshold", juce::String (thresholdGain, 6), thresholdGain);
        setParameter (lsp->get(), "Lookahead", juce::String (lspLookaheadMs), lspLookaheadMs);
        setChoice (lsp->get(), "Oversampling", lspOversampling);
        setSwitch (lsp->get(), "Gain boost", false);
        contestants.push_back ({ "LSP", std::move (lsp), {} });

        // One render each first, so that none pays for its first touches; it
        // also shows that each limits to about the threshold (the true peaks
        // are for the eye: the peers pass the threshold between samples).
        for (auto& c : contestants)
        {
            const auto peaks = measureOutput (*c.hosted, material, sampleRate);
            std::printf ("%.1f kHz: %s output true peak %.2f dBTP, sample peak %.2f dBFS, latency %d samples\n", sampleRate / 1000.0,
                         c.name.c_str(), peaks.truePeakDb, peaks.samplePeakDb, c.hosted->get().getLatencySamples());
            if (! (peaks.samplePeakDb <= thresholdDb + samplePeakOverDb && peaks.samplePeakDb >= thresholdDb - samplePeakUnderDb))
                throw std::runtime_error (c.name + " does not limit the samples to about " + std::to_string (thresholdDb) + " dB");
        }
        // LSP reports its look-ahead and its oversampling's filters as latency: more than the look-ahead alone.
        const auto lspLatency = contestants[numOurs + 1].hosted->get().getLatencySamples();
        if (lspLatency <= lookaheadSamples || lspLatency > lookaheadSamples + 64)
            throw std::runtime_error ("LSP reports " + std::to_string (lspLatency) + " samples of latency, not its look-ahead of "
                                      + std::to_string (lookaheadSamples) + " and its oversampling's");

        // Each iteration renders through all of them in turn, starting one further along each time.
        std::size_t first = 0;
        for (auto _ : state)
        {
            for (std::size_t i = 0; i < contestants.size(); ++i)
            {
                auto& c = contestants[(first + i) % contestants.size()];
                c.seconds.push_back (c.hosted->render (material));
            }
            first = (first + 1) % contestants.size();
        }
        // The settings held through every render.
        for (std::size_t i = 0; i < numOurs; ++i)
            checkParameter (contestants[i].hosted->get(), "Threshold", thresholdDb);
        const auto& x42Entry = contestants[numOurs];
        const auto& lspEntry = contestants[numOurs + 1];
        auto& x42Hosted = x42Entry.hosted->get();
        auto& lspHosted = lspEntry.hosted->get();
        checkParameter (x42Hosted, "Threshold", thresholdDb);
        checkSwitch (x42Hosted, "True Peak", true);
        checkParameter (lspHosted, "Threshold", thresholdGain);
        checkParameter (lspHosted, "Lookahead", lspLookaheadMs);
        checkChoice (lspHosted, "Oversampling", lspOversampling);
        checkSwitch (lspHosted, "Gain boost", false);

        const auto audioSeconds = materialSeconds * static_cast<double> (state.iterations());
        std::string line = juce::String (sampleRate / 1000.0, 1).toStdString() + " kHz:";
        for (auto& c : contestants)
        {
            const auto realtime = audioSeconds / c.total();
            state.counters[c.name + "_x_realtime"] = realtime;
            line += (&c == &contestants.front() ? " " : ", ") + c.name + " " + juce::String (realtime, 1).toStdString() + " x real time";
        }
        std::printf ("%s\n", line.c_str());
        const auto report = [&] (const Contestant& a, const Contestant& b, const std::string& counter)
        {
            const auto r = speedRatio (a, b);
            state.counters[counter] = r.overall;
            state.counters[counter + "_median"] = r.median;
            state.counters[counter + "_min"] = r.min;
            state.counters[counter + "_max"] = r.max;
            std::printf ("  %s / %s %.3f (iterations: median %.3f, %.3f ... %.3f)\n", a.name.c_str(), b.name.c_str(), r.overall, r.median,
                         r.min, r.max);
        };
        for (std::size_t i = 0; i < numOurs; ++i)
        {
            const auto& c = contestants[i];
            const auto prefix = i == 0 ? std::string ("ratio") : c.name + "_ratio";
            report (c, x42Entry, prefix);
            report (c, lspEntry, prefix + "_lsp");
        }
        if (numOurs == 2)
            report (contestants[0], contestants[1], "ratio_before");
        std::fflush (stdout);
    }
    catch (const std::exception& e)
    {
        state.SkipWithError (e.what());
    }
}
} // namespace

BENCHMARK (peerSpeed)->Arg (44100)->Arg (48000)->Arg (96000)->Iterations (16)->Unit (benchmark::kMillisecond);
