/*
 * Drives the built VST2 library through Vst2Instance and checks what a host would see: identity,
 * parameter texts, processed audio and saved state. Each test creates its own instances, so
 * parameter values set in one test do not reach the next. Where audio is played, process runs only
 * between startProcessing and stopProcessing. The two state tests take a chunk from an instance
 * that has played, then restore it, either into a fresh instance or after a long series of damaged
 * chunks.
 */
#include "HangWatchdog.h"
#include "StateBlockMutations.h"
#include "TestSignals.h"
#include "TruePeak.h"
#include "Vst2Host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace
{
// Packs four characters into an int, first character highest, as VST2 identifiers are built:
// "VstP" gives 0x56737450. The parameter is a reference to five chars, four plus the terminator,
// so a literal of another length does not compile.
constexpr int fourCharCode (const char (&code)[5])
{
    return (code[0] << 24) | (code[1] << 16) | (code[2] << 8) | code[3];
}
} // namespace

TEST (Vst2Plugin, PublishesItsIdentityAndCapabilities)
{
    Vst2Instance instance (PELN_VST2_LIBRARY);
    const auto& effect = instance.effect();

    EXPECT_EQ (effect.magic, fourCharCode ("VstP"));
    EXPECT_EQ (effect.uniqueID, fourCharCode ("LMTR"));
    EXPECT_EQ (effect.version, 0x10100);
    EXPECT_EQ (instance.dispatch (effGetPlugCategory), kPlugCategMastering);
    EXPECT_EQ (instance.dispatch (effGetVendorVersion), 0x10100);
    EXPECT_EQ (instance.dispatch (effGetVstVersion), kVstVersion);
    EXPECT_EQ (instance.dispatchForString (effGetEffectName), "Peln Limiter");
    EXPECT_EQ (instance.dispatchForString (effGetProductString), "Peln Limiter");
    EXPECT_EQ (instance.dispatchForString (effGetVendorString), "Peln Audio");

    struct FlagCase { int flag; bool expected; const char* name; };
    const FlagCase flags[] {
        { effFlagsHasEditor, true, "editor" },
        { effFlagsCanReplacing, true, "in-place processing" },
        { effFlagsProgramChunks, true, "state chunks" },
        { effFlagsNoSoundInStop, true, "no sound in stop" },
        { effFlagsCanDoubleReplacing, false, "double precision" },
        { effFlagsIsSynth, false, "synth" },
    };
    // The masked value is the flag's own bit, not 1, so it is compared with zero before it meets
    // the expected bool.
    for (const auto& c : flags)
        EXPECT_EQ ((effect.flags & c.flag) != 0, c.expected) << c.name;
}

TEST (Vst2Plugin, ShowsItsEightParametersWithTheirTexts)
{
    Vst2Instance instance (PELN_VST2_LIBRARY);
    // An ASSERT, not an EXPECT: the loop below asks for indices 0 to 7 and would make no sense
    // with another count.
    ASSERT_EQ (instance.effect().numParams, 8);

    struct Case { const char* name; const char* defaultText; bool automatable; };
    const Case cases[] {
        { "Threshold", "0.0dBFS", true },
        { "Pre Gain", "0.0dB", true },
        { "Auto Release", "Auto", true },
        { "Release Time", "1ms", true },
        { "Auto Release Reactivity", "X1.0", true },
        { "Release Curve", "Transparent", true },
        { "True Peak", "0.0dBFS", false },
        { "Gain Reduction", "0.0dB", false },
    };
    // The default texts have to be read before the setParameter and effString2Parameter calls
    // further down change them.
    for (int i = 0; i < 8; ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.name);
        EXPECT_EQ (instance.dispatchForString (effGetParamName, i), c.name);
        EXPECT_EQ (instance.dispatchForString (effGetParamLabel, i), c.name);
        EXPECT_EQ (instance.dispatchForString (effGetParamDisplay, i), c.defaultText);
        EXPECT_EQ (instance.dispatch (effCanBeAutomated, i) != 0, c.automatable);
    }

    // Parameter values are normalised to 0..1. On the threshold's -60 to 0 range, 0.5 becomes -60
    // + 0.5 * 60 = -30 dBFS.
    instance.setParameter (0, 0.5f);
    EXPECT_FLOAT_EQ (instance.getParameter (0), 0.5f);
    EXPECT_EQ (instance.dispatchForString (effGetParamDisplay, 0), "-30.0dBFS");

    struct TextCase { int index; const char* text; const char* display; };
    const TextCase texts[] {
        { 3, "300 ms", "300ms" },
        { 4, "X2.5", "X2.5" },
        { 5, "Pumping", "Pumping" },
        { 2, "Manual", "Manual" },
    };
    for (const auto& t : texts)
    {
        // The dispatcher takes a plain void*, which a string literal cannot be passed as, so each
        // text is copied into a writable buffer first. The display is then read back to prove that
        // the text reached the parameter: "300 ms" with a space comes back as "300ms".
        char text[64];
        std::snprintf (text, sizeof (text), "%s", t.text);
        EXPECT_EQ (instance.dispatch (effString2Parameter, t.index, 0, text), 1);
        EXPECT_EQ (instance.dispatchForString (effGetParamDisplay, t.index), t.display) << t.text;
    }
}

// Loud programme through the dispatcher's processing at a -6 dBFS threshold:
// the output stays under the threshold in true peak, and a quiet tone comes
// out unchanged, delayed by exactly the latency the plug-in reports.
TEST (Vst2Plugin, ProcessesBlocksLimitedAndDelayedByItsReportedLatency)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    Vst2Instance instance (PELN_VST2_LIBRARY);
    instance.setParameter (0, 0.9f);   // -6 dBFS on the -60 to 0 range
    instance.startProcessing ((float) rate, blockSize);

    // Read after startProcessing has passed on the rate and block size, so the figure belongs to
    // this configuration. All the index arithmetic below depends on it.
    const auto latency = instance.effect().initialDelay;
    ASSERT_GT (latency, 0);

    const std::size_t second = (std::size_t) rate;
    // Each channel gets two seconds of loud programme and then one second of tone. The tone peaks
    // at -20 dBFS, well under the -6 dBFS threshold, so the limiter has no cause to change it once
    // it has recovered.
    auto loud = TestSignals::programme (rate, 2, 2 * second, TestSignals::dbToGain (6.0));
    const auto quiet = TestSignals::sine (rate, 997.0, TestSignals::dbToGain (-20.0), second);
    std::vector<std::vector<float>> input (2);
    for (std::size_t c = 0; c < 2; ++c)
    {
        input[c] = loud[c];
        input[c].insert (input[c].end(), quiet.begin(), quiet.end());
        // Silence as long as the latency pushes the end of the tone out of the plug-in. Without it
        // the comparison below would read past the end of the output.
        input[c].resize (input[c].size() + (std::size_t) latency, 0.0f);
    }

    const auto output = instance.process (input, blockSize);
    instance.stopProcessing();
    ASSERT_GE (output.size(), 2u);

    for (std::size_t c = 0; c < 2; ++c)
    {
        // At 48 kHz this takes frames 9600 to 95999: the loud part without its first fifth of a
        // second.
        const std::vector<float> limited (output[c].begin() + (long) second / 5, output[c].begin() + (long) (2 * second));
        EXPECT_LE (measureTruePeakDb (limited), -6.0 + 0.01) << "channel " << c;

        // The tone's last half second, long after the limiter recovered.
        double worst = 0.0;
        // Input frame i is compared with output frame i + latency. The tone's peak is 0.1 and it
        // can move by about 0.013 from one sample to the next, so a delay wrong by a single sample
        // already exceeds the 0.001 limit.
        for (std::size_t i = 2 * second + second / 2; i < 3 * second; ++i)
            worst = std::max (worst, (double) std::abs (output[c][i + (std::size_t) latency] - input[c][i]));
        EXPECT_LT (worst, 1.0e-3) << "channel " << c;
    }
}

// A host saves after playing and opens the project in a new instance.
TEST (Vst2Plugin, RoundTripsItsStateThroughAChunk)
{
    // Declared outside the inner scope so that it outlives the source instance. That instance is
    // destroyed before the second one is made, which leaves the chunk as the only carrier of the
    // settings.
    std::vector<char> chunk;
    {
        Vst2Instance source (PELN_VST2_LIBRARY);
        source.setParameter (0, 0.75f);
        source.setParameter (5, 1.0f);
        source.startProcessing (48000.0f, 512);
        source.process ({ TestSignals::whiteNoise (0.9, 48000), TestSignals::whiteNoise (0.9, 48000, 5) }, 512);
        source.stopProcessing();
        chunk = source.getChunk();
    }
    ASSERT_FALSE (chunk.empty());

    Vst2Instance restored (PELN_VST2_LIBRARY);
    restored.setChunk (chunk);
    EXPECT_FLOAT_EQ (restored.getParameter (0), 0.75f);
    // 0.75 on the -60 to 0 range is -60 + 45 = -15 dBFS.
    EXPECT_EQ (restored.dispatchForString (effGetParamDisplay, 0), "-15.0dBFS");
    EXPECT_EQ (restored.dispatchForString (effGetParamDisplay, 5), "Pumping");
}

// A project carrying a hostile chunk: the repository's fuzzing corpus (among
// it the 16-byte block that once hung the host for good) and thousands of
// damaged copies of a valid chunk each return through effSetChunk, and the
// instance still plays and saves afterwards.
TEST (Vst2Plugin, EveryHostileChunkRestoresWithinAHangBound)
{
    Vst2Instance instance (PELN_VST2_LIBRARY);
    instance.startProcessing (48000.0f, 512);
    instance.process ({ TestSignals::whiteNoise (0.9, 24000), TestSignals::whiteNoise (0.9, 24000, 5) }, 512);
    // Serves twice: as the original from which the damaged copies are made, and as the good state
    // restored before the final playback.
    const auto valid = instance.getChunk();
    ASSERT_FALSE (valid.empty());

    auto blocks = stateBlockCorpus();
    const auto mutations = stateBlockMutations (valid, 10000, 7);
    blocks.insert (blocks.end(), mutations.begin(), mutations.end());

    // All chunks go into the same instance, one after another and without a stop in between, so
    // whatever one leaves behind meets the next. setChunk takes its vector by value, so the blocks
    // themselves stay unchanged.
    const auto [slowestMs, slowest] = runEachWithHangBound<std::vector<char>> (
        blocks, std::chrono::seconds (10), [&] (const std::vector<char>& chunk) { instance.setChunk (chunk); });
    RecordProperty ("slowestRestoreMs", std::to_string (slowestMs));
    std::printf ("%zu hostile chunks restored through the VST2; slowest %g ms (%s)\n", blocks.size(), slowestMs, slowest.c_str());

    // Brings back the default settings, whose threshold is 0 dBFS, which is why the output may be
    // held to 1.0 below. A NaN fails that check too, since its comparison with 1.0 is false.
    instance.setChunk (valid);
    const auto output = instance.process ({ TestSignals::whiteNoise (0.9, 4800), TestSignals::whiteNoise (0.9, 4800, 5) }, 512);
    ASSERT_GE (output.size(), 2u);
    for (std::size_t c = 0; c < 2; ++c)
        EXPECT_TRUE (std::all_of (output[c].begin(), output[c].end(), [] (float x) { return std::abs (x) <= 1.0f; }))
            << "channel " << c;
    EXPECT_FALSE (instance.getChunk().empty());
    instance.stopProcessing();
}
