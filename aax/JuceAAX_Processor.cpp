/*
 * Makes the plug-in instance and fits it to what the host's controller reports. Create comes first
 * and yields the object that owns the plug-in; EffectInit then reads the sample rate and the
 * AudioSuite flag, and preparePlugin applies a bus layout, prepares the plug-in and sizes the
 * channel maps and buffers. The buffer sizes must be settled before preparePlugin, which allocates
 * by them.
 */
#include "JuceAAX_Processor.h"

#include "PluginProcessor.h"

#include <numeric>

namespace AAXClasses
{
namespace
{
juce::AudioChannelSet channelSetFor (int numChannels)
{
    return juce::AudioChannelSet::canonicalChannelSet (numChannels);
}

// The processor reports its own failures instead of throwing them; a report
// that appears during a call means that call failed.
struct ErrorWatch
{
    // Records the error state at construction, so it has to be built before the call it watches;
    // for another processor class the cast gives null and failed() stays false.
    explicit ErrorWatch (juce::AudioProcessor& p)
        : processor (dynamic_cast<PelnLimiterAudioProcessor*> (&p)),
          before (processor != nullptr ? processor->getLastError() : LastError {})
    {
    }

    bool failed() const
    {
        if (processor == nullptr)
            return false;
        const auto after = processor->getLastError();
        // An error left from earlier does not count by itself: message A before and after gives
        // false, A before and B after gives true.
        return after.hasError && (! before.hasError || after.message != before.message);
    }

    PelnLimiterAudioProcessor* processor;
    LastError before;
};
} // namespace

JuceAAX_Processor::JuceAAX_Processor (std::unique_ptr<OfflineAudioProcessor> plugin)
    : pluginInstance (std::move (plugin))
{
    jassert (pluginInstance != nullptr);
}

JuceAAX_Processor::~JuceAAX_Processor() = default;

AAX_CEffectParameters* JuceAAX_Processor::Create()
{
    try
    {
        // JUCE's processor constructor picks up this type, so it is set before the plug-in is made
        // and reset on the normal and the throwing path, lest a later processor inherit it.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_AAX);
        std::unique_ptr<juce::AudioProcessor> plugin (createPluginFilter());
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

        auto* offline = dynamic_cast<OfflineAudioProcessor*> (plugin.get());
        if (offline == nullptr)
            return nullptr;

        // Ownership moves only once the cast has succeeded; on the null return above, the first
        // pointer still deletes the plug-in.
        plugin.release();
        return new JuceAAX_Processor (std::unique_ptr<OfflineAudioProcessor> (offline));
    }
    catch (...)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        return nullptr;
    }
}

AAX_Result JuceAAX_Processor::Uninitialize()
{
    try
    {
        pluginInstance->releaseResources();
    }
    catch (...)
    {
        return AAX_ERROR_UNKNOWN_EXCEPTION;
    }
    return AAX_SUCCESS;
}

AAX_Result JuceAAX_Processor::EffectInit()
{
    if (const auto result = Controller()->GetSampleRate (&sampleRate); result != AAX_SUCCESS)
        return result;
    // Written as a negation so that NaN is refused along with zero and negative rates.
    if (! (sampleRate > 0.0f))
        return AAX_ERROR_INVALID_ARGUMENT;

    processingSidechainChange = false;

    bool isAudioSuite = false;
    if (const auto result = Controller()->GetIsAudioSuite (&isAudioSuite); result != AAX_SUCCESS)
        return result;

    // The editor reads the flag; it is written here, before any editor exists.
    pluginInstance->isAudioSuiteInstance = isAudioSuite;

    // Offline hosts hand over windows of up to 65536 samples: preparing for
    // them now spares a re-preparation at the first window.
    if (isAudioSuite)
        lastBufferSize = maxBufferSize = audioSuiteBufferSize;

    if (const auto result = preparePlugin(); result != AAX_SUCCESS)
        return result;

    addAudioProcessorParameters();
    return AAX_SUCCESS;
}

AAX_Result JuceAAX_Processor::preparePlugin()
{
    auto inFormat = AAX_eStemFormat_None, outFormat = AAX_eStemFormat_None;
    std::int32_t sideChainChannels = 0;
    auto* controller = Controller();

    if (controller->GetInputStemFormat (&inFormat) != AAX_SUCCESS
        || controller->GetOutputStemFormat (&outFormat) != AAX_SUCCESS
        || controller->GetSideChainChannelCount (&sideChainChannels) != AAX_SUCCESS)
        return AAX_ERROR_INCORRECT_STEM_FORMAT;

    if (inFormat < AAX_eStemFormat_None || inFormat > AAX_eStemFormat_Stereo
        || outFormat < AAX_eStemFormat_None || outFormat > AAX_eStemFormat_Stereo
        || sideChainChannels < 0 || sideChainChannels > 1)
        return AAX_ERROR_INCORRECT_STEM_FORMAT;

    auto& plugin = *pluginInstance;
    auto layout = plugin.getBusesLayout();

    if (! layout.inputBuses.isEmpty())
        layout.inputBuses.getReference (0) = channelSetFor (inFormat);
    if (! layout.outputBuses.isEmpty())
        layout.outputBuses.getReference (0) = channelSetFor (outFormat);
    if (layout.inputBuses.size() > 1)
        layout.inputBuses.getReference (1) = channelSetFor (sideChainChannels);

    // The edited copy is applied as a whole; if the plug-in refuses it, the maps and buffers below
    // stay untouched.
    if (! plugin.setBusesLayout (layout))
        return AAX_ERROR_INCORRECT_STEM_FORMAT;

    // Read back from the accepted layout: a side-chain count of 0 gives the second bus an empty
    // channel set and leaves this false.
    hasSidechain = plugin.getBusCount (true) > 1 && plugin.getChannelCountOfBus (true, 1) > 0;

    const ErrorWatch watch (plugin);
    plugin.setRateAndBufferSizeDetails (sampleRate, lastBufferSize);
    plugin.prepareToPlay (sampleRate, lastBufferSize);
    // prepareToPlay returns nothing, so a reported failure shows only through the watch.
    if (watch.failed())
        return AAX_ERROR_PLUGIN_NOT_INITIALIZED;

    // Mono and stereo stems keep the plug-in's channel order.
    inputLayoutMap.resize ((size_t) (plugin.getBusCount (true) > 0 ? plugin.getChannelCountOfBus (true, 0) : 0));
    std::iota (inputLayoutMap.begin(), inputLayoutMap.end(), 0);
    // Covers the channels of all output buses, whereas the input map stops at the main bus and
    // leaves the side-chain out.
    outputLayoutMap.resize ((size_t) plugin.getTotalNumOutputChannels());
    std::iota (outputLayoutMap.begin(), outputLayoutMap.end(), 0);

    sideChainBuffer.assign ((size_t) maxBufferSize, 0.0f);
    // With stereo plus a mono side-chain in and stereo out this is max(3, 2) + 1 = 4 entries.
    channelList.assign ((size_t) juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()) + 1,
                        nullptr);
    return AAX_SUCCESS;
}

void JuceAAX_Processor::addAudioProcessorParameters()
{
    // Starting empty keeps a second initialisation from listing identifiers twice.
    registeredParameters.clear();
    for (auto* parameter : pluginInstance->getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            registeredParameters.push_back (hosted->getParameterID());
}
} // namespace AAXClasses
