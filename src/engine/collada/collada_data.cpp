/*
 * Reads the data elements of a COLLADA document from a forward-only reader: typed arrays,
 * accessors, the sources that own both, and inputs. The inherited read calls readAttributes before
 * readContent, and the array depends on that order, since its count attribute limits how much text
 * is parsed. A source picks up its array among its direct children and its accessor inside the
 * common technique. Accessors and inputs keep their source as a reference string, which is not
 * resolved here.
 */
#include "engine/collada/collada_data.h"

#include <cstring>

namespace vxe {
namespace vxrender {
namespace collada {

namespace {

// Makes the vector exactly count long and asks for spare capacity to be released. With 3 values
// read and a count of 5, the last two are zero or empty.
template <class T>
void settle(std::vector<T>& values, uint32_t count)
{
    values.resize(count);
    values.shrink_to_fit();
}
} // namespace

void CColladaArray::readAttributes(CColladaReader& reader)
{
    // The base fills in name and id; count has to be known before readContent runs.
    CColladaElement::readAttributes(reader);
    count = readIntAttribute(reader, "count");
}

void CColladaArray::readContent(CColladaReader& reader, const char* endName)
{
    // Content is read at most once. For a count of zero nothing is consumed, and the parent's walk
    // passes over the text and the end tag; hasData() then stays false.
    if (hasData_ || count == 0)
        return;
    if (count < 0) {
        // A negative count is refused: the element is skipped whole.
        CColladaElement::readContent(reader, endName);
        return;
    }
    const uint32_t limit = static_cast<uint32_t>(count);
    // Set by the list readers and used to judge the count: for "1 2 3", 5 characters allow (5 + 1)
    // / 2 = 3 values, so a count of 3 passes and 4 is refused. The test stands before settle, so a
    // refused count never sizes a vector there.
    uint64_t textLength = 0;
    switch (type) {
    case Int:
        readCount = readIntList(reader, limit, ints, textLength);
        break;
    case Bool:
        readCount = readBoolList(reader, limit, bools, textLength);
        break;
    case Name:
    case IdRef:
        readCount = readNameList(reader, limit, names, type == IdRef, textLength);
        break;
    default:
        readCount = readFloatList(reader, limit, floats, textLength);
        break;
    }
    // A text of n characters holds at most (n + 1) / 2 values: a count above
    // that is refused and the array keeps no data. Otherwise the array holds
    // count values, those beyond the ones read being zero (or empty).
    if (static_cast<uint64_t>(limit) > (textLength + 1) / 2) {
        readCount = 0;
        floats = {};
        ints = {};
        bools = {};
        names = {};
        return;
    }
    switch (type) {
    case Int:
        settle(ints, limit);
        break;
    case Bool:
        settle(bools, limit);
        break;
    case Name:
    case IdRef:
        settle(names, limit);
        break;
    default:
        settle(floats, limit);
        break;
    }
    // Set last, so that a refused array still reports no data.
    hasData_ = true;
}

void CColladaAccessor::readAttributes(CColladaReader& reader)
{
    CColladaElement::readAttributes(reader);
    count = readIntAttribute(reader, "count");
    offset = readIntAttribute(reader, "offset");
    source = readReference(reader, "source");
    stride = readIntAttribute(reader, "stride");
    // A stride of zero would keep pointing at the same value, so it becomes one.
    if (stride == 0)
        stride = 1;
}

void CColladaAccessor::readElement(CColladaReader& reader, const char* elementName)
{
    if (is(elementName, "param")) {
        params.emplace_back(reader);
        return;
    }
    CColladaElement::readElement(reader, elementName);
}

CColladaSource::~CColladaSource() = default;

void CColladaSource::readElement(CColladaReader& reader, const char* elementName)
{
    // The position in this table is passed on as the array's type, so the order must match
    // CColladaArray::Type: "Name_array" is at 3, which is Name.
    static const char* const kArrays[] = {"float_array", "int_array", "bool_array", "Name_array", "IDREF_array"};
    for (int t = 0; t < 5; ++t) {
        if (is(elementName, kArrays[t])) {
            readOnce<CColladaArray>(array, reader, this, t);
            return;
        }
    }
    CColladaTechElement::readElement(reader, elementName);
}

// Reached only for children of technique_common. Other names go to readElement rather than to the
// base's readCommonElement, so that a technique nested in the common one is still handled.
void CColladaSource::readCommonElement(CColladaReader& reader, const char* elementName)
{
    if (is(elementName, "accessor")) {
        readOnce<CColladaAccessor>(accessor, reader, this);
        return;
    }
    CColladaTechElement::readElement(reader, elementName);
}

// The position of a name in kNames is its code and must match InputSemantic. As 0 is also the code
// of POSITION, a caller cannot tell an unknown text from that one.
int semanticCode(const char* text)
{
    if (!text)
        return 0;
    // Compared in the order 0 to 6, 9 to 20, then 7, 8, 21, 22; the first
    // equal name gives the code.
    static const char* const kNames[] = {"POSITION",        "VERTEX",       "NORMAL",       "COLOR",
                                         "TEXCOORD",        "BINORMAL",     "TANGENT",      "TEXBINORMAL",
                                         "TEXTANGENT",      "CONTINUITY",   "IMAGE",        "INPUT",
                                         "IN_TANGENT",      "INTERPOLATION", "INV_BIND_MATRIX", "JOINT",
                                         "LINEAR_STEPS",    "MORPH_TARGET", "MORPH_WEIGHT", "OUTPUT",
                                         "OUT_TANGENT",     "UV",           "WEIGHT"};
    // A name added to kNames is found only if its position is listed here as well.
    static const int kOrder[] = {0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 7, 8, 21, 22};
    for (int code : kOrder)
        if (is(text, kNames[code]))
            return code;
    return 0;
}

void CColladaInput::readAttributes(CColladaReader& reader)
{
    CColladaElement::readAttributes(reader);
    offset = readIntAttribute(reader, "offset");
    set = readIntAttribute(reader, "set");
    source = readReference(reader, "source");
    // An absent attribute may arrive as null, which semanticCode turns into 0.
    semantic = semanticCode(reader.attribute("semantic"));
}

} // namespace collada
} // namespace vxrender
} // namespace vxe
