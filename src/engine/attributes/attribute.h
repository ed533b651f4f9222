/*
 * Declares the base class of the attribute kinds and the concrete kinds for numbers, text, enums,
 * textures, pointers and text lists. A caller holding an IAttribute reads and writes through its
 * virtual methods without knowing the kind; a kind overrides just those it can convert, and the
 * base answers the rest. Text is linked in the base: narrow reads go through asTextW and wide
 * writes through assignText, so overriding one method of each pair is enough. Attributes are
 * reference counted through a virtual base.
 */
#pragma once
// One named, typed value of an attribute set. Every kind answers every read
// and assignment, converting where that makes sense and falling back to
// fixed defaults where it does not; every kind has a text form.
#include <cstdint>

#include "engine/foundation/array.h"
#include "engine/foundation/reference_counted.h"
#include "engine/foundation/vxstring.h"
#include "engine/numbers/float_math.h"

#include "engine/foundation/video_interfaces.h"

namespace vxe {
namespace vxl {

// The numbers are explicit, with 9 and 24 left out, so the order of the names carries no meaning
// and inserting one does not renumber the rest.
enum class AttributeKind : int32_t {
    Int = 0, Float = 1, String = 2, Bool = 3, Enum = 4, Color = 5, ColorF = 6, Vector3D = 7, Position2D = 8,
    Rect = 10, Matrix = 11, Quaternion = 12, Box3D = 13, Plane = 14, Triangle = 15, Line2D = 16, Line3D = 17,
    StringWArray = 18, FloatList = 19, IntList = 20, Binary = 21, Texture = 22, UserPointer = 23, Unknown = 25
};

// Shapes the attribute interface reads and assigns that the number types lack.
template <class T>
struct line2d {
    // Has to stay an aggregate: IAttribute fills it with braces in this order, start point before
    // end point, so {0, 0, 1, 1} runs from the origin to (1, 1).
    T startX = 0, startY = 0, endX = 0, endY = 0;
};
template <class T>
struct line3d {
    T startX = 0, startY = 0, startZ = 0, endX = 0, endY = 0, endZ = 0;
};

using position2di = vector2d<int>;
using recti = rect<int>;
using textArray = array<stringw>;

// Until a kind overrides them, reads return fixed defaults and assignments do nothing, so an
// unsupported assignment leaves the value as it was and gives no sign of it.
class IAttribute : public virtual IReferenceCounted {
public:
    explicit IAttribute(const char* name) : Name(name) {}

    virtual int32_t asInt() { return 0; }
    virtual float asFloat() { return 0.0f; }
    virtual SColorFloat asColorF() { return SColorFloat(1.0f, 1.0f, 1.0f, 1.0f); }
    virtual SColor32 asColor() { return SColor32(0xFFFFFFFFu); }
    virtual stringc asText() { return narrow(asTextW()); }
    virtual stringw asTextW() { return stringw(); }
    virtual textArray asTextArray() { return textArray(); }
    virtual bool asBool() { return false; }
    virtual void copyBytes(void* /*buffer*/, int32_t /*maxCount*/) {}
    virtual vector3d<float> asVector3D() { return vector3d<float>(0, 0, 0); }
    virtual position2di asPosition2D() { return position2di(0, 0); }
    virtual recti asRect() { return recti(0, 0, 0, 0); }
    virtual quaternion asQuaternion() { return quaternion(0, 0, 0, 1); }
    virtual CMatrix4<float> asMatrix() { return CMatrix4<float>(); }
    virtual triangle3d<float> asTriangle() { return triangle3d<float>(); }
    virtual vector2d<float> asVector2D() { return vector2d<float>(0, 0); }
    virtual vector2d<int> asVector2Di() { return vector2d<int>(0, 0); }
    virtual line2d<float> asLine2D() { return line2d<float>{0, 0, 1, 1}; }
    virtual line2d<int32_t> asLine2Di() { return line2d<int32_t>{0, 0, 1, 1}; }
    virtual line3d<float> asLine3D() { return line3d<float>{0, 0, 0, 1, 1, 1}; }
    virtual line3d<int32_t> asLine3Di() { return line3d<int32_t>{0, 0, 0, 1, 1, 1}; }
    virtual dimension2du asSize2D() { return dimension2du(); }
    virtual box3d<float> asBox3D() { return box3d<float>(vector3d<float>(-1, -1, -1), vector3d<float>(1, 1, 1)); }
    virtual plane3d<float> asPlane()
    {
        const vector3d<float> n(0, 1, 0);
        // The distance term is minus the dot product of a point on the plane and its normal; for
        // the origin that is zero, so the default is the plane y = 0.
        return plane3d<float>(n, -vector3d<float>(0, 0, 0).dot(n));
    }
    virtual vxr::ITexture* asTexture() { return nullptr; }
    // Null is the answer of kinds that are no enum. CEnumAttribute returns the buffer of its own
    // Value, so the pointer must not be used after that value changes.
    virtual const char* asEnumText() { return nullptr; }
    virtual void* asUserPointer() { return nullptr; }

    virtual void assignInt(int32_t) {}
    virtual void assignFloat(float) {}
    // The narrowed text is a temporary that lives to the end of this call, so an override of
    // assignText has to copy the characters and not keep the pointer.
    virtual void assignTextW(const char16_t* text) { assignText(stringc(text).c_str()); }
    virtual void assignText(const char*) {}
    virtual void assignTextArray(textArray) {}
    virtual void assignColor(SColor32) {}
    virtual void assignColorF(SColorFloat) {}
    virtual void assignBool(bool) {}
    virtual void assignBytes(const void*, int32_t) {}
    virtual void assignVector3D(vector3d<float>) {}
    virtual void assignPosition2D(position2di) {}
    virtual void assignRect(recti) {}
    virtual void assignQuaternion(quaternion) {}
    virtual void assignMatrix(const CMatrix4<float>&) {}
    virtual void assignTriangle(const triangle3d<float>&) {}
    virtual void assignVector2Di(vector2d<int>) {}
    virtual void assignVector2D(vector2d<float>) {}
    virtual void assignLine2Di(line2d<int32_t>) {}
    virtual void assignLine2D(line2d<float>) {}
    virtual void assignLine3Di(line3d<int32_t>) {}
    virtual void assignLine3D(line3d<float>) {}
    virtual void assignSize2D(dimension2du) {}
    virtual void assignBox3D(const box3d<float>&) {}
    virtual void assignPlane(const plane3d<float>&) {}
    virtual void assignUserPointer(void*) {}
    virtual void assignEnum(const char* /*value*/, const char* const* /*literals*/) {}
    virtual void assignTexture(vxr::ITexture*) {}

    // This and kindName tell the same thing as a number and as text, so a class that changes one
    // has to change the other, as CBinaryAttribute does.
    virtual AttributeKind kind() const = 0;
    virtual const char16_t* kindName() const = 0;

    stringc Name;
};

// Float conversions of attribute values: truncation toward zero (saturated).
int32_t truncateToInt(float f);
// "%0.6f" of the value widened to double.
stringc floatText(float f);
// Equal after folding A-Z on both sides, with the same length.
bool equalsIgnoreAsciiCase(const char* a, const char* b);

// Floats are truncated and clamped on assignment: 2.9 becomes 2 and 3e9 becomes 2147483647.
// Reading as float can round above 2^24, so 16777217 reads as 16777216.
class CIntAttribute : public IAttribute {
public:
    CIntAttribute(const char* name, int32_t value) : IAttribute(name), Value(value) {}
    int32_t asInt() override { return Value; }
    float asFloat() override { return static_cast<float>(Value); }
    bool asBool() override { return Value != 0; }
    stringw asTextW() override { return stringw(Value); }
    void assignInt(int32_t i) override { Value = i; }
    void assignFloat(float f) override { Value = truncateToInt(f); }
    void assignText(const char* t) override;
    AttributeKind kind() const override { return AttributeKind::Int; }
    const char16_t* kindName() const override { return u"int"; }
    int32_t Value;
};

// asInt drops the fraction, so 0.5 reads as 0 while asBool still says true. The text has six
// decimals, so 0.0000001 becomes "0.000000" and is lost when read back.
class CFloatAttribute : public IAttribute {
public:
    CFloatAttribute(const char* name, float value) : IAttribute(name), Value(value) {}
    int32_t asInt() override { return truncateToInt(Value); }
    float asFloat() override { return Value; }
    bool asBool() override { return Value != 0.0f; }
    stringw asTextW() override { return widen(floatText(Value)); }
    void assignInt(int32_t i) override { Value = static_cast<float>(i); }
    void assignFloat(float f) override { Value = f; }
    void assignText(const char* t) override;
    AttributeKind kind() const override { return AttributeKind::Float; }
    const char16_t* kindName() const override { return u"float"; }
    float Value;
};

// Numbers other than zero count as true, and floats are tested without truncation, so 0.25 gives
// true. Text must be exactly "true", in lower case.
class CBoolAttribute : public IAttribute {
public:
    CBoolAttribute(const char* name, bool value) : IAttribute(name), Value(value) {}
    int32_t asInt() override { return Value ? 1 : 0; }
    float asFloat() override { return Value ? 1.0f : 0.0f; }
    bool asBool() override { return Value; }
    stringw asTextW() override { return stringw(Value ? u"true" : u"false"); }
    void assignInt(int32_t i) override { Value = i != 0; }
    void assignFloat(float f) override { Value = f != 0.0f; }
    void assignText(const char* t) override;
    void assignBool(bool b) override { Value = b; }
    AttributeKind kind() const override { return AttributeKind::Bool; }
    const char16_t* kindName() const override { return u"bool"; }
    bool Value;
};

// Holds its text in Value or ValueW, picked by IsStringW, which the constructors set and no method
// changes. Reads as number or bool parse the text on each call, and bool ignores case. Both text
// methods of each pair are overridden, so wide text is not narrowed on its way in. Bytes are kept
// as hex digits in Value.
class CStringAttribute : public IAttribute {
public:
    CStringAttribute(const char* name, const char* value);
    CStringAttribute(const char* name, const char16_t* value);
    CStringAttribute(const char* name, const void* bytes, int32_t count);

    int32_t asInt() override;
    float asFloat() override;
    bool asBool() override;
    stringc asText() override;
    stringw asTextW() override;
    void assignInt(int32_t i) override;
    void assignFloat(float f) override;
    void assignText(const char* t) override;
    void assignTextW(const char16_t* t) override;
    void assignBytes(const void* bytes, int32_t count) override;
    void copyBytes(void* buffer, int32_t maxCount) override;
    AttributeKind kind() const override { return AttributeKind::String; }
    const char16_t* kindName() const override { return u"string"; }

    bool IsStringW;
    stringc Value;
    stringw ValueW;

private:
    stringc valueText() const { return IsStringW ? narrow(ValueW) : Value; }
    void setText(const stringc& text);
};

// Starts out with the hex digits of the bytes and differs from a string attribute just in kind and
// name, so text assigned later replaces the digits.
class CBinaryAttribute : public CStringAttribute {
public:
    CBinaryAttribute(const char* name, const void* bytes, int32_t count) : CStringAttribute(name, bytes, count) {}
    AttributeKind kind() const override { return AttributeKind::Binary; }
    const char16_t* kindName() const override { return u"binary"; }
};

// The value is a name, and its number is the position in EnumLiterals, searched on each call. With
// the literals "a", "b" and "c", assignFloat(1.9) truncates to 1 and sets "b". A name that is not
// in the list is kept as text, but asInt then gives -1.
class CEnumAttribute : public IAttribute {
public:
    CEnumAttribute(const char* name, const char* value, const char* const* literals) : IAttribute(name)
    {
        assignEnum(value, literals);
    }
    int32_t asInt() override;
    float asFloat() override { return static_cast<float>(asInt()); }
    bool asBool() override { return asInt() != 0; }
    stringc asText() override { return Value; }
    stringw asTextW() override { return widen(Value); }
    const char* asEnumText() override { return Value.c_str(); }
    void assignInt(int32_t i) override;
    void assignFloat(float f) override { assignInt(truncateToInt(f)); }
    void assignText(const char* t) override { Value = t; }
    void assignEnum(const char* value, const char* const* literals) override;
    AttributeKind kind() const override { return AttributeKind::Enum; }
    const char16_t* kindName() const override { return u"enum"; }

    stringc Value;
    array<stringc> EnumLiterals;
};

// Holds counted references to driver and texture and gives them back in the destructor. Texture
// must be changed through assignTexture, as writing the field directly would skip the counting.
class CTextureAttribute : public IAttribute {
public:
    CTextureAttribute(const char* name, vxr::ITexture* texture, vxr::IVideoDriver* driver);
    ~CTextureAttribute() override;
    vxr::ITexture* asTexture() override { return Texture; }
    bool asBool() override { return Texture != nullptr; }
    stringw asTextW() override;
    void assignTexture(vxr::ITexture* t) override;
    void assignText(const char* t) override;
    AttributeKind kind() const override { return AttributeKind::Texture; }
    const char16_t* kindName() const override { return u"texture"; }

    // Must be null before the constructor body runs, because assignTexture compares with the old
    // value and drops it.
    vxr::ITexture* Texture = nullptr;
    vxr::IVideoDriver* Driver = nullptr;
};

// Stores the pointer as it is and takes no part in the ownership of what it points to.
class CUserPointerAttribute : public IAttribute {
public:
    CUserPointerAttribute(const char* name, void* value) : IAttribute(name), Value(value) {}
    int32_t asInt() override { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(Value)); }
    bool asBool() override { return Value != nullptr; }
    void* asUserPointer() override { return Value; }
    stringw asTextW() override;
    void assignText(const char* t) override;
    void assignUserPointer(void* p) override { Value = p; }
    AttributeKind kind() const override { return AttributeKind::UserPointer; }
    const char16_t* kindName() const override { return u"userPointer"; }
    void* Value;
};

// Arrays are passed by value and moved into place, so the caller needs no copy of its own. The
// list has no text form: text reads come out empty and text assignments are ignored, the wide one
// without being narrowed first.
class CStringWArrayAttribute : public IAttribute {
public:
    CStringWArrayAttribute(const char* name, textArray value) : IAttribute(name), Value(std::move(value)) {}
    textArray asTextArray() override { return Value; }
    void assignTextArray(textArray a) override { Value = std::move(a); }
    void assignText(const char*) override {}
    void assignTextW(const char16_t*) override {}
    AttributeKind kind() const override { return AttributeKind::StringWArray; }
    const char16_t* kindName() const override { return u"stringwarray"; }
    textArray Value;
};

} // namespace vxl
} // namespace vxe
