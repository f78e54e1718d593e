/*
 * Creates the plug-in's editor when the host asks for the view and destroys it on request or with
 * this object, turning exceptions during creation into an AAX error code.
 */
#include "JuceAAX_GUI.h"

#include "JuceAAX_Processor.h"

namespace AAXClasses
{
JuceAAX_GUI::~JuceAAX_GUI()
{
    DeleteViewContents();
}

AAX_CEffectGUI* JuceAAX_GUI::Create()
{
    return new (std::nothrow) JuceAAX_GUI();
}

AAX_Result JuceAAX_GUI::CreateViewContents()
{
    try
    {
        auto* processor = dynamic_cast<JuceAAX_Processor*> (EffectParameters());
        if (processor == nullptr || processor->pluginInstance == nullptr)
            return AAX_ERROR_PLUGIN_NOT_INITIALIZED;

        // A repeated request keeps the editor already held, so its state survives.
        if (editor == nullptr)
            editor.reset (processor->pluginInstance->createEditorIfNeeded());
        return AAX_SUCCESS;
    }
    catch (...)
    {
        return AAX_ERROR_UNKNOWN_EXCEPTION;
    }
}

AAX_Result JuceAAX_GUI::DeleteViewContents()
{
    // The editor tells its processor itself that it goes.
    editor.reset();
    return AAX_SUCCESS;
}
} // namespace AAXClasses
