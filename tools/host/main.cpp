// peln_host: plays a WAV file through the built plug-in as a host does and
// reports true peaks, gain reduction and latency.
//
//   peln_host --plugin PelnLimiter.vst3 [in.wav out.wav] [--threshold dB] [--pregain dB]
//             [--release-ms N | --auto-release] [--curve NAME] [--block N] [--vary-blocks]
//   peln_host --plugin PelnLimiter.vst3 --screenshot FILE.png
//
// With --screenshot a minute of the demo material is played through the plug-in, then its editor is
// opened in a window (an X display with a window manager is needed, see scripts/screenshot.sh) and the
// expanded and the collapsed view are saved as FILE.png and FILE-collapsed.png.
//
// Without files a generated demo signal is limited into out/.

#include "EditorScreenshot.h"
#include "HostedPlugin.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>

namespace
{
using Channels = std::vector<std::vector<float>>;

struct Options
{
    juce::String plugin, input, output;
    std::map<juce::String, juce::String> parameterTexts;
    juce::String autoRelease, releaseMs, curve;
    juce::String screenshot;
    int block = 512;
    bool varyBlocks = false;
};

[[noreturn]] void usage (const juce::String& problem)
{
    std::cerr << "peln_host: " << problem << "\n"
              << "usage: peln_host --plugin BUNDLE [in.wav out.wav] [--threshold dB] [--pregain dB]\n"
              << "                 [--release-ms N | --auto-release] [--curve NAME] [--block N] [--vary-blocks]\n"
              << "       peln_host --plugin BUNDLE --screenshot FILE.png [options]\n";
    std::exit (2);
}

double parseNumber (const juce::String& text, const char* option)
{
    if (! text.containsOnly ("0123456789.-+eE") || text.isEmpty())
        usage (juce::String ("not a number for ") + option + ": " + text);
    return text.getDoubleValue();
}

// A value outside the parameter's range would be clamped by the plug-in, and
// the figures printed would be those of another setting than the one asked for.
double parseNumberWithin (const juce::String& text, const char* option, double lowest, double highest)
{
    const auto number = parseNumber (text, option);
    if (! (number >= lowest && number <= highest))
        usage (juce::String (option) + " must lie between " + juce::String (lowest) + " and " + juce::String (highest)
               + ": " + text);
    return number;
}

Options parseOptions (int argc, char** argv)
{
    Options options;
    juce::StringArray files;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        auto value = [&]() -> juce::String {
            if (i + 1 >= argc)
                usage ("missing value for " + arg);
            return juce::String (argv[++i]);
        };

        if (arg == "--plugin")
            options.plugin = value();
        else if (arg == "--threshold")
            options.parameterTexts["Threshold"] = juce::String (parseNumberWithin (value(), "--threshold", -60.0, 0.0));
        else if (arg == "--pregain")
            options.parameterTexts["PreGain"] = juce::String (parseNumberWithin (value(), "--pregain", -20.0, 20.0));
        else if (arg == "--release-ms")
            options.releaseMs = juce::String (parseNumberWithin (value(), "--release-ms", 1.0, 5000.0));
        else if (arg == "--auto-release")
            options.autoRelease = "Auto";
        else if (arg == "--curve")
            options.curve = value();
        else if (arg == "--block")
            options.block = (int) parseNumber (value(), "--block");
        else if (arg == "--vary-blocks")
            options.varyBlocks = true;
        else if (arg == "--screenshot")
            options.screenshot = value();
        else if (arg.startsWith ("--"))
            usage ("unknown option " + arg);
        else
            files.add (arg);
    }

    if (options.plugin.isEmpty())
        usage ("no --plugin given");
    if (files.size() == 2)
    {
        options.input = files[0];
        options.output = files[1];
    }
    else if (! files.isEmpty())
        usage ("give both an input and an output file, or neither");
    if (options.releaseMs.isNotEmpty() && options.autoRelease.isNotEmpty())
        usage ("--release-ms and --auto-release exclude each other");
    if (options.block < 1 || options.block > 65536)
        usage ("--block must lie between 1 and 65536");
    return options;
}

// Programme-like material with inter-sample overs: a kick and a bass line,
// chords, noisy hats, and passages of a quarter-rate sine whose samples sit
// 3 dB under its true peak.
Channels makeDemoSignal (double sampleRate, double seconds)
{
    const auto length = (size_t) (sampleRate * seconds);
    Channels channels (2, std::vector<float> (length));
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const double twoPi = juce::MathConstants<double>::twoPi;

    for (size_t i = 0; i < length; ++i)
    {
        const double t = (double) i / sampleRate;
        const double beat = std::fmod (t, 0.5);
        const double kick = std::exp (-beat * 18.0) * std::sin (twoPi * (50.0 + 80.0 * std::exp (-beat * 40.0)) * beat);
        const double bass = 0.35 * std::sin (twoPi * (t < seconds / 2 ? 55.0 : 73.4) * t);
        const double chord = 0.12 * (std::sin (twoPi * 261.6 * t) + std::sin (twoPi * 329.6 * t) + std::sin (twoPi * 392.0 * t));
        const double hatPhase = std::fmod (t + 0.25, 0.25);
        const double hat = 0.15 * std::exp (-hatPhase * 60.0);
        const double swell = 0.6 + 0.4 * std::sin (twoPi * 0.25 * t);
        const bool overs = std::fmod (t, 2.0) > 1.6;
        const double quarter = overs ? 0.9 * std::sin (juce::MathConstants<double>::halfPi * (double) i + juce::MathConstants<double>::pi / 4) : 0.0;

        for (size_t c = 0; c < 2; ++c)
        {
            const double pan = c == 0 ? 0.9 : 1.1;
            channels[c][i] = (float) (swell * (0.8 * kick + bass + pan * chord) + hat * noise (random) + quarter);
        }
    }

    float peak = 0.0f;
    for (auto& channel : channels)
        for (auto sample : channel)
            peak = std::max (peak, std::abs (sample));
    const float scale = (float) juce::Decibels::decibelsToGain (-0.3) / peak;
    for (auto& channel : channels)
        for (auto& sample : channel)
            sample *= scale;
    return channels;
}

// True peak by the BS.1770 method (libebur128's oversampling), in dBTP.
double truePeakDb (const Channels& channels, double sampleRate)
{
    auto* state = ebur128_init ((unsigned) channels.size(), (unsigned long) sampleRate, EBUR128_MODE_TRUE_PEAK);
    if (state == nullptr)
        throw std::runtime_error ("cannot measure the true peak");
    const auto length = channels.empty() ? 0 : channels[0].size();
    std::vector<float> interleaved (length * channels.size());
    for (size_t i = 0; i < length; ++i)
        for (size_t c = 0; c < channels.size(); ++c)
            interleaved[i * channels.size() + c] = channels[c][i];
    ebur128_add_frames_float (state, interleaved.data(), length);

    double peak = 0.0;
    for (unsigned c = 0; c < channels.size(); ++c)
    {
        double channelPeak = 0.0;
        ebur128_true_peak (state, c, &channelPeak);
        peak = std::max (peak, channelPeak);
    }
    ebur128_destroy (&state);
    return peak > 0.0 ? 20.0 * std::log10 (peak) : -std::numeric_limits<double>::infinity();
}

Channels readWav (const juce::File& file, double& sampleRate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        throw std::runtime_error ("cannot read " + file.getFullPathName().toStdString());
    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw std::runtime_error ("only mono and stereo files are limited");
    if (reader->lengthInSamples > (juce::int64) std::numeric_limits<int>::max())
        throw std::runtime_error ("the file is too long");

    sampleRate = reader->sampleRate;
    const auto length = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, length);
    reader->read (&buffer, 0, length, 0, true, true);

    Channels channels ((size_t) buffer.getNumChannels(), std::vector<float> ((size_t) length));
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        std::copy_n (buffer.getReadPointer (c), length, channels[(size_t) c].data());
    return channels;
}

void writeWav (const juce::File& file, const Channels& channels, double sampleRate)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    std::unique_ptr<juce::FileOutputStream> stream (file.createOutputStream());
    if (stream == nullptr)
        throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned) channels.size(), 32, {}, 0));
    if (writer == nullptr)
        throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());
    stream.release();

    std::vector<const float*> pointers;
    for (auto& channel : channels)
        pointers.push_back (channel.data());
    writer->writeFromFloatArrays (pointers.data(), (int) pointers.size(), channels.empty() ? 0 : (int) channels[0].size());
}

// The parameters that the options name, set as a host sets them from their texts.
void applyParameterOptions (HostedPlugin& plugin, const Options& options)
{
    if (options.curve.isNotEmpty() && ! juce::StringArray { "Linear", "Natural", "Transparent", "Smooth", "Pumping" }.contains (options.curve))
        usage ("unknown curve " + options.curve + " (Linear, Natural, Transparent, Smooth or Pumping)");

    for (auto& [id, text] : options.parameterTexts)
        plugin.setParameterText (id, text);
    if (options.releaseMs.isNotEmpty())
    {
        plugin.setParameterText ("AutoRelease", "Manual");
        plugin.setParameterText ("ReleaseTime", options.releaseMs);
    }
    if (options.autoRelease.isNotEmpty())
        plugin.setParameterText ("AutoRelease", "Auto");
    if (options.curve.isNotEmpty())
        plugin.setParameterText ("ReleaseCurve", options.curve);
}

// A minute of programme material through the plug-in, so its history graph has something to show, then
// pictures of its editor.
int runScreenshot (const Options& options)
{
    const double sampleRate = 48000.0;
    HostedPlugin plugin (options.plugin, sampleRate, options.block);
    applyParameterOptions (plugin, options);

    auto audio = makeDemoSignal (sampleRate, 60.0);
    const auto step = (size_t) sampleRate;
    for (size_t start = 0; start < audio[0].size(); start += step)
    {
        const auto n = std::min (step, audio[0].size() - start);
        Channels piece;
        for (auto& channel : audio)
            piece.emplace_back (channel.begin() + (long) start, channel.begin() + (long) (start + n));
        plugin.process (piece, { options.block });
        HostedPlugin::pumpMessages (5);
    }
    HostedPlugin::pumpMessages (200);

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (options.screenshot);
    saveEditorScreenshots (plugin, file);
    std::cout << "screenshots: " << file.getFullPathName() << "\n";
    return 0;
}

int run (const Options& options)
{
    if (options.screenshot.isNotEmpty())
        return runScreenshot (options);

    juce::File input, output;
    double sampleRate = 48000.0;
    Channels audio;
    if (options.input.isEmpty())
    {
        const auto root = juce::SystemStats::getEnvironmentVariable ("PELN_ROOT", juce::File::getCurrentWorkingDirectory().getFullPathName());
        const auto outDir = juce::File (root).getChildFile ("out");
        input = outDir.getChildFile ("demo-in.wav");
        output = outDir.getChildFile ("demo-out.wav");
        audio = makeDemoSignal (sampleRate, 8.0);
        writeWav (input, audio, sampleRate);
    }
    else
    {
        input = juce::File::getCurrentWorkingDirectory().getChildFile (options.input);
        output = juce::File::getCurrentWorkingDirectory().getChildFile (options.output);
        audio = readWav (input, sampleRate);
    }

    const auto fileChannels = audio.size();
    if (fileChannels == 1)
        audio.push_back (audio[0]);

    HostedPlugin plugin (options.plugin, sampleRate, options.block, false);

    applyParameterOptions (plugin, options);
    // Prepared only now, the limiter starts at the chosen settings: a change
    // during playback is ramped in over a block, which would let the start of
    // the file through above the threshold.
    HostedPlugin::pumpMessages (20);
    plugin.prepare (sampleRate, options.block);

    const auto latency = plugin.getLatency();
    const auto length = audio[0].size();

    // The input followed by a latency of silence, so the aligned output is as
    // long as the input.
    Channels stream = audio;
    for (auto& channel : stream)
        channel.resize (length + (size_t) latency, 0.0f);

    std::vector<int> blockSizes { options.block };
    if (options.varyBlocks)
    {
        std::mt19937 random (11);
        std::uniform_int_distribution<int> size (1, options.block);
        blockSizes.clear();
        for (int i = 0; i < 97; ++i)
            blockSizes.push_back (size (random));
    }

    // Played block by block; after each meter period of audio the plug-in
    // gets the time it needs to publish its meters, which are then read.
    auto* gainReduction = plugin.findParameter ("GainReduction");
    juce::NormalisableRange<float> gainReductionRange (0.0f, 60.0f);
    gainReductionRange.setSkewForCentre (12.0f);
    const auto step = std::max<size_t> (1, (size_t) (sampleRate * 0.04));
    const auto total = stream[0].size();
    const auto largest = *std::max_element (blockSizes.begin(), blockSizes.end());
    juce::AudioBuffer<float> buffer ((int) stream.size(), largest);
    double sum = 0.0, maximum = 0.0;
    int readings = 0;
    size_t nextSize = 0, sinceReading = 0, periodStart = 0;
    for (size_t start = 0; start < total;)
    {
        const auto n = std::min ((size_t) blockSizes[nextSize], total - start);
        nextSize = (nextSize + 1) % blockSizes.size();
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), (int) n);
        for (size_t c = 0; c < stream.size(); ++c)
            block.copyFrom ((int) c, 0, stream[c].data() + start, (int) n);
        plugin.processBlock (block);
        for (size_t c = 0; c < stream.size(); ++c)
            std::copy_n (block.getReadPointer ((int) c), n, stream[c].data() + start);
        start += n;
        sinceReading += n;
        if (sinceReading < step && start < total)
            continue;

        HostedPlugin::pumpMessages (45);
        if (gainReduction != nullptr && periodStart < length)
        {
            const double reading = gainReductionRange.convertFrom0to1 (gainReduction->getValue());
            sum += reading;
            maximum = std::max (maximum, reading);
            ++readings;
        }
        sinceReading = 0;
        periodStart = start;
    }

    Channels result;
    for (size_t c = 0; c < fileChannels; ++c)
        result.emplace_back (stream[c].begin() + latency, stream[c].begin() + latency + (long) length);
    audio.resize (fileChannels);
    writeWav (output, result, sampleRate);

    std::cout << "input:  " << input.getFullPathName() << "\n"
              << "output: " << output.getFullPathName() << "\n"
              << "input true peak:  " << juce::String (truePeakDb (audio, sampleRate), 2) << " dBTP\n"
              << "output true peak: " << juce::String (truePeakDb (result, sampleRate), 2) << " dBTP\n"
              << "gain reduction:   mean " << juce::String (readings > 0 ? sum / readings : 0.0, 2)
              << " dB, max " << juce::String (maximum, 2) << " dB\n"
              << "latency:          " << latency << " samples\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const auto options = parseOptions (argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    try
    {
        return run (options);
    }
    catch (const std::exception& e)
    {
        std::cerr << "peln_host: " << e.what() << "\n";
        return 1;
    }
}
