#include "BypassOverlay.h"
#include "EditorTestSupport.h"
#include "ErrorWindow.h"
#include "HouseColours.h"
#include "InformationWindow.h"
#include "LookAndFeelOrvik.h"
#include "Title.h"

#include <cstdlib>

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
    editortest::pumpMessages (400);
    file.deleteFile();
    juce::ChildProcess import;
    if (! import.start (juce::StringArray { "import", "-window", "root", file.getFullPathName() }))
        return {};
    import.waitForProcessToFinish (30000);
    return juce::ImageFileFormat::loadFrom (file);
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
        editortest::pumpMessages (500);
        ASSERT_NE (host.getPeer(), nullptr);

        const auto origin = host.getScreenPosition();
        const auto screenSize = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
        const auto dimmed = background.overlaidWith (juce::Colour (HouseColours::overlayDim));
        const auto at = [&] (const juce::Image& shot, int x, int y) { return shot.getPixelAt (origin.x + x, origin.y + y); };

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

        {
            const auto shot = screenshot (folder.getChildFile ("host.png"));
            ASSERT_TRUE (shot.isValid());
            EXPECT_TRUE (nearColour (at (shot, 400, 300), background, 2));
        }

        host.bypass.show();
        {
            const auto shot = screenshot (folder.getChildFile ("bypass_overlay.png"));
            check (shot, "bypass");
            // The resume icon inside the centred button: red, or grey violet while the
            // pointer (in the middle of a fresh virtual screen) lies over it.
            int icon = 0;
            for (int y = 210; y < 390; ++y)
                for (int x = 280; x < 520; ++x)
                    icon += (nearColour (at (shot, x, y), juce::Colour (HouseColours::red), 12)
                             || nearColour (at (shot, x, y), juce::Colour (HouseColours::greyViolet), 12)) ? 1 : 0;
            EXPECT_GT (icon, 1000);
        }
        host.bypass.hide();

        host.information.show();
        {
            const auto shot = screenshot (folder.getChildFile ("information_window.png"));
            check (shot, "information");
            // The panel's gradient starts near black violet at its top-left corner (175, 120).
            const auto corner = at (shot, 177, 122);
            EXPECT_LT (corner.getBrightness(), 0.25f);
        }
        host.information.hide();

        host.error.errorText = "The limiter could not be prepared";
        host.error.show();
        const auto first = screenshot (folder.getChildFile ("error_window.png"));
        check (first, "error");
        EXPECT_LT (at (first, 3, 102).getBrightness(), 0.25f); // the band from y = 100

        // Shown again and again, as every editor tick does: no step-by-step darkening.
        for (int tick = 0; tick < 5; ++tick)
        {
            host.error.show();
            editortest::pumpMessages (50);
        }
        const auto again = screenshot (folder.getChildFile ("error_window_again.png"));
        check (again, "error again");
        EXPECT_TRUE (nearColour (at (again, 400, 50), at (first, 400, 50), 1));

        // Another error while the window is up: its message replaces the first one on screen.
        host.error.errorText = "Another failure, reported with a much longer message than the first one";
        host.error.show();
        const auto replaced = screenshot (folder.getChildFile ("error_window_new_message.png"));
        check (replaced, "error with a new message");
        int changed = 0;
        for (int y = 200; y < 300; ++y)
            for (int x = 100; x < 800; ++x)
                changed += nearColour (at (replaced, x, y), at (first, x, y), 8) ? 0 : 1;
        EXPECT_GT (changed, 200);

        host.removeFromDesktop();
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
} // namespace
