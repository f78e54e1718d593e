#pragma once

#include "BypassStateMachine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

class LimiterExchange;
class LimiterControls;

// The audio thread's two paths through the bundle in use: the pre-gain ramp
// and the limiter, and the dry line delayed as much. Both leave silence where
// they deliver no samples yet, and clear the output channels that carry no
// processed input, so no channel ever passes unlimited. Audio thread only;
// allocates nothing.
class LimiterPaths : public BypassStateMachine::Paths
{
public:
    LimiterPaths (LimiterExchange& exchangeToUse, LimiterControls& controlsToUse) : exchange (exchangeToUse), controls (controlsToUse) {}

    // The host's input channel count, and where its block starts on its
    // timeline (-1 when the limiter keeps its own count).
    void setNumHostInputs (int numInputChannels) { numHostInputs = numInputChannels; }
    void setHostPosition (std::int64_t startOnTimeline) { hostPosition = startOnTimeline; }
    // Playback, or an offline pass, starts at the set pre-gain instead of
    // ramping to it from the last one.
    void jumpToTargetGain();

    // The limiter path for a piece of a host block (fromHost) or of an
    // offline pass, offsetInBlock samples into it; returns the samples the
    // limiter delivered.
    int runLimiter (juce::AudioBuffer<float>& buffer, int offsetInBlock, bool fromHost);
    int runLimiter (juce::AudioBuffer<float>& buffer, int offsetInBlock) override { return runLimiter (buffer, offsetInBlock, true); }
    int runDry (juce::AudioBuffer<float>& buffer) override;
    void restartDry() override;
    int getLatency() const override;

    // Clears the output channels that carry no processed input: those past
    // the host's inputs and those past the channels processed.
    void clearUnusedChannels (juce::AudioBuffer<float>& buffer, int numChannelsProcessed) const;

private:
    LimiterExchange& exchange;
    LimiterControls& controls;
    float currentGain = 1.0f;
    int numHostInputs = 0;
    std::int64_t hostPosition = -1;
};
