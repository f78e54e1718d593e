/*
 * Builds the effect description from a temporary plug-in instance that is asked for its meters,
 * buses and IDs and destroyed on return, so the descriptor receives values and function pointers
 * rather than anything tied to that instance. Names, category, meters and factories go in first;
 * then each mono or stereo pairing the plug-in accepts becomes one component through
 * createDescriptor. Errors come back as result codes, and entries added before a failure stay in
 * the descriptor.
 */
#include "AAXPlugInDescription.h"

#include "JuceAAX_AudioSuiteHostProcessor.h"
#include "JuceAAX_GUI.h"
#include "JuceAAX_Processor.h"

namespace AAXClasses
{
namespace
{
constexpr const char* longName = "Peln True Peak Brickwall Limiter";

// Relies on the enum values being channel counts: a mono set has size 1 and gives
// AAX_eStemFormat_Mono, a stereo set has size 2 and gives AAX_eStemFormat_Stereo.
AAX_EStemFormat stemFormatOf (const juce::AudioChannelSet& set)
{
    return static_cast<AAX_EStemFormat> (set.size());
}

bool isMeter (juce::AudioProcessorParameter::Category category)
{
    using P = juce::AudioProcessorParameter;
    switch (category)
    {
        case P::inputMeter:
        case P::outputMeter:
        case P::compressorLimiterGainReductionMeter:
        case P::expanderGateGainReductionMeter:
        case P::analysisMeter:
        case P::otherMeter:
            return true;
        default:
            return false;
    }
}
} // namespace

AAX_ComponentDescriptor createDescriptor (const juce::AudioProcessor::BusesLayout& layout, juce::AudioProcessor& processor)
{
    const auto in = layout.getMainInputChannelSet();
    const auto out = layout.getMainOutputChannelSet();
    // Null when the processor does not implement the offline interface; both analysis properties
    // are then 0.
    const auto* offline = dynamic_cast<const OfflineAudioProcessor*> (&processor);

    AAX_ComponentDescriptor component;
    component.AddProperty (AAX_eProperty_ManufacturerID, JucePlugin_ManufacturerCode);
    component.AddProperty (AAX_eProperty_ProductID, JucePlugin_PluginCode);
    component.AddProperty (AAX_eProperty_CanBypass, 1);
    component.AddProperty (AAX_eProperty_InputStemFormat, stemFormatOf (in));
    component.AddProperty (AAX_eProperty_OutputStemFormat, stemFormatOf (out));
    component.AddProperty (AAX_eProperty_PlugInID_Native, processor.getAAXPluginIDForMainBusConfig (in, out, false));
    component.AddProperty (AAX_eProperty_PlugInID_AudioSuite, processor.getAAXPluginIDForMainBusConfig (in, out, true));
    component.AddProperty (AAX_eProperty_RequiresAnalysis, offline != nullptr && offline->isOfflineAnalysisRequired() ? 1 : 0);
    component.AddProperty (AAX_eProperty_OptionalAnalysis, offline != nullptr && offline->isOfflineAnalysisOptional() ? 1 : 0);

    // Input bus 1 counts as a side chain just when it is mono in this layout; a disabled or wider
    // bus leaves the flag off.
    if (layout.inputBuses.size() > 1 && layout.getChannelSet (true, 1) == juce::AudioChannelSet::mono())
        component.AddSideChainIn();

    return component;
}

AAX_Result getPlugInDescription (AAX_EffectDescriptor& descriptor)
{
    try
    {
        // The JUCE base constructor reads this type, so it has to be set before createPluginFilter
        // and reset afterwards; the catch block resets it too when construction throws.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_AAX);
        std::unique_ptr<juce::AudioProcessor> plugin (createPluginFilter());
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        if (plugin == nullptr)
            return AAX_ERROR_PLUGIN_NOT_INITIALIZED;

        descriptor.AddName (longName);
        descriptor.AddName (JucePlugin_Name);
        descriptor.AddCategory (AAX_ePlugInCategory_Dynamics);

        std::vector<std::uint32_t> meters;
        // IDs count meters, not parameters: the first meter gets "Metr" and the second "Mets",
        // wherever they sit in the list. Inserting a meter parameter shifts the IDs of the meters
        // after it.
        for (auto* parameter : plugin->getParameters())
            if (isMeter (parameter->getCategory()))
                meters.push_back (aaxFourCharCode ("Metr") + (std::uint32_t) meters.size());
        descriptor.AddMeters (std::move (meters));

        // The factory's return type picks the variant alternative, which AddProcPtr checks against
        // the ID beside it.
        for (const auto& [create, id] : { std::pair<AAX_EffectDescriptor::ProcPtr, std::int32_t> {
                                              &JuceAAX_GUI::Create, kAAX_ProcPtrID_Create_EffectGUI },
                                          { &JuceAAX_Processor::Create, kAAX_ProcPtrID_Create_EffectParameters },
                                          { &JuceAAX_AudioSuiteHostProcessor::Create, kAAX_ProcPtrID_Create_HostProcessor } })
            if (const auto result = descriptor.AddProcPtr (create, id); result != AAX_SUCCESS)
                return result;

        const juce::AudioChannelSet stems[] { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() };
        for (const auto& in : stems)
        {
            for (const auto& out : stems)
            {
                // Each pair starts from a fresh copy of the layout. It is tested without being
                // applied to the plug-in, which is why createDescriptor takes the layout as an
                // argument.
                auto layout = plugin->getBusesLayout();
                if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
                    continue;
                layout.inputBuses.getReference (0) = in;
                layout.outputBuses.getReference (0) = out;
                if (layout.inputBuses.size() > 1)
                    layout.inputBuses.getReference (1) = juce::AudioChannelSet::mono();

                if (plugin->checkBusesLayoutSupported (layout))
                    descriptor.AddComponent (createDescriptor (layout, *plugin));
            }
        }
        return AAX_SUCCESS;
    }
    catch (...)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        return AAX_ERROR_UNKNOWN_EXCEPTION;
    }
}
} // namespace AAXClasses
