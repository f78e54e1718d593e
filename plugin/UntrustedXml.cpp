/*
 * Checks the bytes for strict UTF-8, then feeds the whole text to expat once, whose callbacks
 * build the tree on a stack of open elements. Each tag or CDATA boundary flushes the text gathered
 * so far, and each closing element takes its children and moves to its parent, or becomes the
 * root. The first refusal sets a flag and stops the parser. The caller then gets null, never a
 * partial tree.
 */
#include "UntrustedXml.h"

#include <expat.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Builds the tree from expat's callbacks. Children are collected per open
// element and linked in once it closes: the framework's append walks the
// whole list of children, which would make a wide element quadratic.
class TreeBuilder
{
public:
    // Expat keeps this object's address and the object keeps references to the parser and the
    // limits. It must therefore stay where it was built, and both must outlive the parse.
    TreeBuilder (XML_Parser parserToUse, const XmlReadLimits& limitsToUse) : parser (parserToUse), limits (limitsToUse)
    {
        XML_SetUserData (parser, this);
        XML_SetElementHandler (parser, startElement, endElement);
        XML_SetCharacterDataHandler (parser, characterData);
        XML_SetCdataSectionHandler (parser, startCdata, endCdata);
        // No document type: without one there are no entity definitions to
        // expand and no external entities to fetch.
        XML_SetStartDoctypeDeclHandler (parser, startDoctype);
        // Entity declarations can stand only inside a document type, which is already refused at
        // its start, so this is a second barrier.
        XML_SetEntityDeclHandler (parser, entityDeclaration);
        XML_SetParamEntityParsing (parser, XML_PARAM_ENTITY_PARSING_NEVER);
    }

    bool hasFailed() const { return failed; }
    std::unique_ptr<juce::XmlElement> takeRoot() { return std::move (root); }

private:
    struct OpenElement
    {
        std::unique_ptr<juce::XmlElement> element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
    };

    static TreeBuilder& of (void* userData) { return *static_cast<TreeBuilder*> (userData); }

    // Stopping without resumption makes XML_Parse return an error, but expat may still deliver a
    // few callbacks afterwards. That is why the handlers test the flag before they touch the tree.
    void fail()
    {
        if (! failed)
            XML_StopParser (parser, XML_FALSE);
        failed = true;
    }

    static juce::String textOf (const char* text, std::size_t length)
    {
        return juce::String::fromUTF8 (text, static_cast<int> (length));
    }

    // The length is tested in bytes before any string is made. The result is meaningful only when
    // this returns true.
    bool isAcceptableName (const char* name, juce::String& result)
    {
        const auto length = std::strlen (name);
        if (length == 0 || length > limits.maxNameBytes)
            return false;
        result = textOf (name, length);
        return juce::XmlElement::isValidXmlName (result);
    }

    // Character data since the last tag becomes a text element unless it is
    // only white space, as the framework's parser keeps it.
    void flushText()
    {
        // Runs before each tag and CDATA section, so text keeps its place among its siblings:
        // a<b/>c gives text, element, text.
        if (pendingText.empty())
            return;
        auto text = textOf (pendingText.data(), pendingText.size());
        pendingText.clear();
        if (! openElements.empty() && text.containsNonWhitespaceChars())
            openElements.back().children.emplace_back (juce::XmlElement::createTextElement (text));
    }

    static void startElement (void* userData, const XML_Char* name, const XML_Char** attributes)
    {
        auto& self = of (userData);
        if (self.failed)
            return;
        self.flushText();
        // The stack size is the number of ancestors, so with a maxDepth of 1 the root passes (0 >=
        // 1 is false) and its first child is refused.
        if (static_cast<int> (self.openElements.size()) >= self.limits.maxDepth || ++self.numElements > self.limits.maxElements)
            return self.fail();

        juce::String tagName;
        if (! self.isAcceptableName (name, tagName))
            return self.fail();
        auto element = std::make_unique<juce::XmlElement> (tagName);

        int numAttributes = 0;
        // Expat passes names and values alternately in one array that ends with a null, hence the
        // step of two.
        for (auto** attribute = attributes; *attribute != nullptr; attribute += 2)
        {
            juce::String attributeName;
            const auto valueLength = std::strlen (attribute[1]);
            if (++numAttributes > self.limits.maxAttributesPerElement || valueLength > self.limits.maxAttributeValueBytes
                || ! self.isAcceptableName (attribute[0], attributeName))
                return self.fail();
            element->setAttribute (juce::Identifier (attributeName), textOf (attribute[1], valueLength));
        }
        self.openElements.push_back ({ std::move (element), {} });
    }

    static void endElement (void* userData, const XML_Char*)
    {
        auto& self = of (userData);
        if (self.failed || self.openElements.empty())
            return;
        // Trailing text belongs to the closing element, so it must be flushed before that element
        // leaves the stack.
        self.flushText();
        auto closed = std::move (self.openElements.back());
        self.openElements.pop_back();
        // Prepending takes constant time, so walking backwards restores the written order in
        // linear time: c, b, a are prepended to give a, b, c. Each release hands the child to its
        // parent.
        for (auto child = closed.children.rbegin(); child != closed.children.rend(); ++child)
            closed.element->prependChildElement (child->release());

        if (self.openElements.empty())
            self.root = std::move (closed.element);
        else
            self.openElements.back().children.push_back (std::move (closed.element));
    }

    static void characterData (void* userData, const XML_Char* text, int length)
    {
        auto& self = of (userData);
        if (self.failed || length <= 0)
            return;
        auto& target = self.inCdata ? self.cdataText : self.pendingText;
        // Expat may split one run of text over several calls, so the limit applies to the sum:
        // with a limit of 10 and 8 bytes held, a piece of 3 is refused.
        if (target.size() + static_cast<std::size_t> (length) > self.limits.maxTextBytes)
            return self.fail();
        target.append (text, static_cast<std::size_t> (length));
    }

    static void startCdata (void* userData)
    {
        auto& self = of (userData);
        if (self.failed)
            return;
        self.flushText();
        self.inCdata = true;
        self.cdataText.clear();
    }

    static void endCdata (void* userData)
    {
        auto& self = of (userData);
        if (self.failed)
            return;
        self.inCdata = false;
        // Unlike flushText, this keeps white space and even an empty section as a text element.
        if (! self.openElements.empty())
            self.openElements.back().children.emplace_back (
                juce::XmlElement::createTextElement (textOf (self.cdataText.data(), self.cdataText.size())));
        self.cdataText.clear();
    }

    static void startDoctype (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        of (userData).fail();
    }

    static void entityDeclaration (void* userData, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                   const XML_Char*, const XML_Char*, const XML_Char*)
    {
        of (userData).fail();
    }

    XML_Parser parser;
    const XmlReadLimits& limits;
    // The path from the root to the innermost open element; back() receives new children.
    std::vector<OpenElement> openElements;
    std::unique_ptr<juce::XmlElement> root;
    std::string pendingText, cdataText;
    bool inCdata = false;
    int numElements = 0;
    bool failed = false;
};

struct ParserDeleter
{
    void operator() (XML_Parser parser) const { XML_ParserFree (parser); }
};
} // namespace

bool isStrictUtf8WithoutZeros (const char* text, std::size_t length)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);
    for (std::size_t i = 0; i < length;)
    {
        const auto lead = bytes[i];
        if (lead == 0)
            return false;
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        // The number of continuation bytes, and the range allowed for the first of them. Only that
        // byte decides whether a sequence is overlong, a surrogate or beyond U+10FFFF.
        std::size_t extra = 0;
        unsigned char low = 0x80, high = 0xbf;
        // 0xc0 and 0xc1 could only begin overlong forms, so they fall through to the refusal.
        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            extra = 2;
            low = lead == 0xe0 ? 0xa0 : 0x80;
            // ED A0 80 would be the surrogate U+D800; it is refused because A0 is above 9F.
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
        // The remainder includes the lead byte: two bytes left for a three-byte sequence gives 2
        // <= 2, refused before the reads below could pass the end.
        if (length - i <= extra)
            return false;
        if (bytes[i + 1] < low || bytes[i + 1] > high)
            return false;
        for (std::size_t k = 2; k <= extra; ++k)
            if ((bytes[i + k] & 0xc0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const char* text, std::size_t length, const XmlReadLimits& limits)
{
    // The size tests come before the scan, so oversized text costs nothing. INT_MAX matters
    // because expat takes the length as an int.
    if (text == nullptr || length == 0 || length > limits.maxBytes || length > static_cast<std::size_t> (INT_MAX)
        || ! isStrictUtf8WithoutZeros (text, length))
        return {};

    // UTF-8 whatever the declaration says: the text was checked as such.
    const std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter> parser (XML_ParserCreate ("UTF-8"));
    if (parser == nullptr)
        return {};

    // Declared after the parser, so it is destroyed first, and no parsing happens after that.
    TreeBuilder builder (parser.get(), limits);
    // XML_TRUE marks this as the last piece, which makes an unclosed element an error instead of a
    // wait for more input.
    const auto status = XML_Parse (parser.get(), text, static_cast<int> (length), XML_TRUE);
    if (status != XML_STATUS_OK || builder.hasFailed())
        return {};
    return builder.takeRoot();
}
