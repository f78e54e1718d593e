#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

// The built bundle loads through JUCE's own VST3 hosting, as a host does.
TEST (HostedBundle, LoadsThroughTheVst3Format)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, PELN_VST3_BUNDLE);
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0]->name, "Peln Limiter");

    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;
    EXPECT_EQ (instance->getName(), "Peln Limiter");
}
