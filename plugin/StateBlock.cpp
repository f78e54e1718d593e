#include "StateBlock.h"

#include "AttributeNumbers.h"
#include "ParameterTable.h"
#include "UntrustedXml.h"

#include <cmath>

const char* const stateElementName = "PelnLimiterState";

namespace
{
constexpr juce::uint32 binaryXmlMagic = 0x21324356;

// Editor limits: the dB scale's scaling range, the history view's smallest
// milliseconds per pixel up to what a zoom window over the longest session a
// history holds (about 910 days) on the narrowest window needs, and the
// window's resize limits.
constexpr double minVerticalScaling = 10.0, maxVerticalScaling = 100.0;
constexpr double minHorizontalScaling = 2.0, maxHorizontalScaling = 1.0e9;
constexpr double minWindowWidth = 190.0, minWindowHight = 135.0, maxWindowSide = 10240.0;

// What a state block may hold, each bound with room to spare over what this
// plug-in writes.
XmlReadLimits stateLimits()
{
    XmlReadLimits limits;
    // The text is almost all the session's base-64 histories: three of one
    // float per 20 ms, about 800 bytes a second of the host's timeline that was
    // played through, so a gigabyte holds some fifteen days of it.
    limits.maxBytes = 1u << 30;
    limits.maxAttributeValueBytes = limits.maxBytes;
    // The state, the parameter tree, a parameter: three deep.
    limits.maxDepth = 16;
    // One element per parameter and two more.
    limits.maxElements = 1024;
    // Eight on the state, two on a parameter.
    limits.maxAttributesPerElement = 64;
    // A state holds no text at all.
    limits.maxTextBytes = 64 * 1024;
    // The longest name written is 21 characters.
    limits.maxNameBytes = 256;
    return limits;
}

bool readNumber (const juce::XmlElement& state, const char* name, double& value)
{
    if (! state.hasAttribute (name))
        return false;
    // As text converts to a number; integers through the same conversion, so
    // that no count of digits can overflow them.
    const auto text = state.getStringAttribute (name);
    if (! isReadableAsDecimal (text))
        return false;
    value = text.getDoubleValue();
    return std::isfinite (value);
}

void readClamped (const juce::XmlElement& state, const char* name, double low, double high, float& target)
{
    if (double value; readNumber (state, name, value))
        target = static_cast<float> (juce::jlimit (low, high, value));
}

void readClamped (const juce::XmlElement& state, const char* name, double low, double high, int& target)
{
    if (double value; readNumber (state, name, value))
        target = static_cast<int> (juce::jlimit (low, high, value));
}

void readFlag (const juce::XmlElement& state, const char* name, bool& target)
{
    if (! state.hasAttribute (name))
        return;
    const auto text = state.getStringAttribute (name).trim();
    if (text.equalsIgnoreCase ("true") || text.equalsIgnoreCase ("yes"))
        target = true;
    else if (! isReadableAsDecimal (text))
        return;
    else if (const auto value = text.getDoubleValue(); ! std::isnan (value))
        target = value != 0.0;
}
} // namespace

std::unique_ptr<juce::XmlElement> makeStateElement (const juce::String& cachedSession, const ViewSettings& settings)
{
    auto state = std::make_unique<juce::XmlElement> (stateElementName);
    state->setAttribute ("CachedLimitingSession", cachedSession);
    state->setAttribute ("ThresholdInDb", static_cast<double> (settings.thresholdInDb));
    state->setAttribute ("IsSynchronisedToHost", settings.isSynchronisedToHost ? 1 : 0);
    state->setAttribute ("HorizontalScaling", static_cast<double> (settings.horizontalScaling));
    state->setAttribute ("IsViewExpanded", settings.isViewExpanded ? 1 : 0);
    state->setAttribute ("VerticalScaling", static_cast<double> (settings.verticalScaling));
    state->setAttribute ("WindowWidth", settings.windowWidth);
    state->setAttribute ("WindowHight", settings.windowHight);
    return state;
}

void writeStateBlock (const juce::XmlElement& state, juce::MemoryBlock& destData)
{
    destData.reset();
    {
        juce::MemoryOutputStream out (destData, false);
        out.writeInt (static_cast<int> (binaryXmlMagic));
        out.writeInt (0);
        state.writeTo (out, juce::XmlElement::TextFormat().singleLine().withoutHeader());
        out.writeByte (0);
    }
    // The text's length, without the closing zero byte.
    const auto length = static_cast<juce::uint32> (destData.getSize() - 9);
    const auto littleEndian = juce::ByteOrder::swapIfBigEndian (length);
    destData.copyFrom (&littleEndian, 4, sizeof (littleEndian));
}

std::unique_ptr<juce::XmlElement> parseStateBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != binaryXmlMagic)
        return {};
    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
    if (length <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    const auto textLength = static_cast<size_t> (std::min (sizeInBytes - 8, length));
    static const auto limits = stateLimits();
    return parseUntrustedXml (text, textLength, limits);
}

void readViewSettings (const juce::XmlElement& state, ViewSettings& settings)
{
    readClamped (state, "ThresholdInDb", ParameterTable::threshold.minimum, ParameterTable::threshold.maximum, settings.thresholdInDb);
    readFlag (state, "IsSynchronisedToHost", settings.isSynchronisedToHost);
    readClamped (state, "HorizontalScaling", minHorizontalScaling, maxHorizontalScaling, settings.horizontalScaling);
    readClamped (state, "VerticalScaling", minVerticalScaling, maxVerticalScaling, settings.verticalScaling);
    readFlag (state, "IsViewExpanded", settings.isViewExpanded);
    readClamped (state, "WindowHight", minWindowHight, maxWindowSide, settings.windowHight);
    readClamped (state, "WindowWidth", minWindowWidth, maxWindowSide, settings.windowWidth);
}

std::unique_ptr<juce::XmlElement> readParameterTree (const juce::XmlElement& state, const juce::String& treeType)
{
    const auto* tree = state.getChildByName (treeType);
    if (tree == nullptr)
        return {};
    auto copy = std::make_unique<juce::XmlElement> (*tree);
    for (auto* parameter : copy->getChildIterator())
        if (const auto value = parameter->getStringAttribute ("value");
            parameter->hasAttribute ("value") && (! isReadableAsDecimal (value) || ! std::isfinite (value.getDoubleValue())))
            parameter->removeAttribute ("value");
    return copy;
}
