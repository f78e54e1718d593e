#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

// Reads XML that comes from outside the process (a block from a host's
// project, a file on disk) into the framework's element tree. The bytes go
// to expat, a parser written and fuzzed for hostile input, never to the
// framework's own parser, which can spin for ever on some malformed text.
//
// Text that is not well-formed, or not strict UTF-8, or has a document type
// declaration (and with it entity definitions, external entities and their
// expansion), or passes any of the bounds below, yields null. For
// well-formed text within the bounds the tree is the one the framework's
// parser builds: attributes in their written order, character data merged
// across comments into one text element and dropped when it is only white
// space, a CDATA section as a text element of its own, processing
// instructions left out.
//
// Called on the message thread or the analytics thread; allocates.
struct XmlReadLimits
{
    std::size_t maxBytes = 0;                // the whole text
    int maxDepth = 0;                        // the root counts as depth 1
    int maxElements = 0;                     // in the whole document
    int maxAttributesPerElement = 0;
    std::size_t maxAttributeValueBytes = 0;  // one attribute's value
    std::size_t maxTextBytes = 0;            // one text element's content
    std::size_t maxNameBytes = 0;            // one element or attribute name
};

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const char* text, std::size_t length, const XmlReadLimits& limits);

// Strict UTF-8 with no zero byte: what the framework's strings take as text.
bool isStrictUtf8WithoutZeros (const char* text, std::size_t length);
