#include "PluginProcessor.h"

#include "AnalyticsSetUp.h"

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
    return nullptr;
}

bool PelnLimiterAudioProcessor::hasEditor() const
{
    return false;
}

void PelnLimiterAudioProcessor::getStateInformation (juce::MemoryBlock&)
{
}

void PelnLimiterAudioProcessor::setStateInformation (const void*, int)
{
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
        changedSettings.fetch_or (releaseCurveBit);
    }
    else if (parameterID == "AutoReleaseReactivity")
    {
        if (autoReleaseOn.load())
        {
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
        return;
    }

    // Off the message thread the report is handed over; an error that repeats
    // every block is handed over once.
    if (std::strncmp (lastHandedOverError, message, sizeof (lastHandedOverError) - 1) == 0)
        return;
    std::strncpy (lastHandedOverError, message, sizeof (lastHandedOverError) - 1);
    usageEvents.pushError (message);
}

void PelnLimiterAudioProcessor::applyError (const juce::String& message)
{
    {
        const std::lock_guard<std::mutex> lock (errorMutex);
        if (hasError && errorMessage == message)
            return;
        hasError = true;
        errorMessage = message;
    }
    logAnalyticsEvent ("Exception Thrown", message, AnalyticsEventType::plugin);
}

template <typename Function>
void PelnLimiterAudioProcessor::guarded (Function&& function)
{
    try
    {
        function();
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
}

//==============================================================================
void PelnLimiterAudioProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    guarded ([&] {
        sampleRate = newSampleRate;
        blockSize = maximumExpectedSamplesPerBlock;
    });
}

void PelnLimiterAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    for (int channel = getTotalNumInputChannels(); channel < buffer.getNumChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}

void PelnLimiterAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processBlock (buffer, midi);
}

void PelnLimiterAudioProcessor::processOfflineRenderBlock (juce::AudioBuffer<float>&)
{
}

void PelnLimiterAudioProcessor::prepareOfflineRender (int)
{
    resetLimiter();
}

void PelnLimiterAudioProcessor::resetLimiter()
{
}

void PelnLimiterAudioProcessor::installLimiter (std::shared_ptr<HistoryTruePeakBrickWallLimiter>)
{
}

std::shared_ptr<HistoryTruePeakBrickWallLimiter> PelnLimiterAudioProcessor::makeLimiter (double, int, int)
{
    return {};
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PelnLimiterAudioProcessor();
}
