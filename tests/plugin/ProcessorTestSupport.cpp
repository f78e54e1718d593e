/*
 * Feeds whole signals through an audio processor block by block and sets parameters in their own
 * units, so that a test can change a setting, play, and then find the loudest sample of the
 * result.
 */
#include "ProcessorTestSupport.h"

#include <algorithm>
#include <cmath>

void playThrough (juce::AudioProcessor& processor, Channels& channels, int blockSize, bool hostBypassed)
{
    // Outputs beyond the caller's channels still get room: they start silent and what the
    // processor writes there is dropped.
    const auto numChannels = std::max (processor.getTotalNumOutputChannels(), (int) channels.size());
    const auto length = channels.empty() ? 0 : (int) channels[0].size();
    juce::AudioBuffer<float> storage (numChannels, blockSize);
    juce::MidiBuffer midi;
    // With 1000 samples and blocks of 512 the second block has 488. The block size must be above
    // 0, or start would not advance.
    for (int start = 0; start < length; start += blockSize)
    {
        const auto n = std::min (blockSize, length - start);
        juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), numChannels, n);
        block.clear();
        for (size_t c = 0; c < channels.size(); ++c)
            block.copyFrom ((int) c, 0, channels[c].data() + start, n);
        if (hostBypassed)
            processor.processBlockBypassed (block, midi);
        else
            processor.processBlock (block, midi);
        for (size_t c = 0; c < channels.size(); ++c)
            std::copy_n (block.getReadPointer ((int) c), n, channels[c].data() + start);
    }
}

void setParameterValue (PelnLimiterAudioProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.getValueTreeState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

std::size_t indexOfPeak (const std::vector<float>& channel)
{
    const auto it = std::max_element (channel.begin(), channel.end(),
                                      [] (float a, float b) { return std::abs (a) < std::abs (b); });
    // An empty channel gives 0, and of equal peaks the first wins.
    return (std::size_t) std::distance (channel.begin(), it);
}

Channels twoChannels (const std::vector<float>& channel)
{
    return { channel, channel };
}
