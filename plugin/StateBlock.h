#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// The host state block: the framework's binary XML (magic, text length,
// UTF-8 text, a zero byte) of one "PelnLimiterState" element with the cached
// limiting session, the threshold, the view settings and the window size,
// and the parameter tree as its child.
struct ViewSettings
{
    float thresholdInDb = 0.0f;
    bool isSynchronisedToHost = true;
    float horizontalScaling = 50.0f;
    bool isViewExpanded = true;
    float verticalScaling = 16.0f;
    int windowWidth = 800;
    int windowHight = 600;
};

extern const char* const stateElementName;

// The element with its attributes in their saved order; the caller adds the
// parameter tree.
std::unique_ptr<juce::XmlElement> makeStateElement (const juce::String& cachedSession, const ViewSettings& settings);

// The block of an element: the framework's binary XML, with the element's
// text on one line and without an XML header.
void writeStateBlock (const juce::XmlElement& state, juce::MemoryBlock& destData);

// The element of a block, or null for anything that is not one. The text is
// read as untrusted input (see UntrustedXml.h): text that is not strict UTF-8
// or not well-formed, document type declarations, and anything larger,
// deeper or wider than a state block can be, are refused.
std::unique_ptr<juce::XmlElement> parseStateBlock (const void* data, int sizeInBytes);

// Reads the attributes that are there into settings, each limited to what
// the editor can show; a value that is missing or not a number keeps the
// current one.
void readViewSettings (const juce::XmlElement& state, ViewSettings& settings);

// A copy of the child parameter tree of the given type, or null. Parameter
// values that are not finite numbers are dropped, so those parameters keep
// their defaults.
std::unique_ptr<juce::XmlElement> readParameterTree (const juce::XmlElement& state, const juce::String& treeType);
