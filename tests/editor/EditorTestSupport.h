#pragma once

#include "LookAndFeelOrvik.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

// Helpers of the editor tests: JUCE's GUI runs headless for all of them.
namespace editortest
{
// The first child of `parent` (at any depth) with the given component name.
template <typename Type = juce::Component>
Type* findChild (juce::Component& parent, const juce::String& name)
{
    for (auto* child : parent.getChildren())
    {
        if (child->getName() == name)
            if (auto* typed = dynamic_cast<Type*> (child))
                return typed;
        if (auto* found = findChild<Type> (*child, name))
            return found;
    }
    return nullptr;
}

// Delivers pending asynchronous messages (slider notifications and the like).
inline void pumpMessages (int milliseconds = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

inline juce::Image render (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

inline bool nearColour (juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    return std::abs ((int) actual.getRed() - (int) expected.getRed()) <= tolerance
        && std::abs ((int) actual.getGreen() - (int) expected.getGreen()) <= tolerance
        && std::abs ((int) actual.getBlue() - (int) expected.getBlue()) <= tolerance;
}

// `over` blended onto an opaque `under` as the renderer does it.
inline juce::Colour blended (juce::Colour under, juce::Colour over)
{
    return under.overlaidWith (over);
}

// Keeps PNGs of what the tests drew in the build folder, for a person to look at.
inline void keepPicture (const juce::Image& image, const juce::String& name)
{
    auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("editor_pictures");
    folder.createDirectory();
    auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}
// The house look as the editor installs it, for the pictures a person looks at.
struct HouseLookInstalled
{
    HouseLookInstalled() { house.installAsDefault(); }
    ~HouseLookInstalled()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
    }
    LookAndFeelOrvik house;
};
} // namespace editortest
