#include "StateBlock.h"

#include <cmath>

const char* const stateElementName = "PelnLimiterState";

namespace
{
constexpr juce::uint32 binaryXmlMagic = 0x21324356;
constexpr int maxNesting = 16;

// Editor limits: the dB scale's scaling range, the history view's smallest
// milliseconds per pixel up to what a zoom window over the longest session a
// history holds (about 910 days) on the narrowest window needs, and the
// window's resize limits.
constexpr double minVerticalScaling = 10.0, maxVerticalScaling = 100.0;
constexpr double minHorizontalScaling = 2.0, maxHorizontalScaling = 1.0e9;
constexpr double minWindowWidth = 190.0, minWindowHight = 135.0, maxWindowSide = 10240.0;
constexpr double minThresholdDb = -60.0, maxThresholdDb = 0.0;

// Nesting depth of the text's elements, skipping quoted attribute values;
// -1 for a declaration ("<!") or an unterminated construct.
int nestingDepth (const char* text, size_t length)
{
    int depth = 0, deepest = 0;
    for (size_t i = 0; i < length; ++i)
    {
        if (text[i] != '<')
            continue;
        if (i + 1 >= length || text[i + 1] == '!')
            return -1;
        const bool closing = text[i + 1] == '/';
        const bool instruction = text[i + 1] == '?';
        char quote = 0;
        size_t j = i + 1;
        for (; j < length; ++j)
        {
            const char c = text[j];
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
                break;
        }
        if (j >= length)
            return -1;
        const bool selfClosing = text[j - 1] == '/';
        if (closing)
            --depth;
        else if (! instruction && ! selfClosing)
            deepest = std::max (deepest, ++depth);
        else
            deepest = std::max (deepest, depth + 1);
        i = j;
    }
    return deepest;
}

// Strict UTF-8 without zero bytes: the framework's strings and its XML
// parser take their text as valid and read past the end of anything else.
bool isValidUtf8 (const char* text, size_t length)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);
    for (size_t i = 0; i < length;)
    {
        const auto lead = bytes[i];
        if (lead == 0)
            return false;
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        size_t extra = 0;
        unsigned char low = 0x80, high = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            extra = 2;
            low = lead == 0xe0 ? 0xa0 : 0x80;
            high = lead == 0xed ? 0x9f : 0xbf;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            extra = 3;
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;
        }
        else
            return false;
        if (length - i <= extra)
            return false;
        if (bytes[i + 1] < low || bytes[i + 1] > high)
            return false;
        for (size_t k = 2; k <= extra; ++k)
            if ((bytes[i + k] & 0xc0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

bool readNumber (const juce::XmlElement& state, const char* name, double& value)
{
    if (! state.hasAttribute (name))
        return false;
    // As text converts to a number; integers through the same conversion, so
    // that no count of digits can overflow them.
    value = state.getStringAttribute (name).getDoubleValue();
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
    if (! isValidUtf8 (text, textLength))
        return {};
    const auto depth = nestingDepth (text, textLength);
    if (depth < 0 || depth > maxNesting)
        return {};
    return juce::parseXML (juce::String::fromUTF8 (text, static_cast<int> (textLength)));
}

void readViewSettings (const juce::XmlElement& state, ViewSettings& settings)
{
    readClamped (state, "ThresholdInDb", minThresholdDb, maxThresholdDb, settings.thresholdInDb);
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
        if (parameter->hasAttribute ("value") && ! std::isfinite (parameter->getStringAttribute ("value").getDoubleValue()))
            parameter->removeAttribute ("value");
    return copy;
}
