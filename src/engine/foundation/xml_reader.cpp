/*
 * Reads an XML document forward, one node per read() call. The constructor loads the whole
 * document through the callback, and readFile() brings it into the reader's character width with
 * zero units at the end, which the parsing code uses as its stop sign. Each read() then moves P_
 * past the next node and leaves the result in shared fields: node type, name or text,
 * empty-element flag and attributes. The accessors only look at those fields, so pointers they
 * return hold only until a later read() overwrites them. No tree is built, and end tags are not
 * checked against start tags.
 */
#include "engine/foundation/xml_reader.h"

#include <cstring>
#include <new>
#include <string>
#include <type_traits>

#include "engine/foundation/parse_number.h"
#include "unicore/coding.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the XML reader expects a little-endian host"
#endif

namespace vxe {
namespace vxl {

namespace {

template <class C>
inline bool isWhiteSpace(C c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The end of an element name: '>', white space or the end of the text.
template <class C>
inline bool endsName(C c)
{
    return c == '>' || c == 0 || isWhiteSpace(c);
}

// The end of an attribute name: white space, '=' or the end of the text.
template <class C>
inline bool endsAttributeName(C c)
{
    return c == '=' || c == 0 || isWhiteSpace(c);
}

// Byte-sized formats count as little-endian, so comparing source with target asks for a swap only
// when the source is big-endian.
inline bool isLittleEndianClass(XmlTextFormat f)
{
    return f == XmlTextFormat::Ascii || f == XmlTextFormat::Utf8 || f == XmlTextFormat::Utf16Le ||
           f == XmlTextFormat::Utf32Le;
}

// The first character a or b in [p, end), or end. Texts, attribute values and
// entity searches spend most of the reader's time here, so runs of 16 bytes
// are compared at once where the processor allows.
template <class C>
inline const C* findEither(const C* p, const C* end, C a, C b)
{
#if defined(__SSE2__)
    constexpr ptrdiff_t perBlock = 16 / sizeof(C);
    const bool narrow = sizeof(C) == 1;
    const __m128i va = narrow ? _mm_set1_epi8(static_cast<char>(a)) : _mm_set1_epi16(static_cast<short>(a));
    const __m128i vb = narrow ? _mm_set1_epi8(static_cast<char>(b)) : _mm_set1_epi16(static_cast<short>(b));
    // Only whole blocks that fit before end are loaded, so nothing past end is read; the plain
    // loop below handles the rest.
    while (end - p >= perBlock) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hit = narrow ? _mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb))
                                   : _mm_or_si128(_mm_cmpeq_epi16(v, va), _mm_cmpeq_epi16(v, vb));
        const int hits = _mm_movemask_epi8(hit);
        // The mask has one bit per byte, so the bit index is divided by the character size. A wide
        // match in the third unit sets bits 4 and 5, and 4 / 2 = 2 moves p to that unit.
        if (hits)
            return p + __builtin_ctz(static_cast<unsigned>(hits)) / sizeof(C);
        p += perBlock;
    }
#endif
    for (; p < end; ++p)
        if (*p == a || *p == b)
            return p;
    return end;
}

// Sets s to the count characters at text, keeping s's buffer.
template <class S, class C>
inline void assign(S& s, const C* text, uint32_t count)
{
    s.truncate(0);
    s.append(text, count);
}

} // namespace

// The document is copied out of the callback here, which is why the callback can be deleted before
// parsing starts. The result of readFile() is not kept; the tests of textBegin_ here and of P_ in
// read() deal with a document that did not load.
template <class char_type, class super_class>
CXMLReaderImpl<char_type, super_class>::CXMLReaderImpl(IFileReadCallBack* callback, bool deleteCallBack)
{
    if (!callback)
        return;
    targetFormat_ = std::is_same<char_type, char16_t>::value ? XmlTextFormat::Utf16Le : XmlTextFormat::Utf8;
    readFile(callback);
    if (deleteCallBack)
        delete callback;

    // Each entry is the replacement character followed by the entity's name and semicolon, so
    // "<lt;" stands for '<' written as &lt;. replaceSpecialCharacters() depends on this layout.
    static const char kEntities[5][7] = {"&amp;", "<lt;", ">gt;", "\"quot;", "'apos;"};
    for (const auto& e : kEntities)
        specialCharacters_.push_back(string_type(e));
    P_ = textBegin_;
    if (textBegin_)
        textEnd_ = textBegin_ + textSize_;
}

template <class char_type, class super_class>
CXMLReaderImpl<char_type, super_class>::~CXMLReaderImpl()
{
    delete[] textData_;
}

// A 16-bit source for the wide reader and an 8-bit source for the narrow one are parsed in the
// loaded block itself; the other combinations build a new array and delete the block. Either way
// textData_ owns the memory that textBegin_ points into.
template <class char_type, class super_class>
bool CXMLReaderImpl<char_type, super_class>::readFile(IFileReadCallBack* callback)
{
    const int32_t size = callback->getSize();
    if (size < 0)
        return false;
    // The size is widened before the addition so that it cannot overflow. A file of 100 bytes
    // gives a total of 104 and a block of 108.
    const size_t total = static_cast<size_t>(size) + 4;
    // Two more zero bytes keep a 16-bit text terminated whatever the size.
    uint8_t* data = new (std::nothrow) uint8_t[total + 4];
    if (!data)
        return false;
    const int32_t got = callback->read(data, size);
    // A read that delivers nothing counts as a failed load. A short read is accepted, and the
    // missing part is zeroed below.
    if (got <= 0) {
        delete[] data;
        return false;
    }
    // Zero from the end of what came: at least the four bytes after the
    // document, plus the two that keep a 16-bit text terminated.
    const size_t filled = got < size ? static_cast<size_t>(got) : static_cast<size_t>(size);
    std::memset(data + filled, 0, total + 4 - filled);

    uint32_t count = 0;
    const uint8_t* b = data;
    // The 32-bit marks are tested first: FF FE 00 00 begins with the UTF-16 mark FF FE and would
    // otherwise be taken for it. Four bytes can be tested even for a tiny file, because the block
    // is zeroed past the data.
    if (b[0] == 0x00 && b[1] == 0x00 && b[2] == 0xFE && b[3] == 0xFF) {
        sourceFormat_ = XmlTextFormat::Utf32Be;
    } else if (b[0] == 0xFF && b[1] == 0xFE && b[2] == 0x00 && b[3] == 0x00) {
        sourceFormat_ = XmlTextFormat::Utf32Le;
    } else if (b[0] == 0xFE && b[1] == 0xFF) {
        sourceFormat_ = XmlTextFormat::Utf16Be;
    } else if (b[0] == 0xFF && b[1] == 0xFE) {
        sourceFormat_ = XmlTextFormat::Utf16Le;
    } else if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        sourceFormat_ = XmlTextFormat::Utf8;
    } else {
        // Without a mark the source is treated as 8-bit text; an encoding named in the XML
        // declaration is not consulted.
        sourceFormat_ = XmlTextFormat::Ascii;
    }

    const bool swap = isLittleEndianClass(sourceFormat_) != isLittleEndianClass(targetFormat_);

    if (sourceFormat_ == XmlTextFormat::Utf32Be || sourceFormat_ == XmlTextFormat::Utf32Le ||
        sourceFormat_ == XmlTextFormat::Utf16Be || sourceFormat_ == XmlTextFormat::Utf16Le) {
        const bool wide32 = sourceFormat_ == XmlTextFormat::Utf32Be || sourceFormat_ == XmlTextFormat::Utf32Le;
        const size_t unitBytes = wide32 ? 4 : 2;
        // The - 1 takes off the mark, while zero units from the padding stay counted. A UTF-16
        // file of 10 bytes has a total of 14, so count is 14 / 2 - 1 = 6: four characters and two
        // zeros.
        count = static_cast<uint32_t>(total / unitBytes - 1);
        uint8_t* units = data + unitBytes;
        // Units in the parser's byte order, up to the first zero unit.
        if (swap) {
            for (uint32_t i = 0; i < count; ++i) {
                uint8_t* u = units + unitBytes * i;
                if (wide32) {
                    // read() ends the document at a zero unit, so whatever follows can stay
                    // unswapped.
                    if (!(u[0] | u[1] | u[2] | u[3]))
                        break;
                    std::swap(u[0], u[3]);
                    std::swap(u[1], u[2]);
                } else {
                    if (!(u[0] | u[1]))
                        break;
                    std::swap(u[0], u[1]);
                }
            }
        }
        if (!wide32 && std::is_same<char_type, char16_t>::value) {
            // UTF-16 for the wide reader: no copy, the text begins after the mark.
            textData_ = data;
            textBegin_ = reinterpret_cast<const char_type*>(units);
            textSize_ = count;
            return true;
        }
        // Otherwise the code points are re-encoded in the reader's own
        // width: UTF-16 (with surrogate pairs) or UTF-8, so that no
        // character turns into another one, or into markup.
        auto* text = new (std::nothrow) char_type[static_cast<size_t>(count) * 4 + 1];
        if (!text) {
            delete[] data;
            return false;
        }
        // out stays within the count * 4 + 1 elements: one UTF-32 unit needs at most four UTF-8
        // bytes, and a surrogate pair makes four bytes out of two units. The extra element is for
        // the terminator.
        uint32_t out = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* u = units + unitBytes * i;
            uint32_t cp = wide32 ? unicore::DecodeFixed32(u) : unicore::DecodeFixed16(u);
            if (!wide32 && cp >= 0xD800 && cp <= 0xDBFF && i + 1 < count) {
                const uint8_t* n = units + unitBytes * (i + 1);
                const uint32_t low = unicore::DecodeFixed16(n);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // The units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra
                    // ++i skips the second half, which would otherwise be encoded again.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
            // Only UTF-32 input can get here, as the highest surrogate pair gives exactly
            // 0x10FFFF. U+FFFD is the Unicode replacement character.
            if (cp > 0x10FFFF)
                cp = 0xFFFD;
            if constexpr (std::is_same<char_type, char16_t>::value) {
                if (cp >= 0x10000) {
                    text[out++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
                    text[out++] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
                } else {
                    text[out++] = static_cast<char16_t>(cp);
                }
            } else {
                // The size of the code point decides the number of bytes: U+00E9 is below 0x800
                // and becomes C3 A9, while U+1F600 takes the last branch and becomes F0 9F 98 80.
                if (cp < 0x80) {
                    text[out++] = static_cast<char>(cp);
                } else if (cp < 0x800) {
                    text[out++] = static_cast<char>(0xC0 | (cp >> 6));
                    text[out++] = static_cast<char>(0x80 | (cp & 0x3F));
                } else if (cp < 0x10000) {
                    text[out++] = static_cast<char>(0xE0 | (cp >> 12));
                    text[out++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                    text[out++] = static_cast<char>(0x80 | (cp & 0x3F));
                } else {
                    text[out++] = static_cast<char>(0xF0 | (cp >> 18));
                    text[out++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                    text[out++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                    text[out++] = static_cast<char>(0x80 | (cp & 0x3F));
                }
            }
        }
        text[out] = 0;
        delete[] data;
        textData_ = reinterpret_cast<uint8_t*>(text);
        textBegin_ = text;
        textSize_ = out;
        return true;
    }

    // 8-bit source.
    const size_t skip = sourceFormat_ == XmlTextFormat::Utf8 ? 3 : 0;
    // Both cases come to the text bytes plus four zeros. With the 3-byte mark skipped that is size
    // - 3 + 4 = size + 1; without a mark it is size + 4.
    count = static_cast<uint32_t>(sourceFormat_ == XmlTextFormat::Utf8 ? static_cast<size_t>(size) + 1 : total);
    if constexpr (std::is_same<char_type, char>::value) {
        textData_ = data;
        textBegin_ = reinterpret_cast<const char*>(data + skip);
        textSize_ = count;
    } else {
        // Text bytes are decoded from UTF-8 where they form it; the four
        // trailing zero bytes become the terminating characters.
        const uint32_t textBytes = count - 4;
        auto* text = new (std::nothrow) char16_t[static_cast<size_t>(count) + 1];
        if (!text) {
            delete[] data;
            return false;
        }
        const uint32_t units = detail::widenText(reinterpret_cast<const char*>(data + skip), textBytes, text);
        // Multi-byte sequences make units smaller than textBytes, so the zeros start at units. The
        // array has textBytes + 5 elements, so index units + 4 fits even when each byte gave one
        // unit.
        for (uint32_t i = units; i <= units + 4; ++i)
            text[i] = 0;
        delete[] data;
        textData_ = reinterpret_cast<uint8_t*>(text);
        textBegin_ = text;
        textSize_ = units + 4;
    }
    return true;
}

template <class char_type, class super_class>
bool CXMLReaderImpl<char_type, super_class>::read()
{
    if (!P_)
        return false;
    // P_ is not moved when the end is reached, so further calls return false as well.
    if (static_cast<uint32_t>(P_ - textBegin_) >= textSize_ - 1u || *P_ == 0)
        return false;
    return parseCurrentNode();
}

// Handles one text run or one piece of markup per call. After a text P_ is left on the '<', so the
// next read() goes straight to the markup.
template <class char_type, class super_class>
bool CXMLReaderImpl<char_type, super_class>::parseCurrentNode()
{
    const char_type* start = P_;
    P_ = findEither(P_, textEnd_, char_type('<'), char_type(0));
    // Text is reported only when a '<' follows it; characters after the last tag just end the
    // document.
    if (!*P_)
        return false;
    if (P_ - start > 0) {
        if (setText(start, P_))
            return true;
    }
    ++P_;
    switch (*P_) {
    case '/':
        return parseClosingXMLElement();
    case '?':
        ignoreDefinition();
        break;
    case '!':
        // parseCDATA() returns false without moving P_, so parseComment() still finds it on the
        // '!'. A DOCTYPE takes that path too and is reported as a comment.
        if (!parseCDATA())
            parseComment();
        break;
    default:
        parseOpeningXMLElement();
        break;
    }
    return true;
}

// Drops blank runs of one or two characters, such as a line end between tags. Longer blank runs
// are reported: a line end plus two spaces is 3 characters and becomes a Text node.
// attributeCount_ is left alone, so the last element's attributes can still be read on a text.
template <class char_type, class super_class>
bool CXMLReaderImpl<char_type, super_class>::setText(const char_type* start, const char_type* end)
{
    if (end - start < 3) {
        const char_type* p = start;
        for (; p != end; ++p)
            if (!isWhiteSpace(*p))
                break;
        if (p == end)
            return false;
    }
    replaceSpecialCharacters(nodeName_, start, end);
    currentNodeType_ = XmlNodeType::Text;
    return true;
}

// Skips past the first '>' and stores no text, so nodeName_ keeps the value of the node before.
template <class char_type, class super_class>
void CXMLReaderImpl<char_type, super_class>::ignoreDefinition()
{
    currentNodeType_ = XmlNodeType::Instruction;
    while (*P_ != '>' && *P_)
        ++P_;
    if (*P_)
        ++P_;
}

template <class char_type, class super_class>
void CXMLReaderImpl<char_type, super_class>::parseComment()
{
    currentNodeType_ = XmlNodeType::Comment;
    ++P_; // the '!'
    const char_type* begin = P_;
    // Angle brackets are counted so that a tag inside a comment does not end it: its '<' raises
    // depth to 2 and its '>' brings it back to 1.
    int depth = 1;
    while (*P_ && depth > 0) {
        if (*P_ == '>')
            --depth;
        else if (*P_ == '<')
            ++depth;
        ++P_;
    }
    // For "<!--ab-->" the distance P_ - begin is 7, so length is 2 and begin + 2 points at "ab".
    // An empty comment gives 0 and an empty name.
    const ptrdiff_t length = (P_ - begin) - 5; // two characters after "<!", three before the end
    nodeName_.truncate(0);
    if (length > 0)
        nodeName_.append(begin + 2, static_cast<uint32_t>(length));
}

// Slots and their string buffers are reused from element to element, and the list grows only when
// it is full. Slots at or past attributeCount_ hold old values, so lookups must stop at
// attributeCount_.
template <class char_type, class super_class>
typename CXMLReaderImpl<char_type, super_class>::SAttribute& CXMLReaderImpl<char_type, super_class>::nextAttribute()
{
    if (attributeCount_ == attributes_.size())
        attributes_.push_back(SAttribute());
    return attributes_[attributeCount_++];
}

// Starts with P_ on the first character of the name and, unless the tag is cut off, ends just past
// it. An empty element produces no ElementEnd node, so isEmptyElement_ is the caller's only sign
// that it is already closed.
template <class char_type, class super_class>
void CXMLReaderImpl<char_type, super_class>::parseOpeningXMLElement()
{
    currentNodeType_ = XmlNodeType::Element;
    isEmptyElement_ = false;
    attributeCount_ = 0;

    const char_type* startName = P_;
    while (!endsName(*P_))
        ++P_;
    const char_type* endName = P_;

    while (*P_ != '>') {
        if (!*P_)
            return; // cut off inside the tag
        if (isWhiteSpace(*P_)) {
            ++P_;
            continue;
        }
        // Reached when the slash follows white space or a value; a slash directly behind the name
        // is handled after the loop.
        if (*P_ == '/') {
            isEmptyElement_ = true;
            ++P_;
            break;
        }
        const char_type* attributeNameBegin = P_;
        while (!endsAttributeName(*P_))
            ++P_;
        if (!*P_)
            return;
        const char_type* attributeNameEnd = P_;
        // Everything up to the opening quote is skipped, which allows spaces on either side of the
        // '='.
        ++P_;
        while (*P_ != '"' && *P_ != '\'' && *P_)
            ++P_;
        if (!*P_)
            return;
        // The value ends at the same kind of quote that opened it, so the other kind and '>' may
        // appear inside.
        const char_type quote = *P_;
        ++P_;
        const char_type* valueBegin = P_;
        P_ = findEither(P_, textEnd_, quote, char_type(0));
        if (!*P_)
            return;
        const char_type* valueEnd = P_;
        ++P_;

        // A slot is taken only once the closing quote has been seen, so a cut-off attribute is not
        // counted. Entities are replaced in the value but not in the name.
        SAttribute& attr = nextAttribute();
        assign(attr.Name, attributeNameBegin, static_cast<uint32_t>(attributeNameEnd - attributeNameBegin));
        replaceSpecialCharacters(attr.Value, valueBegin, valueEnd);
    }

    // endsName() does not stop at '/', so a tag written without a space, as in "<br/>", is scanned
    // as "br/" and loses the slash here.
    if (endName > startName && *(endName - 1) == '/') {
        isEmptyElement_ = true;
        --endName;
    }
    assign(nodeName_, startName, static_cast<uint32_t>(endName - startName));
    if (*P_)
        ++P_;
}

// An end tag cut off before its '>' ends the document: it is not reported,
// so that a truncated document never looks complete.
template <class char_type, class super_class>
bool CXMLReaderImpl<char_type, super_class>::parseClosingXMLElement()
{
    const char_type* begin = P_ + 1;
    const char_type* end = findEither(begin, textEnd_, char_type('>'), char_type(0));
    if (!*end) {
        // With P_ on the zero the next read() returns false too. The node fields still describe
        // the node before.
        P_ = end;
        return false;
    }
    currentNodeType_ = XmlNodeType::ElementEnd;
    isEmptyElement_ = false;
    attributeCount_ = 0;
    assign(nodeName_, begin, static_cast<uint32_t>(end - begin));
    P_ = end + 1;
    return true;
}

// Copies the content as written, without the entity replacement that setText() applies.
template <class char_type, class super_class>
bool CXMLReaderImpl<char_type, super_class>::parseCDATA()
{
    if (*(P_ + 1) != '[')
        return false;
    currentNodeType_ = XmlNodeType::CData;
    // The opener "![CDATA[" is 8 characters long, counted from the '!' that P_ is on. The test of
    // *P_ keeps the skip inside a text that ends early.
    for (int count = 0; *P_ && count < 8; ++count)
        ++P_;
    if (!*P_)
        return true;

    const char_type* cDataBegin = P_;
    const char_type* cDataEnd = nullptr;
    while (*P_ && !cDataEnd) {
        // Looks back from each '>' for the two brackets. With content "x" the '>' is 3 past
        // cDataBegin and cDataEnd is 1 past it, so one character is copied; empty content makes
        // both pointers equal and copies nothing.
        if (*P_ == '>' && *(P_ - 1) == ']' && *(P_ - 2) == ']')
            cDataEnd = P_ - 2;
        ++P_;
    }
    nodeName_.truncate(0);
    if (cDataEnd && cDataEnd > cDataBegin)
        nodeName_.append(cDataBegin, static_cast<uint32_t>(cDataEnd - cDataBegin));
    return true;
}

// Copies the stretches between ampersands and writes one character for each known entity. In
// "a&lt;b" the '&' is at 1: "a" and '<' are appended, pos moves to 5 and the closing append adds
// "b". The output is not scanned again, so &amp;lt; becomes the text &lt; and not '<'.
template <class char_type, class super_class>
void CXMLReaderImpl<char_type, super_class>::replaceSpecialCharacters(string_type& out, const char_type* begin,
                                                                      const char_type* end) const
{
    const int64_t n = end - begin;
    out.truncate(0);
    const char_type* amp = findEither(begin, end, char_type('&'), char_type('&'));
    if (amp == end) {
        out.append(begin, static_cast<uint32_t>(n));
        return;
    }

    int64_t pos = amp - begin;
    int64_t oldPos = 0;
    while (pos >= 0 && pos < n - 2) {
        bool matched = false;
        for (uint32_t e = 0; e < specialCharacters_.size(); ++e) {
            const string_type& entity = specialCharacters_[e];
            const int64_t len = entity.size() - 1; // the name part, semicolon included
            // The length is checked before comparing, so an entity cut off by end is not completed
            // with characters from beyond the range.
            if (pos + 1 + len <= n &&
                std::char_traits<char_type>::compare(begin + pos + 1, entity.c_str() + 1, static_cast<size_t>(len)) == 0) {
                out.append(begin + oldPos, static_cast<uint32_t>(pos - oldPos));
                out.append(entity[0]);
                pos += len + 1;
                matched = true;
                break;
            }
        }
        if (!matched) {
            // Only the '&' is passed on and the search resumes right behind it, so unknown and
            // numeric references such as &#65; come out unchanged.
            out.append(begin + oldPos, static_cast<uint32_t>(pos - oldPos + 1));
            pos += 1;
        }
        oldPos = pos;
        const char_type* next = findEither(begin + oldPos, end, char_type('&'), char_type('&'));
        pos = next == end ? -1 : next - begin;
    }
    if (oldPos < n)
        out.append(begin + oldPos, static_cast<uint32_t>(n - oldPos));
}

// Exact, case-sensitive search in document order, so the first of two equal names wins. The result
// points into the reused slots and must not be kept across read().
template <class char_type, class super_class>
const typename CXMLReaderImpl<char_type, super_class>::SAttribute*
CXMLReaderImpl<char_type, super_class>::getAttributeByName(const char_type* name) const
{
    if (!name)
        return nullptr;
    const uint32_t length = detail::textLength(name);
    for (uint32_t i = 0; i < attributeCount_; ++i) {
        const string_type& n = attributes_[i].Name;
        if (n.size() == length && std::char_traits<char_type>::compare(n.c_str(), name, length) == 0)
            return &attributes_[i];
    }
    return nullptr;
}

template <class char_type, class super_class>
const char_type* CXMLReaderImpl<char_type, super_class>::getAttributeName(uint32_t idx) const
{
    return idx < attributeCount_ ? attributes_[idx].Name.c_str() : nullptr;
}

// Null means there is no such attribute; one that is present but empty gives an empty text.
// getAttributeValueOrEmpty() hides that difference.
template <class char_type, class super_class>
const char_type* CXMLReaderImpl<char_type, super_class>::getAttributeValue(const char_type* name) const
{
    const SAttribute* a = getAttributeByName(name);
    return a ? a->Value.c_str() : nullptr;
}

template <class char_type, class super_class>
const char_type* CXMLReaderImpl<char_type, super_class>::getAttributeValue(uint32_t idx) const
{
    return idx < attributeCount_ ? attributes_[idx].Value.c_str() : nullptr;
}

template <class char_type, class super_class>
const char_type* CXMLReaderImpl<char_type, super_class>::getAttributeValueOrEmpty(const char_type* name) const
{
    const SAttribute* a = getAttributeByName(name);
    return a ? a->Value.c_str() : emptyString_.c_str();
}

// A missing attribute gives 0, so a caller that must tell it from a written 0 has to ask
// getAttributeValue() first.
template <class char_type, class super_class>
float CXMLReaderImpl<char_type, super_class>::valueAsFloat(const string_type* value) const
{
    if (!value)
        return 0.0f;
    float f = 0.0f;
    if constexpr (std::is_same<char_type, char>::value) {
        parseFloat(value->c_str(), f);
    } else {
        // Each unit keeps its low byte; short values need no allocation.
        char small[64];
        // Strictly less leaves room for the terminator: 63 characters and a zero at index 63 fill
        // the array. The loop includes size() in order to copy that zero.
        if (value->size() < sizeof small) {
            for (uint32_t i = 0; i <= value->size(); ++i)
                small[i] = detail::narrowUnit((*value)[i]);
            parseFloat(small, f);
        } else {
            const stringc narrowValue(value->c_str());
            parseFloat(narrowValue.c_str(), f);
        }
    }
    return f;
}

template <class char_type, class super_class>
float CXMLReaderImpl<char_type, super_class>::getAttributeValueAsFloat(uint32_t idx) const
{
    return valueAsFloat(idx < attributeCount_ ? &attributes_[idx].Value : nullptr);
}

template <class char_type, class super_class>
float CXMLReaderImpl<char_type, super_class>::getAttributeValueAsFloat(const char_type* name) const
{
    const SAttribute* a = getAttributeByName(name);
    return valueAsFloat(a ? &a->Value : nullptr);
}

namespace {
// Rounds toward zero (3.9 gives 3, -3.9 gives -3) and clamps first, because casting an
// out-of-range float to an integer is undefined in C++.
inline int32_t truncateToInt(float f)
{
    if (!(f > -2147483648.0f)) // also NaN
        return f != f ? 0 : INT32_MIN;
    // 2147483648 is 2^31, which a float holds exactly; INT32_MAX would itself round up to it.
    if (f >= 2147483648.0f)
        return INT32_MAX;
    return static_cast<int32_t>(f);
}
} // namespace

// The value passes through float, which holds every integer only up to 16777216, so 16777217
// cannot come back exactly.
template <class char_type, class super_class>
int32_t CXMLReaderImpl<char_type, super_class>::getAttributeValueAsInt(uint32_t idx) const
{
    return truncateToInt(getAttributeValueAsFloat(idx));
}

template <class char_type, class super_class>
int32_t CXMLReaderImpl<char_type, super_class>::getAttributeValueAsInt(const char_type* name) const
{
    return truncateToInt(getAttributeValueAsFloat(name));
}

// The method bodies are in this source file, so these lines are what makes the two readers
// available to other code. A further character type needs its own line here.
template class CXMLReaderImpl<char16_t, IReferenceCounted>;
template class CXMLReaderImpl<char, IReferenceCounted>;

// The callback is handed over with deleteCallBack set, so the constructor deletes it after
// loading. A non-null result does not prove that the document was loaded.
IXMLReader* openXmlReader(IReadFile* file)
{
    if (!file)
        return nullptr;
    auto* callback = new (std::nothrow) CVxXMLFileReadCallBack(file);
    return new (std::nothrow) CXMLReaderImpl<char16_t, IReferenceCounted>(callback, true);
}

// Differs from openXmlReader() in the character width: UTF-16 and UTF-32 files are re-encoded as
// UTF-8, while 8-bit files are parsed byte for byte as loaded.
IXMLReaderUTF8* openNarrowXmlReader(IReadFile* file)
{
    if (!file)
        return nullptr;
    auto* callback = new (std::nothrow) CVxXMLFileReadCallBack(file);
    return new (std::nothrow) CXMLReaderImpl<char, IReferenceCounted>(callback, true);
}

} // namespace vxl
} // namespace vxe
