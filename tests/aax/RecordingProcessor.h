/*
 * Acts as the processor behind the offline bridge in tests. Each hook notes its call in the public
 * lists and counters before maybeThrow raises the chosen failure, so a call that fails is still on
 * record. A render that gets past that point runs the window through per-channel delay lines and a
 * gain, in place. prepareOfflineRender must come before a render with a nonzero delaySamples,
 * since it sizes those lines.
 */
#pragma once

#include "OfflineAudioProcessor.h"
#include "StubAudioProcessor.h"

#include <stdexcept>
#include <vector>

// A processor for driving the offline bridge: it records what reaches its
// hooks, scales render windows in place, and can delay them by a latency of
// its own or throw from any hook.
class RecordingProcessor : public StubAudioProcessor<OfflineAudioProcessor>
{
public:
    // The pointers identify the memory a window lay in and own nothing, so they are for comparing,
    // not for reading later. preparationsBefore is the number of prepareToPlay calls recorded when
    // the window arrived, which shows whether a preparation came ahead of it.
    struct Window
    {
        int numChannels;
        int numSamples;
        std::vector<float*> channels;
        std::size_t preparationsBefore;
    };

    enum class Throw { nothing, standard, other };

    explicit RecordingProcessor (bool withSideChain = false)
        : StubAudioProcessor (withSideChain ? BusesProperties()
                                                     .withInput ("Input", juce::AudioChannelSet::stereo())
                                                     .withInput ("Sidechain", juce::AudioChannelSet::mono())
                                                     .withOutput ("Output", juce::AudioChannelSet::stereo())
                                               : BusesProperties()
                                                     .withInput ("Input", juce::AudioChannelSet::stereo())
                                                     .withOutput ("Output", juce::AudioChannelSet::stereo()))
    {
    }

    float renderGain = 0.5f;
    // Read at prepareOfflineRender to size the lines and report the latency, and again for each
    // sample, so a new value needs a new preparation.
    int delaySamples = 0;
    bool acceptsMonoInput = true;
    Throw throwFrom = Throw::nothing;

    std::vector<std::pair<double, int>> preparations;
    std::vector<Window> renderWindows, analysisWindows;
    std::vector<int> renderPreparations, analysisPreparations;
    int renderFinishes = 0, analysisFinishes = 0;

    void prepareToPlay (double rate, int block) override
    {
        preparations.emplace_back (rate, block);
        maybeThrow();
    }

    void processOfflineRenderBlock (juce::AudioBuffer<float>& window) override
    {
        renderWindows.push_back (record (window));
        maybeThrow();
        for (int c = 0; c < window.getNumChannels(); ++c)
        {
            auto* samples = window.getWritePointer (c);
            for (int i = 0; i < window.getNumSamples(); ++i)
                samples[i] = delayed (c, samples[i]) * renderGain;
        }
    }

    void processOfflineAnalysisBlock (juce::AudioBuffer<float>& window) override
    {
        analysisWindows.push_back (record (window));
        maybeThrow();
        // An analysis that scribbles over its window must not reach the host.
        for (int c = 0; c < window.getNumChannels(); ++c)
            window.clear (c, 0, window.getNumSamples());
    }

    void prepareOfflineRender (int windowSize) override
    {
        renderPreparations.push_back (windowSize);
        // Eight lines set the limit on channels for a delayed render. Refilling them with zeros
        // keeps the tail of one pass out of the next.
        delayLines.assign (8, std::vector<float> ((size_t) delaySamples, 0.0f));
        delayIndex.assign (8, 0);
        setLatencySamples (delaySamples);
        maybeThrow();
    }

    void finishOfflineRender() override { ++renderFinishes; maybeThrow(); }
    void prepareOfflineAnalysis (int windowSize) override { analysisPreparations.push_back (windowSize); maybeThrow(); }
    void finishOfflineAnalysis() override { ++analysisFinishes; maybeThrow(); }

    bool isBusesLayoutSupported (const BusesLayout& layout) const override
    {
        // An input of no channels passes as well, and the side chain plays no part in the answer.
        const auto in = layout.getMainInputChannelSet().size();
        return in <= 2 && (acceptsMonoInput || in != 1) && layout.getMainOutputChannelSet().size() >= 1
               && layout.getMainOutputChannelSet().size() <= 2;
    }

    const juce::String getName() const override { return "Recording"; }

private:
    Window record (juce::AudioBuffer<float>& window) const
    {
        Window w { window.getNumChannels(), window.getNumSamples(), {}, preparations.size() };
        for (int c = 0; c < window.getNumChannels(); ++c)
            w.channels.push_back (window.getWritePointer (c));
        return w;
    }

    float delayed (int channel, float sample)
    {
        if (delaySamples == 0)
            return sample;
        auto& line = delayLines[(size_t) channel];
        auto& index = delayIndex[(size_t) channel];
        // The slot is read before it is overwritten, so a sample returns after one trip round the
        // line: with delaySamples 3 the inputs a, b, c, d give 0, 0, 0, a.
        const auto out = line[index];
        line[index] = sample;
        index = (index + 1) % line.size();
        return out;
    }

    void maybeThrow() const
    {
        if (throwFrom == Throw::standard)
            throw std::runtime_error ("hook failed");
        // An int does not derive from std::exception, so only a handler for int or a catch-all
        // stops it.
        if (throwFrom == Throw::other)
            throw 42;
    }

    std::vector<std::vector<float>> delayLines;
    std::vector<size_t> delayIndex;
};
