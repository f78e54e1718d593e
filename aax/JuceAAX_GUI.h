#pragma once

#include "AAX_CEffectGUI.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace AAXClasses
{
// The user interface of one AAX instance: the plug-in's own editor, made
// when the host asks for the view and deleted with it.
class JuceAAX_GUI : public AAX_CEffectGUI
{
public:
    ~JuceAAX_GUI() override;

    static AAX_CEffectGUI* Create();

    AAX_Result CreateViewContents() override;
    AAX_Result DeleteViewContents() override;

    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }

private:
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
} // namespace AAXClasses
