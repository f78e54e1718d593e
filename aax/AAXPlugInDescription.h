#pragma once

#include "AAX_EffectDescriptor.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace AAXClasses
{
// Describes the effect when the host loads the library: names, category,
// meters, the factories of the parameters object, the editor and the offline
// host processor, and one component per supported pair of mono or stereo
// stems.
AAX_Result getPlugInDescription (AAX_EffectDescriptor& descriptor);

// The component for one layout of the plug-in.
AAX_ComponentDescriptor createDescriptor (const juce::AudioProcessor::BusesLayout& layout, juce::AudioProcessor& processor);
} // namespace AAXClasses
