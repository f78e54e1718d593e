#include "BypassStateMachine.h"

#include <algorithm>

BypassStateMachine::BypassStateMachine (int fadeLengthToUse)
    : fadeLength (std::max (1, fadeLengthToUse)),
      fadeIn (std::make_unique<float[]> ((size_t) fadeLength)),
      fadeOut (std::make_unique<float[]> ((size_t) fadeLength))
{
    // In single precision, so that the fade in ends at exactly 1 and the fade out at 0.
    for (int i = 0; i < fadeLength; ++i)
    {
        fadeIn[(size_t) i] = (1.0f / (float) fadeLength) * (float) (i + 1);
        fadeOut[(size_t) i] = 1.0f - fadeIn[(size_t) i];
    }
}

bool BypassStateMachine::isCountingDown() const noexcept
{
    return state == State::countingDownToDry || state == State::countingDownToLimiter;
}

bool BypassStateMachine::isFading() const noexcept
{
    return state == State::fadingToDry || state == State::fadingToLimiter;
}

bool BypassStateMachine::isSwitching() const noexcept
{
    return isCountingDown() || isFading() || limiterHeard.load() != limiterRequested.load();
}

void BypassStateMachine::setState (State newState) noexcept
{
    state = newState;
    limiterHeard.store (state == State::limiting || state == State::countingDownToDry || state == State::fadingToDry);
}

void BypassStateMachine::completeSwitch() noexcept
{
    setState (state == State::fadingToDry ? State::dry : State::limiting);
    countdown = 0;
    fadePosition = 0;
}

void BypassStateMachine::startBlock (bool hostBypassed, Paths& paths)
{
    const auto inHostBypass = hostState == HostState::handingOver || hostState == HostState::dry;
    if (hostBypassed && ! inHostBypass)
        enterHostBypass (paths);
    else if (! hostBypassed && inHostBypass)
        leaveHostBypass();
}

void BypassStateMachine::enterHostBypass (Paths& paths)
{
    // Until the emptied line delivers, the limiter (aligned with it) is heard,
    // then faded out: no gap of one latency, no click. While the dry line is
    // heard it carries on as it is, also during a switch back to a limiter
    // that has not yet refilled its look-ahead.
    const auto limiter = limiterHeard.load();
    if (hostState == HostState::leaving)
    {
        // Back during the fade out of the host's bypass: the dry line is
        // current, and the fade turns back from where it is.
        handOver = fadeLength - exitFade;
    }
    else if (limiter && state == State::fadingToDry)
    {
        // The own fade to the dry line has begun: the line is current, and
        // the fade carries on from where it is.
        handOver = fadeLength - fadePosition;
    }
    else
    {
        if (limiter)
            paths.restartDry();
        handOver = limiter ? paths.getLatency() + fadeLength : 0;
    }
    exitFade = 0;
    hostState = handOver > 0 ? HostState::handingOver : HostState::dry;
}

void BypassStateMachine::leaveHostBypass()
{
    // The dry line, current while it ran, fades into the limiter, unless the
    // limiter was still heard while the line filled.
    const auto dryHeard = hostState == HostState::dry;
    exitFade = dryHeard ? fadeLength : 0;
    if (hostState == HostState::handingOver && handOver < fadeLength)
    {
        // The fade to the dry line had begun, so the line is aligned: an own
        // switch to it, begun or asked for, carries on from there; otherwise
        // the limiter fades back in from there.
        if (state != State::limiting || ! limiterRequested.load())
        {
            setState (State::fadingToDry);
            countdown = 0;
            fadePosition = fadeLength - handOver;
        }
        else
        {
            exitFade = fadeLength - handOver;
        }
    }
    if (dryHeard && isSwitching())
    {
        // An own switch waited meanwhile. The dry line stays heard: a switch
        // to it is complete, and a switch away from it fades from it, never
        // from a path that was not heard.
        if (limiterHeard.load())
        {
            setState (State::dry);
            countdown = 0;
        }
        fadePosition = 0;
        exitFade = 0;
    }
    hostState = exitFade > 0 ? HostState::leaving : HostState::off;
}

void BypassStateMachine::processChunk (juce::AudioBuffer<float>& chunk, juce::AudioBuffer<float>& scratch, int offsetInBlock,
                                       Paths& paths)
{
    juce::AudioBuffer<float> other (scratch.getArrayOfWritePointers(), std::min (chunk.getNumChannels(), scratch.getNumChannels()),
                                    chunk.getNumSamples());
    if (hostState == HostState::handingOver || hostState == HostState::dry)
        processHostBypassedChunk (chunk, other, offsetInBlock, paths);
    else
        processOwnChunk (chunk, other, offsetInBlock, paths);
}

namespace
{
void copyInto (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& source, int numSamples)
{
    for (int channel = 0; channel < destination.getNumChannels(); ++channel)
        destination.copyFrom (channel, 0, source, channel, 0, numSamples);
}
} // namespace

void BypassStateMachine::processOwnChunk (juce::AudioBuffer<float>& chunk, juce::AudioBuffer<float>& other, int offsetInBlock,
                                          Paths& paths)
{
    const auto n = chunk.getNumSamples();
    const auto switching = isSwitching();
    const auto limiting = limiterHeard.load();
    // The fade from the host's bypass goes into the limiter only.
    if (hostState == HostState::leaving && (! limiting || switching))
    {
        exitFade = 0;
        hostState = HostState::off;
    }
    const auto exitNow = std::min (n, exitFade);

    if (exitNow > 0)
    {
        juce::AudioBuffer<float> dry (other.getArrayOfWritePointers(), other.getNumChannels(), exitNow);
        copyInto (dry, chunk, exitNow);
        paths.runDry (dry);
    }
    if (switching)
    {
        copyInto (other, chunk, n);
        if (state == State::limiting || state == State::dry)
        {
            setState (limiting ? State::countingDownToDry : State::countingDownToLimiter);
            countdown = paths.getLatency();
            // Leaving the limiter: the dry line refills from the current input.
            if (limiting)
                paths.restartDry();
        }
    }

    int otherCount = 0;
    if (limiting)
    {
        paths.runLimiter (chunk, offsetInBlock);
        if (switching)
            otherCount = paths.runDry (other);
    }
    else
    {
        paths.runDry (chunk);
        if (switching)
            otherCount = paths.runLimiter (other, offsetInBlock);
    }

    if (exitNow > 0)
    {
        for (int channel = 0; channel < other.getNumChannels(); ++channel)
        {
            auto* out = chunk.getWritePointer (channel);
            const auto* dry = other.getReadPointer (channel);
            for (int j = 0; j < exitNow; ++j)
            {
                const auto k = (size_t) (fadeLength - exitFade + j);
                out[j] = fadeIn[k] * out[j] + fadeOut[k] * dry[j];
            }
        }
        exitFade -= exitNow;
        if (exitFade == 0)
            hostState = HostState::off;
    }

    if (! switching)
        return;

    if (isCountingDown())
    {
        countdown -= n;
        if (countdown > 0)
            return;
        countdown = 0;
        // The fade starts in a later chunk, never in the one in which the
        // countdown ran out.
        setState (limiting ? State::fadingToDry : State::fadingToLimiter);
        fadePosition = 0;
        return;
    }

    // The fade runs on across chunks, so that hosts with blocks shorter than
    // the ramp complete the switch too.
    const auto heardCount = std::min (n, otherCount);
    for (int channel = 0; channel < other.getNumChannels(); ++channel)
    {
        auto* out = chunk.getWritePointer (channel);
        const auto* in = other.getReadPointer (channel);
        for (int j = 0; j < heardCount; ++j)
        {
            const auto k = fadePosition + j;
            out[j] = k < fadeLength ? fadeIn[(size_t) k] * in[j] + fadeOut[(size_t) k] * out[j] : in[j];
        }
    }
    fadePosition += heardCount;
    if (fadePosition >= fadeLength)
        completeSwitch();
}

void BypassStateMachine::processHostBypassedChunk (juce::AudioBuffer<float>& chunk, juce::AudioBuffer<float>& other,
                                                   int offsetInBlock, Paths& paths)
{
    const auto n = chunk.getNumSamples();
    // The limiter keeps running unheard, so that it is warm and aligned when
    // the host's bypass ends.
    if (limiterHeard.load() || isSwitching())
    {
        copyInto (other, chunk, n);
        paths.runLimiter (other, offsetInBlock);
    }
    paths.runDry (chunk);

    const auto now = std::min (n, handOver);
    if (now <= 0)
        return;
    for (int channel = 0; channel < other.getNumChannels(); ++channel)
    {
        auto* out = chunk.getWritePointer (channel);
        const auto* limited = other.getReadPointer (channel);
        for (int j = 0; j < now; ++j)
        {
            const auto k = fadeLength - (handOver - j);   // negative while the line fills
            out[j] = k < 0 ? limited[j] : fadeIn[(size_t) k] * out[j] + fadeOut[(size_t) k] * limited[j];
        }
    }
    handOver -= now;
    if (handOver == 0)
        hostState = HostState::dry;
}
