/*
 * Checks parseUntrustedXml from three sides: well-formed text must give the tree that JUCE's
 * parser gives, malformed text must give null, and each limit must hold exactly. Texts come from
 * states saved by a real processor, from the seed blocks of the corpus and from literals. They
 * pass through parse, which applies roomy limits unless a test hands in its own, and trees are
 * compared node by node. The expected trees are not written out, since the framework's parser
 * produces them while the test runs.
 */
#include "ProcessorTestSupport.h"
#include "StateBlockMutations.h"
#include "StateTestSupport.h"
#include "UntrustedXml.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
// These limits lie well above what the literal cases need, for example 64 levels against a deepest
// nesting of 16. A null result in the malformed cases therefore comes from the text itself, and a
// bound test can tighten one field while the others stay out of the way.
XmlReadLimits roomyLimits()
{
    XmlReadLimits limits;
    limits.maxBytes = 1u << 26;
    limits.maxDepth = 64;
    limits.maxElements = 1 << 20;
    limits.maxAttributesPerElement = 256;
    limits.maxAttributeValueBytes = 1u << 26;
    limits.maxTextBytes = 1u << 20;
    limits.maxNameBytes = 256;
    return limits;
}

std::unique_ptr<juce::XmlElement> parse (const std::string& text, const XmlReadLimits& limits = roomyLimits())
{
    // The size is passed along with the pointer, so a zero byte inside the text reaches the parser
    // instead of ending the input.
    return parseUntrustedXml (text.data(), text.size(), limits);
}

// Copies the XML text out of a block made by copyXmlToBinary: bytes 4 to 7 hold the text's length
// in little-endian order and the text starts at byte 8. A length of 20 takes bytes 8 to 27, so the
// block must be at least 8 bytes plus that length. As the result is a copy, the caller can reuse
// the block for the next state.
std::string textOf (const juce::MemoryBlock& stateBlock)
{
    const auto length = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (stateBlock.getData(), 4));
    return std::string (static_cast<const char*> (stateBlock.getData()) + 8, length);
}

// Tag, attributes in order, text and children, compared one by one so that a
// failure names what differs.
void expectSameTree (const juce::XmlElement& actual, const juce::XmlElement& expected, const std::string& path)
{
    ASSERT_EQ (actual.getTagName(), expected.getTagName()) << path;
    // A wrong tag or kind ends the comparison of this node, because its contents would no longer
    // correspond. The assertion returns from this call only, so the siblings are still compared by
    // the caller's loop.
    ASSERT_EQ (actual.isTextElement(), expected.isTextElement()) << path;
    if (expected.isTextElement())
    {
        EXPECT_EQ (actual.getText(), expected.getText()) << path;
        return;
    }
    // The counts must match before the loops use expected's indices on actual; otherwise
    // getChildElement could return null for a missing child and the recursion would dereference
    // it. Differing values use EXPECT, so one run reports all of them.
    ASSERT_EQ (actual.getNumAttributes(), expected.getNumAttributes()) << path;
    for (int i = 0; i < expected.getNumAttributes(); ++i)
    {
        EXPECT_EQ (actual.getAttributeName (i), expected.getAttributeName (i)) << path << " attribute " << i;
        EXPECT_EQ (actual.getAttributeValue (i), expected.getAttributeValue (i)) << path << " attribute " << i;
    }
    ASSERT_EQ (actual.getNumChildElements(), expected.getNumChildElements()) << path;
    // The path grows by tag and index, so a failure in the nested event case reads like
    // events/google_analytics_event[0]/user_properties[1].
    for (int i = 0; i < expected.getNumChildElements(); ++i)
        expectSameTree (*actual.getChildElement (i), *expected.getChildElement (i),
                        path + "/" + expected.getChildElement (i)->getTagName().toStdString() + "[" + std::to_string (i) + "]");
}

void expectAsTheFrameworkReadsIt (const std::string& name, const std::string& text)
{
    SCOPED_TRACE (name);
    // The reference tree comes first: a case the framework refuses has nothing to compare with and
    // is reported as a mistake in the case, not in the parser under test.
    const auto expected = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
    ASSERT_NE (expected, nullptr) << "the framework's parser refuses the case itself";
    const auto actual = parse (text);
    ASSERT_NE (actual, nullptr);
    expectSameTree (*actual, *expected, expected->getTagName().toStdString());
}
} // namespace

// Every state this plug-in writes, and the well-formed forms other writers
// may use, give the same tree as the framework's own parser.
TEST (UntrustedXml, WellFormedStatesReadAsTheFrameworkReadsThem)
{
    std::vector<std::pair<std::string, std::string>> cases;

    // One processor serves all four saved states and is not reset between them, so the order of
    // the steps matters. The first save has to come before prepareToPlay, and the unsynchronised
    // state is saved after the histories and view settings were changed.
    PelnLimiterAudioProcessor saved;
    juce::MemoryBlock block;
    saved.getStateInformation (block);
    cases.emplace_back ("a state saved before the first preparation", textOf (block));
    saved.prepareToPlay (48000.0, 512);
    saved.getStateInformation (block);
    cases.emplace_back ("a fresh processor's state", textOf (block));
    fillHistories (*saved.getLimiter());
    saved.getViewState().setViewExpanded (false);
    saved.getViewState().setWindowWidth (1234);
    saved.getStateInformation (block);
    cases.emplace_back ("a state with histories", textOf (block));
    saved.IsSynchronisedToHost = false;
    saved.getStateInformation (block);
    cases.emplace_back ("an unsynchronised state", textOf (block));

    // The valid blocks the fuzzers start from.
    for (const auto& [name, bytes] : stateBlockCorpus())
        if (name.rfind ("seed-", 0) == 0)
            cases.emplace_back (name, textOf (juce::MemoryBlock (bytes.data(), bytes.size())));
    // Four states were added above, so 7 asks for at least three seeds. Without this check an
    // empty corpus would go unnoticed and the test would still pass.
    ASSERT_GE (cases.size(), 7u) << "the seeds are missing from the corpus";

    // Texts are read as UTF-8 whatever the header says: the ISO-8859-1 case holds the bytes c3 a9,
    // which the reference side decodes with fromUTF8.
    cases.insert (cases.end(), {
        { "with an XML header", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PelnLimiterState ThresholdInDb=\"-3\"/>" },
        { "with a header naming another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a b=\"\xc3\xa9\"/>" },
        { "line-wrapped attributes and indented children",
          "<events>\n  <google_analytics_event name=\"start\"\n      type=\"0\" timestamp=\"12\">\n    <parameters a=\"1\"/>\n"
          "    <user_properties/>\n  </google_analytics_event>\n</events>\n" },
        { "single quotes and characters that need no escape in them", "<a b='say \"hi\" > there' c=\"it's\"/>" },
        { "the five entities and character references",
          "<a v=\"&amp;&lt;&gt;&quot;&apos;&#65;&#x42;&#10;&#233;\">x &amp; y &#x263A;</a>" },
        { "non-ASCII values and text", "<a b=\"\xe2\x82\xac \xf0\x9f\x8e\xb5\">\xc3\xa9t\xc3\xa9</a>" },
        { "text beside elements, white space only text dropped",
          "<a>  lead <b/>\n\t <c>inner</c> trail  </a>" },
        { "comments inside and between text", "<a><!-- one --><b/>text<!-- two --> more<!--three--></a>" },
        { "a CDATA section", "<a>before<![CDATA[ <not> & a tag ]]>after</a>" },
        { "an empty CDATA section", "<a><![CDATA[]]></a>" },
        { "text with line ends of both kinds", "<a>one\r\ntwo\nthree</a>" },
        { "a comment and a processing instruction before the root", "<!-- saved --><?keep this?><a x=\"1\"/>" },
        { "many children in order", [] {
              std::string text = "<PelnLimiter>";
              for (int i = 0; i < 2000; ++i)
                  text += "<PARAM id=\"p" + std::to_string (i) + "\" value=\"" + std::to_string (i) + "\"/>";
              return text + "</PelnLimiter>";
          }() },
        { "nested sixteen deep", [] {
              std::string text;
              for (int i = 0; i < 16; ++i)
                  text += "<n" + std::to_string (i) + " d=\"" + std::to_string (i) + "\">";
              // Closing tags run from n15 back to n0, the reverse of the opening order, as nesting
              // requires.
              for (int i = 15; i >= 0; --i)
                  text += "</n" + std::to_string (i) + ">";
              return text;
          }() },
    });

    for (const auto& [name, text] : cases)
        expectAsTheFrameworkReadsIt (name, text);
}

TEST (UntrustedXml, WhatIsNotWellFormedYieldsNothing)
{
    const std::vector<std::pair<std::string, std::string>> cases {
        { "the text that made the framework's parser spin", "<L><?\?>?" },
        { "a processing instruction without a target, closed", "<L><?\?></L>" },
        { "nothing", "" },
        { "white space only", " \n\t " },
        { "a header only", "<?xml version=\"1.0\"?>" },
        { "an unclosed root", "<PelnLimiterState a=\"1\">" },
        { "mismatched tags", "<a><b></a></b>" },
        { "a second root", "<a/><b/>" },
        { "text after the root", "<a/>junk" },
        { "text before the root", "junk<a/>" },
        { "an unquoted attribute", "<a b=1/>" },
        { "an attribute without a value", "<a b/>" },
        { "a duplicated attribute", "<a b=\"1\" b=\"2\"/>" },
        { "a less-than sign in a value", "<a b=\"<\"/>" },
        { "a bare ampersand", "<a>fish & chips</a>" },
        { "an undefined entity", "<a>&nbsp;</a>" },
        { "a reference to character zero", "<a>&#0;</a>" },
        { "a reference beyond Unicode", "<a>&#x110000;</a>" },
        { "an unterminated comment", "<a><!-- never closed</a>" },
        { "an unterminated CDATA section", "<a><![CDATA[ never closed</a>" },
        { "a document type with nested entities",
          "<!DOCTYPE a [<!ENTITY l0 \"ha\"><!ENTITY l1 \"&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;\">"
          "<!ENTITY l2 \"&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;\">]><a>&l2;</a>" },
        { "an external entity", "<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>" },
        { "a document type alone", "<!DOCTYPE a><a/>" },
        { "a zero byte", std::string ("<a>\0</a>", 8) },
        { "a byte that is not UTF-8", "<a b=\"\xff\"/>" },
        { "an overlong UTF-8 form", "<a b=\"\xc0\xaf\"/>" },
        { "a UTF-16 surrogate in UTF-8", "<a b=\"\xed\xa0\x80\"/>" },
        { "a truncated UTF-8 sequence at the end", "<a/>\xe2\x82" },
    };
    for (const auto& [name, text] : cases)
        EXPECT_EQ (parse (text), nullptr) << name;
}

// Each bound takes a document right at it and refuses one just past it.
TEST (UntrustedXml, EachBoundTakesItsLimitAndRefusesOneMore)
{
    struct Case
    {
        std::string name;
        std::function<void (XmlReadLimits&, int)> setLimit;
        // Has to build a document that measures exactly the given number in the bound under test
        // and stays within all other limits.
        std::function<std::string (int)> documentOfSize;
        int limit;
    };
    // Several cases capture this by reference, so it must be declared before them and live as long
    // as they do.
    const auto repeat = [] (const std::string& piece, int n) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += piece;
        return text;
    };
    // The sizes count what the bound counts. The root is an element too, so 1024 elements means
    // 1023 children. 300 escaped ampersands take 1500 bytes of source but count as 300. The 2000
    // single letters between comments must add up to one total. For the whole text, the markup
    // around the value takes 9 bytes, leaving 99991 for the value at 100000.
    const std::vector<Case> cases {
        { "depth", [] (XmlReadLimits& l, int n) { l.maxDepth = n; },
          [&] (int n) { return repeat ("<a>", n) + repeat ("</a>", n); }, 16 },
        { "elements", [] (XmlReadLimits& l, int n) { l.maxElements = n; },
          [&] (int n) { return "<r>" + repeat ("<p/>", n - 1) + "</r>"; }, 1024 },
        { "attributes of one element", [] (XmlReadLimits& l, int n) { l.maxAttributesPerElement = n; },
          [] (int n) {
              std::string text = "<a";
              // Numbered names keep the attributes distinct; a repeated name would be refused for
              // that reason and hide whether the count was checked.
              for (int i = 0; i < n; ++i)
                  text += " b" + std::to_string (i) + "=\"\"";
              return text + "/>";
          },
          64 },
        { "one attribute's value", [] (XmlReadLimits& l, int n) { l.maxAttributeValueBytes = (size_t) n; },
          [] (int n) { return "<a v=\"" + std::string ((size_t) n, 'x') + "\"/>"; }, 5000 },
        { "a value's length counts decoded characters", [] (XmlReadLimits& l, int n) { l.maxAttributeValueBytes = (size_t) n; },
          [&] (int n) { return "<a v=\"" + repeat ("&amp;", n) + "\"/>"; }, 300 },
        { "text", [] (XmlReadLimits& l, int n) { l.maxTextBytes = (size_t) n; },
          [] (int n) { return "<a>" + std::string ((size_t) n, 't') + "</a>"; }, 70000 },
        { "text split by comments", [] (XmlReadLimits& l, int n) { l.maxTextBytes = (size_t) n; },
          [&] (int n) { return "<a>" + repeat ("t<!---->", n) + "</a>"; }, 2000 },
        { "a CDATA section", [] (XmlReadLimits& l, int n) { l.maxTextBytes = (size_t) n; },
          [] (int n) { return "<a><![CDATA[" + std::string ((size_t) n, 'c') + "]]></a>"; }, 9000 },
        { "an element's name", [] (XmlReadLimits& l, int n) { l.maxNameBytes = (size_t) n; },
          [] (int n) { return "<" + std::string ((size_t) n, 'e') + "/>"; }, 256 },
        { "an attribute's name", [] (XmlReadLimits& l, int n) { l.maxNameBytes = (size_t) n; },
          [] (int n) { return "<a " + std::string ((size_t) n, 'n') + "=\"1\"/>"; }, 256 },
        { "the whole text", [] (XmlReadLimits& l, int n) { l.maxBytes = (size_t) n; },
          [] (int n) { return "<a v=\"" + std::string ((size_t) n - 9, 'x') + "\"/>"; }, 100000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Starts from fresh limits for each case, so a bound tightened by an earlier one does not
        // carry over.
        auto limits = roomyLimits();
        c.setLimit (limits, c.limit);
        EXPECT_NE (parse (c.documentOfSize (c.limit), limits), nullptr);
        EXPECT_EQ (parse (c.documentOfSize (c.limit + 1), limits), nullptr);
    }
}
