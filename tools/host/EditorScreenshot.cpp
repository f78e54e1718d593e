#include "EditorScreenshot.h"

#include <functional>
#include <memory>
#include <stdexcept>

namespace
{
// What a loaded machine may take to map, resize and paint a window; only a bound on a hang.
constexpr juce::uint32 windowStateLimitMs = 60000;

// Runs a tool to its end and gives its output.
juce::String runTool (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut))
        throw std::runtime_error ("cannot run " + command[0].toStdString());

    // Keep the message loop going, so the plug-in paints while the tool works; the output is
    // read as it comes, so that the tool never waits on a full pipe.
    juce::MemoryOutputStream output;
    char buffer[4096];
    const auto end = juce::Time::getMillisecondCounter() + 20000;
    while (process.isRunning() && juce::Time::getMillisecondCounter() < end)
    {
        HostedPlugin::pumpMessages (20);
        if (const auto n = process.readProcessOutput (buffer, sizeof (buffer)); n > 0)
            output.write (buffer, (size_t) n);
    }
    if (process.isRunning())
    {
        process.kill();
        throw std::runtime_error (command[0].toStdString() + " did not finish");
    }
    for (int n; (n = process.readProcessOutput (buffer, sizeof (buffer))) > 0;)
        output.write (buffer, (size_t) n);
    if (process.getExitCode() != 0)
        throw std::runtime_error (command.joinIntoString (" ").toStdString() + " failed: " + output.toString().toStdString());
    return output.toString();
}

juce::String windowId (juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        throw std::runtime_error ("the editor window has no native window");
    return "0x" + juce::String::toHexString ((juce::pointer_sized_int) peer->getNativeHandle());
}

// True once the X server shows the window at the size the framework gave it, and the
// framework has heard where the window manager put it: a click placed from the
// framework's idea of the window then lands where it aims, however late the window
// manager moved the window on a loaded machine.
bool isShownAtItsSizeAndPlace (juce::Component& window)
{
    const auto info = runTool ({ "xwininfo", "-id", windowId (window) });
    const auto value = [&info] (const char* key) { return info.fromFirstOccurrenceOf (key, false, false).trim().getIntValue(); };
    return info.contains ("IsViewable") && value ("Width:") == window.getWidth() && value ("Height:") == window.getHeight()
           && value ("Absolute upper-left X:") == window.getScreenX() && value ("Absolute upper-left Y:") == window.getScreenY();
}

// Waits, with the message loop running, until condition holds; throws after the limit.
void waitFor (const char* what, const std::function<bool()>& condition)
{
    const auto end = juce::Time::getMillisecondCounter() + windowStateLimitMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            throw std::runtime_error (std::string ("timed out waiting for ") + what);
        HostedPlugin::pumpMessages (50);
    }
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// A picture of the window once it stands on screen at its size and its drawing has settled:
// pictures are taken until two in a row, with the message loop run between them, are the
// same and have the window's size (the X server may still be resizing it, the framework
// still painting).
void capture (juce::Component& window, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    waitFor ("the window on screen at its size and place", [&window] { return isShownAtItsSizeAndPlace (window); });
    juce::Image previous;
    waitFor ("a settled picture of the window at its size", [&] {
        window.repaint();
        HostedPlugin::pumpMessages (200);
        file.deleteFile();
        runTool ({ "import", "-window", windowId (window), file.getFullPathName() });
        if (! file.existsAsFile())
            throw std::runtime_error ("no picture was written to " + file.getFullPathName().toStdString());
        auto picture = juce::ImageFileFormat::loadFrom (file);
        const auto settled = picture.getWidth() == window.getWidth() && picture.getHeight() == window.getHeight()
                             && samePixels (picture, previous);
        previous = std::move (picture);
        return settled;
    });
}
} // namespace

void saveEditorScreenshots (HostedPlugin& plugin, const juce::File& file)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.getInstance().createEditorIfNeeded());
    if (editor == nullptr)
        throw std::runtime_error ("the plug-in has no editor");

    // The native window is made only once the window has the editor's size: made first, at
    // the framework's default size, it can be configured to that size by the window manager
    // after the editor went in, which shrinks the editor to its smallest.
    juce::DocumentWindow window ("Peln Limiter", juce::Colours::black, 0, false);
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (editor.get(), true);
    window.setTopLeftPosition (40, 40);
    window.addToDesktop();
    window.setVisible (true);
    window.toFront (true);
    runTool ({ "xdotool", "mousemove", "1500", "1100" });  // no pointer read-out in the picture
    // The editor's timers draw what played into the views.
    HostedPlugin::pumpMessages (2000);
    capture (window, file);

    // The expand/collapse button is the rightmost of the icon row; the window stands on
    // screen at its size and place by now (the capture waited for it), so the click lands
    // where the framework places the button.
    const auto expanded = editor->getBounds();
    const auto origin = editor->getScreenPosition();
    const int x = origin.x + editor->getWidth() - 28 + 10;
    const int y = origin.y + 20;
    runTool ({ "xdotool", "mousemove", "--sync", juce::String (x), juce::String (y), "click", "1" });
    waitFor ("the view to collapse", [&] { return editor->getBounds() != expanded; });
    runTool ({ "xdotool", "mousemove", "1500", "1100" });
    HostedPlugin::pumpMessages (500);
    capture (window, collapsedScreenshotFile (file));

    window.clearContentComponent();
    window.setVisible (false);
    editor.reset();
    HostedPlugin::pumpMessages (200);
}

juce::File collapsedScreenshotFile (const juce::File& file)
{
    return file.getSiblingFile (file.getFileNameWithoutExtension() + "-collapsed" + file.getFileExtension());
}
