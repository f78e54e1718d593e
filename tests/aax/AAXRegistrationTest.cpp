/*
 * Checks what the AAX description registers and how plug-in instances come up from it. The
 * registration tests let getPlugInDescription fill a descriptor, then read back names, meters,
 * factories and component properties. The initialisation tests set the audioSuite flag or the
 * input format on a TestController, initialise an effect with it, and compare what reached the
 * processor. The editor test takes its factories from the descriptor and needs a fixed order: the
 * effect is initialised first, then the GUI, then the view is created and deleted.
 */
#include "AAXPlugInDescription.h"
#include "JuceAAX_AudioSuiteHostProcessor.h"
#include "JuceAAX_GUI.h"
#include "OfflineHost.h"
#include "RecordingProcessor.h"

#include <gtest/gtest.h>

namespace
{
struct WithJuce : testing::Test
{
    // googletest builds a new fixture for each test, so JUCE is running before the test body
    // starts and is shut down after the body's locals, editors included, are gone.
    juce::ScopedJuceInitialiser_GUI juce;
};

using AAXRegistration = WithJuce;
using AAXInitialisation = WithJuce;
} // namespace

TEST_F (AAXRegistration, DescribesTheEffectWithItsOfflineHostProcessor)
{
    AAX_EffectDescriptor descriptor;
    ASSERT_EQ (AAXClasses::getPlugInDescription (descriptor), AAX_SUCCESS);

    EXPECT_EQ (descriptor.GetNames(), (std::vector<std::string> { "Peln True Peak Brickwall Limiter", "Peln Limiter" }));
    EXPECT_EQ (descriptor.GetCategories(), (std::uint32_t) AAX_ePlugInCategory_Dynamics);
    EXPECT_EQ (descriptor.GetMeters(), (std::vector<std::uint32_t> { aaxFourCharCode ("Metr"), aaxFourCharCode ("Metr") + 1 }));

    // Comparing whole vectors pins the order of registration as well as the set of ids.
    std::vector<std::int32_t> ids;
    for (const auto& entry : descriptor.GetProcPtrs())
        ids.push_back (entry.id);
    EXPECT_EQ (ids, (std::vector<std::int32_t> { kAAX_ProcPtrID_Create_EffectGUI, kAAX_ProcPtrID_Create_EffectParameters,
                                                 kAAX_ProcPtrID_Create_HostProcessor }));

    // The argument is the proc id and not a position: the host processor factory stands at index 2
    // of the list above but is fetched with 3.
    const auto createHostProcessor = descriptor.GetProcPtr<AAX_EffectDescriptor::CreateHostProcessor> (3);
    ASSERT_NE (createHostProcessor, nullptr);
    // The factory returns a raw pointer that the caller owns. The cast then checks the concrete
    // class behind the interface.
    std::unique_ptr<AAX_CHostProcessor> hostProcessor (createHostProcessor());
    EXPECT_NE (dynamic_cast<AAXClasses::JuceAAX_AudioSuiteHostProcessor*> (hostProcessor.get()), nullptr);

    // With no components the loop below would pass without checking anything.
    ASSERT_FALSE (descriptor.GetComponents().empty());
    // Compared as a sequence, so an added, missing or moved property fails. The order is not
    // numeric: 60 stands before 51.
    const std::vector<std::uint32_t> order { 11, 12, 60, 51, 52, 13, 14, 102, 103 };
    for (const auto& component : descriptor.GetComponents())
    {
        std::vector<std::uint32_t> found;
        for (const auto& [id, value] : component.GetProperties())
            found.push_back (id);
        EXPECT_EQ (found, order);

        // Properties come back signed, hence the casts before comparing with the unsigned
        // four-character codes.
        std::int32_t value = -1;
        EXPECT_TRUE (component.GetProperty (AAX_eProperty_ManufacturerID, &value));
        EXPECT_EQ ((std::uint32_t) value, aaxFourCharCode ("VRNL"));
        EXPECT_TRUE (component.GetProperty (AAX_eProperty_ProductID, &value));
        EXPECT_EQ ((std::uint32_t) value, aaxFourCharCode ("LMTR"));
        EXPECT_TRUE (component.GetProperty (AAX_eProperty_RequiresAnalysis, &value));
        EXPECT_EQ (value, 0);
        EXPECT_TRUE (component.GetProperty (AAX_eProperty_OptionalAnalysis, &value));
        EXPECT_EQ (value, 0);
    }
}

TEST_F (AAXRegistration, TheDescriptionRefusesMismatchedFactories)
{
    AAX_EffectDescriptor descriptor;
    // A host processor factory under the GUI id: the pointer's type and the id disagree.
    EXPECT_EQ (descriptor.AddProcPtr (&AAXClasses::JuceAAX_AudioSuiteHostProcessor::Create, kAAX_ProcPtrID_Create_EffectGUI),
               AAX_ERROR_INVALID_ARGUMENT);
    // The id fits here, but the factory pointer is null.
    EXPECT_EQ (descriptor.AddProcPtr (AAX_EffectDescriptor::CreateHostProcessor {}, kAAX_ProcPtrID_Create_HostProcessor),
               AAX_ERROR_INVALID_ARGUMENT);
    // A refused call must leave no entry behind.
    EXPECT_TRUE (descriptor.GetProcPtrs().empty());
}

// AudioSuite instances are flagged and prepared for the offline windows;
// real-time instances keep the framework's 1024 samples.
TEST_F (AAXInitialisation, PreparesAudioSuiteInstancesForOfflineWindows)
{
    struct Case { bool audioSuite; int bufferSize; };
    for (const auto& c : { Case { true, 65536 }, Case { false, 1024 } })
    {
        SCOPED_TRACE (c.audioSuite ? "AudioSuite" : "real time");
        TestController controller;
        controller.audioSuite = c.audioSuite;
        controller.sampleRate = 44100.0f;

        auto recording = std::make_unique<RecordingProcessor>();
        // Ownership moves into the instance on the next line, so this raw pointer is valid only
        // while the instance lives.
        auto* plugin = recording.get();
        AaxInstance instance (std::move (recording), controller, nullptr);
        ASSERT_EQ (instance.initResult, AAX_SUCCESS);
        EXPECT_EQ (plugin->isAudioSuiteInstance, c.audioSuite);
        // The whole list is compared, so a second preparation during initialisation fails too.
        EXPECT_EQ (plugin->preparations, (std::vector<std::pair<double, int>> { { 44100.0, c.bufferSize } }));
        // After the first preparation both sizes agree; they part once a smaller window is
        // rendered.
        EXPECT_EQ (instance.effect->lastBufferSize, c.bufferSize);
        EXPECT_EQ (instance.effect->maxBufferSize, c.bufferSize);

        // The plug-in's own processor, made by the registered factory.
        std::unique_ptr<AAX_CEffectParameters> effect (AAXClasses::JuceAAX_Processor::Create());
        ASSERT_NE (effect, nullptr);
        ASSERT_EQ (effect->Initialize (&controller), AAX_SUCCESS);
        // Create() hands out the AAX base class, so the effect is cast down to reach the processor
        // it wraps.
        auto& own = *static_cast<AAXClasses::JuceAAX_Processor&> (*effect).pluginInstance;
        EXPECT_EQ (own.isAudioSuiteInstance, c.audioSuite);
        EXPECT_EQ (own.wrapperType, juce::AudioProcessor::wrapperType_AAX);
        EXPECT_EQ (own.getBlockSize(), c.bufferSize);
        EXPECT_EQ (own.getSampleRate(), 44100.0);
        EXPECT_EQ (static_cast<AAXClasses::JuceAAX_Processor&> (*effect).registeredParameters.size(),
                   (size_t) own.getParameters().size());
    }
}

TEST_F (AAXInitialisation, AFailedPreparationIsReportedToTheHost)
{
    // The first two cases throw with a stereo input. The third throws nothing, but the processor
    // refuses the mono input the controller reports.
    struct Case { const char* name; RecordingProcessor::Throw throwFrom; bool acceptsMono; AAX_EStemFormat input; };
    const Case cases[] {
        { "std::exception", RecordingProcessor::Throw::standard, true, AAX_eStemFormat_Stereo },
        { "other object", RecordingProcessor::Throw::other, true, AAX_eStemFormat_Stereo },
        { "unsupported stems", RecordingProcessor::Throw::nothing, false, AAX_eStemFormat_Mono },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestController controller;
        controller.inputFormat = c.input;
        auto recording = std::make_unique<RecordingProcessor>();
        // Has to be set before the move below, because AaxInstance initialises the effect in its
        // constructor.
        recording->throwFrom = c.throwFrom;
        recording->acceptsMonoInput = c.acceptsMono;
        // Starts as success, so a result that is never assigned fails the last check.
        AAX_Result result = AAX_SUCCESS;
        EXPECT_NO_THROW (result = AaxInstance (std::move (recording), controller, nullptr).initResult);
        EXPECT_NE (result, AAX_SUCCESS);
    }
}

// The editor is made after the initialisation and sees its outcome: an
// AudioSuite instance leaves out the real-time bypass button.
TEST_F (AAXInitialisation, TheEditorOfAnAudioSuiteInstanceKnowsItRunsOffline)
{
    AAX_EffectDescriptor descriptor;
    ASSERT_EQ (AAXClasses::getPlugInDescription (descriptor), AAX_SUCCESS);
    // Ids again: 0 fetches the parameters factory and 1 the GUI factory, although the GUI is
    // listed first.
    const auto createEffect = descriptor.GetProcPtr<AAX_EffectDescriptor::CreateEffectParameters> (0);
    const auto createGui = descriptor.GetProcPtr<AAX_EffectDescriptor::CreateEffectGUI> (1);
    ASSERT_NE (createEffect, nullptr);
    ASSERT_NE (createGui, nullptr);

    for (const bool audioSuite : { true, false })
    {
        SCOPED_TRACE (audioSuite ? "AudioSuite" : "real time");
        TestController controller;
        controller.audioSuite = audioSuite;
        std::unique_ptr<AAX_CEffectParameters> effect (createEffect());
        ASSERT_EQ (effect->Initialize (&controller), AAX_SUCCESS);

        // Declared after the effect so that it is destroyed first, since it is initialised with a
        // pointer to the effect.
        std::unique_ptr<AAX_CEffectGUI> gui (createGui());
        ASSERT_EQ (gui->Initialize (effect.get()), AAX_SUCCESS);
        ASSERT_EQ (gui->CreateViewContents(), AAX_SUCCESS);
        auto* editor = static_cast<AAXClasses::JuceAAX_GUI&> (*gui).getEditor();
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (static_cast<OfflineAudioProcessor*> (editor->getAudioProcessor())->isAudioSuiteInstance, audioSuite);

        // The button is recognised by its tooltip, among the editor's direct children only.
        // Changing that text or nesting the button in another component breaks the
        // AudioSuite/real-time distinction made here.
        bool hasBypassButton = false;
        for (auto* child : editor->getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child))
                hasBypassButton |= button->getTooltip() == "Bypass";
        EXPECT_EQ (hasBypassButton, ! audioSuite);

        // The editor pointer taken above must not be used after this call.
        EXPECT_EQ (gui->DeleteViewContents(), AAX_SUCCESS);
        EXPECT_EQ (static_cast<AAXClasses::JuceAAX_GUI&> (*gui).getEditor(), nullptr);
    }
}
