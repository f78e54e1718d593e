#include "PluginProcessor.h"

#include "PluginEditor.h"

#include "AnalyticsSetUp.h"
#include "HistoryTruePeakBrickWallLimiter.h"
#include "LimitingSession.h"
#include "SignalDelayBuffer.h"

#include <algorithm>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace
{
juce::NormalisableRange<float> makeGainReductionRange()
{
    juce::NormalisableRange<float> range (0.0f, 60.0f);
    range.setSkewForCentre (12.0f);
    return range;
}

juce::String levelToText (float value, int)
{
    return juce::String (value, 1) + "dBFS";
}

float textToLevel (const juce::String& text)
{
    return text.trimCharactersAtEnd ("dBFS").getFloatValue();
}

float textToDecibels (const juce::String& text)
{
    return text.trimCharactersAtEnd ("dB").getFloatValue();
}

// The library's processors take plain channel pointers.
float** channelPointers (juce::AudioBuffer<float>& buffer)
{
    return const_cast<float**> (buffer.getArrayOfWritePointers());
}

bool isMessageThread()
{
    return juce::MessageManager::existsAndIsCurrentThread();
}
} // namespace

juce::String decibelValueToText (float value)
{
    return juce::String (value, 1) + "dB";
}

//==============================================================================
PelnLimiterAudioProcessor::PelnLimiterAudioProcessor()
    : OfflineAudioProcessor (BusesProperties()
                                 .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                 .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      truePeakRange (-100.0f, 20.0f),
      gainReductionRange (makeGainReductionRange()),
      releaseTimeRange (1.0f, 5000.0f, 1.0f),
      reactivityRange (0.1f, 10.0f, 0.01f),
      // The tree records into no undo history: the meters are written 25 times
      // a second and nothing in the plug-in undoes.
      parameters (*this, nullptr, "PelnLimiter", [this] {
          using Category = juce::AudioProcessorParameter::Category;
          using Attributes = juce::AudioProcessorValueTreeStateParameterAttributes;
          juce::AudioProcessorValueTreeState::ParameterLayout layout;

          auto add = [&layout] (const char* id, const char* name, juce::NormalisableRange<float> range,
                                float defaultValue, Attributes attributes) {
              layout.add (std::make_unique<juce::AudioProcessorValueTreeState::Parameter> (juce::ParameterID { id, 1 }, name, range,
                                                                       defaultValue, attributes.withLabel (name)));
          };

          add ("Threshold", "Threshold", { -60.0f, 0.0f }, 0.0f,
               Attributes().withStringFromValueFunction (levelToText).withValueFromStringFunction (textToLevel));
          add ("PreGain", "Pre Gain", { -20.0f, 20.0f }, 0.0f,
               Attributes()
                   .withCategory (Category::inputGain)
                   .withStringFromValueFunction ([] (float v, int) { return decibelValueToText (v); })
                   .withValueFromStringFunction (textToDecibels));
          add ("AutoRelease", "Auto Release", { 0.0f, 1.0f, 1.0f }, 1.0f,
               Attributes()
                   .withDiscrete (true)
                   .withStringFromValueFunction ([] (float v, int) { return juce::String (v > 0.0f ? "Auto" : "Manual"); })
                   .withValueFromStringFunction ([] (const juce::String& t) { return t == "Auto" ? 1.0f : 0.0f; }));
          add ("ReleaseTime", "Release Time", releaseTimeRange, 1.0f,
               Attributes()
                   .withStringFromValueFunction ([] (float v, int) { return juce::String ((int) v) + "ms"; })
                   .withValueFromStringFunction ([] (const juce::String& t) { return t.trimCharactersAtEnd ("ms").getFloatValue(); }));
          add ("AutoReleaseReactivity", "Auto Release Reactivity", reactivityRange, 1.0f,
               Attributes()
                   .withStringFromValueFunction ([] (float v, int) { return "X" + juce::String (v, 1); })
                   .withValueFromStringFunction ([] (const juce::String& t) { return t.trimCharactersAtStart ("X").getFloatValue(); }));
          add ("ReleaseCurve", "Release Curve", { 0.0f, 4.0f, 1.0f }, 2.0f,
               Attributes()
                   .withDiscrete (true)
                   .withStringFromValueFunction ([this] (float v, int) {
                       const auto index = (int) v;
                       return juce::isPositiveAndBelow (index, curveNames.size()) ? curveNames[index] : juce::String();
                   })
                   .withValueFromStringFunction ([this] (const juce::String& t) { return (float) curveNames.indexOf (t); }));
          add ("TruePeak", "True Peak", truePeakRange, 0.0f,
               Attributes()
                   .withAutomatable (false)
                   .withCategory (Category::inputMeter)
                   .withStringFromValueFunction (levelToText)
                   .withValueFromStringFunction (textToLevel));
          add ("GainReduction", "Gain Reduction", gainReductionRange, 0.0f,
               Attributes()
                   .withAutomatable (false)
                   .withCategory (Category::compressorLimiterGainReductionMeter)
                   .withStringFromValueFunction ([] (float v, int) { return decibelValueToText (v); })
                   .withValueFromStringFunction (textToDecibels));
          return layout;
      }())
{
    for (auto* id : { "Threshold", "PreGain", "AutoRelease", "ReleaseTime", "AutoReleaseReactivity", "ReleaseCurve" })
        parameters.addParameterListener (id, this);
    releaseTimeValue = parameters.getRawParameterValue ("ReleaseTime");
    releaseCurveValue = parameters.getRawParameterValue ("ReleaseCurve");
    reactivityValue = parameters.getRawParameterValue ("AutoReleaseReactivity");

    // The ramps are computed once, from the provisional rate and block size.
    fadeLength = blockSize / 2;
    if (fadeLength > sampleRate * 0.02)
        fadeLength = (int) (sampleRate * 0.02);
    fadeIn = std::make_unique<float[]> ((size_t) fadeLength);
    fadeOut = std::make_unique<float[]> ((size_t) fadeLength);
    for (int i = 0; i < fadeLength; ++i)
    {
        fadeIn[(size_t) i] = (1.0f / (float) fadeLength) * (float) (i + 1);
        fadeOut[(size_t) i] = 1.0f - fadeIn[(size_t) i];
    }

    startTimerHz (25);

    setUpAnalytics();
    logAnalyticsEvent ("Startup", {}, AnalyticsEventType::plugin);
    logAnalyticsEvent (juce::PluginHostType().getHostDescription(), {}, AnalyticsEventType::user);
    logAnalyticsEvent (juce::SystemStats::getOperatingSystemName(), {}, AnalyticsEventType::user);
    logAnalyticsEvent (getWrapperTypeDescription (wrapperType), {}, AnalyticsEventType::user);
}

PelnLimiterAudioProcessor::~PelnLimiterAudioProcessor()
{
    stopTimer();
    for (auto* id : { "Threshold", "PreGain", "AutoRelease", "ReleaseTime", "AutoReleaseReactivity", "ReleaseCurve" })
        parameters.removeParameterListener (id, this);

    flushHandOvers();
    logAnalyticsEvent ("Shutdown", {}, AnalyticsEventType::plugin);

    delete pendingLimiter.exchange (nullptr);
    const std::lock_guard<std::mutex> lock (publishedMutex);
    published = {};
    limiter.reset();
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
    return ! processingEnabled.load();
}

void PelnLimiterAudioProcessor::setBypassed (bool bypass)
{
    targetEnabled.store (! bypass);
}

float PelnLimiterAudioProcessor::getThresholdInDb() const
{
    return ThresholdInDb.load();
}

std::shared_ptr<HistoryTruePeakBrickWallLimiter> PelnLimiterAudioProcessor::getLimiter() const
{
    const std::lock_guard<std::mutex> lock (publishedMutex);
    return limiter;
}

//==============================================================================
void PelnLimiterAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // Values are kept whether or not a limiter exists, so that a new limiter
    // starts with what the controls show; only the usage event needs one.
    const char* eventName = "";

    if (parameterID == "Threshold")
    {
        ThresholdInDb.store (newValue);
        eventName = "Threshold";
    }
    else if (parameterID == "ReleaseTime")
    {
        if (! autoReleaseOn.load())
        {
            acceptedReleaseTime.store (newValue);
            changedSettings.fetch_or (releaseTimeBit);
            eventName = "Release";
        }
    }
    else if (parameterID == "AutoRelease")
    {
        autoReleaseOn.store (newValue != 0.0f);
        changedSettings.fetch_or (autoReleaseBit);
        eventName = "Auto Release";
    }
    else if (parameterID == "PreGain")
    {
        targetGain.store (newValue > -100.0f ? std::pow (10.0f, 0.05f * newValue) : 0.0f);
        eventName = "Pre Gain";
    }
    else if (parameterID == "ReleaseCurve")
    {
        acceptedReleaseCurve.store (newValue);
        changedSettings.fetch_or (releaseCurveBit);
    }
    else if (parameterID == "AutoReleaseReactivity")
    {
        if (autoReleaseOn.load())
        {
            acceptedReactivity.store (newValue);
            changedSettings.fetch_or (reactivityBit);
            eventName = "Release Factor";
        }
    }

    if (hasLimiter.load())
        logUsageEvent (eventName, newValue, AnalyticsEventType::user);
}

void PelnLimiterAudioProcessor::logUsageEvent (const char* name, float value, AnalyticsEventType type)
{
    if (isMessageThread())
    {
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
    const std::lock_guard<std::mutex> lock (handOverMutex);

    usageEvents.drain ([this] (const UsageEventHandOver::Event& event) {
        if (event.isError)
            applyError (juce::String::fromUTF8 (event.text));
        else
            logAnalyticsEvent (event.name, event.labelIsValue ? juce::String (event.value, 2) : juce::String::fromUTF8 (event.text),
                               event.type);
    });

    LimiterBundle* retired = nullptr;
    while (retiredBundles.pop (retired))
        delete retired;
}

void PelnLimiterAudioProcessor::timerCallback()
{
    flushHandOvers();

    const auto inUse = getLimiter();
    if (inUse == nullptr)
        return;

    auto publish = [this] (const char* id, const juce::NormalisableRange<float>& range, float value) {
        if (auto* meter = parameters.getParameter (id))
            meter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (value)));
    };
    // -infinity (silence) clamps to the bottom of the range.
    publish ("TruePeak", truePeakRange, inUse->getRecentMaxPeakDb());
    publish ("GainReduction", gainReductionRange, inUse->getRecentMaxGainReductionDb());

    // The automatic release time on the open editor's release bar.
    if (autoReleaseOn.load())
    {
        if (auto* editor = dynamic_cast<PelnLimiterAudioProcessorEditor*> (getActiveEditor()))
        {
            const auto releaseMs = inUse->getReleaseTimeMs();
            if (releaseMs > 0 && releaseMs < 5000)
                editor->showAutoReleaseTime ((float) releaseMs);
        }
    }
}

//==============================================================================
LastError PelnLimiterAudioProcessor::getLastError() const
{
    if (isMessageThread())
        const_cast<PelnLimiterAudioProcessor*> (this)->flushHandOvers();

    const std::lock_guard<std::mutex> lock (errorMutex);
    return { hasError, errorMessage };
}

void PelnLimiterAudioProcessor::handleException (const std::exception& e)
{
    reportError (e.what());
}

void PelnLimiterAudioProcessor::reportError (const char* message)
{
    if (isMessageThread())
    {
        flushHandOvers();
        applyError (juce::String::fromUTF8 (message));
        errorReportedHere.store (true);
        return;
    }

    // Off the message thread the report is handed over; an error that repeats
    // every block is handed over once, unless the message thread reported
    // another meanwhile, which the repeated one then replaces again. One that
    // found the hand-over full is not remembered, so the next failure reports
    // it after all.
    const auto replaced = errorReportedHere.exchange (false);
    if (! replaced && std::strncmp (lastHandedOverError, message, sizeof (lastHandedOverError) - 1) == 0)
        return;
    if (usageEvents.pushError (message))
        std::strncpy (lastHandedOverError, message, sizeof (lastHandedOverError) - 1);
    else if (replaced)
        errorReportedHere.store (true);
}

void PelnLimiterAudioProcessor::applyError (const juce::String& message)
{
    {
        const std::lock_guard<std::mutex> lock (errorMutex);
        hasError = true;
        errorMessage = message;
        // A failure that repeats, alone or alternating with another, is logged once.
        if (loggedErrors.contains (message))
            return;
        if (loggedErrors.size() >= 64)
            loggedErrors.remove (0);
        loggedErrors.add (message);
    }
    logAnalyticsEvent ("Exception Thrown", message, AnalyticsEventType::plugin);
}

template <typename Function>
bool PelnLimiterAudioProcessor::guarded (Function&& function)
{
    try
    {
        function();
        return true;
    }
    catch (const std::exception& e)
    {
        reportError (e.what());
    }
    catch (const std::exception* e)
    {
        reportError (e != nullptr ? e->what() : "Unkown issue");
    }
    catch (...)
    {
        reportError ("Unkown issue");
    }
    return false;
}

//==============================================================================
std::shared_ptr<HistoryTruePeakBrickWallLimiter> PelnLimiterAudioProcessor::makeLimiter (double rate, int maxBlock, int numChannels)
{
    return std::make_shared<HistoryTruePeakBrickWallLimiter> ((float) rate, maxBlock, numChannels, 8.0f, 4.0f,
                                                              (std::uint16_t) 50, (std::uint64_t) 0);
}

int PelnLimiterAudioProcessor::getNumLimiterChannels() const
{
    return std::max (1, getTotalNumInputChannels());
}

namespace
{
bool isBuiltFor (const HistoryTruePeakBrickWallLimiter& limiter, double rate, int maxBlock, int numChannels)
{
    // The limiter keeps its rate as a float: compare in that precision, or a
    // rate such as 47952.05 Hz would rebuild the limiter at every preparation.
    return limiter.getSampleRate() == static_cast<float> (rate) && limiter.getMaxBlockSize() == maxBlock
           && limiter.getNumChannels() == numChannels;
}
} // namespace

std::unique_ptr<PelnLimiterAudioProcessor::LimiterBundle>
    PelnLimiterAudioProcessor::makeBundle (std::shared_ptr<HistoryTruePeakBrickWallLimiter> newLimiter, const LimiterBundle* reuse)
{
    auto bundle = std::make_unique<LimiterBundle>();
    bundle->limiter = std::move (newLimiter);
    const auto numChannels = bundle->limiter->getNumChannels();
    bundle->latency = bundle->limiter->getLatencyInSamples();
    const auto width = std::max ({ numChannels, getTotalNumInputChannels(), getTotalNumOutputChannels() });
    const auto chunk = bundle->limiter->getMaxBlockSize();

    // A delay line of the same channel count and latency carries on: only the
    // audio thread ever runs it, whichever bundle holds it.
    if (reuse != nullptr && reuse->dryDelay != nullptr && reuse->latency == bundle->latency
        && reuse->dryDelay->getNumChannels() == numChannels && reuse->crossfadeBuffer->getNumChannels() >= width
        && reuse->crossfadeBuffer->getNumSamples() >= chunk)
    {
        bundle->dryDelay = reuse->dryDelay;
        bundle->crossfadeBuffer = reuse->crossfadeBuffer;
        bundle->silence = reuse->silence;
        return bundle;
    }

    bundle->dryDelay = std::make_shared<SignalDelayBuffer> (numChannels, (float) bundle->latency);
    bundle->crossfadeBuffer = std::make_shared<juce::AudioBuffer<float>> (width, std::max ({ 1, chunk, bundle->latency }));
    bundle->silence = std::make_shared<juce::AudioBuffer<float>> (numChannels, std::max (1, bundle->latency));
    bundle->silence->clear();
    primeDryDelay (*bundle);
    return bundle;
}

void PelnLimiterAudioProcessor::primeDryDelay (LimiterBundle& bundle)
{
    // Filled with silence, the line delays from its first sample on, instead
    // of passing the start of the signal through early.
    bundle.dryDelay->reset();
    if (const auto delay = bundle.dryDelay->getDelayInSamples(); delay > 0)
        bundle.dryDelay->process (delay, channelPointers (*bundle.silence));
}

void PelnLimiterAudioProcessor::applyReleaseSettings (HistoryTruePeakBrickWallLimiter& target) const
{
    target.setReleaseCurve ((int) releaseCurveValue->load());
    target.setAutoReleaseFactor (reactivityValue->load());
    target.setReleaseTimeMs ((int) releaseTimeValue->load());
    target.setAutoReleaseEnabled (autoReleaseOn.load());
}

void PelnLimiterAudioProcessor::applyAllSettings (HistoryTruePeakBrickWallLimiter& target) const
{
    applyReleaseSettings (target);
    target.setThreshold (ThresholdInDb.load());
}

void PelnLimiterAudioProcessor::applyChangedSettings (HistoryTruePeakBrickWallLimiter& target)
{
    const auto changed = changedSettings.exchange (0);
    if (changed == 0)
        return;
    if ((changed & releaseTimeBit) != 0)
        target.setReleaseTimeMs ((int) acceptedReleaseTime.load());
    if ((changed & autoReleaseBit) != 0)
        target.setAutoReleaseEnabled (autoReleaseOn.load());
    if ((changed & releaseCurveBit) != 0)
        if (const auto curve = (int) acceptedReleaseCurve.load(); curve != target.getReleaseCurve())
            target.setReleaseCurve (curve);
    if ((changed & reactivityBit) != 0)
        target.setAutoReleaseFactor (acceptedReactivity.load());
}

void PelnLimiterAudioProcessor::setActive (LimiterBundle bundle)
{
    auto previous = std::move (active);
    active = std::move (bundle);
    {
        const std::lock_guard<std::mutex> lock (publishedMutex);
        if (pendingLimiter.load() == nullptr)
        {
            published = active;
            limiter = active.limiter;
        }
    }
    hasLimiter.store (active.limiter != nullptr);
    // The previous bundle goes here, on the preparing thread.
}

void PelnLimiterAudioProcessor::publishPending (std::unique_ptr<LimiterBundle> bundle)
{
    {
        const std::lock_guard<std::mutex> lock (publishedMutex);
        published = *bundle;
        limiter = bundle->limiter;
    }
    hasLimiter.store (true);
    // A bundle that was still waiting was never seen by the audio thread.
    delete pendingLimiter.exchange (bundle.release());
    pendingReady.store (true);
}

void PelnLimiterAudioProcessor::takeOverPending()
{
    if (! pendingReady.load() || retiredBundles.write_available() == 0)
        return;
    pendingReady.store (false);
    auto* incoming = pendingLimiter.exchange (nullptr);
    if (incoming == nullptr)
        return;

    // Swapping moves ownership only; the replaced bundle is released on the
    // message thread, since a limiter's destructor stops its history thread.
    std::swap (active, *incoming);
    retiredBundles.push (incoming);

    if (active.limiter != nullptr)
    {
        changedSettings.store (0);
        applyReleaseSettings (*active.limiter);
    }
}

void PelnLimiterAudioProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    guarded ([&] {
        const auto numChannels = getNumLimiterChannels();
        sampleRate = newSampleRate;
        blockSize = maximumExpectedSamplesPerBlock;
        hasBeenPrepared = true;
        flushHandOvers();
        // Playback starts at the set pre-gain: a ramp from a gain that never
        // played would let the first block through up to 20 dB off, e.g. in a
        // project opened with its pre-gain lowered.
        currentGain = targetGain.load();

        // A waiting limiter built for other settings would play at the wrong rate;
        // its histories (a restored session, or none after a reset) carry on.
        std::shared_ptr<HistoryTruePeakBrickWallLimiter> waitingHistories;
        if (auto* waiting = pendingLimiter.load();
            waiting != nullptr && ! isBuiltFor (*waiting->limiter, sampleRate, blockSize, numChannels))
        {
            waitingHistories = waiting->limiter;
            pendingReady.store (false);
            delete pendingLimiter.exchange (nullptr);
            const std::lock_guard<std::mutex> lock (publishedMutex);
            published = active;
            limiter = active.limiter;
        }

        auto current = waitingHistories != nullptr ? waitingHistories : active.limiter;
        if (waitingHistories == nullptr && current != nullptr && isBuiltFor (*current, sampleRate, blockSize, numChannels))
        {
            if (active.dryDelay == nullptr)
                setActive (std::move (*makeBundle (current, nullptr)));
        }
        else
        {
            auto fresh = makeLimiter (sampleRate, blockSize, numChannels);
            applyAllSettings (*fresh);
            bool keep = true;
            if (current != nullptr && current->getNumChannels() == numChannels)
            {
                try
                {
                    fresh->outputPeakHistory.copyFrom (current->outputPeakHistory);
                    fresh->gainReductionHistory.copyFrom (current->gainReductionHistory);
                    fresh->thresholdHistory.copyFrom (current->thresholdHistory);
                    // How far the session reached carries over, at the new
                    // rate, so the views show the copied histories.
                    fresh->raiseMaxPosition (positionAtRate (current->getMaxPosition(), current->getSampleRate(), sampleRate));
                }
                catch (...)
                {
                    // The old limiter and its histories stay in use.
                    keep = false;
                }
            }
            if (keep)
                setActive (std::move (*makeBundle (std::move (fresh), nullptr)));
        }

        // A waiting limiter built for these settings (a restored session)
        // is the one that plays from the next block: the host hears its latency.
        if (const auto inUse = getLimiter())
            setLatencySamples (inUse->getLatencyInSamples());
    });
}

void PelnLimiterAudioProcessor::resetLimiter()
{
    guarded ([&] {
        if (! pendingReady.load())
        {
            auto fresh = makeLimiter (sampleRate, blockSize, getNumLimiterChannels());
            applyAllSettings (*fresh);
            LimiterBundle current;
            {
                const std::lock_guard<std::mutex> lock (publishedMutex);
                current = published;
            }
            publishPending (makeBundle (std::move (fresh), &current));
        }
        if (const auto inUse = getLimiter())
            setLatencySamples (inUse->getLatencyInSamples());
    });
}

void PelnLimiterAudioProcessor::installLimiter (std::shared_ptr<HistoryTruePeakBrickWallLimiter> newLimiter)
{
    if (newLimiter == nullptr)
        return;
    applyAllSettings (*newLimiter);
    LimiterBundle current;
    {
        const std::lock_guard<std::mutex> lock (publishedMutex);
        current = published;
    }
    publishPending (makeBundle (std::move (newLimiter), &current));
    setLatencySamples (getLimiter()->getLatencyInSamples());
}

//==============================================================================
int PelnLimiterAudioProcessor::getChunkLength() const
{
    if (active.limiter == nullptr)
        return std::max (1, blockSize);
    return std::max (1, std::min (active.limiter->getMaxBlockSize(), active.crossfadeBuffer->getNumSamples()));
}

std::int64_t PelnLimiterAudioProcessor::getLongestStartAtZero() const
{
    // Hosts hold the start position while they pre-roll their latency, ours
    // and that of everything else on the way: a host without a timeline shows
    // only after two seconds of playing, or the plug-in's latency and sixteen
    // blocks when that is longer.
    const auto rate = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
    const auto twoSeconds = (std::int64_t) (2.0 * std::min (rate, 1.0e7));
    const auto latencyAndBlocks = (std::int64_t) active.latency + 16 * (std::int64_t) std::max (1, blockSize);
    return std::max (twoSeconds, latencyAndBlocks);
}

void PelnLimiterAudioProcessor::readPlayHead (int numSamples)
{
    hostPosition = -1;
    const auto* playHead = getPlayHead();
    const auto position = playHead != nullptr ? playHead->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>();
    if (! position.hasValue())
    {
        // No play head, or one that gives no position: the limiter keeps its own count.
        IsSynchronisedToHost.store (false);
        return;
    }

    const auto timeInSamples = position->getTimeInSamples().orFallback (-1);
    const auto isPlaying = position->getIsPlaying();

    // Whether the host has a timeline shows once it plays: a position away
    // from 0 proves one; 0 held for a long stretch of playing shows none.
    // Until then the stretch at 0 is counted on from 0, so that a host
    // without a timeline loses none of it.
    std::int64_t countedAtZero = 0;
    if (isPlaying)
        waitingForPlayback = false;
    if (! syncDecided && isPlaying)
    {
        if (timeInSamples != 0)
        {
            syncDecided = true;
        }
        else if (playedAtZero >= getLongestStartAtZero())
        {
            if (wrapperType != wrapperType_AAX)
                IsSynchronisedToHost.store (false);
            syncDecided = true;
        }
        else
        {
            countedAtZero = playedAtZero;
            playedAtZero += numSamples;
        }
    }

    if (timeInSamples >= 0 && IsSynchronisedToHost.load())
    {
        const auto originMs = std::max (0.0, position->getEditOriginTime().orFallback (0.0));
        const auto origin = originMs * sampleRate / 1000.0;
        const auto start = (double) timeInSamples + (double) countedAtZero + (std::isfinite (origin) ? origin : 0.0);
        hostPosition = start < 9.0e18 ? (std::int64_t) start : (std::int64_t) 9.0e18;
    }
}

int PelnLimiterAudioProcessor::processWithLimiter (juce::AudioBuffer<float>& buffer, int offsetInBlock, bool fromHost)
{
    const auto n = buffer.getNumSamples();
    const auto target = targetGain.load();
    if (currentGain == target)
    {
        buffer.applyGain (currentGain);
    }
    else
    {
        buffer.applyGainRamp (0, n, currentGain, target);
        currentGain = target;
    }

    auto* inUse = active.limiter.get();
    if (inUse == nullptr)
        return 0;
    const auto numChannels = inUse->getNumChannels();
    if (buffer.getNumChannels() < numChannels)
    {
        buffer.clear();
        return 0;
    }

    applyChangedSettings (*inUse);
    if (fromHost && hostPosition >= 0)
        inUse->setPosition ((std::uint64_t) hostPosition + (std::uint64_t) offsetInBlock);

    if (const auto threshold = ThresholdInDb.load(); threshold != inUse->getThreshold())
        inUse->setThresholdRamped (threshold);

    const auto produced = inUse->process (n, channelPointers (buffer));
    // While the look-ahead fills the limiter delivers fewer samples; the rest
    // of the block is silence, in place.
    if (produced < n)
        for (int channel = 0; channel < numChannels; ++channel)
            juce::FloatVectorOperations::clear (buffer.getWritePointer (channel) + std::max (0, produced), n - std::max (0, produced));

    if (fromHost)
        for (int channel = getTotalNumInputChannels(); channel < buffer.getNumChannels(); ++channel)
            buffer.clear (channel, 0, n);
    return std::max (0, produced);
}

int PelnLimiterAudioProcessor::processWithDryDelay (juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();
    auto& delay = *active.dryDelay;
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
    for (int channel = getTotalNumInputChannels(); channel < buffer.getNumChannels(); ++channel)
        buffer.clear (channel, 0, n);
    return produced;
}

bool PelnLimiterAudioProcessor::isSwitching() const
{
    return active.dryDelay != nullptr
           && (processingEnabled.load() != targetEnabled.load() || delayCountdown != 0 || crossfadeArmed || fadePosition != 0);
}

bool PelnLimiterAudioProcessor::processChunk (juce::AudioBuffer<float>& chunk, int offsetInBlock)
{
    const auto n = chunk.getNumSamples();
    const auto switching = isSwitching();
    const auto limiting = processingEnabled.load();
    auto& spare = *active.crossfadeBuffer;
    juce::AudioBuffer<float> other (spare.getArrayOfWritePointers(), std::min (chunk.getNumChannels(), spare.getNumChannels()), n);
    int otherCount = 0;
    if (! limiting || switching)
        hostBypassExitFade = 0;
    const auto exitFade = std::min (n, hostBypassExitFade);

    const auto ok = guarded ([&] {
        if (exitFade > 0)
        {
            juce::AudioBuffer<float> dry (other.getArrayOfWritePointers(), other.getNumChannels(), exitFade);
            for (int channel = 0; channel < dry.getNumChannels(); ++channel)
                dry.copyFrom (channel, 0, chunk, channel, 0, exitFade);
            processWithDryDelay (dry);
        }
        if (switching)
        {
            for (int channel = 0; channel < other.getNumChannels(); ++channel)
                other.copyFrom (channel, 0, chunk, channel, 0, n);
            if (! crossfadeArmed && delayCountdown == 0 && fadePosition == 0)
            {
                delayCountdown = active.dryDelay->getDelayInSamples();
                // Leaving the limiter: the dry line refills from the current input.
                if (limiting)
                    primeDryDelay (active);
            }
        }

        if (limiting)
        {
            processWithLimiter (chunk, offsetInBlock, true);
            if (switching)
                otherCount = processWithDryDelay (other);
        }
        else
        {
            processWithDryDelay (chunk);
            if (switching)
                otherCount = processWithLimiter (other, offsetInBlock, true);
        }
    });

    if (ok && exitFade > 0)
    {
        for (int channel = 0; channel < other.getNumChannels(); ++channel)
        {
            auto* out = chunk.getWritePointer (channel);
            const auto* dry = other.getReadPointer (channel);
            for (int j = 0; j < exitFade; ++j)
            {
                const auto k = fadeLength - hostBypassExitFade + j;
                out[j] = fadeIn[(size_t) k] * out[j] + fadeOut[(size_t) k] * dry[j];
            }
        }
        hostBypassExitFade -= exitFade;
    }

    if (! ok || ! switching)
        return ok;

    if (! crossfadeArmed)
    {
        delayCountdown -= n;
        if (delayCountdown > 0)
            return true;
        delayCountdown = 0;
        // The cross-fade starts in a later block, never in the one in which
        // the countdown ran out.
        crossfadeArmed = true;
        return true;
    }

    // The fade runs on across blocks, so that hosts with blocks shorter than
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
    {
        processingEnabled.store (! limiting);
        crossfadeArmed = false;
        fadePosition = 0;
    }
    return true;
}

void PelnLimiterAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    takeOverPending();
    // Leaving the host's bypass: the dry line, current while it ran, fades into
    // the limiter, unless the limiter was still heard while the line filled.
    if (hostBypassActive)
    {
        const auto dryHeard = hostBypassHandOver <= 0;
        hostBypassExitFade = dryHeard ? fadeLength : 0;
        if (dryHeard && active.limiter != nullptr && isSwitching())
        {
            // A switch of our own bypass waited meanwhile. The dry line stays
            // heard: a switch to it is complete, and a switch away from it
            // fades from it, never from a path that was not heard.
            if (processingEnabled.load())
            {
                processingEnabled.store (false);
                delayCountdown = 0;
                crossfadeArmed = false;
            }
            fadePosition = 0;
            hostBypassExitFade = 0;
        }
    }
    hostBypassActive = false;

    const auto n = buffer.getNumSamples();
    if (active.limiter == nullptr)
    {
        for (int channel = getTotalNumInputChannels(); channel < buffer.getNumChannels(); ++channel)
            buffer.clear (channel, 0, n);
        return;
    }
    // A call without samples (a host flushing parameter changes) plays
    // nothing: it is no block of playback for the host timeline.
    if (n == 0)
        return;

    readPlayHead (n);
    const auto chunkLength = getChunkLength();
    for (int start = 0; start < n; start += chunkLength)
    {
        const auto length = std::min (chunkLength, n - start);
        juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        if (! processChunk (chunk, start))
        {
            // A failed limiter must not let the unlimited signal through.
            buffer.clear (start, n - start);
            return;
        }
    }
}

void PelnLimiterAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    takeOverPending();

    const auto n = buffer.getNumSamples();
    if (active.limiter == nullptr || active.dryDelay == nullptr)
    {
        for (int channel = getTotalNumInputChannels(); channel < buffer.getNumChannels(); ++channel)
            buffer.clear (channel, 0, n);
        return;
    }

    const auto limiting = processingEnabled.load() || isSwitching();
    if (! hostBypassActive)
    {
        // Until the emptied line delivers, the limiter (aligned with it) is
        // heard, then faded out: no gap of one latency, no click. While the
        // dry line is heard it carries on as it is, also during a switch back
        // to a limiter that has not yet refilled its look-ahead.
        const auto limiterHeard = processingEnabled.load();
        if (limiterHeard && crossfadeArmed)
        {
            // Our own switch to the dry line is fading already: the line is
            // current, and the fade carries on from where it is.
            hostBypassHandOver = fadeLength - fadePosition;
        }
        else
        {
            if (limiterHeard)
                primeDryDelay (active);
            hostBypassHandOver = limiterHeard ? active.latency + fadeLength : 0;
        }
    }
    hostBypassActive = true;
    if (n == 0)
        return;

    readPlayHead (n);
    const auto chunkLength = getChunkLength();
    for (int start = 0; start < n; start += chunkLength)
    {
        const auto length = std::min (chunkLength, n - start);
        juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        auto& spare = *active.crossfadeBuffer;
        juce::AudioBuffer<float> other (spare.getArrayOfWritePointers(), std::min (chunk.getNumChannels(), spare.getNumChannels()), length);

        const auto ok = guarded ([&] {
            // The limiter keeps running unheard, so that it is warm and
            // aligned when the host's bypass ends.
            if (limiting)
            {
                for (int channel = 0; channel < other.getNumChannels(); ++channel)
                    other.copyFrom (channel, 0, chunk, channel, 0, length);
                processWithLimiter (other, start, true);
            }
            processWithDryDelay (chunk);
        });
        if (! ok)
        {
            buffer.clear (start, n - start);
            return;
        }

        const auto handOver = std::min (length, hostBypassHandOver);
        for (int channel = 0; channel < other.getNumChannels() && handOver > 0; ++channel)
        {
            auto* out = chunk.getWritePointer (channel);
            const auto* limited = other.getReadPointer (channel);
            for (int j = 0; j < handOver; ++j)
            {
                const auto k = fadeLength - (hostBypassHandOver - j);   // negative while the line fills
                out[j] = k < 0 ? limited[j] : fadeIn[(size_t) k] * out[j] + fadeOut[(size_t) k] * limited[j];
            }
        }
        hostBypassHandOver -= handOver;
    }
}

void PelnLimiterAudioProcessor::processOfflineRenderBlock (juce::AudioBuffer<float>& window)
{
    takeOverPending();
    if (active.limiter == nullptr)
        return;
    // A pass over a clip has no earlier signal to ramp the pre-gain on from:
    // the clip gets the set gain from its first sample.
    if (offlinePassStarts.exchange (false))
        currentGain = targetGain.load();

    const auto n = window.getNumSamples();
    const auto chunkLength = getChunkLength();
    for (int start = 0; start < n; start += chunkLength)
    {
        const auto length = std::min (chunkLength, n - start);
        juce::AudioBuffer<float> chunk (window.getArrayOfWritePointers(), window.getNumChannels(), start, length);
        if (! guarded ([&] { processWithLimiter (chunk, start, false); }))
        {
            window.clear (start, n - start);
            return;
        }
    }
}

void PelnLimiterAudioProcessor::prepareOfflineRender (int)
{
    offlinePassStarts.store (true);
    resetLimiter();
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PelnLimiterAudioProcessor();
}
