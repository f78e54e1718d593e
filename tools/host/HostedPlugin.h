#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

// A plug-in bundle loaded through JUCE's own VST3 hosting, exactly as a host
// loads it; used by the host harness and by the tests of the built plug-in.
// Everything runs on the calling thread, which must be the message thread.
class HostedPlugin
{
public:
    // Throws std::runtime_error when the bundle cannot be loaded. Without
    // prepareNow the caller prepares, e.g. after setting parameters, so that
    // playback starts with them instead of ramping to them.
    HostedPlugin (const juce::String& bundlePath, double sampleRate, int blockSize, bool prepareNow = true);
    ~HostedPlugin();

    juce::AudioPluginInstance& getInstance() { return *instance; }

    // Prepares the instance (releasing it first when it was prepared) and
    // lets latency changes reach the host.
    void prepare (double sampleRate, int blockSize);

    // A parameter by the identifier the plug-in gives it, null when none.
    juce::AudioProcessorParameter* findParameter (const juce::String& identifier) const;
    // Sets a parameter from its text form, as a host's text entry does.
    void setParameterText (const juce::String& identifier, const juce::String& text);
    // The parameter's value in its own units, read back through its text.
    float getParameterValue (const juce::String& identifier) const;
    void setHostBypass (bool bypassed);
    // Whether the host renders offline (an export) rather than plays live; takes effect at the next prepare.
    void setNonRealtime (bool offline) { instance->setNonRealtime (offline); }

    // Processes channels in place in blocks of the given size (the last one may
    // be shorter); varying sizes come from blockSizes, cycled.
    void process (std::vector<std::vector<float>>& channels, const std::vector<int>& blockSizes);
    void processBlock (juce::AudioBuffer<float>& buffer);

    // The transport the plug-in sees: playing from 0 unless stopped; the
    // position advances with every block played.
    void setPlaying (bool shouldPlay) { transport.playing = shouldPlay; }
    void setPosition (juce::int64 samples) { transport.position = samples; }

    int getLatency();
    // Runs the message loop for a while, for what the plug-in posts there.
    static void pumpMessages (int milliseconds);

private:
    struct Transport : public juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override;
        juce::int64 position = 0;
        bool playing = true;
    };

    Transport transport;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    bool prepared = false;
};

// The VST3 parameter identifier JUCE's wrapper derives from a parameter's
// string identifier.
juce::String vst3ParameterId (const juce::String& identifier);
