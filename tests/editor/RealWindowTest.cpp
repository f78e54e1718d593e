#include "BypassOverlay.h"
#include "EditorTestSupport.h"
#include "ErrorWindow.h"
#include "HouseColours.h"
#include "InformationWindow.h"
#include "LookAndFeelOrvik.h"
#include "Title.h"

#include <cstdlib>
#include <functional>

// The overlays in a real window on a real (virtual) X display, photographed with
// ImageMagick's import. Runs only from the real-window CTest, which starts Xvfb
// with a window manager and names the folder for the screenshots.
namespace
{
using editortest::nearColour;

const juce::Colour background { 0xff00d0ce };

struct Host : juce::Component
{
    Host()
    {
        addAndMakeVisible (title);
        title.setBounds (10, 10, 110, 20);
        addAndMakeVisible (button);
        button.setBounds (700, 10, 80, 24);
        addChildComponent (information, 100);
        addChildComponent (error, 100);
        addChildComponent (bypass, 100);
        information.setContentSize (450, 460);
        error.setContentSize (300, 400);
        setSize (800, 600);
    }
    void paint (juce::Graphics& g) override { g.fillAll (background); }

    Title title;
    juce::TextButton button { "Button" };
    InformationWindow information;
    ErrorWindow error;
    BypassOverlay bypass;
};

juce::Image screenshot (const juce::File& file)
{
    file.deleteFile();
    juce::ChildProcess import;
    if (! import.start (juce::StringArray { "import", "-window", "root", file.getFullPathName() }))
        return {};
    // The message loop runs meanwhile, so the window keeps painting.
    const auto end = juce::Time::getMillisecondCounter() + 30000;
    while (import.isRunning() && juce::Time::getMillisecondCounter() < end)
        editortest::pumpMessages (20);
    import.waitForProcessToFinish (1000);
    return juce::ImageFileFormat::loadFrom (file);
}

// Pictures of the screen until one shows what `shows` looks for: a loaded machine may take
// its time to map, move and paint the window. At most a minute, a bound on a hang; the last
// picture either way, for the checks to report on.
juce::Image screenshotShowing (const juce::File& file, const std::function<bool (const juce::Image&)>& shows)
{
    const auto end = juce::Time::getMillisecondCounter() + 60000;
    for (;;)
    {
        editortest::pumpMessages (50);
        auto shot = screenshot (file);
        if ((shot.isValid() && shows (shot)) || juce::Time::getMillisecondCounter() > end)
            return shot;
    }
}

TEST (RealWindow, OverlaysOnScreen)
{
    const char* folderName = std::getenv ("PELN_SCREENSHOT_DIR");
    if (folderName == nullptr)
        GTEST_SKIP() << "runs from the real-window test under Xvfb";

    const juce::File folder (folderName);
    folder.createDirectory();

    LookAndFeelOrvik house;
    juce::LookAndFeel::setDefaultLookAndFeel (&house);
    {
        Host host;
        host.setTopLeftPosition (60, 50);
        host.addToDesktop (0);
        host.setVisible (true);
        host.toFront (true);
        ASSERT_NE (host.getPeer(), nullptr);

        // Where the window stands now: the window manager may still move it after it shows.
        const auto at = [&] (const juce::Image& shot, int x, int y) {
            const auto origin = host.getScreenPosition();
            return shot.getPixelAt (origin.x + x, origin.y + y);
        };
        const auto screenSize = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
        const auto dimmed = background.overlaidWith (juce::Colour (HouseColours::overlayDim));
        const auto cornersDimmed = [&] (const juce::Image& shot) {
            return nearColour (at (shot, 3, 3), dimmed, 4) && nearColour (at (shot, 15, 15), dimmed, 4)
                   && nearColour (at (shot, 790, 590), dimmed, 4) && nearColour (at (shot, 740, 20), dimmed, 4);
        };

        const auto check = [&] (const juce::Image& shot, const char* what) {
            ASSERT_TRUE (shot.isValid()) << what;
            EXPECT_EQ (shot.getWidth(), screenSize.getWidth()) << what;
            EXPECT_EQ (shot.getHeight(), screenSize.getHeight()) << what;
            // Corners of the window: the host's flat colour under the dimming layer; the
            // title and button in the host's corners are not part of the frozen picture.
            EXPECT_TRUE (nearColour (at (shot, 3, 3), dimmed, 4)) << what;
            EXPECT_TRUE (nearColour (at (shot, 15, 15), dimmed, 4)) << what;
            EXPECT_TRUE (nearColour (at (shot, 790, 590), dimmed, 4)) << what;
            EXPECT_TRUE (nearColour (at (shot, 740, 20), dimmed, 4)) << what;
        };

        const auto hostShown = [&] (const juce::Image& shot) { return nearColour (at (shot, 400, 300), background, 2); };
        {
            const auto shot = screenshotShowing (folder.getChildFile ("host.png"), hostShown);
            ASSERT_TRUE (shot.isValid());
            EXPECT_TRUE (nearColour (at (shot, 400, 300), background, 2));
        }

        host.bypass.show();
        {
            // The resume icon inside the centred button: red, or grey violet while the
            // pointer (in the middle of a fresh virtual screen) lies over it.
            const auto iconPixels = [&] (const juce::Image& shot) {
                int icon = 0;
                for (int y = 210; y < 390; ++y)
                    for (int x = 280; x < 520; ++x)
                        icon += (nearColour (at (shot, x, y), juce::Colour (HouseColours::red), 12)
                                 || nearColour (at (shot, x, y), juce::Colour (HouseColours::greyViolet), 12)) ? 1 : 0;
                return icon;
            };
            const auto shot = screenshotShowing (folder.getChildFile ("bypass_overlay.png"),
                                                 [&] (const juce::Image& s) { return cornersDimmed (s) && iconPixels (s) > 1000; });
            check (shot, "bypass");
            EXPECT_GT (iconPixels (shot), 1000);
        }
        host.bypass.hide();

        host.information.show();
        {
            // The panel's gradient starts near black violet at its top-left corner (175, 120).
            const auto panelShown = [&] (const juce::Image& s) { return at (s, 177, 122).getBrightness() < 0.25f; };
            const auto shot = screenshotShowing (folder.getChildFile ("information_window.png"),
                                                 [&] (const juce::Image& s) { return cornersDimmed (s) && panelShown (s); });
            check (shot, "information");
            EXPECT_LT (at (shot, 177, 122).getBrightness(), 0.25f);
        }
        host.information.hide();

        host.error.errorText = "The limiter could not be prepared";
        host.error.show();
        const auto bandShown = [&] (const juce::Image& s) { return at (s, 3, 102).getBrightness() < 0.25f; };
        const auto first = screenshotShowing (folder.getChildFile ("error_window.png"),
                                              [&] (const juce::Image& s) { return cornersDimmed (s) && bandShown (s); });
        check (first, "error");
        EXPECT_LT (at (first, 3, 102).getBrightness(), 0.25f); // the band from y = 100

        // Shown again and again, as every editor tick does: no step-by-step darkening.
        for (int tick = 0; tick < 5; ++tick)
        {
            host.error.show();
            editortest::pumpMessages (50);
        }
        // Waited for until the window is painted again, as the first picture was.
        const auto again = screenshotShowing (folder.getChildFile ("error_window_again.png"),
                                              [&] (const juce::Image& s) { return cornersDimmed (s) && bandShown (s); });
        check (again, "error again");
        EXPECT_TRUE (nearColour (at (again, 400, 50), at (first, 400, 50), 1));

        // Another error while the window is up: its message replaces the first one on screen.
        host.error.errorText = "Another failure, reported with a much longer message than the first one";
        host.error.show();
        const auto changedPixels = [&] (const juce::Image& s) {
            int changed = 0;
            for (int y = 200; y < 300; ++y)
                for (int x = 100; x < 800; ++x)
                    changed += nearColour (at (s, x, y), at (first, x, y), 8) ? 0 : 1;
            return changed;
        };
        const auto replaced = screenshotShowing (folder.getChildFile ("error_window_new_message.png"),
                                                 [&] (const juce::Image& s) { return cornersDimmed (s) && changedPixels (s) > 200; });
        check (replaced, "error with a new message");
        EXPECT_GT (changedPixels (replaced), 200);

        host.removeFromDesktop();
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
} // namespace
