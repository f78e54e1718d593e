#include "BlurBackgroundComponent.h"
#include "BypassOverlay.h"
#include "EditorTestSupport.h"
#include "HouseColours.h"
#include "InformationWindow.h"

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace
{
// Resident memory of this process, from the kernel's own count.
double residentMegabytes()
{
    long pages = 0, resident = 0;
    if (auto* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

// Stands in for a huge editor: its own painting is a gradient over the whole area.
struct HugeParent : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff23183e), 0.0f, 0.0f, juce::Colour (0xff080016),
                                                 (float) getWidth(), (float) getHeight(), false));
        g.fillAll();
    }
};

// The parent's gradient under the dimming layer where the test looks, a quarter of the way along the
// diagonal, beside the overlays' content.
juce::Colour dimmedParentAtProbe (int)
{
    const float t = 0.25f;
    const auto parent = juce::Colour (0xff23183e).interpolatedWith (juce::Colour (0xff080016), t);
    return editortest::blended (parent, juce::Colour (HouseColours::overlayDim));
}

struct OpenedOverlay
{
    double addedMegabytes = 0.0;
    double seconds = 0.0;
    juce::Colour probe;
};

// Shows the overlay over a parent of the given size and paints all of it, as a window's first repaint does,
// into an image that stands for the window's own backing store (made before the count starts). The growth
// counted is what stays while the overlay is up.
OpenedOverlay open (BlurBackgroundComponent& overlay, int size)
{
    HugeParent parent;
    parent.setOpaque (true);
    parent.setSize (size, size);
    parent.addChildComponent (overlay);
    juce::Image window (juce::Image::RGB, size, size, true);
    window.clear (window.getBounds(), juce::Colours::white);  // resident before the count starts

    OpenedOverlay result;
    const double before = residentMegabytes();
    const auto start = juce::Time::getMillisecondCounterHiRes();

    overlay.show();
    {
        juce::Graphics g (window);
        overlay.paintEntireComponent (g, true);
    }

    result.seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    result.addedMegabytes = residentMegabytes() - before;
    result.probe = window.getPixelAt (size / 4, size / 4);
    parent.removeChildComponent (&overlay);
    return result;
}
} // namespace

// A window of 10240 x 10240 px: the overlay keeps a picture of the editor at a bounded size and no full-size
// cache of itself, so opening one takes a bounded share of memory. The time is only a bound against a hang.
namespace
{
template <typename Overlay>
void expectBoundedOpeningOnAHugeWindow (const char* name)
{
    Overlay overlay;
    const auto opened = open (overlay, 10240);
    std::printf ("%s at 10240 x 10240: %.0f MB added, %.2f s\n", name, opened.addedMegabytes, opened.seconds);
    EXPECT_LT (opened.addedMegabytes, 200.0);
    EXPECT_LT (opened.seconds, 20.0);
    EXPECT_TRUE (editortest::nearColour (opened.probe, dimmedParentAtProbe (10240), 6));
}
} // namespace

TEST (OverlayMemory, OpeningABypassOverlayOnAHugeWindowStaysBounded)
{
    expectBoundedOpeningOnAHugeWindow<BypassOverlay> ("bypass overlay");
}

TEST (OverlayMemory, OpeningTheInformationWindowOnAHugeWindowStaysBounded)
{
    expectBoundedOpeningOnAHugeWindow<InformationWindow> ("information window");
}

// Below the bound the picture keeps the editor's full resolution; above it the picture covers the same area,
// smaller, and is stretched over the overlay.
TEST (OverlayMemory, SnapshotKeepsFullResolutionUpToTheBound)
{
    struct Case
    {
        int width, height;
        bool fullResolution;
    };
    const Case cases[] = { { 800, 600, true }, { 2048, 2048, true }, { 4000, 3000, false }, { 10240, 10240, false } };
    for (const auto& c : cases)
    {
        HugeParent parent;
        parent.setSize (c.width, c.height);
        BypassOverlay overlay;
        parent.addChildComponent (overlay);
        overlay.show();
        const auto picture = overlay.getSnapshot().getBounds();
        if (c.fullResolution)
        {
            EXPECT_EQ (picture, parent.getLocalBounds()) << c.width;
        }
        else
        {
            EXPECT_LE ((double) picture.getWidth() * picture.getHeight(), 2048.0 * 2048.0 * 1.01) << c.width;
            EXPECT_NEAR ((double) picture.getWidth() / picture.getHeight(), (double) c.width / c.height, 0.01) << c.width;
        }
        // The parent's gradient runs from its top-left to its bottom-right corner in the picture as well.
        const auto topLeft = overlay.getSnapshot().getPixelAt (0, 0);
        const auto bottomRight = overlay.getSnapshot().getPixelAt (picture.getWidth() - 1, picture.getHeight() - 1);
        EXPECT_TRUE (editortest::nearColour (topLeft, juce::Colour (0xff23183e), 4)) << c.width;
        EXPECT_EQ (topLeft.getAlpha(), 255) << c.width;
        EXPECT_TRUE (editortest::nearColour (bottomRight, juce::Colour (0xff080016), 4)) << c.width;
        parent.removeChildComponent (&overlay);
    }
}
