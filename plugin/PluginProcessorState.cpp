// The processor's host state block and cached limiting session.
#include "PluginProcessor.h"

#include "HistoryTruePeakBrickWallLimiter.h"
#include "LimitingSession.h"
#include "StateBlock.h"

#include <stdexcept>

namespace
{
ViewSettings viewSettingsOf (float thresholdInDb, bool isSynchronisedToHost, const EditorViewState& view)
{
    return { thresholdInDb,           isSynchronisedToHost,  view.getHorizontalScaling(), view.isViewExpanded(),
             view.getVerticalScaling(), view.getWindowWidth(), view.getWindowHight() };
}
} // namespace

void PelnLimiterAudioProcessor::writeLimitingSession (juce::OutputStream& out)
{
    const auto inUse = getLimiter();
    if (inUse == nullptr)
        throw std::runtime_error ("No limiting session to write");
    writeLimitingSessionStream (*inUse, getTotalNumInputChannels(), out);
}

void PelnLimiterAudioProcessor::readLimitingSession (juce::InputStream& in)
{
    // Held through the installation, so that a preparation on another thread
    // comes wholly before or after it.
    const std::lock_guard<std::recursive_mutex> lock (preparationMutex);
    std::optional<HostPlaybackSettings> host;
    if (hasBeenPrepared.load())
        host = HostPlaybackSettings { sampleRate, blockSize };
    installLimiter (readLimitingSessionStream (in, getTotalNumInputChannels(), host));
}

void PelnLimiterAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Written also before the first preparation: a project saved then keeps
    // its parameters and view settings, only the session stays empty.
    juce::String session;
    if (IsSynchronisedToHost.load() && getLimiter() != nullptr)
    {
        try
        {
            juce::MemoryBlock bytes;
            juce::MemoryOutputStream out (bytes, false);
            writeLimitingSession (out);
            session = bytes.toBase64Encoding();
        }
        catch (...)
        {
            session = {};
        }
    }

    auto settings = viewSettingsOf (controls.getThresholdInDb(), IsSynchronisedToHost.load(), viewState);
    // An open window gives its size, but only the expanded view's: a collapsed one keeps the stored size.
    if (const auto* editor = getActiveEditor(); editor != nullptr && viewState.isViewExpanded())
    {
        settings.windowWidth = editor->getWidth();
        settings.windowHight = editor->getHeight();
    }

    auto state = makeStateElement (session, settings);
    if (auto tree = parameters.copyState().createXml())
        state->addChildElement (tree.release());
    writeStateBlock (*state, destData);
}

void PelnLimiterAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto state = parseStateBlock (data, sizeInBytes);
    if (state == nullptr || ! state->hasTagName (stateElementName))
        return;

    // The attributes first, so that a restored limiter starts at the stored
    // threshold instead of ramping to it from the one held before.
    auto settings = viewSettingsOf (controls.getThresholdInDb(), IsSynchronisedToHost.load(), viewState);
    readViewSettings (*state, settings);
    controls.setThresholdInDb (settings.thresholdInDb);
    IsSynchronisedToHost.store (settings.isSynchronisedToHost);
    viewState.setHorizontalScaling (settings.horizontalScaling);
    viewState.setVerticalScaling (settings.verticalScaling);
    viewState.setViewExpanded (settings.isViewExpanded);
    viewState.setWindowHight (settings.windowHight);
    viewState.setWindowWidth (settings.windowWidth);

    // A session that cannot be read leaves the limiter in use as it is; the
    // rest of the block still applies.
    if (const auto text = state->getStringAttribute ("CachedLimitingSession"); text.isNotEmpty())
    {
        try
        {
            juce::MemoryBlock bytes;
            if (decodeLimitingSessionText (text, bytes))
            {
                juce::MemoryInputStream in (bytes, false);
                readLimitingSession (in);
            }
        }
        catch (...)
        {
        }
    }

    if (auto tree = readParameterTree (*state, parameters.state.getType().toString()))
    {
        parameters.replaceState (juce::ValueTree::fromXml (*tree));
        controls.takeRestoredControls();
    }
}
