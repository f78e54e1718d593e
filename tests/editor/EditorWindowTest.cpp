#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <set>

#if defined(PELN_HOST_BINARY)
namespace
{
juce::Image loadPicture (const juce::File& file)
{
    auto image = juce::ImageFileFormat::loadFrom (file);
    EXPECT_TRUE (image.isValid()) << file.getFullPathName();
    return image;
}

void expectColour (const juce::Image& image, int x, int y, juce::uint32 argb, int tolerance)
{
    const auto pixel = image.getPixelAt (x, y);
    const juce::Colour expected (argb);
    EXPECT_NEAR (pixel.getRed(), expected.getRed(), tolerance) << x << "," << y;
    EXPECT_NEAR (pixel.getGreen(), expected.getGreen(), tolerance) << x << "," << y;
    EXPECT_NEAR (pixel.getBlue(), expected.getBlue(), tolerance) << x << "," << y;
}

// Pixels of the true-peak area's cyan (green and blue well above red).
int cyanPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            n += p.getGreen() > p.getRed() + 30 && p.getBlue() > p.getRed() + 30 ? 1 : 0;
        }
    return n;
}

int distinctColours (const juce::Image& image, juce::Rectangle<int> area)
{
    std::set<juce::uint32> colours;
    for (int y = area.getY(); y < area.getBottom(); y += 2)
        for (int x = area.getX(); x < area.getRight(); x += 2)
            colours.insert (image.getPixelAt (x, y).getARGB());
    return (int) colours.size();
}
} // namespace

// The built bundle, hosted through JUCE's VST3 hosting in the harness, after a minute of programme material:
// its editor in a real window, expanded and collapsed. Runs from the real-window test, which provides the
// virtual display with a window manager and the folder for the pictures.
TEST (RealWindow, HostedEditorExpandedAndCollapsed)
{
    const char* folderName = std::getenv ("PELN_SCREENSHOT_DIR");
    if (folderName == nullptr)
        GTEST_SKIP() << "runs from the real-window test under Xvfb";

    const juce::File folder (folderName);
    folder.createDirectory();
    const auto expanded = folder.getChildFile ("editor.png");
    const auto collapsed = folder.getChildFile ("editor-collapsed.png");
    expanded.deleteFile();
    collapsed.deleteFile();

    juce::ChildProcess harness;
    ASSERT_TRUE (harness.start (juce::StringArray { PELN_HOST_BINARY, "--plugin", PELN_VST3_BUNDLE, "--screenshot",
                                                    expanded.getFullPathName() }));
    const auto output = harness.readAllProcessOutput();
    ASSERT_TRUE (harness.waitForProcessToFinish (180000));
    ASSERT_EQ (harness.getExitCode(), 0u) << output;

    const auto big = loadPicture (expanded);
    EXPECT_EQ (big.getWidth(), 800);
    EXPECT_EQ (big.getHeight(), 600);
    // The background gradient above the display and beside it at the bottom; the minute of programme drawn as
    // the true-peak area over a good part of the graph.
    expectColour (big, 300, 4, 0xff23183e, 4);
    expectColour (big, 4, 596, 0xff080016, 4);
    EXPECT_GT (distinctColours (big, { 10, 140, 580, 440 }), 20);
    EXPECT_GT (cyanPixels (big, { 10, 140, 580, 440 }), 580 * 440 / 5);

    const auto small = loadPicture (collapsed);
    EXPECT_EQ (small.getWidth(), 190);
    EXPECT_EQ (small.getHeight(), 135);
    expectColour (small, 150, 3, 0xff23183e, 4);
}
#endif
