// The output true peak of the limiter on a minute or more of material, by
// three meters: libebur128's, the BS.1770-4 Annex 2 4x interpolation and an
// 8x libsoxr reconstruction; at every rate, threshold and release. Rare peaks
// of long full-band material are what the short tests cannot reach.
//
//   ceiling_table [--seconds S] [--threads N] [--rates 44100,48000] [--thresholds 0,-1,-6]
//                 [--materials white8,music6] [--releases auto,manual]
//
// Prints one line per case: the three readings in dBTP and each one's excess
// over the threshold, then the largest excess of each meter and the lowest
// 8x reading of programme and music at -1 dB; exits 1 when a reading passes
// its bound (libebur128 and BS.1770: the threshold, 8x: 0.02 dB over it), or
// when programme or music at -1 dB comes out more than 0.08 dB under it by
// the 8x meter: the level that the threshold allows is given away. The music
// is the first minute and a half of a track of Debian's drascula-music,
// through sox at each rate. Shorter runs (--seconds 5, 35) stand for the
// files a user limits: full-scale noise, as floats and as 8-bit samples.

#include "HistoryTruePeakBrickWallLimiter.h"
#include "LimitedRender.h"
#include "TestSignals.h"
#include "TruePeak.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using TestSignals::Channel;
using TestSignals::Multichannel;

namespace
{
const char* const musicFile = "/usr/share/scummvm/drascula/audio/track1.ogg";

Multichannel decodeMusic (double rate, double seconds);

// Decoded once per rate and length.
Multichannel music (double rate, double seconds)
{
    static std::mutex lock;
    static std::map<std::pair<double, double>, Multichannel> decoded;
    std::lock_guard<std::mutex> hold (lock);
    auto& m = decoded[{ rate, seconds }];
    if (m.empty())
        m = decodeMusic (rate, seconds);
    return m;
}

Multichannel decodeMusic (double rate, double seconds)
{
    const auto command = std::string ("sox -q '") + musicFile + "' -t f32 -e floating-point -c 2 -r " + std::to_string (static_cast<long> (rate))
                         + " - trim 20 " + std::to_string (seconds) + " rate -v 2>/dev/null";
    Multichannel out (2);
    FILE* pipe = popen (command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    float frame[2];
    while (std::fread (frame, sizeof (float), 2, pipe) == 2)
    {
        out[0].push_back (frame[0]);
        out[1].push_back (frame[1]);
    }
    pclose (pipe);
    if (out[0].empty())
        return {};
    return out;
}

struct Material
{
    std::string name;
    double driveDb;  // sample peak over the threshold; NaN: the material's own full scale
    std::function<Multichannel (double rate, std::size_t length)> make;
};

std::vector<Material> allMaterials()
{
    std::vector<Material> m;
    for (double drive : { 5.0, 8.0, 12.0 })
    {
        const auto d = std::to_string (static_cast<int> (drive));
        m.push_back ({ "white" + d, drive, [] (double, std::size_t n) { return Multichannel { TestSignals::whiteNoise (1.0, n, 21), TestSignals::whiteNoise (1.0, n, 22) }; } });
        m.push_back ({ "gauss" + d, drive, [] (double, std::size_t n) { return Multichannel { TestSignals::gaussianNoise (1.0, n, 23), TestSignals::gaussianNoise (1.0, n, 24) }; } });
        m.push_back ({ "pink" + d, drive, [] (double, std::size_t n) { return Multichannel { TestSignals::pinkNoise (n, 25), TestSignals::pinkNoise (n, 26) }; } });
    }
    m.push_back ({ "clipped", NAN, [] (double, std::size_t n) { return Multichannel { TestSignals::clippedNoise (n, 27), TestSignals::clippedNoise (n, 28) }; } });
    m.push_back ({ "fullscale", NAN, [] (double, std::size_t n) { return Multichannel { TestSignals::whiteNoise (1.0, n, 29), TestSignals::whiteNoise (1.0, n, 30) }; } });
    m.push_back ({ "fullscale8bit", NAN, [] (double, std::size_t n) {
                      Multichannel noise { TestSignals::whiteNoise (1.0, n, 31), TestSignals::whiteNoise (1.0, n, 32) };
                      // The 256 steps of an 8-bit file, -1 to 127/128.
                      for (auto& c : noise)
                          for (auto& x : c)
                              x = std::clamp (std::floor (x * 128.0f), -128.0f, 127.0f) / 128.0f;
                      return noise;
                  } });
    for (double drive : { 6.0, 12.0 })
    {
        const auto d = std::to_string (static_cast<int> (drive));
        m.push_back ({ "programme" + d, drive, [] (double rate, std::size_t n) { return TestSignals::programme (rate, 2, n, 1.0); } });
        m.push_back ({ "music" + d, drive, [] (double rate, std::size_t n) {
                          auto music = ::music (rate, static_cast<double> (n) / rate + 0.01);
                          for (auto& c : music)
                              c.resize (n, 0.0f);
                          return music;
                      } });
    }
    return m;
}

struct Result
{
    double ebur128, annex, eightTimes;
};

// Programme and music driven over a threshold of -1 dB come out at least this
// close under it by the 8x meter.
constexpr double loudnessThresholdDb = -1.0;
constexpr double largestLoudnessLossDb = 0.08;

bool isLoudnessCase (const std::string& material, double thresholdDb)
{
    return thresholdDb == loudnessThresholdDb && (material.rfind ("programme", 0) == 0 || material.rfind ("music", 0) == 0);
}

Result run (double rate, const Material& material, double thresholdDb, bool automaticRelease, double seconds)
{
    const auto length = static_cast<std::size_t> (rate * seconds);
    auto input = material.make (rate, length);
    if (input.empty())
        return { NAN, NAN, NAN };
    for (auto& c : input)
        TestSignals::applyFades (c, static_cast<std::size_t> (rate / 100.0));
    if (! std::isnan (material.driveDb))
        TestSignals::scaleToSamplePeak (input, thresholdDb + material.driveDb);

    limitInHostBlocks (input, rate, thresholdDb, automaticRelease);
    return { measureEbur128TruePeakDb (input, rate), measureBs1770AnnexTruePeakDb (input), measureTruePeakDb (input) };
}

template <typename T, typename Parse>
std::vector<T> listArgument (const std::string& text, Parse parse)
{
    std::vector<T> out;
    std::stringstream in (text);
    std::string item;
    while (std::getline (in, item, ','))
        out.push_back (parse (item));
    return out;
}
} // namespace

int main (int argc, char** argv)
{
    double seconds = 60.0;
    unsigned threads = std::max (1u, std::thread::hardware_concurrency() / 2);
    std::vector<double> rates { 8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000 };
    std::vector<double> thresholds { 0.0, -1.0, -6.0 };
    std::vector<bool> releases { true, false };
    auto materials = allMaterials();
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--seconds")
            seconds = std::stod (value);
        else if (key == "--threads")
            threads = static_cast<unsigned> (std::stoi (value));
        else if (key == "--rates")
            rates = listArgument<double> (value, [] (const std::string& s) { return std::stod (s); });
        else if (key == "--thresholds")
            thresholds = listArgument<double> (value, [] (const std::string& s) { return std::stod (s); });
        else if (key == "--releases")
            releases = listArgument<bool> (value, [] (const std::string& s) { return s == "auto"; });
        else if (key == "--materials")
        {
            const auto names = listArgument<std::string> (value, [] (const std::string& s) { return s; });
            std::vector<Material> chosen;
            for (const auto& m : materials)
                if (std::find (names.begin(), names.end(), m.name) != names.end())
                    chosen.push_back (m);
            materials = chosen;
        }
    }

    struct Case
    {
        double rate;
        const Material* material;
        double threshold;
        bool automatic;
        Result result;
    };
    std::vector<Case> cases;
    for (double rate : rates)
        for (const auto& m : materials)
            for (double t : thresholds)
                for (bool a : releases)
                    cases.push_back ({ rate, &m, t, a, {} });

    std::atomic<std::size_t> next { 0 };
    std::mutex printing;
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < threads; ++w)
        workers.emplace_back ([&] {
            for (std::size_t i; (i = next++) < cases.size();)
            {
                auto& c = cases[i];
                c.result = run (c.rate, *c.material, c.threshold, c.automatic, seconds);
                std::lock_guard<std::mutex> lock (printing);
                std::printf ("%7.0f Hz %-13s thr %+4.0f %-6s  ebur128 %+7.3f  bs1770 %+7.3f  8x %+7.3f   over %+6.3f %+6.3f %+6.3f\n", c.rate,
                             c.material->name.c_str(), c.threshold, c.automatic ? "auto" : "manual", c.result.ebur128, c.result.annex,
                             c.result.eightTimes, c.result.ebur128 - c.threshold, c.result.annex - c.threshold, c.result.eightTimes - c.threshold);
                std::fflush (stdout);
            }
        });
    for (auto& w : workers)
        w.join();

    double worst[3] = { -INFINITY, -INFINITY, -INFINITY };
    double quietest = INFINITY;
    for (const auto& c : cases)
    {
        worst[0] = std::max (worst[0], c.result.ebur128 - c.threshold);
        worst[1] = std::max (worst[1], c.result.annex - c.threshold);
        worst[2] = std::max (worst[2], c.result.eightTimes - c.threshold);
        if (isLoudnessCase (c.material->name, c.threshold))
            quietest = std::min (quietest, c.result.eightTimes);
    }
    std::printf ("largest excess over the threshold: ebur128 %+.3f dB, bs1770 %+.3f dB, 8x %+.3f dB (%zu cases of %.0f s)\n", worst[0], worst[1],
                 worst[2], cases.size(), seconds);
    if (std::isfinite (quietest))
        std::printf ("quietest programme or music at %.0f dB: %+.3f dBTP by 8x (at least %+.2f)\n", loudnessThresholdDb, quietest,
                     loudnessThresholdDb - largestLoudnessLossDb);
    const bool loudEnough = ! (quietest < loudnessThresholdDb - largestLoudnessLossDb);
    return worst[0] <= 0.0 && worst[1] <= 0.0 && worst[2] <= 0.02 && loudEnough ? 0 : 1;
}
