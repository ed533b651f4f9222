/*
 * Checks the XML writer by comparing the exact characters it puts out. Out combines a fixed memory
 * block, a memory file and a writer; the file position marks the end of the output, so bytes() and
 * text() can be called after any number of writes. The output is UTF-16 little-endian, and line
 * breaks appear where the caller asks for them. The last test writes a real file through the file
 * system and reads it back with the XML reader.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <string>

#include "engine/foundation/file_system.h"
#include "engine/foundation/xml_writer.h"
#include "test_helpers.h"

using namespace vxe::vxl;
using vxe::stringw;

namespace {

// A writer over a memory block; text() gives back what was written.
struct Out {
    Out()
    {
        file = openMemoryFile(buffer, sizeof(buffer), stringw(u"out.xml"), false);
        writer = new CXMLWriter(file);
    }
    ~Out()
    {
        writer->drop();
        file->drop();
    }
    std::string bytes() const { return std::string(buffer, static_cast<size_t>(file->getPos())); }
    std::u16string text() const
    {
        // Joins two bytes into a unit, low byte first, whatever the host's byte order. The uint8_t
        // casts stop bytes from 0x80 up from being sign-extended into the upper half.
        const std::string b = bytes();
        std::u16string t;
        for (size_t i = 0; i + 1 < b.size(); i += 2)
            t.push_back(static_cast<char16_t>(static_cast<uint8_t>(b[i]) | (static_cast<uint8_t>(b[i + 1]) << 8)));
        return t;
    }
    char buffer[4096] = {};
    CMemoryFile* file;
    CXMLWriter* writer;
};

} // namespace

TEST(XmlWriter, HeaderBytes)
{
    Out o;
    o.writer->writeXMLHeader();
    // The explicit length is needed because the text contains zero bytes. The literal is split
    // before the digits because \0 followed by 1 would be read as one octal escape.
    const std::string expected("\xFF\xFE<\0?\0x\0m\0l\0 \0v\0e\0r\0s\0i\0o\0n\0=\0\"\0" "1\0.\0" "0\0\"\0?\0>\0\r\0\n\0", 48);
    EXPECT_EQ(o.bytes(), expected);
    // The byte order mark takes 2 bytes, the 21 characters of the declaration 42, and the line
    // break 4.
    EXPECT_EQ(o.bytes().size(), 2u + 42u + 4u);
}

TEST(XmlWriter, EscapingAndIndentation)
{
    {
        Out o;
        vxe::array<stringw> names, values;
        names.push_back(stringw(u"x"));
        values.push_back(stringw(u"1<2"));
        o.writer->writeElement(u"a", false, names, values);
        o.writer->writeText(u"it's");
        o.writer->writeClosingTag(u"a");
        // The apostrophe stays as it is, since values are written in double quotes.
        EXPECT_EQ(o.text(), u"<a x=\"1&lt;2\">it's</a>");
        EXPECT_EQ(o.writer->getTabs(), 0);
        // Little-endian units, no terminator.
        EXPECT_EQ(o.bytes().substr(0, 4), std::string("<\0a\0", 4));
    }
    {
        Out o;
        o.writer->writeElement(u"a");
        o.writer->writeLineBreak();
        // An empty element does not raise the depth, so the closing tag of a stands at the left
        // edge again.
        o.writer->writeElement(u"b", true);
        o.writer->writeLineBreak();
        o.writer->writeClosingTag(u"a");
        EXPECT_EQ(o.text(), u"<a>\r\n\t<b />\r\n</a>");
    }
    {
        Out o;
        for (const char16_t* n : {u"a", u"b", u"c"}) {
            o.writer->writeElement(n);
            o.writer->writeLineBreak();
        }
        for (const char16_t* n : {u"c", u"b", u"a"}) {
            o.writer->writeClosingTag(n);
            o.writer->writeLineBreak();
        }
        EXPECT_EQ(o.text(), u"<a>\r\n\t<b>\r\n\t\t<c>\r\n\t\t</c>\r\n\t</b>\r\n</a>\r\n");
    }
    {
        Out o;
        vxe::array<stringw> names, values;
        for (const char16_t* n : {u"n1", u"n2", u"n3"})
            names.push_back(stringw(n));
        // Three names meet two values: n3 has no partner and is left out.
        for (const char16_t* v : {u"v\"1", u"v'2"})
            values.push_back(stringw(v));
        o.writer->writeElement(u"e", true, names, values);
        EXPECT_EQ(o.text(), u"<e n1=\"v&quot;1\" n2=\"v'2\" />");
    }
    {
        Out o;
        // A pair with a null name or a null value is skipped, so a and d remain.
        o.writer->writeElement(u"e", true, u"a", u"1", nullptr, u"2", u"c", nullptr, u"d", u"&>");
        EXPECT_EQ(o.text(), u"<e a=\"1\" d=\"&amp;&gt;\" />");
    }
    {
        Out o;
        o.writer->writeElement(u"a");
        o.writer->writeElement(u"b");
        o.writer->writeComment(u"x & y");
        o.writer->writeClosingTag(u"b");
        o.writer->writeClosingTag(u"a");
        // An opening tag is indented by its depth even without a line break before it; a closing
        // tag is indented only after a line break.
        EXPECT_EQ(o.text(), u"<a>\t<b><!--x &amp; y--></b></a>");
    }
}

TEST(XmlWriter, WithoutFileDoesNothing)
{
    auto* w = new CXMLWriter(nullptr);
    w->writeXMLHeader();
    w->writeElement(u"a");
    w->writeText(u"t");
    w->writeClosingTag(u"a");
    w->writeComment(u"c");
    w->writeLineBreak();
    EXPECT_EQ(w->getTabs(), 0);
    w->drop();
}

TEST(XmlWriter, RoundTripThroughTheReader)
{
    QTemporaryDir dir;
    IFileSystem* fs = createFileSystem();
    const stringw path = vxetest::W(dir.path() + "/doc.xml");
    IXMLWriter* w = fs->createXMLWriter(path);
    ASSERT_NE(w, nullptr);
    w->writeXMLHeader();
    w->writeElement(u"root", false, u"title", u"Кафе \"Ёлка\" & <бар>");
    w->writeText(u"line & text");
    w->writeClosingTag(u"root");
    // The writer is released before the same path is opened for reading.
    w->drop();

    IXMLReader* r = fs->createXMLReader(path);
    ASSERT_NE(r, nullptr);
    // The format is recognised from the byte order mark that writeXMLHeader() put at the start.
    EXPECT_EQ(r->getSourceFormat(), XmlTextFormat::Utf16Le);
    ASSERT_TRUE(r->read()); // declaration
    ASSERT_TRUE(r->read()); // line break text? no: 2 characters, skipped
    EXPECT_EQ(std::u16string(r->getNodeName()), u"root");
    EXPECT_EQ(std::u16string(r->getAttributeValue(u"title")), u"Кафе \"Ёлка\" & <бар>");
    ASSERT_TRUE(r->read());
    EXPECT_EQ(std::u16string(r->getNodeData()), u"line & text");
    r->drop();
    // A missing directory is not created; the call returns null.
    EXPECT_EQ(fs->createXMLWriter(vxetest::W(dir.path() + "/missing/x.xml")), nullptr);
    fs->drop();
}
