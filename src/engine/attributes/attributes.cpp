/*
 * Keeps reference-counted attribute objects in one ordered array and lets callers add, set and get
 * their values by name or by index, then write the set to XML and read it back. Lookups by name
 * scan from the front, so the first of several attributes with one name wins. The value lives in
 * the attribute: a setter or getter here finds the object and hands over to its assign or as
 * method. Reading XML takes the same path: apart from string arrays, an attribute of the kind the
 * element names is added with a placeholder value and then parses its own text. The set owns one
 * reference to each attribute and one to the video driver, if it has one.
 */
#include "engine/attributes/attributes.h"

#include <cstring>
#include <string>

#include "engine/foundation/file_system.h"

namespace vxe {
namespace vxl {

namespace {
// Element name that writeXml and readXml both fall back to when given none, so a set written with
// the defaults is found again with the defaults.
const char16_t* kDefaultElement = u"attributes";

// The horizontal plane through the origin. With the normal (0, 1, 0) and the point (0, 0, 0) the
// dot product is 0, so the distance is 0 too. Used both as the value of a missing plane and as the
// start value of one read from XML.
plane3d<float> defaultPlane()
{
    const vector3d<float> n(0, 1, 0);
    return plane3d<float>(n, -vector3d<float>(0, 0, 0).dot(n));
}

// Has the plain function signature that setAttributesCreator takes, so the code that calls it
// needs to know only IAttributes and not CAttributes.
IAttributes* makeAttributeSet(vxr::IVideoDriver* driver)
{
    return new CAttributes(driver);
}
} // namespace

void registerAttributeSets()
{
    setAttributesCreator(&makeAttributeSet);
}

CAttributes::CAttributes(vxr::IVideoDriver* driver) : driver_(driver)
{
    // The driver is optional. The reference taken here is paired with the drop() in the
    // destructor.
    if (driver_)
        driver_->grab();
}

CAttributes::~CAttributes()
{
    // The attributes go first because texture attributes were handed driver_; this way the set
    // still holds its driver reference while they are released.
    clear();
    if (driver_)
        driver_->drop();
}

// Linear search from the front. The add methods do not check for an existing name, so duplicates
// can occur; those after the first are reached by index only. A null name matches nothing.
IAttribute* CAttributes::find(const char* name) const
{
    if (!name)
        return nullptr;
    for (uint32_t i = 0; i < attributes_.size(); ++i)
        if (attributes_[i]->Name == name)
            return attributes_[i];
    return nullptr;
}

// Same search and same first match as find(), for callers that need the position, such as
// setText() when it removes an entry. Gives -1 for a null or absent name.
int32_t CAttributes::indexOf(const char* name) const
{
    if (!name)
        return -1;
    for (uint32_t i = 0; i < attributes_.size(); ++i)
        if (attributes_[i]->Name == name)
            return static_cast<int32_t>(i);
    return -1;
}

const char* CAttributes::nameAt(uint32_t index) const
{
    // The pointer refers to the attribute's own Name string, so it must not be used after that
    // attribute has been removed or the set cleared.
    return index < attributes_.size() ? attributes_[index]->Name.c_str() : nullptr;
}

AttributeKind CAttributes::kindAt(uint32_t index) const
{
    return index < attributes_.size() ? attributes_[index]->kind() : AttributeKind::Unknown;
}

AttributeKind CAttributes::kindOf(const char* name) const
{
    const IAttribute* a = find(name);
    return a ? a->kind() : AttributeKind::Unknown;
}

const char16_t* CAttributes::kindNameAt(uint32_t index) const
{
    return index < attributes_.size() ? attributes_[index]->kindName() : u"unknown";
}

const char16_t* CAttributes::kindNameOf(const char* name) const
{
    const IAttribute* a = find(name);
    return a ? a->kindName() : u"unknown";
}

void CAttributes::clear()
{
    // Each attribute entered the array straight from new, without a grab(), so the array owns
    // exactly one reference and gives it back here. The pointers must be dropped before the array
    // forgets them, or the objects would leak.
    for (uint32_t i = 0; i < attributes_.size(); ++i)
        attributes_[i]->drop();
    attributes_.clear();
}

// Unlike the public index methods this one does not check its index, so the caller must pass one
// below the array size. Later attributes move down by one, which changes the indices callers may
// have noted.
void CAttributes::removeAt(uint32_t index)
{
    attributes_[index]->drop();
    attributes_.erase(index);
}

// ------------------------------------------------------------ the kinds

#define VXE_KIND_BODY(K, ValueT, ParamT, MAKE, ASSIGN, READ, DEFAULT)                                                  \
    void CAttributes::add##K(const char* name, ParamT value)                                                           \
    {                                                                                                                  \
        attributes_.push_back(MAKE);                                                                                   \
    }                                                                                                                  \
    void CAttributes::set##K(const char* name, ParamT value)                                                           \
    {                                                                                                                  \
        if (IAttribute* a = find(name))                                                                                \
            a->ASSIGN(value);                                                                                          \
        else                                                                                                           \
            add##K(name, value);                                                                                       \
    }                                                                                                                  \
    void CAttributes::set##K##At(uint32_t index, ParamT value)                                                         \
    {                                                                                                                  \
        if (index < attributes_.size())                                                                                \
            attributes_[index]->ASSIGN(value);                                                                         \
    }                                                                                                                  \
    ValueT CAttributes::get##K(const char* name)                                                                       \
    {                                                                                                                  \
        using Result = ValueT;                                                                                         \
        IAttribute* a = find(name);                                                                                    \
        return a ? a->READ() : Result(DEFAULT);                                                                        \
    }                                                                                                                  \
    ValueT CAttributes::get##K##At(uint32_t index)                                                                     \
    {                                                                                                                  \
        using Result = ValueT;                                                                                         \
        return index < attributes_.size() ? attributes_[index]->READ() : Result(DEFAULT);                              \
    }

// Each use defines the five methods of one kind. The MAKE expression is expanded inside the add
// method, which is why it can name name, value and driver_. A set on an existing attribute of
// another kind does not replace it: setInt() on a float attribute calls assignInt() on that float
// attribute. When the name is absent, setInt("a", 5) appends a new CIntAttribute, while
// getInt("a") yields the default 0 and adds nothing. The Result alias in the getters lets the
// default be written as a call even for pointer types such as void*, where the bare type would not
// parse.
VXE_KIND_BODY(Int, int32_t, int32_t, new CIntAttribute(name, value), assignInt, asInt, 0)
VXE_KIND_BODY(Float, float, float, new CFloatAttribute(name, value), assignFloat, asFloat, 0.0f)
VXE_KIND_BODY(Bool, bool, bool, new CBoolAttribute(name, value), assignBool, asBool, false)
VXE_KIND_BODY(Color, SColor32, SColor32, new CColorAttribute(name, value), assignColor, asColor, 0u)
VXE_KIND_BODY(ColorF, SColorFloat, SColorFloat, new CColorfAttribute(name, value), assignColorF, asColorF,
              SColorFloat(0.0f, 0.0f, 0.0f, 1.0f))
VXE_KIND_BODY(Vector3D, vector3d<float>, vector3d<float>, new CVector3DAttribute(name, value), assignVector3D,
              asVector3D, vector3d<float>(0, 0, 0))
VXE_KIND_BODY(Position2D, position2di, position2di, new CPosition2DAttribute(name, value), assignPosition2D,
              asPosition2D, position2di(0, 0))
VXE_KIND_BODY(Rect, recti, recti, new CRectAttribute(name, value), assignRect, asRect, recti(0, 0, 0, 0))
VXE_KIND_BODY(Matrix, CMatrix4<float>, const CMatrix4<float>&, new CMatrixAttribute(name, value), assignMatrix,
              asMatrix, CMatrix4<float>())
VXE_KIND_BODY(Quaternion, quaternion, quaternion, new CQuaternionAttribute(name, value), assignQuaternion, asQuaternion,
              quaternion(0, 1, 0, 0))
VXE_KIND_BODY(Box3D, box3d<float>, const box3d<float>&, new CBBoxAttribute(name, value), assignBox3D, asBox3D,
              box3d<float>(vector3d<float>(0, 0, 0), vector3d<float>(0, 0, 0)))
VXE_KIND_BODY(Plane, plane3d<float>, const plane3d<float>&, new CPlaneAttribute(name, value), assignPlane, asPlane,
              defaultPlane())
VXE_KIND_BODY(Triangle, triangle3d<float>, const triangle3d<float>&, new CTriangleAttribute(name, value),
              assignTriangle, asTriangle, triangle3d<float>())
VXE_KIND_BODY(Line2D, line2d<float>, line2d<float>, new CLine2dAttribute(name, value), assignLine2D, asLine2D,
              line2d<float>())
VXE_KIND_BODY(Line3D, line3d<float>, line3d<float>, new CLine3dAttribute(name, value), assignLine3D, asLine3D,
              line3d<float>())
VXE_KIND_BODY(TextArray, textArray, textArray, new CStringWArrayAttribute(name, value), assignTextArray, asTextArray,
              textArray())
VXE_KIND_BODY(Texture, vxr::ITexture*, vxr::ITexture*, new CTextureAttribute(name, value, driver_), assignTexture,
              asTexture, nullptr)
VXE_KIND_BODY(UserPointer, void*, void*, new CUserPointerAttribute(name, value), assignUserPointer, asUserPointer,
              nullptr)

#undef VXE_KIND_BODY

// Strings: a null text removes the first attribute of the name.
void CAttributes::addString(const char* name, const char* value)
{
    // The string kinds are written by hand because their setters treat null specially, which the
    // macro does not. Narrow and wide texts both become a CStringAttribute.
    attributes_.push_back(new CStringAttribute(name, value));
}

namespace {
// This overload pair lets setText() be written once: the character type of the text picks the
// narrow or the wide assign method.
void assignTo(IAttribute* a, const char* text)
{
    a->assignText(text);
}
void assignTo(IAttribute* a, const char16_t* text)
{
    a->assignTextW(text);
}
} // namespace

template <class C> void CAttributes::setText(const char* name, const C* value)
{
    // The index stays signed so that -1 can mean absent; it is cast to unsigned only after that
    // has been ruled out.
    const int32_t index = indexOf(name);
    // With the names a, b, a, a null text for "a" removes index 0 only. The second "a" is then at
    // index 1 and becomes the one that lookups by name find. A null text for an absent name
    // changes nothing.
    if (!value) {
        if (index >= 0)
            removeAt(static_cast<uint32_t>(index));
        return;
    }
    if (index >= 0)
        assignTo(attributes_[static_cast<uint32_t>(index)], value);
    else
        attributes_.push_back(new CStringAttribute(name, value));
}

void CAttributes::setString(const char* name, const char* value)
{
    setText(name, value);
}

void CAttributes::setStringAt(uint32_t index, const char* value)
{
    // A null value is not a removal here, as it is in setString(); it is passed on to the
    // attribute, and the indices stay as they are.
    if (index < attributes_.size())
        assignTo(attributes_[index], value);
}

stringc CAttributes::getString(const char* name)
{
    IAttribute* a = find(name);
    // Asks whatever kind is stored for its text, so this is not limited to string attributes. An
    // absent name gives an empty string, which cannot be told from an empty value; contains() can.
    return a ? a->asText() : stringc();
}

stringc CAttributes::getStringAt(uint32_t index)
{
    return index < attributes_.size() ? attributes_[index]->asText() : stringc();
}

void CAttributes::addStringW(const char* name, const char16_t* value)
{
    attributes_.push_back(new CStringAttribute(name, value));
}

void CAttributes::setStringW(const char* name, const char16_t* value)
{
    setText(name, value);
}

void CAttributes::setStringWAt(uint32_t index, const char16_t* value)
{
    if (index < attributes_.size())
        assignTo(attributes_[index], value);
}

stringw CAttributes::getStringW(const char* name)
{
    IAttribute* a = find(name);
    return a ? a->asTextW() : stringw();
}

stringw CAttributes::getStringWAt(uint32_t index)
{
    return index < attributes_.size() ? attributes_[index]->asTextW() : stringw();
}

namespace {
template <class C, class S> void copyInto(const S& text, C* buffer, uint32_t bufferSize)
{
    // The zero test must come before the subtraction below: bufferSize is unsigned, so 0 - 1 would
    // wrap to the largest value and the copy would overrun the buffer.
    if (!buffer || bufferSize == 0)
        return;
    // One place is kept for the terminator. A text of 5 characters in a buffer of 4 gives n = 3,
    // and the terminator goes to buffer[3]; in a buffer of 10, n is 5 and it goes to buffer[5].
    const uint32_t n = text.size() < bufferSize - 1 ? text.size() : bufferSize - 1;
    // bufferSize and n count characters while memcpy counts bytes, hence the factor, which is 2
    // for char16_t.
    std::memcpy(buffer, text.c_str(), n * sizeof(C));
    buffer[n] = 0;
}
} // namespace

void CAttributes::getStringInto(const char* name, char* buffer, uint32_t bufferSize)
{
    IAttribute* a = find(name);
    // The text is a temporary that lives until the call returns, long enough for the copy. An
    // absent name passes an empty string, so the buffer still receives a terminator.
    copyInto(a ? a->asText() : stringc(), buffer, bufferSize);
}

void CAttributes::getStringWInto(const char* name, char16_t* buffer, uint32_t bufferSize)
{
    IAttribute* a = find(name);
    copyInto(a ? a->asTextW() : stringw(), buffer, bufferSize);
}

// Binary data.
void CAttributes::addBinary(const char* name, const void* data, int32_t count)
{
    attributes_.push_back(new CBinaryAttribute(name, data, count));
}

void CAttributes::setBinary(const char* name, const void* data, int32_t count)
{
    // Written by hand because binary data needs a pointer and a byte count, which the one-value
    // macro cannot pass.
    if (IAttribute* a = find(name))
        a->assignBytes(data, count);
    else
        addBinary(name, data, count);
}

void CAttributes::setBinaryAt(uint32_t index, const void* data, int32_t count)
{
    if (index < attributes_.size())
        attributes_[index]->assignBytes(data, count);
}

void CAttributes::getBinary(const char* name, void* buffer, int32_t maxCount)
{
    // An absent name leaves the buffer untouched, unlike getStringInto(), so the caller must fill
    // it beforehand if it reads it regardless.
    if (IAttribute* a = find(name))
        a->copyBytes(buffer, maxCount);
}

void CAttributes::getBinaryAt(uint32_t index, void* buffer, int32_t maxCount)
{
    if (index < attributes_.size())
        attributes_[index]->copyBytes(buffer, maxCount);
}

// Enumerations.
void CAttributes::addEnum(const char* name, const char* value, const char* const* literals)
{
    attributes_.push_back(new CEnumAttribute(name, value, literals));
}

void CAttributes::addEnum(const char* name, int32_t index, const char* const* literals)
{
    // Goes through the text overload first so that the attribute has received its literals before
    // assignInt() gets the index. The new attribute is reached with getLast(), which relies on
    // addEnum() appending at the end.
    addEnum(name, "", literals);
    attributes_.getLast()->assignInt(index);
}

void CAttributes::setEnum(const char* name, const char* value, const char* const* literals)
{
    if (IAttribute* a = find(name))
        a->assignEnum(value, literals);
    else
        addEnum(name, value, literals);
}

void CAttributes::setEnumAt(uint32_t index, const char* value, const char* const* literals)
{
    if (index < attributes_.size())
        attributes_[index]->assignEnum(value, literals);
}

const char* CAttributes::getEnum(const char* name)
{
    IAttribute* a = find(name);
    // Null means that the name is absent or that asEnumText() gave null; literalIndex() has to
    // allow for the second case too.
    return a ? a->asEnumText() : nullptr;
}

const char* CAttributes::getEnumAt(uint32_t index)
{
    return index < attributes_.size() ? attributes_[index]->asEnumText() : nullptr;
}

namespace {
// Looks the attribute's text up in the caller's list, not in the literals the attribute may hold
// itself. Accepts a null attribute, so both callers can pass their lookup result straight on.
int32_t literalIndex(IAttribute* a, const char* const* literals)
{
    if (!literals || !a)
        return -1;
    const char* value = a->asEnumText();
    if (!value)
        return -1;
    // The list must end with a null pointer, as nothing else stops the loop. With the literals
    // "low", "high", null and the value "high" the result is 1. The comparison is case-sensitive,
    // and an unmatched value gives -1.
    for (int32_t i = 0; literals[i]; ++i)
        if (std::strcmp(literals[i], value) == 0)
            return i;
    return -1;
}
} // namespace

int32_t CAttributes::getEnumIndex(const char* name, const char* const* literals)
{
    return literalIndex(find(name), literals);
}

int32_t CAttributes::getEnumIndexAt(uint32_t index, const char* const* literals)
{
    return literalIndex(attributeAt(index), literals);
}

void CAttributes::getEnumLiterals(const char* name, array<stringc>& out)
{
    IAttribute* a = find(name);
    // The kind is checked first because the static_cast is valid only for a real CEnumAttribute.
    // For an absent name or another kind, out keeps what it held before.
    if (a && a->kind() == AttributeKind::Enum)
        out = static_cast<CEnumAttribute*>(a)->EnumLiterals;
}

void CAttributes::getEnumLiteralsAt(uint32_t index, array<stringc>& out)
{
    IAttribute* a = attributeAt(index);
    if (a && a->kind() == AttributeKind::Enum)
        out = static_cast<CEnumAttribute*>(a)->EnumLiterals;
}

// ------------------------------------------------------------ XML form

bool CAttributes::writeXml(IXMLWriter* writer, bool withHeader, const char16_t* elementName)
{
    if (!writer)
        return false;
    if (withHeader)
        writer->writeXMLHeader();
    const char16_t* element = elementName ? elementName : kDefaultElement;
    // The false leaves the element open for the attributes that follow, which is why it needs the
    // closing tag at the end. The attribute elements pass true and get none.
    writer->writeElement(element, false);
    writer->writeLineBreak();

    for (uint32_t i = 0; i < attributes_.size(); ++i) {
        IAttribute* a = attributes_[i];
        const stringw name = widen(a->Name);
        // An array cannot go into a single value attribute, so each entry gets its own. The two
        // entries "x" and "y" are written as count 2, value0 "x" and value1 "y", the layout
        // readAttributeElement() looks for.
        if (a->kind() == AttributeKind::StringWArray) {
            const textArray values = a->asTextArray();
            // Parallel lists: names[i] belongs to texts[i], so each push to one needs a push to
            // the other.
            array<stringw> names;
            array<stringw> texts;
            names.push_back(stringw(u"name"));
            texts.push_back(name);
            names.push_back(stringw(u"count"));
            texts.push_back(stringw(static_cast<int32_t>(values.size())));
            for (uint32_t k = 0; k < values.size(); ++k) {
                stringw n(u"value");
                n.appendInt(static_cast<int32_t>(k));
                names.push_back(n);
                texts.push_back(values[k]);
            }
            writer->writeElement(a->kindName(), true, names, texts);
        } else {
            const stringw value = a->asTextW();
            // The tag is the kind's own name. An attribute can be read back only if
            // readAttributeElement() knows that name.
            writer->writeElement(a->kindName(), true, u"name", name.c_str(), u"value", value.c_str());
        }
        writer->writeLineBreak();
    }
    writer->writeClosingTag(element);
    writer->writeLineBreak();
    return true;
}

bool CAttributes::readXml(IXMLReader* reader, bool currentElementOnly, const char16_t* elementName)
{
    if (!reader)
        return false;
    // Old contents are dropped before the element name is checked, so the set is empty even when a
    // wrong element makes this return false.
    clear();
    const stringw element(elementName ? elementName : kDefaultElement);
    // With currentElementOnly the reader must already stand on the opening element. Otherwise the
    // loop below starts from wherever the reader is and does not check for an opening element.
    if (currentElementOnly && !(element == reader->getNodeName()))
        return false;
    // Stops at the end tag of the named element, leaving the reader there, or when the input runs
    // out; both return true. Elements are taken at any depth. If the default opening element
    // itself is met, it matches no kind and is skipped.
    while (reader->read()) {
        if (reader->getNodeType() == XmlNodeType::Element)
            readAttributeElement(reader);
        else if (reader->getNodeType() == XmlNodeType::ElementEnd && element == reader->getNodeName())
            break;
    }
    return true;
}

void CAttributes::readAttributeElement(IXMLReader* reader)
{
    const stringw kindName(reader->getNodeName());
    const stringc name(reader->getAttributeValue(u"name"));
    // Points into the local name, which therefore has to stay alive until the add calls below are
    // done.
    const char* n = name.c_str();

    if (kindName == u"stringwarray") {
        // For count 5 on an element with the three attributes name, count and value0, the limit
        // lowers count to 3. A negative count makes the loop run zero times and adds an empty
        // array.
        int32_t count = reader->getAttributeValueAsInt(u"count");
        // A count never exceeds the attributes the element holds.
        const int32_t available = static_cast<int32_t>(reader->getAttributeCount());
        if (count > available)
            count = available;
        textArray values;
        for (int32_t i = 0; i < count; ++i) {
            stringw attr(u"value");
            attr.appendInt(i);
            values.push_back(stringw(reader->getAttributeValueOrEmpty(attr.c_str())));
        }
        addTextArray(n, values);
        // Leaves early because the values are already set; the shared step at the end reads a
        // single value attribute, which arrays are not written with.
        return;
    }

    // Each branch only creates the right kind with a placeholder value; the text is parsed once
    // for all of them after the chain. No branch makes a user pointer, so none is ever created
    // from XML.
    if (kindName == u"enum")
        addEnum(n, 0, nullptr);
    else if (kindName == u"binary")
        addBinary(n, nullptr, 0);
    else if (kindName == u"color")
        addColor(n, SColor32(0));
    else if (kindName == u"colorf")
        addColorF(n, SColorFloat(0, 0, 0, 1));
    else if (kindName == u"float")
        addFloat(n, 0.0f);
    else if (kindName == u"int")
        addInt(n, 0);
    else if (kindName == u"bool")
        addBool(n, false);
    else if (kindName == u"string")
        addStringW(n, u"");
    else if (kindName == u"texture")
        addTexture(n, nullptr);
    else if (kindName == u"vector3d")
        addVector3D(n, vector3d<float>(0, 0, 0));
    else if (kindName == u"position")
        addPosition2D(n, position2di(0, 0));
    else if (kindName == u"rect")
        addRect(n, recti(0, 0, 0, 0));
    else if (kindName == u"matrix")
        addMatrix(n, CMatrix4<float>());
    else if (kindName == u"quaternion")
        addQuaternion(n, quaternion(0, 0, 0, 1));
    else if (kindName == u"box3d")
        addBox3D(n, box3d<float>(vector3d<float>(-1, -1, -1), vector3d<float>(1, 1, 1)));
    else if (kindName == u"plane")
        addPlane(n, defaultPlane());
    else if (kindName == u"triangle")
        addTriangle(n, triangle3d<float>());
    else if (kindName == u"line2d")
        addLine2D(n, line2d<float>{0, 0, 1, 1});
    else if (kindName == u"line3d")
        addLine3D(n, line3d<float>{0, 0, 0, 1, 1, 1});
    else
        return;
    // The attribute just added parses its own text. Unknown kinds must have returned before this
    // point, or the text would overwrite the previous attribute, or getLast() would run on an
    // empty array.
    attributes_.getLast()->assignTextW(reader->getAttributeValueOrEmpty(u"value"));
}

} // namespace vxl
} // namespace vxe
