#include "EditorScreenshot.h"

#include <gtest/gtest.h>

// The collapsed view's picture is named as the README names it, beside the expanded one.
TEST (EditorScreenshot, CollapsedViewGoesBesideTheExpandedOne)
{
    EXPECT_EQ (collapsedScreenshotFile (juce::File ("/home/me/shots/editor.png")).getFullPathName(),
               "/home/me/shots/editor-collapsed.png");
    EXPECT_EQ (collapsedScreenshotFile (juce::File ("/tmp/a.b.png")).getFullPathName(), "/tmp/a.b-collapsed.png");
}
