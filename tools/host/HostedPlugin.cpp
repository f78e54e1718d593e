/*
 * Loads a VST3 bundle and drives it from the calling thread: parameters are set and read through
 * their text, and audio passes in place, block by block, against a transport held beside the
 * instance. Preparing, reading the latency and tearing down run the message loop briefly, so that
 * what was posted there is handled.
 */
#include "HostedPlugin.h"
#include "StereoPluginLoader.h"

#include <algorithm>
#include <stdexcept>

// A hash of -2 (0xfffffffe) gives "2147483646", unsigned decimal text that findParameter compares
// as a string.
juce::String vst3ParameterId (const juce::String& identifier)
{
    // The wrapper hashes the identifier and clears the sign bit.
    auto id = static_cast<juce::uint32> (identifier.hashCode()) & 0x7fffffffu;
    return juce::String (id);
}

HostedPlugin::HostedPlugin (const juce::String& bundlePath, double sampleRate, int blockSize, bool prepareNow)
{
    juce::VST3PluginFormat format;
    instance = loadStereoPlugin (format, bundlePath, sampleRate, blockSize);
    // The instance keeps a pointer to the transport, which therefore has to outlive it.
    instance->setPlayHead (&transport);
    if (prepareNow)
        prepare (sampleRate, blockSize);
}

HostedPlugin::~HostedPlugin()
{
    if (instance != nullptr && prepared)
        instance->releaseResources();
    // Destroyed here instead of with the members, so that the loop below can still run messages
    // the teardown posts.
    instance.reset();
    pumpMessages (10);
}

void HostedPlugin::prepare (double sampleRate, int blockSize)
{
    if (prepared)
        instance->releaseResources();
    instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);
    prepared = true;
    pumpMessages (20);
}

juce::AudioProcessorParameter* HostedPlugin::findParameter (const juce::String& identifier) const
{
    const auto wanted = vst3ParameterId (identifier);
    for (auto* parameter : instance->getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (hosted->getParameterID() == wanted)
                return parameter;
    return nullptr;
}

void HostedPlugin::setParameterText (const juce::String& identifier, const juce::String& text)
{
    auto* parameter = findParameter (identifier);
    if (parameter == nullptr)
        throw std::runtime_error ("no parameter " + identifier.toStdString());
    parameter->setValueNotifyingHost (parameter->getValueForText (text));
}

float HostedPlugin::getParameterValue (const juce::String& identifier) const
{
    auto* parameter = findParameter (identifier);
    if (parameter == nullptr)
        throw std::runtime_error ("no parameter " + identifier.toStdString());
    // Only the leading number of the text counts: "-3.5 dB" gives -3.5, and text without one gives
    // 0.
    return parameter->getText (parameter->getValue(), 64).getFloatValue();
}

void HostedPlugin::setHostBypass (bool bypassed)
{
    auto* bypass = instance->getBypassParameter();
    if (bypass == nullptr)
        throw std::runtime_error ("the host gives no bypass parameter");
    bypass->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
}

juce::Optional<juce::AudioPlayHead::PositionInfo> HostedPlugin::Transport::getPosition() const
{
    PositionInfo info;
    info.setTimeInSamples (position);
    info.setIsPlaying (playing);
    return info;
}

void HostedPlugin::processBlock (juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    instance->processBlock (buffer, midi);
    // Advanced after the call, so that during a block the plug-in sees the position of its first
    // sample.
    if (transport.playing)
        transport.position += buffer.getNumSamples();
}

void HostedPlugin::process (std::vector<std::vector<float>>& channels, const std::vector<int>& blockSizes)
{
    if (channels.empty() || blockSizes.empty())
        return;
    // A mono signal still gets two channels: the second goes in silent and its result is dropped.
    // The first channel sets the length, so the others must be at least as long.
    const auto numChannels = std::max (2, (int) channels.size());
    const auto length = (int) channels[0].size();
    const auto largest = *std::max_element (blockSizes.begin(), blockSizes.end());
    juce::AudioBuffer<float> buffer (numChannels, std::max (1, largest));

    size_t next = 0;
    for (int start = 0; start < length;)
    {
        // 1000 samples with sizes 512 and 100 go as 512, 100 and 388. A size below 1 counts as 1,
        // so the loop still advances.
        const auto n = std::min (std::max (1, blockSizes[next]), length - start);
        next = (next + 1) % blockSizes.size();

        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), numChannels, n);
        // The block shares the buffer's memory, which still holds the previous output.
        block.clear();
        for (size_t c = 0; c < channels.size(); ++c)
            block.copyFrom ((int) c, 0, channels[c].data() + start, n);

        processBlock (block);

        for (size_t c = 0; c < channels.size(); ++c)
            std::copy_n (block.getReadPointer ((int) c), n, channels[c].data() + start);
        start += n;
    }
}

int HostedPlugin::getLatency()
{
    pumpMessages (5);
    return instance->getLatencySamples();
}

void HostedPlugin::pumpMessages (int milliseconds)
{
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
        mm->runDispatchLoopUntil (milliseconds);
}
