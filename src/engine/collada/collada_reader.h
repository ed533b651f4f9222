#pragma once
// The reading side of the COLLADA document model: one reader object per
// document walks the engine's pull XML reader, and the support functions
// read attribute values, texts and value lists from it.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/foundation/vxstring.h"
#include "engine/foundation/xml_reader.h"

namespace vxe {
namespace vxrender {
namespace collada {

using string = vxe::stringc;

// Node kinds as the document model sees them; every other kind is passed over.
enum : int { kNodeElement = 1, kNodeElementEnd = 2, kNodeText = 3 };

// Whether an element or attribute name is the given one.
inline bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// One document being read: the pull XML reader plus the state that belongs
// to this one reading (the index scratch buffer and the nesting depth), so
// that documents may be read on several threads at once.
class CColladaReader {
public:
    // Index elements ("p", "h", "vcount") are read into this many ints.
    static constexpr uint32_t kScratchSize = 8192;
    // Elements nested deeper than this are skipped whole.
    static constexpr int kMaxDepth = 256;

    explicit CColladaReader(vxl::IXMLReaderUTF8* xml) : xml_(xml) {}
    CColladaReader(const CColladaReader&) = delete;
    CColladaReader& operator=(const CColladaReader&) = delete;

    bool advance() { return xml_->read(); }
    int kind() const { return static_cast<int>(xml_->getNodeType()); }
    const char* name() const { return xml_->getNodeName(); }
    const char* text() const { return xml_->getNodeData(); }
    // The value of an attribute of the current start tag; null when absent.
    const char* attribute(const char* attributeName) const { return xml_->getAttributeValue(attributeName); }
    // The current node is a start tag written as a single tag.
    bool isEmpty() const { return kind() == kNodeElement && xml_->isEmptyElement(); }

    int* scratch();

    // Nesting guard: enter() is false (and nothing is entered) when the
    // limit is reached; every successful enter() is paired with leave().
    bool enter()
    {
        if (depth_ >= kMaxDepth)
            return false;
        ++depth_;
        return true;
    }
    void leave() { --depth_; }
    int depth() const { return depth_; }

    vxl::IXMLReaderUTF8* xml() const { return xml_; }

private:
    vxl::IXMLReaderUTF8* xml_;
    std::unique_ptr<int[]> scratch_;
    int depth_ = 0;
};

// Leaves the reader on the end tag of the element it stands on (or where it
// is, for an element written as a single tag).
void skipElement(CColladaReader& reader);
// The element's first text node, whole; empty when an end tag comes first.
string readText(CColladaReader& reader);
// The attribute's value without one leading '#'.
string readReference(CColladaReader& reader, const char* attributeName);
// The attribute's value as written; empty when absent.
string readAttribute(CColladaReader& reader, const char* attributeName);
int readIntAttribute(CColladaReader& reader, const char* attributeName);
float readFloatAttribute(CColladaReader& reader, const char* attributeName);

// List readers: parse whitespace-separated values of the element's text
// nodes (also those inside child elements) into out[0..count), continuing
// across text nodes, up to the first end tag met. Return how many were stored.
uint32_t readFloats(CColladaReader& reader, uint32_t count, float* out);
uint32_t readInts(CColladaReader& reader, uint32_t count, int* out);
uint32_t readUInts(CColladaReader& reader, uint32_t count, unsigned int* out);
uint32_t readBools(CColladaReader& reader, uint32_t count, bool* out);
uint32_t readNames(CColladaReader& reader, uint32_t count, string* out);
uint32_t readRefs(CColladaReader& reader, uint32_t count, string* out);

// Growing forms for data arrays: at most count values, storage taken as the
// values arrive (never sized by count alone). textLength receives the number
// of text characters the reader went through.
uint32_t readFloatList(CColladaReader& reader, uint32_t count, std::vector<float>& out, uint64_t& textLength);
uint32_t readIntList(CColladaReader& reader, uint32_t count, std::vector<int>& out, uint64_t& textLength);
uint32_t readBoolList(CColladaReader& reader, uint32_t count, std::vector<uint8_t>& out, uint64_t& textLength);
uint32_t readNameList(CColladaReader& reader, uint32_t count, std::vector<string>& out, bool references,
                      uint64_t& textLength);

bool parseBool(const char*& cursor);
string readToken(const char*& cursor);
// Appends the attribute's whitespace-separated tokens to the list.
void readNameList(CColladaReader& reader, const char* attributeName, std::vector<string>& list);

// Conversions used by the list readers (truncation toward zero, saturating;
// NaN gives 0).
int floatToInt(float value);
unsigned int floatToUInt(float value);

} // namespace collada
} // namespace vxrender
} // namespace vxe
