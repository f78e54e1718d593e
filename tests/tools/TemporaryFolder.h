#pragma once

#include <juce_core/juce_core.h>

// A fresh folder for one test, removed with everything in it at the end.
struct TemporaryFolder
{
    TemporaryFolder() : folder (juce::File::createTempFile ("peln-tools-test"))
    {
        folder.createDirectory();
    }
    ~TemporaryFolder() { folder.deleteRecursively(); }

    std::string path (const char* name) const { return folder.getChildFile (name).getFullPathName().toStdString(); }

    juce::File folder;
};
