/*
 * Drives the AudioSuite host processor through a simulated offline host and checks both ends: the
 * samples in the host's buffers, and the windows and preparations the plug-in recorded. A Rig
 * joins a noise clip, a RecordingProcessor and an initialised AaxInstance. Tests then render or
 * analyse the clip window by window, or call RenderAudio directly with hand-made pointer arrays.
 * Where it matters that a sample was written at all, the output is first filled with a marker
 * value.
 */
#include "JuceAAX_AudioSuiteHostProcessor.h"
#include "OfflineHost.h"
#include "RecordingProcessor.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

namespace
{
// Differs from silence and from the trap value used further down, so a sample that still holds it
// was not written.
constexpr float untouched = 7.0f;

// The seed depends on the channel (11, 12 and so on), so swapped or duplicated channels show up in
// a comparison.
OfflineHost::Channels noiseClip (int numChannels, std::size_t length)
{
    OfflineHost::Channels clip;
    for (int c = 0; c < numChannels; ++c)
        clip.push_back (TestSignals::whiteNoise (0.5, length, (std::uint32_t) (c + 11)));
    return clip;
}

void fill (OfflineHost::Channels& channels, float value)
{
    for (auto& channel : channels)
        std::fill (channel.begin(), channel.end(), value);
}

// Exact comparison is intended: the values looked for are filled in or written as they are, not
// computed.
bool allEqual (const std::vector<float>& channel, float value)
{
    return std::all_of (channel.begin(), channel.end(), [value] (float s) { return s == value; });
}

// The result is compared bit for bit with the rendered output. The gain of 0.5 used below only
// lowers the exponent of ordinary floats, so no rounding gets in the way.
std::vector<float> scaled (const std::vector<float>& channel, float gain)
{
    std::vector<float> out (channel);
    for (auto& s : out)
        s *= gain;
    return out;
}

// The channel count itself serves as the enum value; the layout cases below pass 0, 1 and 2.
AAX_EStemFormat stemFor (int numChannels)
{
    return static_cast<AAX_EStemFormat> (numChannels);
}

struct Rig
{
    // The plugin pointer is read from processor before instance moves it away. That relies on the
    // member order below, because members are initialised in the order of their declaration.
    Rig (int hostIns, int hostOuts, std::size_t length, TestController controller = {},
         std::unique_ptr<RecordingProcessor> processor = std::make_unique<RecordingProcessor>())
        : host (noiseClip (hostIns, length), hostOuts),
          plugin (processor.get()),
          instance (std::move (processor), controller, &host)
    {
    }

    // Declared first, so it outlives the instance, which is given a pointer to it.
    OfflineHost host;
    // Not owned: the processor belongs to the instance.
    RecordingProcessor* plugin;
    AaxInstance instance;
};
} // namespace

// The plug-in's layout follows the host's stems: each host output gets the
// limited copy of its input, silence, or stays as the host left it.
TEST (AudioSuiteHostProcessor, MapsLayoutsOntoTheHostsBuffers)
{
    enum class Expect { scaledInput0, scaledInput1, zeros, untouched };
    struct Case
    {
        int ins, outs, window;
        // Channels the render hook should see; 0 means the hook must not be called at all.
        int hookChannels;
        std::vector<Expect> outputs;
    };
    // With 2 inputs and 1 output the hook still gets both channels, though only the first one
    // reaches the host. With 1 input and 2 outputs it gets one channel, and the second output must
    // be silenced.
    const Case cases[] {
        { 2, 2, 65536, 2, { Expect::scaledInput0, Expect::scaledInput1 } },
        { 1, 2, 65536, 1, { Expect::scaledInput0, Expect::zeros } },
        { 2, 1, 4096, 2, { Expect::scaledInput0 } },
        { 0, 2, 4096, 0, { Expect::untouched, Expect::untouched } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.ins << " -> " << c.outs << ", window " << c.window);
        TestController controller;
        controller.inputFormat = stemFor (c.ins);
        controller.outputFormat = stemFor (c.outs);
        // Two full windows and a remainder: for a window of 4096 this is 8315 samples, delivered
        // as 4096, 4096 and 123.
        const std::size_t length = (std::size_t) c.window * 2 + 123;
        // Without an input stem the host still gets one clip channel, so there is a clip to step
        // through.
        Rig rig (std::max (c.ins, 1), c.outs, length, controller);
        ASSERT_EQ (rig.instance.initResult, AAX_SUCCESS);
        // The host's outputs start at zero, which could not be told apart from silence written by
        // the bridge.
        fill (rig.host.output, untouched);
        const auto inputBefore = rig.host.input;

        ASSERT_EQ (rig.host.render (*rig.instance.hostProcessor, c.window), AAX_SUCCESS);

        EXPECT_EQ (rig.host.input, inputBefore) << "the host's input was written";
        if (c.hookChannels == 0)
        {
            EXPECT_TRUE (rig.plugin->renderWindows.empty());
        }
        else
        {
            ASSERT_EQ (rig.plugin->renderWindows.size(), 3u);
            for (const auto& w : rig.plugin->renderWindows)
                EXPECT_EQ (w.numChannels, c.hookChannels);
            EXPECT_EQ (rig.plugin->renderWindows[0].numSamples, c.window);
            EXPECT_EQ (rig.plugin->renderWindows[2].numSamples, 123);
            // Limited in place: the hook's first channel is the host's output.
            EXPECT_EQ (rig.plugin->renderWindows[0].channels[0], rig.host.output[0].data());
        }

        // Exact equality over the whole clip, so the short last window is covered as well.
        for (std::size_t o = 0; o < c.outputs.size(); ++o)
        {
            switch (c.outputs[o])
            {
                case Expect::scaledInput0: EXPECT_EQ (rig.host.output[o], scaled (rig.host.input[0], 0.5f)); break;
                case Expect::scaledInput1: EXPECT_EQ (rig.host.output[o], scaled (rig.host.input[1], 0.5f)); break;
                case Expect::zeros:        EXPECT_TRUE (allEqual (rig.host.output[o], 0.0f)); break;
                case Expect::untouched:    EXPECT_TRUE (allEqual (rig.host.output[o], untouched)); break;
            }
        }
    }
}

TEST (AudioSuiteHostProcessor, AGrowingWindowPreparesAgainBeforeTheHook)
{
    // Four times the 65536 samples of the AudioSuite preparation: enough for eight windows of
    // 32768 or two of 131072.
    Rig rig (2, 2, 262144);
    ASSERT_EQ (rig.instance.initResult, AAX_SUCCESS);
    ASSERT_EQ (rig.plugin->preparations.size(), 1u);

    // Smaller than the AudioSuite preparation: only the size is updated.
    ASSERT_EQ (rig.host.render (*rig.instance.hostProcessor, 32768), AAX_SUCCESS);
    EXPECT_EQ (rig.plugin->preparations.size(), 1u);
    EXPECT_EQ (rig.plugin->getBlockSize(), 32768);
    EXPECT_EQ (rig.instance.effect->lastBufferSize, 32768);
    EXPECT_EQ (rig.instance.effect->maxBufferSize, 65536);

    // Drops the first pass, so that front() below is the first window of the larger size.
    rig.plugin->renderWindows.clear();
    ASSERT_EQ (rig.host.render (*rig.instance.hostProcessor, 131072), AAX_SUCCESS);
    ASSERT_EQ (rig.plugin->preparations.size(), 2u);
    EXPECT_EQ (rig.plugin->preparations[1], (std::pair<double, int> { 48000.0, 131072 }));
    // The count taken inside the hook shows the second preparation came before the first large
    // window, not after it.
    EXPECT_EQ (rig.plugin->renderWindows.front().preparationsBefore, 2u);
    EXPECT_EQ (rig.instance.effect->maxBufferSize, 131072);
    // The side-chain buffer has to grow with the window even though this layout is not given a
    // side chain.
    EXPECT_EQ (rig.instance.effect->sideChainBuffer.size(), 131072u);
}

TEST (AudioSuiteHostProcessor, PassesReachThePrepareAndFinishHooks)
{
    Rig rig (2, 2, 10000);
    ASSERT_EQ (rig.host.render (*rig.instance.hostProcessor, 4096), AAX_SUCCESS);
    ASSERT_EQ (rig.host.analyze (*rig.instance.hostProcessor, 2048), AAX_SUCCESS);

    // One preparation per pass, with the full window size, although the last of the three windows
    // has only 1808 samples.
    EXPECT_EQ (rig.plugin->renderPreparations, std::vector<int> { 4096 });
    EXPECT_EQ (rig.plugin->renderFinishes, 1);
    EXPECT_EQ (rig.plugin->analysisPreparations, std::vector<int> { 2048 });
    EXPECT_EQ (rig.plugin->analysisFinishes, 1);
    // 10000 samples in windows of 2048 make four full windows and one of 1808.
    ASSERT_EQ (rig.plugin->analysisWindows.size(), 5u);
    EXPECT_EQ (rig.plugin->analysisWindows[0].numChannels, 2);
}

// The analysis hook clears its window: the host's input must survive it.
TEST (AudioSuiteHostProcessor, AnalysisNeverWritesTheHostsInput)
{
    Rig rig (2, 2, 10000);
    const auto before = rig.host.input;
    ASSERT_EQ (rig.host.analyze (*rig.instance.hostProcessor, 4096), AAX_SUCCESS);
    EXPECT_EQ (rig.host.input, before);
    // Equal contents alone would not prove a copy, so this also checks that no channel pointer
    // given to the hook lies inside the host's clip.
    for (const auto& w : rig.plugin->analysisWindows)
        for (auto* channel : w.channels)
            for (const auto& hostChannel : rig.host.input)
                EXPECT_FALSE (channel >= hostChannel.data() && channel < hostChannel.data() + hostChannel.size());
}

// Channel maps and the side-chain index come from the host side; indices
// beyond the buffers the host passed read silence and write nothing.
TEST (AudioSuiteHostProcessor, ChecksHostIndicesAgainstTheChannelCounts)
{
    constexpr int length = 4096;
    constexpr float trapValue = 0.125f;
    TestController controller;
    controller.sideChainChannels = 1;
    // Prepared for the side chain set on the controller; the hasSidechain check below confirms
    // that the effect took it up.
    auto processor = std::make_unique<RecordingProcessor> (true);
    // At unity gain a trap sample that was read would arrive in the output as exactly 0.125, which
    // is what the check looks for.
    processor->renderGain = 1.0f;
    Rig rig (2, 2, length, controller, std::move (processor));
    ASSERT_EQ (rig.instance.initResult, AAX_SUCCESS);
    ASSERT_TRUE (rig.instance.effect->hasSidechain);

    struct Case { std::vector<int> inputMap, outputMap; std::int32_t sideChain; };
    const Case cases[] {
        { { 0, 7 }, { 0, 1 }, 1 },     // second main input beyond the host's inputs
        { { 0, 1 }, { 0, 9 }, 1 },     // second output beyond the host's outputs
        { { -3, 1 }, { -1, 1 }, 5 },   // negative indices, side chain beyond the inputs
        { { 0, 1 }, { 0, 1 }, -2 },    // no side chain
    };

    // Pointer arrays longer than the counts passed, their surplus entries
    // aimed at traps: reading one shows up in the output, writing one shows
    // up in the trap.
    std::vector<std::vector<float>> traps (16, std::vector<float> (length, trapValue));
    for (const auto& c : cases)
    {
        // The maps are overwritten directly on the effect, in place of those set up at
        // initialisation, so each case decides which host buffer a plug-in channel refers to.
        rig.instance.effect->inputLayoutMap = c.inputMap;
        rig.instance.effect->outputLayoutMap = c.outputMap;
        rig.host.sideChainInputNum = c.sideChain;
        fill (rig.host.output, untouched);

        // Only entries 0 and 1 are real buffers. The call passes a count of 2, so map entry 7 or
        // 9, or side chain 5, would land on a trap if it were used unchecked.
        std::vector<const float*> ins (16);
        std::vector<float*> outs (16);
        for (size_t i = 0; i < 16; ++i)
            ins[i] = outs[i] = traps[i].data();
        ins[0] = rig.host.input[0].data();
        ins[1] = rig.host.input[1].data();
        outs[0] = rig.host.output[0].data();
        outs[1] = rig.host.output[1].data();

        std::int32_t n = length;
        // Called directly, without PreRender, with the whole clip as one window.
        ASSERT_EQ (rig.instance.hostProcessor->RenderAudio (ins.data(), 2, outs.data(), 2, &n), AAX_SUCCESS);

        for (const auto& trap : traps)
            EXPECT_TRUE (allEqual (trap, trapValue)) << "a trap was written";
        for (const auto& out : rig.host.output)
            EXPECT_TRUE (std::none_of (out.begin(), out.end(), [] (float s) { return s == trapValue; }))
                << "a trap was read";
        // Two main channels and one side chain: a refused index silences its channel but does not
        // change the layout the hook sees.
        ASSERT_EQ (rig.plugin->renderWindows.back().numChannels, 3);
    }
}

TEST (AudioSuiteHostProcessor, NoExceptionCrossesIntoTheHost)
{
    for (const auto kind : { RecordingProcessor::Throw::standard, RecordingProcessor::Throw::other })
    {
        Rig rig (2, 2, 5000);
        // Set after the Rig is built, so initialisation succeeds and the throw comes from the
        // offline calls.
        rig.plugin->throwFrom = kind;
        auto& hp = *rig.instance.hostProcessor;

        AAX_Result render = AAX_SUCCESS, analyze = AAX_SUCCESS;
        EXPECT_NO_THROW (render = rig.host.render (hp, 4096));
        EXPECT_NO_THROW (analyze = rig.host.analyze (hp, 4096));
        EXPECT_NE (render, AAX_SUCCESS);
        EXPECT_NE (analyze, AAX_SUCCESS);
        // render() reports the first error and would hide that of PostRender, so PostRender is
        // called once more on its own.
        EXPECT_NE (hp.PostRender(), AAX_SUCCESS);
    }

    // Null arguments and an uninitialised host processor are answered, not crashed on.
    std::unique_ptr<AAX_CHostProcessor> bare (AAXClasses::JuceAAX_AudioSuiteHostProcessor::Create());
    std::int32_t n = 16;
    EXPECT_EQ (bare->RenderAudio (nullptr, 0, nullptr, 0, &n), AAX_ERROR_PLUGIN_NOT_INITIALIZED);
    Rig rig (2, 2, 16);
    // A missing sample count is an error, whereas missing buffer arrays with a valid count, as in
    // the next call, are accepted.
    EXPECT_EQ (rig.instance.hostProcessor->RenderAudio (nullptr, 2, nullptr, 2, nullptr), AAX_ERROR_NULL_ARGUMENT);
    EXPECT_EQ (rig.instance.hostProcessor->RenderAudio (nullptr, 2, nullptr, 2, &n), AAX_SUCCESS);
}

// A plug-in with a latency of its own: the bridge pre-rolls one latency and
// feeds each window the input one latency ahead, so the rendered clip lines
// up with its source and ends with its last sample.
TEST (AudioSuiteHostProcessor, RenderingCompensatesTheLatency)
{
    struct Case { int latency, window; std::size_t length; };
    // In the first case the last window covers 16384 to 20000. Fed 1000 samples ahead it would
    // need input up to 21000, past the end of the clip.
    const Case cases[] {
        { 1000, 4096, 20000 },
        { 5000, 4096, 12345 },   // longer than a window
        { 300, 65536, 200 },     // a clip shorter than the latency
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "latency " << c.latency << ", window " << c.window);
        auto processor = std::make_unique<RecordingProcessor>();
        // Gain 1 and a pure delay: the output equals the input exactly only if the whole latency
        // was taken out.
        processor->renderGain = 1.0f;
        processor->delaySamples = c.latency;
        Rig rig (2, 2, c.length, {}, std::move (processor));

        // Twice: each pass starts from a fresh plug-in state.
        for (int pass = 0; pass < 2; ++pass)
        {
            // Keeps the second pass from succeeding on samples left over from the first.
            fill (rig.host.output, untouched);
            ASSERT_EQ (rig.host.render (*rig.instance.hostProcessor, c.window), AAX_SUCCESS);
            EXPECT_EQ (rig.host.output, rig.host.input);
        }
    }
}

TEST (AudioSuiteHostProcessor, WithoutRandomAccessTheWindowsRenderAsTheyCome)
{
    constexpr int latency = 700;
    auto processor = std::make_unique<RecordingProcessor>();
    processor->renderGain = 1.0f;
    processor->delaySamples = latency;
    Rig rig (2, 2, 10000, {}, std::move (processor));
    // GetAudio now returns an error, so the bridge cannot fetch input from elsewhere in the clip.
    rig.host.deliversAudio = false;

    ASSERT_EQ (rig.host.render (*rig.instance.hostProcessor, 4096), AAX_SUCCESS);
    for (std::size_t c = 0; c < 2; ++c)
    {
        // The expected clip keeps its delay: 700 zeros, then the first 9300 input samples. The
        // last 700 do not appear, and the length stays 10000.
        std::vector<float> delayed (latency, 0.0f);
        delayed.insert (delayed.end(), rig.host.input[c].begin(), rig.host.input[c].end() - latency);
        EXPECT_EQ (rig.host.output[c], delayed);
    }
}

namespace
{
// Overrides no offline hook.
struct PlainProcessor : StubAudioProcessor<OfflineAudioProcessor>
{
    PlainProcessor()
        : StubAudioProcessor (BusesProperties()
                                     .withInput ("Input", juce::AudioChannelSet::stereo())
                                     .withOutput ("Output", juce::AudioChannelSet::stereo()))
    {
    }

    const juce::String getName() const override { return "Plain"; }
    // Clears the buffer on purpose: if the offline path ran through here, the clip would come out
    // silent and not unchanged.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.clear(); }
};
} // namespace

TEST (AudioSuiteHostProcessor, AProcessorWithoutHooksRendersTheClipUnchanged)
{
    // 70000 samples give one full window and a second one of 4464.
    OfflineHost host (noiseClip (2, 70000), 2);
    // Built by hand because a Rig takes only a RecordingProcessor.
    AaxInstance instance (std::make_unique<PlainProcessor>(), {}, &host);
    ASSERT_EQ (instance.initResult, AAX_SUCCESS);
    fill (host.output, untouched);
    ASSERT_EQ (host.render (*instance.hostProcessor, 65536), AAX_SUCCESS);
    EXPECT_EQ (host.output, host.input);
}
