#include "JuceAAX_AudioSuiteHostProcessor.h"
#include "JuceAAX_AudioSuiteHostProcessor.h"
#include "JuceAAX_Processor.h"
#include "OfflineHost.h"
#include "PluginProcessor.h"
#include "TestSignals.h"
#include "TruePeak.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
constexpr double rate = 48000.0;
constexpr float thresholdDb = -6.0f;

void setParameter (juce::AudioProcessor& processor, const char* id, float value)
{
    auto& tree = dynamic_cast<PelnLimiterAudioProcessor&> (processor).getValueTreeState();
    auto* parameter = tree.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void applySettings (juce::AudioProcessor& processor)
{
    setParameter (processor, "Threshold", thresholdDb);
    setParameter (processor, "PreGain", 2.0f);
    setParameter (processor, "AutoRelease", 0.0f);
    setParameter (processor, "ReleaseTime", 20.0f);
}

// Quiet tone, loud programme, quiet tone: the quiet parts show alignment,
// the loud part the limiting, and the clip ends on audio.
OfflineHost::Channels makeClip()
{
    const auto second = (std::size_t) rate;
    const auto loud = TestSignals::programme (rate, 2, second, TestSignals::dbToGain (4.0));
    const auto quiet = TestSignals::sine (rate, 997.0, TestSignals::dbToGain (-30.0), second);
    OfflineHost::Channels clip (2);
    for (std::size_t c = 0; c < 2; ++c)
    {
        clip[c] = quiet;
        clip[c].insert (clip[c].end(), loud[c].begin(), loud[c].end());
        clip[c].insert (clip[c].end(), quiet.begin(), quiet.begin() + (long) (second / 2 + 777));
    }
    return clip;
}

// The same clip through the real-time path of a processor set up alike, on
// a fresh limiter with the pre-gain already in force, as the offline pass
// starts, in blocks partitioned as the bridge partitions its pass: one
// latency, then whole windows. Returns the output with the latency removed.
OfflineHost::Channels renderInRealTime (const OfflineHost::Channels& clip, int windowSize)
{
    PelnLimiterAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (rate, windowSize);
    applySettings (processor);
    processor.prepareToPlay (rate, windowSize);
    const auto latency = processor.getLatencySamples();
    {
        // Settles the pre-gain; the limiter it went through is replaced.
        juce::AudioBuffer<float> settle (2, 64);
        settle.clear();
        juce::MidiBuffer none;
        processor.processBlock (settle, none);
        processor.resetLimiter();
    }

    const auto length = clip[0].size();
    juce::AudioBuffer<float> buffer (2, (int) length + latency);
    buffer.clear();
    for (int c = 0; c < 2; ++c)
        buffer.copyFrom (c, 0, clip[(size_t) c].data(), (int) length);

    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples();)
    {
        const auto n = std::min (start == 0 ? latency : windowSize, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start, n);
        processor.processBlock (block, midi);
        start += n;
    }

    OfflineHost::Channels out (2);
    for (int c = 0; c < 2; ++c)
        out[(size_t) c].assign (buffer.getReadPointer (c) + latency, buffer.getReadPointer (c) + latency + length);
    return out;
}

struct FailingLimiterProcessor : PelnLimiterAudioProcessor
{
    std::shared_ptr<HistoryTruePeakBrickWallLimiter> makeLimiter (double, int, int) override
    {
        throw std::runtime_error ("no limiter today");
    }
};

struct WithJuce : testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
};
using OfflineRender = WithJuce;
} // namespace

TEST_F (OfflineRender, LimitsAClipLikeTheRealTimePathAlignedAndComplete)
{
    // 65536 as prepared; with 100000 the pass's first window re-prepares the
    // processor before its pre-roll.
    for (const int windowSize : { 65536, 100000 })
    {
        SCOPED_TRACE (testing::Message() << "window " << windowSize);
        const auto clip = makeClip();

        TestController controller;
        controller.sampleRate = (float) rate;
        OfflineHost host (clip, 2);
        std::unique_ptr<AAX_CEffectParameters> created (AAXClasses::JuceAAX_Processor::Create());
        ASSERT_NE (created, nullptr);
        std::unique_ptr<AAXClasses::JuceAAX_Processor> effect (static_cast<AAXClasses::JuceAAX_Processor*> (created.release()));
        ASSERT_EQ (effect->Initialize (&controller), AAX_SUCCESS);
        applySettings (*effect->pluginInstance);
        ASSERT_GT (effect->pluginInstance->getLatencySamples(), 0);

        std::unique_ptr<AAX_CHostProcessor> hostProcessor (AAXClasses::JuceAAX_AudioSuiteHostProcessor::Create());
        ASSERT_EQ (hostProcessor->Initialize (effect.get(), &host), AAX_SUCCESS);
        ASSERT_EQ (host.render (*hostProcessor, windowSize), AAX_SUCCESS);

        const auto reference = windowSize == AAXClasses::JuceAAX_Processor::audioSuiteBufferSize
                                   ? renderInRealTime (clip, windowSize)
                                   : OfflineHost::Channels {};
        const auto second = (std::size_t) rate;
        for (std::size_t c = 0; c < 2; ++c)
        {
            SCOPED_TRACE (testing::Message() << "channel " << c);
            const auto& rendered = host.output[c];
            ASSERT_EQ (rendered.size(), clip[c].size());

            if (! reference.empty())
            {
                double worstToRealTime = 0.0;
                for (std::size_t i = 0; i < rendered.size(); ++i)
                    worstToRealTime = std::max (worstToRealTime, (double) std::abs (rendered[i] - reference[c][i]));
                EXPECT_LT (worstToRealTime, 1.0e-6);
            }

            // Limited under the threshold in true peak where the programme plays.
            const std::vector<float> loudPart (rendered.begin() + (long) second, rendered.begin() + (long) (2 * second));
            EXPECT_LE (measureTruePeakDb (loudPart), thresholdDb + 0.01);
            EXPECT_GT (measureTruePeakDb (loudPart), thresholdDb - 1.0);

            // The quiet tone comes out where it went in, with the pre-gain of
            // 2 dB from the clip's first sample (no ramp from an earlier
            // gain), up to the clip's last sample.
            const auto gain = (float) TestSignals::dbToGain (2.0);
            double worstLead = 0.0, worstTail = 0.0;
            for (std::size_t i = 0; i < second - second / 10; ++i)
                worstLead = std::max (worstLead, (double) std::abs (rendered[i] - gain * clip[c][i]));
            for (std::size_t i = 2 * second + second / 4; i < rendered.size(); ++i)
                worstTail = std::max (worstTail, (double) std::abs (rendered[i] - gain * clip[c][i]));
            EXPECT_LT (worstLead, 1.0e-3);
            EXPECT_LT (worstTail, 1.0e-3);
        }
    }
}

TEST_F (OfflineRender, AFailedLimiterPreparationFailsTheInitialisation)
{
    TestController controller;
    AAXClasses::JuceAAX_Processor effect (std::make_unique<FailingLimiterProcessor>());
    EXPECT_NE (effect.Initialize (&controller), AAX_SUCCESS);
    EXPECT_TRUE (dynamic_cast<PelnLimiterAudioProcessor&> (*effect.pluginInstance).getLastError().hasError);
}
