// peln_host: limits a WAV file through the built plug-in as a host renders an export, and reports true
// peaks, gain reduction and latency.
//
//   peln_host --plugin PelnLimiter.vst3 [in.wav out.wav] [--threshold dB] [--pregain dB]
//             [--release-ms N | --auto-release] [--curve NAME] [--block N] [--vary-blocks] [--realtime]
//   peln_host --plugin PelnLimiter.vst3 --screenshot FILE.png
//
// By default the plug-in runs in non-real-time mode and the blocks follow each other as fast as it processes
// them; --realtime paces playback at about real time and reads the plug-in's meter as a live host does.
//
// With --screenshot a minute of the demo material is played through the plug-in, then its editor is
// opened in a window (an X display with a window manager is needed, see scripts/screenshot.sh) and the
// expanded and the collapsed view are saved as FILE.png and FILE-collapsed.png.
//
// Without files a generated demo signal is limited into out/.

#include "CommandLine.h"
#include "CommandName.h"
#include "DemoSignal.h"
#include "EditorScreenshot.h"
#include "HostedPlugin.h"
#include "OutputFile.h"
#include "ParameterTable.h"
#include "RenderInterruption.h"
#include "RenderMeasurements.h"
#include "Renderer.h"
#include "UsageError.h"
#include "WavReader.h"
#include "WavWriter.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <random>

namespace
{
// The parameters that the options name, set as a host sets them from their texts.
void applyParameterOptions (HostedPlugin& plugin, const HostOptions& options)
{
    for (auto& [id, text] : options.parameterTexts)
        plugin.setParameterText (id, text);
    if (options.releaseMs.isNotEmpty())
    {
        plugin.setParameterText (ParameterTable::autoRelease.id, ParameterTable::autoReleaseOff);
        plugin.setParameterText (ParameterTable::releaseTime.id, options.releaseMs);
    }
    if (options.autoRelease.isNotEmpty())
        plugin.setParameterText (ParameterTable::autoRelease.id, ParameterTable::autoReleaseOn);
    if (options.curve.isNotEmpty())
        plugin.setParameterText (ParameterTable::releaseCurve.id, options.curve);
}

// A minute of programme material through the plug-in, so its history graph has something to show, then
// pictures of its editor.
int runScreenshot (const HostOptions& options)
{
    const double sampleRate = 48000.0;
    HostedPlugin plugin (options.plugin, sampleRate, options.block);
    applyParameterOptions (plugin, options);

    auto audio = makeDemoSignal (sampleRate, 60.0);
    const auto step = (size_t) sampleRate;
    for (size_t start = 0; start < audio[0].size(); start += step)
    {
        const auto n = std::min (step, audio[0].size() - start);
        std::vector<std::vector<float>> piece;
        for (auto& channel : audio)
            piece.emplace_back (channel.begin() + (long) start, channel.begin() + (long) (start + n));
        plugin.process (piece, { options.block });
        HostedPlugin::pumpMessages (5);
    }
    HostedPlugin::pumpMessages (200);

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (options.screenshot);
    saveEditorScreenshots (plugin, file);
    std::cout << "screenshot, expanded:  " << file.getFullPathName() << "\n"
              << "screenshot, collapsed: " << collapsedScreenshotFile (file).getFullPathName() << "\n";
    return 0;
}

// The demo signal written as the input, under a temporary name first like any output.
void writeDemoInput (const juce::File& file, double sampleRate)
{
    const auto audio = makeDemoSignal (sampleRate, 8.0);
    OutputFile out (file.getFullPathName().toStdString(), {});
    WavWriter writer (out.getFileDescriptor(), out.getPath(), sampleRate, (int) audio.size());
    const float* channels[] = { audio[0].data(), audio[1].data() };
    writer.write (channels, (int) audio[0].size());
    writer.finish();
    out.commit();
}

std::vector<int> blockSizesFor (const HostOptions& options)
{
    if (! options.varyBlocks)
        return { options.block };
    std::mt19937 random (11);
    std::uniform_int_distribution<int> size (1, options.block);
    std::vector<int> sizes;
    for (int i = 0; i < 97; ++i)
        sizes.push_back (size (random));
    return sizes;
}

int run (const HostOptions& options, const std::string& command)
{
    if (options.screenshot.isNotEmpty())
        return runScreenshot (options);

    juce::File input, output;
    if (options.input.isEmpty())
    {
        const auto root = juce::SystemStats::getEnvironmentVariable ("PELN_ROOT", juce::File::getCurrentWorkingDirectory().getFullPathName());
        const auto outDir = juce::File (root).getChildFile ("out");
        input = outDir.getChildFile ("demo-in.wav");
        output = outDir.getChildFile ("demo-out.wav");
        writeDemoInput (input, 48000.0);
    }
    else
    {
        input = juce::File::getCurrentWorkingDirectory().getChildFile (options.input);
        output = juce::File::getCurrentWorkingDirectory().getChildFile (options.output);
    }

    WavReader reader (input.getFullPathName().toStdString());
    if (reader.getNumChannels() > 2)
        throw std::runtime_error ("cannot limit " + input.getFullPathName().toStdString() + ": it has "
                                  + std::to_string (reader.getNumChannels()) + " channels; only mono and stereo files are limited");
    const auto sampleRate = reader.getSampleRate();
    const auto length = reader.getLengthInFrames();
    if (reader.claimsMoreThanItHolds())
        std::cerr << command << ": warning: " << input.getFullPathName() << " declares "
                  << juce::String ((double) reader.getDeclaredFrames() / sampleRate, 1) << " s of audio but holds "
                  << juce::String ((double) length / sampleRate, 1) << " s; limiting what it holds\n";

    OutputFile out (output.getFullPathName().toStdString(), input.getFullPathName().toStdString());
    out.checkRoomFor (WavWriter::fileSizeFor ((std::uint64_t) length, reader.getNumChannels()));

    HostedPlugin plugin (options.plugin, sampleRate, options.block, false);
    // An export renders in non-real-time mode; paced playback is a live host's.
    plugin.setNonRealtime (! options.realtime);
    applyParameterOptions (plugin, options);
    // Prepared only now, the limiter starts at the chosen settings: a change during playback is ramped in over
    // a block, which would let the start of the file through above the threshold.
    HostedPlugin::pumpMessages (20);
    plugin.prepare (sampleRate, options.block);
    const auto latency = plugin.getLatency();
    // The plug-in's look-ahead gives it a latency at every rate it takes; at a rate it refuses it builds no
    // limiter, reports none and plays silence.
    if (latency <= 0)
        throw std::runtime_error ("cannot limit " + input.getFullPathName().toStdString() + ": the plug-in refused its sample rate of "
                                  + std::to_string ((long long) sampleRate) + " Hz (it takes 1 to 1536 kHz)");

    RenderMeasurements measurements (reader.getNumChannels(), sampleRate, options.preGain, length,
                                     options.realtime ? std::make_unique<PacedMeterReading> (plugin, sampleRate, length) : nullptr);
    WavWriter writer (out.getFileDescriptor(), out.getPath(), sampleRate, reader.getNumChannels());
    Renderer renderer (plugin, latency, blockSizesFor (options));
    const auto written = renderer.run (reader, writer, measurements);
    if (reader.endedEarly())
        std::cerr << command << ": warning: " << input.getFullPathName() << " ended after "
                  << juce::String ((double) written / sampleRate, 1) << " s while it was read; the output is as long\n";
    measurements.finish();
    // Silence for audible input is what the plug-in plays after it failed.
    if (measurements.getInputTruePeakDb() > -100.0 && std::isinf (measurements.getOutputTruePeakDb()))
        throw std::runtime_error ("cannot limit " + input.getFullPathName().toStdString()
                                  + ": the plug-in failed and played silence; nothing was written");
    writer.finish();
    out.commit();

    const auto gainReduction = measurements.getGainReduction();
    std::cout << "input:  " << input.getFullPathName() << "\n"
              << "output: " << output.getFullPathName() << "\n"
              << "input true peak:  " << juce::String (measurements.getInputTruePeakDb(), 2) << " dBTP\n"
              << "output true peak: " << juce::String (measurements.getOutputTruePeakDb(), 2) << " dBTP\n"
              << "gain reduction:   mean " << juce::String (gainReduction.mean, 2) << " dB, max "
              << juce::String (gainReduction.maximum, 2) << " dB\n"
              << "latency:          " << latency << " samples\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const auto command = CommandName::of (argv[0], std::getenv ("PELN_HOST_COMMAND"));
    RenderInterruption::setCommandName (command.name);
    HostOptions options;
    try
    {
        options = CommandLine::parse (argc, argv);
    }
    catch (const UsageError& e)
    {
        std::cerr << command.name << ": " << e.what() << " (" << command.name << " --help shows the usage)\n";
        return 2;
    }
    if (options.help)
    {
        std::cout << CommandLine::usage (command);
        return 0;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    try
    {
        return run (options, command.name);
    }
    catch (const std::exception& e)
    {
        std::cerr << command.name << ": " << e.what() << "\n";
        return 1;
    }
}
