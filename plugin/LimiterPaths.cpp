/*
 * Turns a block in place into limited or merely delayed audio. The limiter path brings the
 * pre-gain to its target, passes changed controls to the limiter in use and then processes; the
 * dry path runs the delay line of the same bundle. Both return the number of samples delivered.
 * The last gain, the host's input count and its position persist between calls, so the latter two
 * must be set before a host block runs.
 */
#include "LimiterPaths.h"

#include "HistoryTruePeakBrickWallLimiter.h"
#include "LimiterExchange.h"
#include "LimiterControls.h"
#include "SignalDelayBuffer.h"

#include <algorithm>

namespace
{
// The library's processors take plain channel pointers.
float** channelPointers (juce::AudioBuffer<float>& buffer)
{
    return const_cast<float**> (buffer.getArrayOfWritePointers());
}
} // namespace

void LimiterPaths::jumpToTargetGain()
{
    currentGain = controls.getTargetGain();
}

int LimiterPaths::runLimiter (juce::AudioBuffer<float>& buffer, int offsetInBlock, bool fromHost)
{
    const auto n = buffer.getNumSamples();
    const auto target = controls.getTargetGain();
    if (currentGain == target)
    {
        buffer.applyGain (currentGain);
    }
    else
    {
        // The ramp spreads a gain change over this piece. Storing the target afterwards lets the
        // next piece start where this one ends.
        buffer.applyGainRamp (0, n, currentGain, target);
        currentGain = target;
    }

    auto* inUse = exchange.getActive().limiter.get();
    if (inUse == nullptr)
        return 0;
    const auto numChannels = inUse->getNumChannels();
    // A narrower buffer has fewer channel pointers than the limiter has channels, so it is
    // silenced instead of processed.
    if (buffer.getNumChannels() < numChannels)
    {
        buffer.clear();
        return 0;
    }

    controls.applyChanged (*inUse);
    // A block starting at 48000 with a piece at offset 512 sets position 48512. Offline pieces
    // skip this.
    if (fromHost && hostPosition >= 0)
        inUse->setPosition ((std::uint64_t) hostPosition + (std::uint64_t) offsetInBlock);

    if (const auto threshold = controls.getThresholdInDb(); threshold != inUse->getThreshold())
        inUse->setThresholdRamped (threshold);

    const auto produced = inUse->process (n, channelPointers (buffer));
    // While the look-ahead fills the limiter delivers fewer samples; the rest
    // of the block is silence, in place.
    if (produced < n)
        for (int channel = 0; channel < numChannels; ++channel)
            juce::FloatVectorOperations::clear (buffer.getWritePointer (channel) + std::max (0, produced), n - std::max (0, produced));

    // Channels the limiter does not know never pass unlimited.
    if (fromHost)
        clearUnusedChannels (buffer, numChannels);
    return std::max (0, produced);
}

int LimiterPaths::runDry (juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();
    auto& delay = *exchange.getActive().dryDelay;
    const auto numChannels = delay.getNumChannels();
    if (buffer.getNumChannels() < numChannels)
    {
        buffer.clear();
        return 0;
    }

    const auto produced = std::max (0, delay.process (n, channelPointers (buffer)));
    if (produced < n)
        for (int channel = 0; channel < numChannels; ++channel)
            juce::FloatVectorOperations::clear (buffer.getWritePointer (channel) + produced, n - produced);
    clearUnusedChannels (buffer, numChannels);
    return produced;
}

void LimiterPaths::restartDry()
{
    LimiterExchange::primeDryDelay (exchange.getActive());
}

int LimiterPaths::getLatency() const
{
    return exchange.getActive().dryDelay->getDelayInSamples();
}

void LimiterPaths::clearUnusedChannels (juce::AudioBuffer<float>& buffer, int numChannelsProcessed) const
{
    // The smaller count decides: with one host input and two processed channels, channel 1 is
    // still cleared.
    for (int channel = std::min (numHostInputs, numChannelsProcessed); channel < buffer.getNumChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}
