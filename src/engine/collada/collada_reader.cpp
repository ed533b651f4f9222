/*
 * Turns element text and attributes from the pull reader into numbers, flags and strings. Each
 * list function joins a sink, which decides where values go and how many fit, with a parser for
 * one value, and runs both through readList. That loop goes on to the end tag even when the list
 * is full, so the caller can continue with the next sibling. The attribute helpers work on the
 * current start tag and do not move the reader.
 */
#include "engine/collada/collada_reader.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <algorithm>

#include "engine/foundation/parse_number.h"

namespace vxe {
namespace vxrender {
namespace collada {

int* CColladaReader::scratch()
{
    // Allocated on first use and then reused, so each call returns the same memory. The ints start
    // uninitialised; only those a reading function reports as stored may be used.
    if (!scratch_)
        scratch_.reset(new int[kScratchSize]);
    return scratch_.get();
}

namespace {

inline bool isListSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Token ends: codes of 32 and below, with characters taken as signed bytes.
inline bool isSeparator(char c) { return static_cast<signed char>(c) <= 32; }

// Output that stores into a caller's array of fixed size.
template <class T>
struct FixedSink {
    // Must have room for capacity values, as slot makes no check of its own; readList keeps the
    // index below limit.
    T* out;
    uint32_t capacity;
    void reserveMore(uint32_t) {}
    uint32_t limit(uint64_t) const { return capacity; }
    T& slot(uint32_t i) { return out[i]; }
};

// Output that grows as values arrive (a data array's values).
template <class T>
struct VectorSink {
    std::vector<T>& out;
    uint32_t capacity;
    // Each value takes at least one character and one separator, so a text
    // of n characters holds at most (n + 1) / 2 values.
    void reserveMore(uint32_t maxMore)
    {
        // Added in 64 bits so the sum cannot wrap before it is capped at the declared count.
        const uint64_t want = static_cast<uint64_t>(out.size()) + maxMore;
        out.reserve(static_cast<size_t>(want < capacity ? want : capacity));
    }
    // Values stop at what the text seen so far can hold, also where a value
    // that cannot be parsed fills the rest of the list with zeros.
    uint32_t limit(uint64_t textSoFar) const
    {
        // For the text "1 2 3" this is (5 + 1) / 2 = 3, so a declared count of a million still
        // yields three entries at most.
        const uint64_t most = (textSoFar + 1) / 2;
        return most < capacity ? static_cast<uint32_t>(most) : capacity;
    }
    T& slot(uint32_t i)
    {
        // Grows by one entry at a time, so the size matches the values stored; reserveMore has
        // already made the room.
        if (i >= out.size())
            out.resize(static_cast<size_t>(i) + 1);
        return out[i];
    }
};

struct ParseFloat {
    // Parsers take the cursor by reference and move it past the value, which is how readList gets
    // on to the next one.
    void operator()(const char*& p, float& v) const { p = parseFloat(p, v); }
};
struct ParseInt {
    void operator()(const char*& p, int& v) const
    {
        float f;
        p = parseFloat(p, f);
        // The value passes through a float and loses its fraction, so 2.9 is stored as 2.
        v = floatToInt(f);
    }
};
struct ParseUInt {
    void operator()(const char*& p, unsigned int& v) const
    {
        float f;
        p = parseFloat(p, f);
        v = floatToUInt(f);
    }
};
struct ParseBool {
    // A template so that one parser fills both bool arrays and the uint8_t vectors of
    // readBoolList.
    template <class B>
    void operator()(const char*& p, B& v) const { v = static_cast<B>(parseBool(p)); }
};
struct ParseName {
    bool references;
    void operator()(const char*& p, string& v) const
    {
        v = readToken(p);
        if (references && v.size() > 0 && v[0] == '#') {
            // Built as a separate string because the source characters belong to v itself. Only
            // one '#' goes: "##a" becomes "#a".
            string rest(v.c_str() + 1);
            v = std::move(rest);
        }
    }
};

// The shared loop of the list readers. The index goes on across text nodes
// (a comment inside a list does not restart it) and never passes count.
template <class Sink, class Parse>
uint32_t readList(CColladaReader& reader, uint32_t count, Sink& sink, const Parse& parse, uint64_t* textLength)
{
    uint32_t index = 0;
    uint64_t seen = 0;
    // An empty element has no end tag of its own, so advancing here would run into whatever
    // follows it.
    if (reader.isEmpty())
        return 0;
    // Stops at the first end tag it meets, so the element is expected to hold text and comments
    // but no child elements.
    while (reader.advance()) {
        const int kind = reader.kind();
        if (kind == kNodeText) {
            const char* p = reader.text();
            const uint32_t length = static_cast<uint32_t>(std::strlen(p));
            seen += length;
            // Adds to the caller's total and does not reset it.
            if (textLength)
                *textLength += length;
            sink.reserveMore(length / 2 + 1);
            const uint32_t limit = std::min(count, sink.limit(seen));
            while (index < limit) {
                while (isListSpace(*p))
                    ++p;
                // Spaces after the last value end here, so they do not produce an extra entry.
                if (!*p)
                    break;
                parse(p, sink.slot(index));
                ++index;
            }
        } else if (kind == kNodeElementEnd) {
            break;
        }
    }
    return index;
}

} // namespace

int floatToInt(float value)
{
    // Only NaN differs from itself. It and the out-of-range values are caught first, because
    // casting them to int is undefined in C++.
    if (value != value)
        return 0;
    // The limit is 2 to the power 31, which a float holds exactly, while INT_MAX would be rounded.
    if (value >= 2147483648.0f)
        return INT_MAX;
    if (value <= -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(value);
}

unsigned int floatToUInt(float value)
{
    if (value != value)
        return 0;
    if (value >= 4294967296.0f)
        return UINT_MAX;
    // Negative values go through int and wrap: -1 becomes 4294967295, and -0.5 becomes 0.
    if (value < 0.0f)
        return static_cast<unsigned int>(floatToInt(value));
    return static_cast<unsigned int>(value);
}

void skipElement(CColladaReader& reader)
{
    if (reader.isEmpty())
        return;
    // Counts open elements, starting with the current one. Empty children are left out since no
    // end tag will lower the count again; a child with an end tag takes it from 1 to 2 and back,
    // and the element's own end tag brings it to 0.
    uint64_t depth = 1;
    while (reader.advance()) {
        const int kind = reader.kind();
        if (kind == kNodeElement) {
            if (!reader.isEmpty())
                ++depth;
        } else if (kind == kNodeElementEnd) {
            if (--depth == 0)
                return;
        }
    }
}

string readText(CColladaReader& reader)
{
    string result;
    if (reader.isEmpty())
        return result;
    while (reader.advance()) {
        const int kind = reader.kind();
        if (kind == kNodeText) {
            // Only the first text node is taken, and the reader stays on it. Unlike after the list
            // functions, the end tag is still to come.
            result = reader.text();
            return result;
        }
        if (kind == kNodeElementEnd)
            return result;
    }
    return result;
}

string readAttribute(CColladaReader& reader, const char* attributeName)
{
    return string(reader.attribute(attributeName));
}

string readReference(CColladaReader& reader, const char* attributeName)
{
    const char* value = reader.attribute(attributeName);
    // "#mesh1" gives "mesh1", while a reference with text before the '#' is kept whole.
    if (value && value[0] == '#')
        ++value;
    return string(value);
}

int readIntAttribute(CColladaReader& reader, const char* attributeName)
{
    const char* value = reader.attribute(attributeName);
    if (!value || !*value)
        return 0;
    // Decimal conversion as the C library does it, saturating instead of
    // overflowing.
    errno = 0;
    const long long v = std::strtoll(value, nullptr, 10);
    // Text above the int range is clipped, so "3000000000" gives INT_MAX. Characters after the
    // digits are ignored, and text without digits gives 0.
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

float readFloatAttribute(CColladaReader& reader, const char* attributeName)
{
    const char* value = reader.attribute(attributeName);
    if (!value || !*value)
        return 0.0f;
    float f = 0.0f;
    // The returned cursor is dropped, so text after the number has no effect.
    parseFloat(value, f);
    return f;
}

uint32_t readFloats(CColladaReader& reader, uint32_t count, float* out)
{
    // Entries past the returned number are not written, so a caller that needs zeros there must
    // set them beforehand. This holds for the other fixed-size readers too.
    FixedSink<float> sink{out, count};
    return readList(reader, count, sink, ParseFloat(), nullptr);
}

uint32_t readInts(CColladaReader& reader, uint32_t count, int* out)
{
    FixedSink<int> sink{out, count};
    return readList(reader, count, sink, ParseInt(), nullptr);
}

uint32_t readUInts(CColladaReader& reader, uint32_t count, unsigned int* out)
{
    FixedSink<unsigned int> sink{out, count};
    return readList(reader, count, sink, ParseUInt(), nullptr);
}

uint32_t readBools(CColladaReader& reader, uint32_t count, bool* out)
{
    FixedSink<bool> sink{out, count};
    return readList(reader, count, sink, ParseBool(), nullptr);
}

uint32_t readNames(CColladaReader& reader, uint32_t count, string* out)
{
    FixedSink<string> sink{out, count};
    return readList(reader, count, sink, ParseName{false}, nullptr);
}

uint32_t readRefs(CColladaReader& reader, uint32_t count, string* out)
{
    FixedSink<string> sink{out, count};
    return readList(reader, count, sink, ParseName{true}, nullptr);
}

uint32_t readFloatList(CColladaReader& reader, uint32_t count, std::vector<float>& out, uint64_t& textLength)
{
    // The index starts at 0, so out should arrive empty: older entries would be overwritten from
    // the front and extra ones would remain.
    VectorSink<float> sink{out, count};
    return readList(reader, count, sink, ParseFloat(), &textLength);
}

uint32_t readIntList(CColladaReader& reader, uint32_t count, std::vector<int>& out, uint64_t& textLength)
{
    VectorSink<int> sink{out, count};
    return readList(reader, count, sink, ParseInt(), &textLength);
}

uint32_t readBoolList(CColladaReader& reader, uint32_t count, std::vector<uint8_t>& out, uint64_t& textLength)
{
    // Stored as bytes because std::vector<bool> cannot hand out the plain reference that slot
    // returns.
    VectorSink<uint8_t> sink{out, count};
    return readList(reader, count, sink, ParseBool(), &textLength);
}

uint32_t readNameList(CColladaReader& reader, uint32_t count, std::vector<string>& out, bool references,
                      uint64_t& textLength)
{
    VectorSink<string> sink{out, count};
    return readList(reader, count, sink, ParseName{references}, &textLength);
}

bool parseBool(const char*& cursor)
{
    // On a separator the cursor does not move. Otherwise the whole token is passed over, also when
    // it is not a known word.
    if (isSeparator(*cursor))
        return false;
    const char* start = cursor;
    while (!isSeparator(*cursor))
        ++cursor;
    const size_t n = static_cast<size_t>(cursor - start);
    // Other spellings, such as "tRUE" or "yes", count as false.
    return (n == 4 && (std::memcmp(start, "true", 4) == 0 || std::memcmp(start, "True", 4) == 0 ||
                       std::memcmp(start, "TRUE", 4) == 0)) ||
           (n == 1 && *start == '1');
}

string readToken(const char*& cursor)
{
    const char* start = cursor;
    // The terminating zero counts as a separator, so the loop cannot run past the end. A cursor
    // already on a separator gives an empty token.
    while (!isSeparator(*cursor))
        ++cursor;
    string token;
    token.append(start, static_cast<uint32_t>(cursor - start));
    return token;
}

// This overload reads an attribute instead of element text and appends to list, keeping what was
// there.
void readNameList(CColladaReader& reader, const char* attributeName, std::vector<string>& list)
{
    const char* p = reader.attribute(attributeName);
    if (!p)
        return;
    while (*p) {
        // The test for *p is needed because isSeparator also accepts the terminating zero.
        while (*p && isSeparator(*p))
            ++p;
        if (!*p)
            break;
        list.push_back(readToken(p));
    }
}

} // namespace collada
} // namespace vxrender
} // namespace vxe
