#include "EditorScreenshot.h"

#include <memory>
#include <stdexcept>

namespace
{
void runTool (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut))
        throw std::runtime_error ("cannot run " + command[0].toStdString());

    // Keep the message loop going, so the plug-in paints while the tool works.
    const auto end = juce::Time::getMillisecondCounter() + 20000;
    while (process.isRunning() && juce::Time::getMillisecondCounter() < end)
        HostedPlugin::pumpMessages (20);
    if (process.isRunning())
    {
        process.kill();
        throw std::runtime_error (command[0].toStdString() + " did not finish");
    }
    if (process.getExitCode() != 0)
        throw std::runtime_error (command.joinIntoString (" ").toStdString() + " failed: "
                                  + process.readAllProcessOutput().toStdString());
}

juce::String windowId (juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        throw std::runtime_error ("the editor window has no native window");
    return "0x" + juce::String::toHexString ((juce::pointer_sized_int) peer->getNativeHandle());
}

void capture (juce::Component& window, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    runTool ({ "import", "-window", windowId (window), file.getFullPathName() });
    if (! file.existsAsFile())
        throw std::runtime_error ("no picture was written to " + file.getFullPathName().toStdString());
}
} // namespace

void saveEditorScreenshots (HostedPlugin& plugin, const juce::File& file)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.getInstance().createEditorIfNeeded());
    if (editor == nullptr)
        throw std::runtime_error ("the plug-in has no editor");

    juce::DocumentWindow window ("Peln Limiter", juce::Colours::black, 0, true);
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (editor.get(), true);
    window.setTopLeftPosition (40, 40);
    window.setVisible (true);
    window.toFront (true);
    runTool ({ "xdotool", "mousemove", "1500", "1100" });  // no pointer read-out in the picture
    HostedPlugin::pumpMessages (2000);
    capture (window, file);

    // The expand/collapse button is the rightmost of the icon row.
    const auto origin = editor->getScreenPosition();
    const int x = origin.x + editor->getWidth() - 28 + 10;
    const int y = origin.y + 20;
    runTool ({ "xdotool", "mousemove", "--sync", juce::String (x), juce::String (y), "click", "1" });
    HostedPlugin::pumpMessages (2000);
    runTool ({ "xdotool", "mousemove", "1500", "1100" });
    HostedPlugin::pumpMessages (500);
    capture (window, file.getSiblingFile (file.getFileNameWithoutExtension() + "-collapsed" + file.getFileExtension()));

    window.clearContentComponent();
    window.setVisible (false);
    editor.reset();
    HostedPlugin::pumpMessages (200);
}
