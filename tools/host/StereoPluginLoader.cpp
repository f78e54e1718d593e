/*
 * Scans the file, creates an instance of the first description found and then requests the stereo
 * layout, turning a failed scan or creation into an exception.
 */
#include "StereoPluginLoader.h"

#include <stdexcept>

std::unique_ptr<juce::AudioPluginInstance> loadStereoPlugin (juce::AudioPluginFormat& format,
                                                             const juce::String& fileOrIdentifier,
                                                             double sampleRate, int blockSize)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, fileOrIdentifier);
    if (found.isEmpty())
        throw std::runtime_error ("no " + format.getName().toStdString() + " plug-in found in "
                                  + fileOrIdentifier.toStdString());

    juce::String error;
    // found[0] is there because the empty case has thrown already. A failed creation returns null
    // and leaves its reason in error, which the exception passes on.
    auto instance = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
    if (instance == nullptr)
        throw std::runtime_error ("cannot load " + fileOrIdentifier.toStdString() + ": " + error.toStdString());

    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    instance->setBusesLayout (stereo);
    return instance;
}
