/*
 * Provides one base class that can answer for many value types from a single list of numbers, plus
 * small classes that each fix a length, a number type and a kind. A derived constructor first lets
 * the base build a zeroed list and then stores its value through the matching setter. Getter and
 * setter of a type must agree on the order of the numbers, as nothing in the list records it. The
 * length stays as constructed: setters cut or zero-fill their input.
 */
#pragma once
// Attributes whose value is a fixed-length list of numbers (all floats or
// all integers): colours, vectors, positions, rectangles, matrices,
// quaternions, boxes, planes, triangles and lines.
#include "engine/attributes/attribute.h"

namespace vxe {
namespace vxl {

// Holds its value in ValueF or ValueI, as IsFloat says, with Count elements. The accessors check
// an index against Count and not against the array's own size, so code that touches these public
// members has to keep the two equal.
class CNumbersAttribute : public IAttribute {
public:
    CNumbersAttribute(const char* name, uint32_t count, bool holdsFloats);

    // Only the first number is used, and an empty list gives 0.
    int32_t asInt() override { return intAt(0); }
    float asFloat() override { return floatAt(0); }
    bool asBool() override;
    SColorFloat asColorF() override;
    // Goes through the float form, so that integer and float lists share one path to the packed
    // colour.
    SColor32 asColor() override { return asColorF().toColor32(); }
    vector3d<float> asVector3D() override { return {floatAt(0), floatAt(1), floatAt(2)}; }
    // A float list answers too, its numbers passing through truncateToInt.
    position2di asPosition2D() override { return {intAt(0), intAt(1)}; }
    recti asRect() override;
    // The order x, y, z, w matches assignQuaternion.
    quaternion asQuaternion() override { return {floatAt(0), floatAt(1), floatAt(2), floatAt(3)}; }
    CMatrix4<float> asMatrix() override;
    triangle3d<float> asTriangle() override;
    line2d<float> asLine2D() override { return {floatAt(0), floatAt(1), floatAt(2), floatAt(3)}; }
    line3d<float> asLine3D() override
    {
        return {floatAt(0), floatAt(1), floatAt(2), floatAt(3), floatAt(4), floatAt(5)};
    }
    box3d<float> asBox3D() override;
    // Three numbers for the normal, then the distance, in the order assignPlane stores them.
    plane3d<float> asPlane() override { return plane3d<float>({floatAt(0), floatAt(1), floatAt(2)}, floatAt(3)); }
    stringw asTextW() override { return widen(numberText()); }
    stringc asText() override { return numberText(); }

    void assignInt(int32_t i) override;
    void assignFloat(float f) override;
    // Calls assignInt virtually: a plain list gets 1 or 0 in each slot, but the two colour kinds
    // take the number as a packed colour.
    void assignBool(bool b) override { assignInt(b ? 1 : 0); }
    void assignColor(SColor32 c) override;
    void assignColorF(SColorFloat c) override;
    void assignVector3D(vector3d<float> v) override { storeFloats({v.x, v.y, v.z}); }
    // On a float list the integers are converted; slots after the second become zero.
    void assignPosition2D(position2di p) override { storeInts({p.x, p.y}); }
    void assignRect(recti r) override { storeInts({r.minX, r.minY, r.maxX, r.maxY}); }
    void assignQuaternion(quaternion q) override { storeFloats({q.x, q.y, q.z, q.w}); }
    void assignMatrix(const CMatrix4<float>& m) override;
    void assignTriangle(const triangle3d<float>& t) override;
    void assignVector2Di(vector2d<int> v) override { storeInts({v.x, v.y}); }
    void assignVector2D(vector2d<float> v) override { storeFloats({v.x, v.y}); }
    void assignLine2Di(line2d<int32_t> l) override { storeInts({l.startX, l.startY, l.endX, l.endY}); }
    void assignLine2D(line2d<float> l) override { storeFloats({l.startX, l.startY, l.endX, l.endY}); }
    void assignLine3D(line3d<float> l) override
    {
        storeFloats({l.startX, l.startY, l.startZ, l.endX, l.endY, l.endZ});
    }
    void assignSize2D(dimension2du s) override;
    void assignBox3D(const box3d<float>& b) override;
    void assignPlane(const plane3d<float>& p) override { storeFloats({p.normal.x, p.normal.y, p.normal.z, p.D}); }
    void assignText(const char* t) override;

    // Not const, because a list of the other number type is first converted into the array not in
    // use.
    virtual array<float> asFloatList();
    virtual array<int32_t> asIntList();
    // The array bound in the parameter is not enforced by the language, so the caller must supply
    // six readable floats, unless Count is smaller and fewer are read.
    virtual void assignSixFloats(const float v[6]) { storeFloats(v, 6); }
    virtual void assignNineFloats(const float v[9]) { storeFloats(v, 9); }
    // Accepts a list of another length without changing Count: a longer one is cut, a shorter one
    // is followed by zeros.
    virtual void assignFloatList(const array<float>& v) { storeFloats(v.const_pointer(), v.size()); }
    virtual void assignIntList(const array<int32_t>& v) { storeInts(v.const_pointer(), v.size()); }
    virtual bool isNumberList() const { return true; }
    virtual bool holdsFloats() const { return IsFloat; }

    // The generic kinds follow from the number type; the derived classes replace both this and
    // kindName, and the two should be changed together.
    AttributeKind kind() const override { return IsFloat ? AttributeKind::FloatList : AttributeKind::IntList; }
    const char16_t* kindName() const override { return IsFloat ? u"floatlist" : u"intlist"; }

    // The value itself when IsFloat is false; otherwise only the last result of asIntList.
    array<int32_t> ValueI;
    // The value itself when IsFloat is true; otherwise only the last result of asFloatList.
    array<float> ValueF;
    // Number of slots, fixed by the constructor; reset builds the array in use to this length.
    uint32_t Count;
    // Selects the array in use. Switching it later would also require filling the other array,
    // which starts out empty.
    bool IsFloat;

protected:
    float floatAt(uint32_t i) const;
    int32_t intAt(uint32_t i) const;
    void reset();
    // The braces' temporary array lasts only for the call, which is enough because the numbers are
    // copied before it returns.
    void storeFloats(std::initializer_list<float> v) { storeFloats(v.begin(), static_cast<uint32_t>(v.size())); }
    void storeInts(std::initializer_list<int32_t> v) { storeInts(v.begin(), static_cast<uint32_t>(v.size())); }
    void storeFloats(const float* v, uint32_t n);
    void storeInts(const int32_t* v, uint32_t n);
    void parseNumbers(const char* t);
    stringc numberText() const;
};

// Four integers from 0 to 255 in the order red, green, blue, alpha. As a single number the
// attribute stands for the packed 32-bit colour, not for its first component.
class CColorAttribute : public CNumbersAttribute {
public:
    CColorAttribute(const char* name, SColor32 value) : CNumbersAttribute(name, 4, false) { assignColor(value); }
    // The cast to signed makes large packed values negative: 0xffffffff comes out as -1. assignInt
    // casts back, so the bits survive.
    int32_t asInt() override { return static_cast<int32_t>(asColor().color); }
    // A float carries 24 significant bits, so the low bits of a packed colour may be rounded:
    // 0xffffffff becomes 4294967296.
    float asFloat() override { return static_cast<float>(asColor().color); }
    void assignInt(int32_t i) override { assignColor(SColor32(static_cast<uint32_t>(i))); }
    void assignFloat(float f) override { assignInt(truncateToInt(f)); }
    stringw asTextW() override;
    void assignText(const char* t) override;
    AttributeKind kind() const override { return AttributeKind::Color; }
    const char16_t* kindName() const override { return u"color"; }
};

// Keeps the components as floats, so a colour set through assignColorF is stored unrounded. Single
// numbers are packed colours here too, and the text form is the base's plain list.
class CColorfAttribute : public CNumbersAttribute {
public:
    CColorfAttribute(const char* name, SColorFloat value) : CNumbersAttribute(name, 4, true) { assignColorF(value); }
    int32_t asInt() override { return static_cast<int32_t>(asColor().color); }
    float asFloat() override { return static_cast<float>(asColor().color); }
    void assignInt(int32_t i) override { assignColor(SColor32(static_cast<uint32_t>(i))); }
    // The number is a whole packed colour, not a brightness to spread over the components.
    void assignFloat(float f) override { assignInt(truncateToInt(f)); }
    AttributeKind kind() const override { return AttributeKind::ColorF; }
    const char16_t* kindName() const override { return u"colorf"; }
};

// Three floats; as a matrix they mean a translation.
class CVector3DAttribute : public CNumbersAttribute {
public:
    CVector3DAttribute(const char* name, vector3d<float> value) : CNumbersAttribute(name, 3, true)
    {
        assignVector3D(value);
    }
    CMatrix4<float> asMatrix() override;
    AttributeKind kind() const override { return AttributeKind::Vector3D; }
    const char16_t* kindName() const override { return u"vector3d"; }
};

// Two integers. Read as a rectangle, they give both corners at the same point; read as a vector, z
// is 0.
class CPosition2DAttribute : public CNumbersAttribute {
public:
    CPosition2DAttribute(const char* name, position2di value) : CNumbersAttribute(name, 2, false)
    {
        assignPosition2D(value);
    }
    AttributeKind kind() const override { return AttributeKind::Position2D; }
    const char16_t* kindName() const override { return u"position"; }
};

// Stored as minX, minY, maxX, maxY, the order in which asRect hands them back.
class CRectAttribute : public CNumbersAttribute {
public:
    CRectAttribute(const char* name, recti value) : CNumbersAttribute(name, 4, false) { assignRect(value); }
    AttributeKind kind() const override { return AttributeKind::Rect; }
    const char16_t* kindName() const override { return u"rect"; }
};

// Sixteen floats in the matrix's own element order. asQuaternion is replaced because the first
// four elements are not a quaternion.
class CMatrixAttribute : public CNumbersAttribute {
public:
    CMatrixAttribute(const char* name, const CMatrix4<float>& value) : CNumbersAttribute(name, 16, true)
    {
        assignMatrix(value);
    }
    quaternion asQuaternion() override;
    AttributeKind kind() const override { return AttributeKind::Matrix; }
    const char16_t* kindName() const override { return u"matrix"; }
};

// Four floats x, y, z, w; as a matrix they are expanded to the rotation they describe.
class CQuaternionAttribute : public CNumbersAttribute {
public:
    CQuaternionAttribute(const char* name, quaternion value) : CNumbersAttribute(name, 4, true)
    {
        assignQuaternion(value);
    }
    CMatrix4<float> asMatrix() override;
    AttributeKind kind() const override { return AttributeKind::Quaternion; }
    const char16_t* kindName() const override { return u"quaternion"; }
};

// Six floats, the minimum corner before the maximum corner.
class CBBoxAttribute : public CNumbersAttribute {
public:
    CBBoxAttribute(const char* name, const box3d<float>& value) : CNumbersAttribute(name, 6, true)
    {
        assignBox3D(value);
    }
    AttributeKind kind() const override { return AttributeKind::Box3D; }
    const char16_t* kindName() const override { return u"box3d"; }
};

class CPlaneAttribute : public CNumbersAttribute {
public:
    CPlaneAttribute(const char* name, const plane3d<float>& value) : CNumbersAttribute(name, 4, true)
    {
        assignPlane(value);
    }
    AttributeKind kind() const override { return AttributeKind::Plane; }
    const char16_t* kindName() const override { return u"plane"; }
};

// Nine floats, three per corner. asPlane is computed from the corners instead of reading the list
// directly.
class CTriangleAttribute : public CNumbersAttribute {
public:
    CTriangleAttribute(const char* name, const triangle3d<float>& value) : CNumbersAttribute(name, 9, true)
    {
        assignTriangle(value);
    }
    plane3d<float> asPlane() override;
    AttributeKind kind() const override { return AttributeKind::Triangle; }
    const char16_t* kindName() const override { return u"triangle"; }
};

// Four floats, the start point before the end point.
class CLine2dAttribute : public CNumbersAttribute {
public:
    CLine2dAttribute(const char* name, line2d<float> value) : CNumbersAttribute(name, 4, true) { assignLine2D(value); }
    AttributeKind kind() const override { return AttributeKind::Line2D; }
    const char16_t* kindName() const override { return u"line2d"; }
};

class CLine3dAttribute : public CNumbersAttribute {
public:
    CLine3dAttribute(const char* name, line3d<float> value) : CNumbersAttribute(name, 6, true) { assignLine3D(value); }
    AttributeKind kind() const override { return AttributeKind::Line3D; }
    const char16_t* kindName() const override { return u"line3d"; }
};

} // namespace vxl
} // namespace vxe
