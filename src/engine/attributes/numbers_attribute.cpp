/*
 * Converts between a list of numbers and the engine's value types. Getters read through floatAt
 * and intAt, which answer zero past the end, so a short list still yields a complete value. Most
 * setters go through storeFloats or storeInts, which zero the list and then copy as much as fits.
 * IsFloat decides which of the two arrays holds the value; the other one serves as working space
 * for asFloatList or asIntList. The kinds at the end replace the conversions where the first few
 * numbers would give the wrong meaning.
 */
#include "engine/attributes/numbers_attribute.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/foundation/parse_number.h"

namespace vxe {
namespace vxl {

namespace {
// The single-precision number nearest to 1/255 (bit pattern 0x3B808081).
float inverse255()
{
    const uint32_t bits = 0x3B808081u;
    float f;
    // Copying the bytes reinterprets the bit pattern without breaking the aliasing rules, as a
    // pointer cast would.
    std::memcpy(&f, &bits, 4);
    return f;
}
} // namespace

CNumbersAttribute::CNumbersAttribute(const char* name, uint32_t count, bool holdsFloats)
    : IAttribute(name), Count(count), IsFloat(holdsFloats)
{
    // Gives the array in use its Count zeros, so the indexed writes of the setters have slots to
    // land in.
    reset();
}

// The getters rely on the zero for a missing slot: asVector3D on a list of two numbers has z = 0.
float CNumbersAttribute::floatAt(uint32_t i) const
{
    if (i >= Count)
        return 0.0f;
    return IsFloat ? ValueF[i] : static_cast<float>(ValueI[i]);
}

int32_t CNumbersAttribute::intAt(uint32_t i) const
{
    if (i >= Count)
        return 0;
    return IsFloat ? truncateToInt(ValueF[i]) : ValueI[i];
}

// Rebuilds only the array that IsFloat selects and leaves the other as it is. Afterwards the
// selected array has exactly Count elements, which the indexed accesses elsewhere depend on.
void CNumbersAttribute::reset()
{
    if (IsFloat) {
        ValueF.clear();
        for (uint32_t i = 0; i < Count; ++i)
            ValueF.push_back(0.0f);
    } else {
        ValueI.clear();
        for (uint32_t i = 0; i < Count; ++i)
            ValueI.push_back(0);
    }
}

// Because reset runs first, a short input leaves zeros behind it: two floats stored in a list of
// four give {a, b, 0, 0}. Input beyond Count is dropped. For the same reason v must not point into
// this attribute's own array in use, which is cleared before v is read.
void CNumbersAttribute::storeFloats(const float* v, uint32_t n)
{
    reset();
    for (uint32_t i = 0; i < n && i < Count; ++i) {
        if (IsFloat)
            ValueF[i] = v[i];
        else
            ValueI[i] = truncateToInt(v[i]);
    }
}

void CNumbersAttribute::storeInts(const int32_t* v, uint32_t n)
{
    reset();
    for (uint32_t i = 0; i < n && i < Count; ++i) {
        if (IsFloat)
            ValueF[i] = static_cast<float>(v[i]);
        else
            ValueI[i] = v[i];
    }
}

// True as soon as one number differs from zero; an empty list is false.
bool CNumbersAttribute::asBool()
{
    for (uint32_t i = 0; i < Count; ++i)
        if (IsFloat ? ValueF[i] != 0.0f : ValueI[i] != 0)
            return true;
    return false;
}

// Integer components count as 0 to 255 and are scaled, so 255 becomes exactly 1.0 after rounding;
// float components are passed on unscaled. A list of three numbers gets alpha 0.
SColorFloat CNumbersAttribute::asColorF()
{
    float c[4] = {floatAt(0), floatAt(1), floatAt(2), floatAt(3)};
    if (!IsFloat)
        for (float& v : c)
            v *= inverse255();
    return SColorFloat(c[0], c[1], c[2], c[3]);
}

// A missing far corner falls back to the near one instead of zero: {5, 7} gives (5, 7, 5, 7), and
// {5, 7, 9} gives (5, 7, 9, 7).
recti CNumbersAttribute::asRect()
{
    const int32_t x1 = intAt(0);
    const int32_t y1 = intAt(1);
    return recti(x1, y1, Count > 2 ? intAt(2) : x1, Count > 3 ? intAt(3) : y1);
}

// Elements from Count onwards keep what the default constructor of the matrix put there; they are
// not zeroed.
CMatrix4<float> CNumbersAttribute::asMatrix()
{
    CMatrix4<float> m;
    for (uint32_t i = 0; i < Count && i < 16; ++i)
        m[static_cast<int>(i)] = floatAt(i);
    return m;
}

triangle3d<float> CNumbersAttribute::asTriangle()
{
    triangle3d<float> t;
    t.pointA = {floatAt(0), floatAt(1), floatAt(2)};
    t.pointB = {floatAt(3), floatAt(4), floatAt(5)};
    t.pointC = {floatAt(6), floatAt(7), floatAt(8)};
    return t;
}

box3d<float> CNumbersAttribute::asBox3D()
{
    return box3d<float>({floatAt(0), floatAt(1), floatAt(2)}, {floatAt(3), floatAt(4), floatAt(5)});
}

// Writes v to each slot, not just the first, so no reset is needed beforehand.
void CNumbersAttribute::assignInt(int32_t v)
{
    for (uint32_t i = 0; i < Count; ++i) {
        if (IsFloat)
            ValueF[i] = static_cast<float>(v);
        else
            ValueI[i] = v;
    }
}

void CNumbersAttribute::assignFloat(float v)
{
    for (uint32_t i = 0; i < Count; ++i) {
        if (IsFloat)
            ValueF[i] = v;
        else
            ValueI[i] = truncateToInt(v);
    }
}

// Stores red, green, blue, alpha in that order, as asColorF reads them. A float list gets green
// 128 as about 0.502, an integer list gets it as 128.
void CNumbersAttribute::assignColor(SColor32 c)
{
    if (IsFloat) {
        const float k = inverse255();
        storeFloats({static_cast<float>(c.getRed()) * k, static_cast<float>(c.getGreen()) * k,
                     static_cast<float>(c.getBlue()) * k, static_cast<float>(c.getAlpha()) * k});
    } else {
        storeInts({static_cast<int32_t>(c.getRed()), static_cast<int32_t>(c.getGreen()),
                   static_cast<int32_t>(c.getBlue()), static_cast<int32_t>(c.getAlpha())});
    }
}

// On an integer list the components are scaled by 255 and then go through truncateToInt with no
// half added first: 0.5 reaches it as 127.5.
void CNumbersAttribute::assignColorF(SColorFloat c)
{
    if (IsFloat)
        storeFloats({c.r, c.g, c.b, c.a});
    else
        storeInts({truncateToInt(c.r * 255.0f), truncateToInt(c.g * 255.0f), truncateToInt(c.b * 255.0f),
                   truncateToInt(c.a * 255.0f)});
}

void CNumbersAttribute::assignMatrix(const CMatrix4<float>& m) { storeFloats(m.m, 16); }

void CNumbersAttribute::assignTriangle(const triangle3d<float>& t)
{
    storeFloats({t.pointA.x, t.pointA.y, t.pointA.z, t.pointB.x, t.pointB.y, t.pointB.z, t.pointC.x, t.pointC.y,
                 t.pointC.z});
}

// Has its own loop because the sizes are unsigned. For a float list they are converted directly,
// so 3000000000 stays positive, which a detour through storeInts would not allow.
void CNumbersAttribute::assignSize2D(dimension2du s)
{
    reset();
    const uint32_t v[2] = {s.Width, s.Height};
    for (uint32_t i = 0; i < 2 && i < Count; ++i) {
        if (IsFloat)
            ValueF[i] = static_cast<float>(v[i]);
        else
            ValueI[i] = static_cast<int32_t>(v[i]);
    }
}

void CNumbersAttribute::assignBox3D(const box3d<float>& b)
{
    storeFloats({b.minEdge.x, b.minEdge.y, b.minEdge.z, b.maxEdge.x, b.maxEdge.y, b.maxEdge.z});
}

// Fills the slots from free text, treating whatever is neither a digit nor '-' as a separator: "1,
// -2 abc 3" gives 1, -2, 3. The reset comes before the null test, so null text clears the list and
// short text leaves zeros in the remaining slots.
void CNumbersAttribute::parseNumbers(const char* t)
{
    reset();
    if (!t)
        return;
    const char* p = t;
    for (uint32_t i = 0; i < Count; ++i) {
        if (!*p)
            return;
        while (*p && *p != '-' && !(*p >= '0' && *p <= '9'))
            ++p;
        if (!*p)
            return;
        float v = 0.0f;
        // An unchanged pointer means that nothing was parsed. Without the step over it, the same
        // '-' would be met again for each remaining slot and the numbers behind it would not be
        // reached. The slot is used up even so.
        const char* next = parseFloat(p, v);
        if (next == p) // a lone '-': step over it
            next = p + 1;
        p = next;
        if (IsFloat)
            ValueF[i] = v;
        else
            ValueI[i] = truncateToInt(v);
    }
}

void CNumbersAttribute::assignText(const char* t) { parseNumbers(t); }

// Joins the numbers with ", ", which parseNumbers skips as a separator when such text is read
// back.
stringc CNumbersAttribute::numberText() const
{
    std::string out;
    for (uint32_t i = 0; i < Count; ++i) {
        if (i)
            out += ", ";
        // The temporary string behind c_str() lives until the end of this statement, long enough
        // for the append to copy it.
        out += IsFloat ? floatText(ValueF[i]).c_str() : stringc(ValueI[i]).c_str();
    }
    return stringc(out.c_str());
}

// For an integer list, ValueF is rebuilt from ValueI on each call, so it goes stale after a later
// assignment until the next call here.
array<float> CNumbersAttribute::asFloatList()
{
    if (!IsFloat) {
        ValueF.clear();
        for (uint32_t i = 0; i < Count; ++i)
            ValueF.push_back(static_cast<float>(ValueI[i]));
    }
    return ValueF;
}

array<int32_t> CNumbersAttribute::asIntList()
{
    if (IsFloat) {
        ValueI.clear();
        for (uint32_t i = 0; i < Count; ++i)
            ValueI.push_back(truncateToInt(ValueF[i]));
    }
    return ValueI;
}

// ----------------------------------------------------------------- the kinds

stringw CColorAttribute::asTextW()
{
    // The text has alpha first, unlike the stored order: opaque red is "ffff0000". assignText
    // reads the same form.
    const SColor32 c = asColor();
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "%02x%02x%02x%02x", c.getAlpha(), c.getRed(), c.getGreen(), c.getBlue());
    return stringw(buffer);
}

// Text that starts with a hexadecimal number is taken as a packed colour, using at most eight
// characters. Anything else goes to parseNumbers as a list, and so does null, which clears the
// colour.
void CColorAttribute::assignText(const char* t)
{
    unsigned value = 0;
    if (t && std::sscanf(t, "%08x", &value) == 1)
        assignColor(SColor32(value));
    else
        parseNumbers(t);
}

// Puts the vector in elements 12 to 14, the translation part, where the base version would fill
// elements 0 to 2.
CMatrix4<float> CVector3DAttribute::asMatrix()
{
    CMatrix4<float> m;
    m[12] = floatAt(0);
    m[13] = floatAt(1);
    m[14] = floatAt(2);
    return m;
}

// Turns the rotation part of the matrix into a quaternion by computing one component from the
// diagonal and the other three by dividing by it. When the diagonal sum plus one is not positive,
// the largest diagonal element picks the component, which keeps the divisor away from zero. The
// identity gives t = 4, s = 4 and so (0, 0, 0, 1); the diagonal (1, -1, -1) gives t = 0 and takes
// the second branch, with x = 1.
quaternion CMatrixAttribute::asQuaternion()
{
    const CMatrix4<float> mm = asMatrix();
    const float* m = mm.m;
    // Twice the root is four times the chosen component, hence the s * 0.25f in each branch.
    auto root2 = [](float v) { return 2.0f * static_cast<float>(std::sqrt(static_cast<double>(v))); };
    quaternion q;
    const float t = ((m[0] + m[5]) + m[10]) + 1.0f;
    if (t > 0.0f) {
        const float s = root2(t);
        const float r = 1.0f / s;
        q = quaternion((m[9] - m[6]) * r, (m[2] - m[8]) * r, (m[4] - m[1]) * r, s * 0.25f);
    } else if (m[0] > m[5] && m[0] > m[10]) {
        const float s = root2(((1.0f + m[0]) - m[5]) - m[10]);
        const float r = 1.0f / s;
        q = quaternion(s * 0.25f, (m[4] + m[1]) * r, (m[8] + m[2]) * r, (m[9] - m[6]) * r);
    } else if (m[5] > m[10]) {
        const float s = root2(((1.0f + m[5]) - m[0]) - m[10]);
        const float r = 1.0f / s;
        q = quaternion((m[4] + m[1]) * r, s * 0.25f, (m[9] + m[6]) * r, (m[2] - m[8]) * r);
    } else {
        const float s = root2(((1.0f + m[10]) - m[0]) - m[5]);
        const float r = 1.0f / s;
        q = quaternion((m[8] + m[2]) * r, (m[9] + m[6]) * r, s * 0.25f, (m[4] - m[1]) * r);
    }
    // Brings the result back to unit length, as rounding or a matrix that is not a pure rotation
    // can leave it off.
    q.normalize();
    return q;
}

// Expands the rotation to a matrix; the base version would copy the four numbers into the first
// four elements.
CMatrix4<float> CQuaternionAttribute::asMatrix()
{
    CMatrix4<float> m;
    asQuaternion().toMatrix(m);
    return m;
}

// Derives the plane through the three corners, where the base version would take the first four
// numbers as normal and distance. The order of the corners decides which way the normal points.
plane3d<float> CTriangleAttribute::asPlane()
{
    const triangle3d<float> t = asTriangle();
    plane3d<float> p;
    p.setFromPoints(t.pointA, t.pointB, t.pointC);
    return p;
}

} // namespace vxl
} // namespace vxe
