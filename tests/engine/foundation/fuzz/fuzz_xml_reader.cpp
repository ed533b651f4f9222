// libFuzzer target: both pull XML readers over arbitrary bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/foundation/xml_reader.h"

using namespace vxe::vxl;

// Pulls nodes until the reader ends or the guard reaches a million, asks for the attributes of
// each node by index and by name, then drops the reader. C is the character type of the names, so
// one body serves the wide and the narrow reader.
template <class Reader, class C>
static void walk(Reader* r, const C* name)
{
    if (!r)
        return;
    int guard = 0;
    while (r->read() && ++guard < 1000000) {
        r->getNodeType();
        r->getNodeName();
        r->isEmptyElement();
        const uint32_t n = r->getAttributeCount();
        // i runs up to n itself, so the last pass asks for an index one past the end, even on a
        // node without attributes.
        for (uint32_t i = 0; i <= n; ++i) {
            r->getAttributeName(i);
            r->getAttributeValue(i);
            r->getAttributeValueAsInt(i);
        }
        r->getAttributeValue(name);
        r->getAttributeValueOrEmpty(name);
        r->getAttributeValueAsFloat(name);
    }
    r->drop();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    std::vector<uint8_t> copy(data, data + size);
    CMemoryFile* file = openMemoryFile(copy.data(), static_cast<int32_t>(copy.size()), vxe::stringw(u"fuzz.xml"), false);
    walk(openXmlReader(file), u"a");
    // The first reader has moved the shared position; the second must start from the same first
    // byte.
    file->seek(0);
    walk(openNarrowXmlReader(file), "a");
    file->drop();
    return 0;
}
