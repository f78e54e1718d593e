// The host harness rendering files, timed against the bare limiter library on the same samples in the same
// run, and its resident memory on long files. Each benchmark runs peln_host as a child process on a
// generated file; the files live in PELN_BENCH_DIR (default: the temporary folder) and are removed after.
#include "DemoSignal.h"
#include "HistoryTruePeakBrickWallLimiter.h"
#include "WavReader.h"
#include "WavWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

std::string benchFolder()
{
    const char* folder = std::getenv ("PELN_BENCH_DIR");
    return folder != nullptr ? folder : juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName().toStdString();
}

// A minute of the demo programme, repeated: what every benchmark limits.
const std::vector<std::vector<float>>& demoMinute()
{
    static const auto minute = makeDemoSignal (rate, 60.0);
    return minute;
}

void writeProgramme (const std::string& path, double seconds)
{
    const auto& minute = demoMinute();
    const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        throw std::runtime_error ("cannot write " + path);
    WavWriter writer (fd, path, rate, 2);
    auto left = (std::int64_t) (seconds * rate);
    while (left > 0)
    {
        const auto n = (int) std::min<std::int64_t> (left, (std::int64_t) minute[0].size());
        const float* channels[] = { minute[0].data(), minute[1].data() };
        writer.write (channels, n);
        left -= n;
    }
    writer.finish();
    ::close (fd);
}

struct ChildRun
{
    double seconds = 0.0;
    double maxResidentMb = 0.0;
    int exitCode = -1;
};

ChildRun runHost (const std::string& input, const std::string& output)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        const int null = ::open ("/dev/null", O_WRONLY);
        ::dup2 (null, STDOUT_FILENO);
        ::execl (PELN_HOST_BINARY, PELN_HOST_BINARY, "--plugin", PELN_VST3_BUNDLE, input.c_str(), output.c_str(), (char*) nullptr);
        ::_exit (127);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4 (pid, &status, 0, &usage);
    ChildRun run;
    run.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    run.maxResidentMb = (double) usage.ru_maxrss / 1024.0;
    run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    return run;
}

// The bare library as the plug-in builds it at its default settings, on the same samples in 512-sample blocks.
double bareLimiterSeconds (double seconds)
{
    const auto& minute = demoMinute();
    HistoryTruePeakBrickWallLimiter limiter ((float) rate, 512, 2, 8.0f, 4.0f, 50, 0);
    limiter.setReleaseCurve (2);
    limiter.setAutoReleaseFactor (1.0f);
    limiter.setReleaseTimeMs (1);
    limiter.setAutoReleaseEnabled (true);
    limiter.setThreshold (0.0f);
    std::vector<float> left (512), right (512);
    float* channels[] = { left.data(), right.data() };

    const auto total = (std::int64_t) (seconds * rate);
    const auto length = (std::int64_t) minute[0].size();
    const auto start = std::chrono::steady_clock::now();
    for (std::int64_t done = 0; done < total;)
    {
        const auto at = done % length;
        const auto n = (int) std::min<std::int64_t> ({ 512, total - done, length - at });
        std::copy_n (minute[0].data() + at, n, left.data());
        std::copy_n (minute[1].data() + at, n, right.data());
        limiter.process (n, channels);
        benchmark::DoNotOptimize (left[0]);
        done += n;
    }
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

// Seconds of audio in range(0). "ratio" is the bare library's time over peln_host's (1 = the harness adds
// nothing); the best of the iterations of each is compared, both measured alternately in this run.
static void BM_HostAgainstBareLimiter (benchmark::State& state)
{
    const auto seconds = (double) state.range (0);
    const auto input = benchFolder() + "/peln-bench-in.wav";
    const auto output = benchFolder() + "/peln-bench-out.wav";
    writeProgramme (input, seconds);

    double bestHost = 1e300, bestLibrary = 1e300, rss = 0.0;
    for (auto _ : state)
    {
        const auto library = bareLimiterSeconds (seconds);
        const auto host = runHost (input, output);
        if (host.exitCode != 0)
        {
            state.SkipWithError ("peln_host failed");
            break;
        }
        bestLibrary = std::min (bestLibrary, library);
        bestHost = std::min (bestHost, host.seconds);
        rss = std::max (rss, host.maxResidentMb);
        state.SetIterationTime (host.seconds);
    }
    state.counters["host_s"] = bestHost;
    state.counters["library_s"] = bestLibrary;
    state.counters["ratio"] = bestLibrary / bestHost;
    state.counters["x_realtime"] = seconds / bestHost;
    state.counters["rss_MB"] = rss;
    std::remove (input.c_str());
    std::remove (output.c_str());
}
BENCHMARK (BM_HostAgainstBareLimiter)->Arg (600)->Iterations (5)->UseManualTime()->Unit (benchmark::kSecond);

// Two hours of stereo 48 kHz float (2.8 GB in, 2.8 GB out): resident memory must stay under 300 MB, and the
// output must be as long as the input with a header that says so.
static void BM_TwoHourRenderMemory (benchmark::State& state)
{
    const double seconds = 7200.0;
    const auto input = benchFolder() + "/peln-bench-2h-in.wav";
    const auto output = benchFolder() + "/peln-bench-2h-out.wav";
    writeProgramme (input, seconds);
    for (auto _ : state)
    {
        const auto run = runHost (input, output);
        state.SetIterationTime (run.seconds);
        state.counters["rss_MB"] = run.maxResidentMb;
        state.counters["seconds"] = run.seconds;
        state.counters["x_realtime"] = seconds / run.seconds;
        if (run.exitCode != 0)
            state.SkipWithError ("peln_host failed");
        else if (run.maxResidentMb >= 300.0)
            state.SkipWithError ("resident memory reached 300 MB");
        else
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatReader> reader (
                wav.createReaderFor (new juce::FileInputStream (juce::File (output)), true));
            if (reader == nullptr || reader->lengthInSamples != (juce::int64) (seconds * rate))
                state.SkipWithError ("the output is not as long as the input");
        }
    }
    std::remove (input.c_str());
    std::remove (output.c_str());
}
BENCHMARK (BM_TwoHourRenderMemory)->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond);

// An output past 4 GiB, WAV's own limit: 48 minutes of stereo at 192 kHz (16-bit in, 4.4 GB of float out).
// The output must be an RF64 file whose sizes agree with its data, read back whole by JUCE's reader.
static void BM_PastFourGiB (benchmark::State& state)
{
    const double sampleRate = 192000.0;
    const auto frames = (std::int64_t) (2900.0 * sampleRate);
    const auto input = benchFolder() + "/peln-bench-4g-in.wav";
    const auto output = benchFolder() + "/peln-bench-4g-out.wav";
    {
        // A plain 16-bit PCM file, header by hand: a 1 kHz tone at -1 dBFS.
        std::ofstream out (input, std::ios::binary);
        auto u32 = [&out] (std::uint32_t v) { out.write ((const char*) &v, 4); };
        auto u16 = [&out] (std::uint16_t v) { out.write ((const char*) &v, 2); };
        const auto dataBytes = (std::uint32_t) (frames * 4);
        out.write ("RIFF", 4);
        u32 (36 + dataBytes);
        out.write ("WAVEfmt ", 8);
        u32 (16);
        u16 (1);
        u16 (2);
        u32 ((std::uint32_t) sampleRate);
        u32 ((std::uint32_t) sampleRate * 4);
        u16 (4);
        u16 (16);
        out.write ("data", 4);
        u32 (dataBytes);
        std::vector<std::int16_t> period (384);
        for (size_t i = 0; i < period.size(); i += 2)
            period[i] = period[i + 1] = (std::int16_t) std::lround (29204.0 * std::sin (2.0 * M_PI * (double) i / 384.0));
        for (std::int64_t done = 0; done < frames; done += 192)
            out.write ((const char*) period.data(), (std::streamsize) (std::min<std::int64_t> (192, frames - done) * 4));
    }
    for (auto _ : state)
    {
        const auto run = runHost (input, output);
        state.SetIterationTime (run.seconds);
        state.counters["rss_MB"] = run.maxResidentMb;
        state.counters["seconds"] = run.seconds;
        const auto size = juce::File (output).getSize();
        state.counters["output_GB"] = (double) size / 1e9;
        if (run.exitCode != 0)
        {
            state.SkipWithError ("peln_host failed");
            continue;
        }
        std::ifstream in (output, std::ios::binary);
        char head[48];
        in.read (head, sizeof (head));
        std::uint64_t riffSize, dataSize, sampleCount;
        std::memcpy (&riffSize, head + 20, 8);
        std::memcpy (&dataSize, head + 28, 8);
        std::memcpy (&sampleCount, head + 36, 8);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (new juce::FileInputStream (juce::File (output)), true));
        if (std::string (head, 4) != "RF64" || std::string (head + 12, 4) != "ds64" || riffSize != (std::uint64_t) size - 8
            || dataSize != (std::uint64_t) frames * 8 || sampleCount != (std::uint64_t) frames)
            state.SkipWithError ("the RF64 header disagrees with the file");
        else if (reader == nullptr || reader->lengthInSamples != frames)
            state.SkipWithError ("JUCE's reader does not read the whole output");
        else
        {
            // The end of the file holds the limited tone, not silence or garbage.
            juce::AudioBuffer<float> end (2, 19200);
            reader->read (&end, 0, 19200, frames - 19200, true, true);
            const auto peak = end.getMagnitude (0, 0, 19200);
            state.counters["end_peak"] = peak;
            if (! (peak > 0.8f && peak <= 1.0f))
                state.SkipWithError ("the end of the output is not the limited tone");
        }
    }
    std::remove (input.c_str());
    std::remove (output.c_str());
}
BENCHMARK (BM_PastFourGiB)->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond);
