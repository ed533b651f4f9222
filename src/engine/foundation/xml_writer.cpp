/*
 * Turns calls for elements, attributes, text and comments into UTF-16 little-endian XML written
 * straight to the file. A start tag is built by beginStartTag, writeAttribute and endStartTag, and
 * apart from the byte-order mark all output passes through writeRaw. A non-empty start tag raises
 * tabs_ and writeClosingTag lowers it, so the caller must pair the two. The writer buffers nothing
 * between calls, so the order of calls is the order of the document.
 */
#include "engine/foundation/xml_writer.h"

#include <string>

namespace vxe {
namespace vxl {

// A null file is accepted: the public write methods then return without doing anything.
CXMLWriter::CXMLWriter(IWriteFile* file) : file_(file)
{
    if (file_)
        file_->grab();
}

CXMLWriter::~CXMLWriter()
{
    if (file_)
        file_->drop();
}

// Needs a non-null file_, which the public methods check before they get here.
void CXMLWriter::writeRaw(const char16_t* text, uint32_t count)
{
    if (!count)
        return;
    // UTF-16 little-endian, two bytes per unit.
    std::string bytes;
    bytes.resize(static_cast<size_t>(count) * 2);
    for (uint32_t i = 0; i < count; ++i) {
        // Low byte first, whatever the byte order of the machine: u'A' (0x0041) becomes 41 00.
        bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    file_->write(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void CXMLWriter::writeRaw(const char16_t* text) { writeRaw(text, detail::textLength(text)); }

void CXMLWriter::writeTabs()
{
    for (int32_t i = 0; i < tabs_; ++i)
        writeRaw(u"\t", 1);
}

// Must be the first call on a fresh file, because the byte-order mark only counts at the very
// start.
void CXMLWriter::writeXMLHeader()
{
    if (!file_)
        return;
    const uint8_t bom[2] = {0xFF, 0xFE};
    file_->write(bom, 2);
    writeRaw(u"<?xml version=\"1.0\"?>");
    writeLineBreak();
    textWrittenLast_ = false;
}

// A pair with a null name or value is skipped, which is how the unused default arguments of
// writeElement vanish. An empty value is still written, as name="".
void CXMLWriter::writeAttribute(const char16_t* name, const char16_t* value)
{
    if (!name || !value)
        return;
    writeRaw(u" ");
    writeRaw(name);
    writeRaw(u"=\"");
    writeText(value);
    writeRaw(u"\"");
}

void CXMLWriter::beginStartTag(const char16_t* name)
{
    if (tabs_ > 0)
        writeTabs();
    writeRaw(u"<");
    writeRaw(name);
}

void CXMLWriter::endStartTag(bool empty)
{
    if (empty) {
        writeRaw(u" />");
    } else {
        writeRaw(u">");
        ++tabs_;
    }
    // Attribute values went through writeText, which set the flag. It is cleared here so that they
    // don't count as element text.
    textWrittenLast_ = false;
}

void CXMLWriter::writeElement(const char16_t* name, bool empty, const array<stringw>& names,
                              const array<stringw>& values)
{
    if (!file_ || !name)
        return;
    beginStartTag(name);
    // Names and values pair up by index; surplus items in the longer array are ignored.
    for (uint32_t i = 0; i < names.size() && i < values.size(); ++i)
        writeAttribute(names[i].c_str(), values[i].c_str());
    endStartTag(empty);
}

void CXMLWriter::writeElement(const char16_t* name, bool empty, const char16_t* attr1Name, const char16_t* attr1Value,
                              const char16_t* attr2Name, const char16_t* attr2Value, const char16_t* attr3Name,
                              const char16_t* attr3Value, const char16_t* attr4Name, const char16_t* attr4Value,
                              const char16_t* attr5Name, const char16_t* attr5Value)
{
    if (!file_ || !name)
        return;
    beginStartTag(name);
    writeAttribute(attr1Name, attr1Value);
    writeAttribute(attr2Name, attr2Value);
    writeAttribute(attr3Name, attr3Value);
    writeAttribute(attr4Name, attr4Value);
    writeAttribute(attr5Name, attr5Value);
    endStartTag(empty);
}

void CXMLWriter::writeComment(const char16_t* comment)
{
    if (!file_ || !comment)
        return;
    writeRaw(u"<!--");
    writeText(comment);
    writeRaw(u"-->");
}

void CXMLWriter::writeClosingTag(const char16_t* name)
{
    if (!file_ || !name)
        return;
    --tabs_;
    // After text the closing tag follows directly, since tabs there would become part of the
    // content: <a>hi</a>.
    if (tabs_ >= 1 && !textWrittenLast_)
        writeTabs();
    writeRaw(u"</");
    writeRaw(name);
    writeRaw(u">");
    textWrittenLast_ = false;
}

void CXMLWriter::writeText(const char16_t* text)
{
    if (!file_ || !text)
        return;
    // Escaped in one pass, written in one call.
    std::u16string out;
    // Each source character is looked at once, so the '&' of an inserted entity is not escaped
    // again: a<b becomes a&lt;b.
    for (const char16_t* p = text; *p; ++p) {
        switch (*p) {
        case u'&':
            out += u"&amp;";
            break;
        case u'<':
            out += u"&lt;";
            break;
        case u'>':
            out += u"&gt;";
            break;
        case u'"':
            out += u"&quot;";
            break;
        default:
            out.push_back(*p);
            break;
        }
    }
    writeRaw(out.data(), static_cast<uint32_t>(out.size()));
    textWrittenLast_ = true;
}

void CXMLWriter::writeLineBreak()
{
    if (!file_)
        return;
    writeRaw(u"\r\n");
}

} // namespace vxl
} // namespace vxe
