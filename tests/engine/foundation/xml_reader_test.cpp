/*
 * Feeds small XML documents from memory to the wide and the narrow reader and checks the nodes
 * that come out. The readers are pull parsers: read() moves to the next node, and the getters then
 * describe that node until the next call. Doc holds the bytes, the memory file and one reader,
 * while walk() drains a reader into a list of Node values that can be compared as a whole. Besides
 * ordinary markup, the tests cover source encodings, input cut off in the middle and attributes
 * left over from earlier elements.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/xml_reader.h"
#include "test_helpers.h"

using namespace vxe::vxl;
using vxe::stringw;

namespace {

// A self-contained copy of one node, so that it can still be compared after the reader has moved
// on.
struct Node {
    XmlNodeType type;
    // The tag name for elements; for text, comment and CDATA nodes it is the content itself.
    std::u16string name;
    bool empty;
    std::vector<std::pair<std::u16string, std::u16string>> attributes;
    bool operator==(const Node& o) const
    {
        return type == o.type && name == o.name && empty == o.empty && attributes == o.attributes;
    }
};

// Widens unit by unit without decoding UTF-8. Going through the unsigned type keeps a byte such as
// 0xD0 at 0x00D0; a signed char would turn it into 0xFFD0. A null pointer gives an empty string,
// so tests that care about null must check the getter directly.
template <class C>
std::u16string toU16(const C* s)
{
    std::u16string r;
    for (; s && *s; ++s)
        r.push_back(static_cast<char16_t>(static_cast<typename std::make_unsigned<C>::type>(*s)));
    return r;
}

// Drains the reader from its current position, so a reader can be walked once. Works for both
// reader types because toU16() accepts either character type.
template <class Reader>
std::vector<Node> walk(Reader* r)
{
    std::vector<Node> nodes;
    while (r->read()) {
        Node n{r->getNodeType(), toU16(r->getNodeName()), r->isEmptyElement(), {}};
        for (uint32_t i = 0; i < r->getAttributeCount(); ++i)
            n.attributes.emplace_back(toU16(r->getAttributeName(i)), toU16(r->getAttributeValue(i)));
        nodes.push_back(n);
    }
    // The end must be stable: asking again after the last node has to return false again.
    EXPECT_FALSE(r->read());
    return nodes;
}

// Owns one document and opens either the wide or the narrow reader on it, never both. The memory
// file gets a pointer into bytes, so the block has to live as long as the file; the destructor
// body drops reader and file before the members are destroyed.
struct Doc {
    explicit Doc(const QByteArray& b, bool narrowReader = false) : bytes(b)
    {
        file = openMemoryFile(bytes.data(), bytes.size(), stringw(u"doc.xml"), false);
        if (narrowReader)
            narrow = openNarrowXmlReader(file);
        else
            wide = openXmlReader(file);
        EXPECT_EQ(file->getReferenceCount(), 1); // the reader is done with the file
    }
    ~Doc()
    {
        if (wide)
            wide->drop();
        if (narrow)
            narrow->drop();
        file->drop();
    }
    QByteArray bytes;
    CMemoryFile* file;
    IXMLReader* wide = nullptr;
    IXMLReaderUTF8* narrow = nullptr;
};

std::vector<Node> wideNodes(const char* text)
{
    // Measures the text up to its first zero, so documents with zero bytes, such as UTF-16 ones,
    // have to be passed to Doc as a sized QByteArray.
    Doc d{QByteArray(text)};
    return walk(d.wide);
}

const XmlNodeType E = XmlNodeType::Element, End = XmlNodeType::ElementEnd, T = XmlNodeType::Text,
                  C = XmlNodeType::Comment, CD = XmlNodeType::CData, I = XmlNodeType::Instruction;

} // namespace

TEST(XmlReader, ElementsTextAndEmptyElements)
{
    EXPECT_EQ(wideNodes("<a>b</a>"), (std::vector<Node>{{E, u"a", false, {}}, {T, u"b", false, {}}, {End, u"a", false, {}}}));
    // An empty element gives a single node with the empty flag set; no ElementEnd follows it.
    EXPECT_EQ(wideNodes("<a/>"), (std::vector<Node>{{E, u"a", true, {}}}));
    EXPECT_EQ(wideNodes("<a />"), (std::vector<Node>{{E, u"a", true, {}}}));
    // Short white space makes no node; three characters do.
    EXPECT_EQ(wideNodes("<a>  <b/></a>").size(), 3u);
    const auto nodes = wideNodes("<a>\n  <b/></a>");
    ASSERT_EQ(nodes.size(), 4u);
    EXPECT_EQ(nodes[1].type, T);
    EXPECT_EQ(nodes[1].name, u"\n  ");
    // A text node keeps the attributes of the last element tag.
    EXPECT_EQ(nodes[1].attributes.size(), 0u);
    // Text with no further tag behind it produces no node.
    EXPECT_EQ(wideNodes("<a/>tail").size(), 1u);
    EXPECT_EQ(wideNodes("<a x='1'>t</a>")[1].attributes.size(), 1u);
}

TEST(XmlReader, Attributes)
{
    // The attributes have the indices 0 to 6. Blanks around the equals sign are allowed, and a
    // value ends at the same kind of quote that opened it, so q may contain an apostrophe.
    Doc d{QByteArray("<a x='1' y='2' z = '3' v='-2.7' w2=\"abc\" p='+5' q=\"it's\">")};
    IXMLReader* r = d.wide;
    ASSERT_TRUE(r->read());
    EXPECT_EQ(r->getAttributeCount(), 7u);
    EXPECT_EQ(r->getAttributeValueAsInt(u"y"), 2);
    EXPECT_EQ(toU16(r->getAttributeValue(u"z")), u"3");
    // Index 5 is p, whose value +5 gives 0: a leading plus sign is not accepted, although a minus
    // sign is.
    EXPECT_EQ(r->getAttributeValueAsInt(5u), 0);
    // Names are compared in full: w finds nothing although w2 exists, and a missing attribute
    // reads as 0.
    EXPECT_EQ(r->getAttributeValueAsFloat(u"w"), 0.0f);
    // The integer conversion stops at the decimal point, so -2.7 gives -2.
    EXPECT_EQ(r->getAttributeValueAsInt(u"v"), -2);
    EXPECT_EQ(r->getAttributeValueAsInt(u"w2"), 0);
    EXPECT_EQ(r->getAttributeValueAsInt(u"p"), 0);
    EXPECT_FLOAT_EQ(r->getAttributeValueAsFloat(3u), -2.7f);
    EXPECT_EQ(toU16(r->getAttributeValue(u"q")), u"it's");
    EXPECT_EQ(r->getAttributeName(7), nullptr);
    EXPECT_EQ(r->getAttributeValue(7u), nullptr);
    // The cast selects the lookup by name; a null name is answered like an unknown one.
    EXPECT_EQ(r->getAttributeValue(static_cast<const char16_t*>(nullptr)), nullptr);
    EXPECT_EQ(r->getAttributeValue(u"X"), nullptr); // case matters
    // This variant returns an empty text for an unknown name, so its result can be read without a
    // null check.
    ASSERT_NE(r->getAttributeValueOrEmpty(u"none"), nullptr);
    EXPECT_EQ(r->getAttributeValueOrEmpty(u"none")[0], 0);
}

TEST(XmlReader, Entities)
{
    // The five names lt, amp, quot, apos and gt are replaced. A numeric reference, the upper-case
    // &AMP; and a lone ampersand pass through unchanged.
    Doc d{QByteArray("<a x='&lt;&amp;&#65;'><t>&lt;b</t><u>&AMP;</u><v>x&quot;&apos;&gt;&</v>")};
    IXMLReader* r = d.wide;
    ASSERT_TRUE(r->read());
    EXPECT_EQ(toU16(r->getAttributeValue(u"x")), u"<&&#65;");
    std::vector<std::u16string> texts;
    while (r->read())
        if (r->getNodeType() == T)
            texts.push_back(toU16(r->getNodeData()));
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"<b", u"&AMP;", u"x\"'>&"}));
}

TEST(XmlReader, InstructionsCommentsAndCData)
{
    const auto nodes = wideNodes("<?xml version='1.0'?><r/><!-- c --><![CDATA[x<y]]><!DOCTYPE note><!>");
    ASSERT_EQ(nodes.size(), 6u);
    EXPECT_EQ(nodes[0].type, I);
    EXPECT_EQ(nodes[0].name, u"");
    EXPECT_EQ(nodes[1].name, u"r");
    EXPECT_EQ(nodes[2].type, C);
    EXPECT_EQ(nodes[2].name, u" c ");
    EXPECT_EQ(nodes[3].type, CD);
    EXPECT_EQ(nodes[3].name, u"x<y");
    EXPECT_EQ(nodes[4].type, C);
    // Declarations are reported as comments, and two characters are cut from each end, where a
    // real comment has its dashes: "DOCTYPE note" loses "DO" and "te".
    EXPECT_EQ(nodes[4].name, u"CTYPE no");
    EXPECT_EQ(nodes[5].name, u""); // too short for a text
    // Nested brackets inside a declaration are skipped as a whole.
    EXPECT_EQ(wideNodes("<!DOCTYPE a [<!ENTITY x 'y'>]><b/>").back().name, u"b");
}

TEST(XmlReader, CutDocumentsEndCleanly)
{
    Doc d{QByteArray("<p/><a x='1>")};
    IXMLReader* r = d.wide;
    ASSERT_TRUE(r->read());
    // The second tag has a value whose quote never closes. This read() still returns true, with
    // the state of p unchanged, and the one after it returns false.
    ASSERT_TRUE(r->read());
    EXPECT_EQ(r->getNodeType(), E);
    EXPECT_EQ(toU16(r->getNodeName()), u"p");
    EXPECT_EQ(r->getAttributeCount(), 0u);
    EXPECT_FALSE(r->read());
    EXPECT_FALSE(r->read());

    // Every prefix of a document is read without leaving the buffer.
    const QByteArray full("<?xml v?><r a=\"1\" b='2'><!-- c --><![CDATA[d]]>t&amp;x</r  ><e/>");
    // The lengths run from the empty document to the complete one, and walk() checks at each
    // length that the end is stable.
    for (int n = 0; n <= full.size(); ++n) {
        Doc part{full.left(n)};
        walk(part.wide);
        Doc narrowPart{full.left(n), true};
        walk(narrowPart.narrow);
    }
}

TEST(XmlReader, EmptySourcesAndFormats)
{
    Doc empty{QByteArray()};
    EXPECT_FALSE(empty.wide->read());
    EXPECT_EQ(empty.wide->getParserFormat(), XmlTextFormat::Utf16Le);
    // FF FE starts the byte order marks of both little-endian UTF-16 and UTF-32. With nothing
    // behind it the source is classed as UTF-32.
    Doc bomOnly{QByteArray("\xFF\xFE", 2)};
    EXPECT_EQ(bomOnly.wide->getSourceFormat(), XmlTextFormat::Utf32Le);
    EXPECT_FALSE(bomOnly.wide->read());
    Doc utf8{QByteArray("\xEF\xBB\xBF<a/>")};
    EXPECT_EQ(utf8.wide->getSourceFormat(), XmlTextFormat::Utf8);
    ASSERT_TRUE(utf8.wide->read());
    EXPECT_EQ(toU16(utf8.wide->getNodeName()), u"a");
    // A UTF-16 big-endian document for both readers; astral characters survive.
    QByteArray be("\xFE\xFF", 2);
    // Appends the high byte of each unit first. The astral character is already a surrogate pair
    // in the u16string, so it goes out as two units.
    for (char16_t c : std::u16string(u"<a v='\U0001F600\u0439'/>"))
        be.append(char(c >> 8)).append(char(c & 0xFF));
    Doc beWide{be};
    EXPECT_EQ(beWide.wide->getSourceFormat(), XmlTextFormat::Utf16Be);
    ASSERT_TRUE(beWide.wide->read());
    EXPECT_EQ(toU16(beWide.wide->getAttributeValue(u"v")), u"\U0001F600\u0439");
    Doc beNarrow{be, true};
    ASSERT_TRUE(beNarrow.narrow->read());
    // The narrow reader joins the surrogate pair into one four-byte sequence and does not encode
    // each half on its own; 0x0439 becomes D0 B9.
    EXPECT_STREQ(beNarrow.narrow->getAttributeValue("v"), "\xF0\x9F\x98\x80\xD0\xB9");
    Doc narrowReader{QByteArray("<a/>"), true};
    EXPECT_EQ(narrowReader.narrow->getParserFormat(), XmlTextFormat::Utf8);
    EXPECT_EQ(narrowReader.narrow->getSourceFormat(), XmlTextFormat::Ascii);
    EXPECT_EQ(openXmlReader(nullptr), nullptr);
}

TEST(XmlReader, OneDocumentInSixEncodings)
{
    struct Enc {
        const char* file;
        XmlTextFormat format;
    } encodings[] = {{"doc.ascii.xml", XmlTextFormat::Ascii},     {"doc.utf8.xml", XmlTextFormat::Utf8},
                     {"doc.utf16le.xml", XmlTextFormat::Utf16Le}, {"doc.utf16be.xml", XmlTextFormat::Utf16Be},
                     {"doc.utf32le.xml", XmlTextFormat::Utf32Le}, {"doc.utf32be.xml", XmlTextFormat::Utf32Be}};

    // The first file fills both references and the other five must reproduce them. The detailed
    // checks run just for the first, since equality carries them over to the rest.
    std::vector<Node> reference;
    std::string narrowReference;
    for (const auto& enc : encodings) {
        Doc d{testkit::ReadFile(vxetest::dataPath(enc.file))};
        ASSERT_GT(d.bytes.size(), 0) << enc.file;
        EXPECT_EQ(d.wide->getSourceFormat(), enc.format) << enc.file;
        const auto nodes = walk(d.wide);
        if (reference.empty()) {
            reference = nodes;
            // The wide reader decodes the Cyrillic text.
            ASSERT_GE(nodes.size(), 8u);
            EXPECT_EQ(nodes[0].type, I);
            EXPECT_EQ(nodes[1].type, E);
            EXPECT_EQ(nodes[1].name, u"city");
            EXPECT_EQ(nodes[1].attributes[0].second, u"Город");
            EXPECT_EQ(nodes[1].attributes[1].second, u"42");
            ASSERT_EQ(nodes[2].name, u"street");
            EXPECT_EQ(nodes[2].attributes[0].second, u"Тверская & Co");
            // These three nodes are searched for, not indexed, so the check does not depend on
            // where they stand in the file.
            bool sawText = false, sawComment = false, sawCData = false;
            for (const auto& n : nodes) {
                sawText |= n.type == T && n.name == u"Привет <мир>";
                sawComment |= n.type == C && n.name == u" комментарий ";
                sawCData |= n.type == CD && n.name == u"a<b";
            }
            EXPECT_TRUE(sawText && sawComment && sawCData);
        } else {
            EXPECT_EQ(nodes, reference) << enc.file;
        }

        // The narrow reader gives the same nodes in UTF-8 whatever the source.
        Doc n{d.bytes, true};
        EXPECT_EQ(n.narrow->getSourceFormat(), enc.format);
        std::vector<XmlNodeType> types;
        std::vector<std::string> elementNames;
        std::string texts;
        while (n.narrow->read()) {
            // Each node becomes one line of name and attribute values, so a single string
            // comparison covers the content of the whole document.
            types.push_back(n.narrow->getNodeType());
            texts += n.narrow->getNodeName();
            for (uint32_t a = 0; a < n.narrow->getAttributeCount(); ++a)
                texts += std::string("|") + n.narrow->getAttributeValue(a);
            texts += "\n";
            if (n.narrow->getNodeType() == E) {
                elementNames.push_back(n.narrow->getNodeName());
                // The second element is street; its length attribute has to read as the same
                // number from each encoding.
                if (elementNames.size() == 2) {
                    EXPECT_FLOAT_EQ(n.narrow->getAttributeValueAsFloat("length"), 1500.0f) << enc.file;
                }
            }
        }
        EXPECT_EQ(types.size(), reference.size()) << enc.file;
        EXPECT_EQ(elementNames, (std::vector<std::string>{"city", "street", "note"})) << enc.file;
        if (narrowReference.empty())
            narrowReference = texts;
        EXPECT_EQ(texts, narrowReference) << enc.file;
        EXPECT_NE(texts.find("Привет <мир>"), std::string::npos) << enc.file;
    }
}

TEST(XmlReader, CutOffEndTagEndsTheDocument)
{
    // The end tag of a truncated document is not reported as complete.
    for (const char* text : {"<a><b/></a", "<a><b/></", "<a>t</a  "}) {
        SCOPED_TRACE(text);
        const auto nodes = wideNodes(text);
        ASSERT_FALSE(nodes.empty());
        EXPECT_NE(nodes.back().type, End);
        Doc d{QByteArray(text), true};
        while (d.narrow->read())
            EXPECT_NE(d.narrow->getNodeType(), End);
    }
    // With its closing bracket the same document does report the end tag, so the checks above do
    // not pass merely because end tags are never produced.
    EXPECT_EQ(wideNodes("<a><b/></a>").back(), (Node{End, u"a", false, {}}));
}

TEST(XmlReader, LongRunsAndAttributesOfSuccessiveElements)
{
    // Texts and values longer than a few characters, with entities and
    // non-ASCII characters at every distance from their start.
    std::string text, value;
    std::u16string wideText, wideValue;
    // Run lengths cycle through 0 to 6 in the text and 0 to 10 in the values, which moves the
    // special characters across many offsets. Each i divisible by 3 inserts the two bytes of
    // U+0416 in place of an entity.
    for (int i = 0; i < 40; ++i) {
        text += std::string(size_t(i % 7), 'x') + (i % 3 ? "&lt;" : "\xD0\x96");
        wideText += std::u16string(size_t(i % 7), u'x') + (i % 3 ? u"<" : u"\u0416");
        value += std::string(size_t(i % 11), 'v') + "&amp;";
        wideValue += std::u16string(size_t(i % 11), u'v') + u"&";
    }
    const std::string doc = "<r first='" + value + "' second='2' third=\"3\"><e only='" + value +
                            "'>" + text + "</e><f/></r>";
    const auto nodes = wideNodes(doc.c_str());
    // The six nodes are r, e, its text, the end of e, the empty f and the end of r.
    ASSERT_EQ(nodes.size(), 6u);
    EXPECT_EQ(nodes[0].attributes.size(), 3u);
    EXPECT_EQ(nodes[0].attributes[0].second, wideValue);
    ASSERT_EQ(nodes[1].attributes.size(), 1u);
    EXPECT_EQ(nodes[1].attributes[0], std::make_pair(std::u16string(u"only"), wideValue));
    EXPECT_EQ(nodes[2].type, T);
    EXPECT_EQ(nodes[2].name, wideText);
    // Element f has no attributes and must not show the one of e.
    EXPECT_TRUE(nodes[4].attributes.empty());

    // The attributes of an earlier element are gone from lookups by name.
    Doc d{QByteArray(doc.c_str()), true};
    ASSERT_TRUE(d.narrow->read());
    EXPECT_STREQ(d.narrow->getAttributeValue("second"), "2");
    ASSERT_TRUE(d.narrow->read());
    EXPECT_EQ(d.narrow->getAttributeCount(), 1u);
    EXPECT_EQ(d.narrow->getAttributeValue("second"), nullptr);
    // Index 1 was valid for r, which had three attributes. For e it is out of range, so name and
    // value are null and the number is 0.
    EXPECT_EQ(d.narrow->getAttributeName(1), nullptr);
    EXPECT_EQ(d.narrow->getAttributeValue(1u), nullptr);
    EXPECT_EQ(d.narrow->getAttributeValueAsFloat(1u), 0.0f);
}
