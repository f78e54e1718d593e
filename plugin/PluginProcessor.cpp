/*
 * Connects the host to the limiter: parameters, preparation, real-time blocks, offline windows and
 * error reports. Limiters made by a reset or an install are published to the exchange under the
 * preparation mutex, and the next block or window takes them over before it processes. Host blocks
 * then go through the bypass state machine and the two paths in chunks, while offline windows use
 * the limiter path directly. Usage events and errors raised away from the message thread wait in
 * queues until a flush, which the timer runs regularly.
 */
#include "PluginProcessor.h"

#include "PluginEditor.h"

#include "AnalyticsSetUp.h"
#include "HistoryTruePeakBrickWallLimiter.h"
#include "LimiterPreparation.h"
#include "ParameterLayout.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace
{
// False as well when no message manager exists, and asking does not create one. Callers then use
// the hand-over route.
bool isMessageThread()
{
    return juce::MessageManager::existsAndIsCurrentThread();
}

// The cross-fade's length: half a block, at most 20 ms.
int fadeLengthFor (double rate, int maxBlock)
{
    // At 48000 Hz a block of 512 gives 256 samples; one of 4096 gives 2048, which is cut to 960.
    auto length = maxBlock / 2;
    if (length > rate * 0.02)
        length = (int) (rate * 0.02);
    return length;
}
} // namespace

juce::String decibelValueToText (float value)
{
    // Borrows the pre-gain's format of one decimal and "dB", so -3.5 reads "-3.5dB".
    return ParameterLayout::valueToText (ParameterTable::preGain, value);
}

//==============================================================================
PelnLimiterAudioProcessor::PelnLimiterAudioProcessor()
    : OfflineAudioProcessor (BusesProperties()
                                 .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                 .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      bypass (fadeLengthFor (sampleRate, blockSize)),
      // The tree records into no undo history: the meters are written 25 times
      // a second and nothing in the plug-in undoes.
      parameters (*this, nullptr, "PelnLimiter", ParameterLayout::make (curveNames))
{
    // The meters are left out because the timer writes them; listening to them would feed those
    // values back as control changes and log them as usage.
    for (const auto& spec : ParameterTable::all)
        if (! spec.isMeter())
            parameters.addParameterListener (spec.id, this);

    startTimerHz (25);

    setUpAnalytics();
    logAnalyticsEvent ("Startup", {}, AnalyticsEventType::plugin);
    logAnalyticsEvent (juce::PluginHostType().getHostDescription(), {}, AnalyticsEventType::user);
    logAnalyticsEvent (juce::SystemStats::getOperatingSystemName(), {}, AnalyticsEventType::user);
    logAnalyticsEvent (getWrapperTypeDescription (wrapperType), {}, AnalyticsEventType::user);
}

PelnLimiterAudioProcessor::~PelnLimiterAudioProcessor()
{
    // The timer and the listeners go first, so neither adds events after the last flush. That
    // flush precedes the shutdown event, which keeps the queued events ahead of it in the log.
    stopTimer();
    for (const auto& spec : ParameterTable::all)
        if (! spec.isMeter())
            parameters.removeParameterListener (spec.id, this);

    flushHandOvers();
    logAnalyticsEvent ("Shutdown", {}, AnalyticsEventType::plugin);

    exchange.clear();
}

const juce::String PelnLimiterAudioProcessor::getName() const
{
    return "Peln Limiter";
}

void PelnLimiterAudioProcessor::releaseResources()
{
    // The limiter and its histories stay for the next preparation.
}

juce::AudioProcessorEditor* PelnLimiterAudioProcessor::createEditor()
{
    return new PelnLimiterAudioProcessorEditor (*this);
}

bool PelnLimiterAudioProcessor::hasEditor() const
{
    return true;
}

//==============================================================================
bool PelnLimiterAudioProcessor::isBypassed() const
{
    return ! bypass.isLimiterHeard();
}

void PelnLimiterAudioProcessor::setBypassed (bool shouldBypass)
{
    // The state machine is asked for the limiter rather than for the bypass, hence the negation.
    bypass.request (! shouldBypass);
}

float PelnLimiterAudioProcessor::getThresholdInDb() const
{
    return controls.getThresholdInDb();
}

std::shared_ptr<HistoryTruePeakBrickWallLimiter> PelnLimiterAudioProcessor::getLimiter() const
{
    return exchange.getLimiter();
}

//==============================================================================
void PelnLimiterAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // Only the usage event needs a limiter.
    const auto* eventName = controls.take (parameterID, newValue);
    if (exchange.hasLimiter())
        logUsageEvent (eventName, newValue, AnalyticsEventType::user);
}

void PelnLimiterAudioProcessor::logUsageEvent (const char* name, float value, AnalyticsEventType type)
{
    if (isMessageThread())
    {
        // Events queued earlier by other threads are logged before this one.
        flushHandOvers();
        logAnalyticsEvent (name, juce::String (value, 2), type);
    }
    else
    {
        usageEvents.pushValueEvent (name, value, type);
    }
}

void PelnLimiterAudioProcessor::flushHandOvers()
{
    // The timer, preparation, the destructor and the message-thread branches all flush, and the
    // lock admits one at a time. It is not recursive, so nothing called while draining may flush
    // again; reportError on the message thread would.
    const std::lock_guard<std::mutex> lock (handOverMutex);

    // Errors go to the error store, other events to the log. A numeric label gets two decimals, so
    // 0.5 is logged as "0.50".
    usageEvents.drain ([this] (const UsageEventHandOver::Event& event) {
        if (event.isError)
            errors.apply (juce::String::fromUTF8 (event.text));
        else
            logAnalyticsEvent (event.name, event.labelIsValue ? juce::String (event.value, 2) : juce::String::fromUTF8 (event.text),
                               event.type);
    });

    exchange.releaseRetired();
}

void PelnLimiterAudioProcessor::timerCallback()
{
    // Comes before the limiter check, so errors and events are delivered even when there is no
    // limiter.
    flushHandOvers();

    // The shared pointer keeps this limiter alive for the whole callback, even if another is
    // published meanwhile.
    const auto inUse = getLimiter();
    if (inUse == nullptr)
        return;

    auto publish = [this] (const ParameterSpec& spec, float value) {
        if (auto* meter = parameters.getParameter (spec.id))
        {
            const auto range = ParameterLayout::rangeOf (spec);
            // The value is clamped to the range before it is scaled to 0 to 1; a gain reduction of
            // 12 dB is sent as 0.5.
            meter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (value)));
        }
    };
    // -infinity (silence) clamps to the bottom of the range.
    publish (ParameterTable::truePeak, inUse->getRecentMaxPeakDb());
    publish (ParameterTable::gainReduction, inUse->getRecentMaxGainReductionDb());
}

//==============================================================================
LastError PelnLimiterAudioProcessor::getLastError() const
{
    // Flushing first makes an error from another thread visible to this call. The cast is needed
    // because the getter is const while the flush changes members.
    if (isMessageThread())
        const_cast<PelnLimiterAudioProcessor*> (this)->flushHandOvers();

    return errors.getLastError();
}

void PelnLimiterAudioProcessor::handleException (const std::exception& e)
{
    reportError (e.what());
}

void PelnLimiterAudioProcessor::reportError (const char* message)
{
    if (isMessageThread())
    {
        // Older errors from other threads are applied first, so this one ends up as the latest.
        flushHandOvers();
        errors.reportHere (juce::String::fromUTF8 (message));
    }
    else
    {
        errors.handOver (message);
    }
}

template <typename Function>
bool PelnLimiterAudioProcessor::guarded (Function&& function)
{
    // Catches exceptions of every type, so none thrown by the function reaches the host. The
    // caller learns of a failure only from the false result and must restore or silence what was
    // left half done.
    try
    {
        function();
        return true;
    }
    catch (...)
    {
        reportError (ErrorHandOver::messageOfCurrentException());
    }
    return false;
}

//==============================================================================
std::shared_ptr<HistoryTruePeakBrickWallLimiter> PelnLimiterAudioProcessor::makeLimiter (double rate, int maxBlock, int numChannels)
{
    // Look-ahead is 8 ms and the averaging window 4 ms. The window must not exceed the look-ahead,
    // or a session saved from this limiter is refused when it is read back.
    return std::make_shared<HistoryTruePeakBrickWallLimiter> ((float) rate, maxBlock, numChannels, 8.0f, 4.0f,
                                                              (std::uint16_t) 50, (std::uint64_t) 0);
}

int PelnLimiterAudioProcessor::getNumLimiterChannels() const
{
    // A processor without inputs still gets a limiter with one channel.
    return std::max (1, getTotalNumInputChannels());
}

std::unique_ptr<LimiterExchange::Bundle> PelnLimiterAudioProcessor::makeBundle (std::shared_ptr<HistoryTruePeakBrickWallLimiter> newLimiter,
                                                                                 const LimiterExchange::Bundle* reuse) const
{
    return LimiterExchange::makeBundle (std::move (newLimiter), getBusWidth(), reuse);
}

int PelnLimiterAudioProcessor::getBusWidth() const
{
    // Mono in and stereo out gives 2: the host's buffer is as wide as the larger side.
    return std::max (getTotalNumInputChannels(), getTotalNumOutputChannels());
}

void PelnLimiterAudioProcessor::takeOverPending()
{
    // Most blocks find nothing waiting and return here. After a take-over the new limiter receives
    // the controls before it processes its first sample.
    if (! exchange.takeOverWaiting())
        return;
    if (auto& active = exchange.getActive(); active.limiter != nullptr)
        controls.applyToTakenOver (*active.limiter);
}

void PelnLimiterAudioProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    // The mutex is recursive, so a host that responds to setLatencySamples by preparing again on
    // the same thread does not deadlock.
    const std::lock_guard<std::recursive_mutex> lock (preparationMutex);
    // From here on, blocks without a limiter are silent: the limiter is on.
    hasBeenPrepared.store (true);
    guarded ([&] {
        flushHandOvers();
        // Throws before the members below are assigned, so a later reset still builds with the
        // last usable rate and block size.
        if (! LimiterPreparation::isUsableSampleRate (newSampleRate))
            throw std::invalid_argument ("The host's sample rate " + std::to_string (newSampleRate) + " Hz is out of range");

        const auto numChannels = getNumLimiterChannels();
        sampleRate = newSampleRate;
        blockSize = LimiterPreparation::usableBlockSize (maximumExpectedSamplesPerBlock);
        // Playback starts at the set pre-gain: a ramp from a gain that never
        // played would let the first block through up to 20 dB off, e.g. in a
        // project opened with its pre-gain lowered.
        paths.jumpToTargetGain();

        // The factory runs only when no existing limiter fits the settings. The fresh one gets the
        // current controls before it is put to use.
        LimiterPreparation::prepare (exchange, sampleRate, blockSize, numChannels, getBusWidth(), [&] {
            auto fresh = makeLimiter (sampleRate, blockSize, numChannels);
            controls.applyAll (*fresh);
            return fresh;
        });

        // A waiting limiter built for these settings (a restored session)
        // is the one that plays from the next block: the host hears its latency.
        if (const auto inUse = getLimiter())
            setLatencySamples (inUse->getLatencyInSamples());
    });
}

void PelnLimiterAudioProcessor::resetLimiter()
{
    const std::lock_guard<std::recursive_mutex> lock (preparationMutex);
    guarded ([&] {
        // A limiter already waiting, such as a restored session, is left in place; publishing over
        // it would discard it before it played.
        if (! exchange.isWaiting())
        {
            auto fresh = makeLimiter (sampleRate, blockSize, getNumLimiterChannels());
            controls.applyAll (*fresh);
            const auto current = exchange.getPublished();
            exchange.publish (makeBundle (std::move (fresh), &current));
        }
        if (const auto inUse = getLimiter())
            setLatencySamples (inUse->getLatencyInSamples());
    });
}

void PelnLimiterAudioProcessor::installLimiter (std::shared_ptr<HistoryTruePeakBrickWallLimiter> newLimiter)
{
    if (newLimiter == nullptr)
        return;
    const std::lock_guard<std::recursive_mutex> lock (preparationMutex);
    // The controls must be set before publishing, since the audio thread may take the limiter over
    // at its next block. Exceptions here go to the caller, as nothing in this method is guarded.
    controls.applyAll (*newLimiter);
    const auto current = exchange.getPublished();
    exchange.publish (makeBundle (std::move (newLimiter), &current));
    setLatencySamples (getLimiter()->getLatencyInSamples());
}

//==============================================================================
int PelnLimiterAudioProcessor::getChunkLength() const
{
    const auto& active = exchange.getActive();
    // A chunk must fit both the limiter and the cross-fade buffer. The minimum of 1 keeps the
    // chunk loop advancing. An active limiter is required, which the callers check first.
    return std::max (1, std::min (active.limiter->getMaxBlockSize(), active.crossfadeBuffer->getNumSamples()));
}

void PelnLimiterAudioProcessor::readPlayHead (int numSamples)
{
    const auto* playHead = getPlayHead();
    const auto& active = exchange.getActive();
    const auto rate = (double) active.limiter->getSampleRate();
    const auto start = timeline.follow (playHead != nullptr ? playHead->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>(),
                                        numSamples, rate,
                                        HostTimelineFollower::longestStartAtZero (rate, active.latency, active.limiter->getMaxBlockSize()));
    // Holds for the whole host block; the limiter path adds each chunk's offset itself.
    paths.setHostPosition (start);
}

template <typename Function>
void PelnLimiterAudioProcessor::processInChunks (juce::AudioBuffer<float>& buffer, Function&& function)
{
    const auto n = buffer.getNumSamples();
    const auto chunkLength = getChunkLength();
    // With chunks of 512, a block of 1200 is handled as 512, 512 and 176 samples. When one fails,
    // the finished chunks stay and the rest is cleared.
    for (int start = 0; start < n; start += chunkLength)
    {
        const auto length = std::min (chunkLength, n - start);
        // The chunk refers to the host's own samples, so the processing happens in place without a
        // copy.
        juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        if (! guarded ([&] { function (chunk, start); }))
        {
            // A failed limiter must not let the unlimited signal through.
            buffer.clear (start, n - start);
            return;
        }
    }
}

void PelnLimiterAudioProcessor::processHostBlock (juce::AudioBuffer<float>& buffer, bool hostBypassed)
{
    juce::ScopedNoDenormals noDenormals;
    // Taking over before anything else lets the whole block, with its timeline and latency, use a
    // single bundle.
    takeOverPending();
    paths.setNumHostInputs (getTotalNumInputChannels());

    if (exchange.getActive().limiter == nullptr)
    {
        // Prepared, the limiter is on, and a preparation that built none
        // gives silence. Before any preparation the signal passes.
        if (hasBeenPrepared.load() && ! hostBypassed)
            buffer.clear();
        else
            paths.clearUnusedChannels (buffer, buffer.getNumChannels());
        return;
    }

    // Runs ahead of the empty-block check, so a bypass change reaches the state machine even in a
    // call without samples.
    bypass.startBlock (hostBypassed, paths);
    // A call without samples (a host flushing parameter changes) plays
    // nothing: it is no block of playback for the host timeline.
    if (buffer.getNumSamples() == 0)
        return;

    readPlayHead (buffer.getNumSamples());
    processInChunks (buffer, [this] (juce::AudioBuffer<float>& chunk, int offsetInBlock) {
        bypass.processChunk (chunk, *exchange.getActive().crossfadeBuffer, offsetInBlock, paths);
    });
}

void PelnLimiterAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processHostBlock (buffer, false);
}

void PelnLimiterAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Bypassed blocks take the same route as the others, so waiting limiters are still taken over
    // and the timeline is still followed.
    processHostBlock (buffer, true);
}

void PelnLimiterAudioProcessor::processOfflineRenderBlock (juce::AudioBuffer<float>& window)
{
    takeOverPending();
    if (exchange.getActive().limiter == nullptr)
    {
        // Before any preparation the window is left as it came.
        if (hasBeenPrepared.load())
            window.clear();
        return;
    }
    // A pass over a clip has no earlier signal to ramp the pre-gain on from:
    // the clip gets the set gain from its first sample.
    if (offlinePassStarts.exchange (false))
        paths.jumpToTargetGain();

    // With fromHost false the limiter keeps its own position count, and channels it does not
    // process stay untouched. Bypass plays no part in an offline pass.
    processInChunks (window, [this] (juce::AudioBuffer<float>& chunk, int offsetInBlock) {
        paths.runLimiter (chunk, offsetInBlock, false);
    });
}

void PelnLimiterAudioProcessor::prepareOfflineRender (int)
{
    // The first window reads and clears this flag in one step, so only that window jumps to the
    // set gain. The reset gives the pass a limiter without earlier audio, unless one is already
    // waiting.
    offlinePassStarts.store (true);
    resetLimiter();
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PelnLimiterAudioProcessor();
}
