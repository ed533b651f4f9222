/*
 * Turns arrays of 2D or 3D fixed-point positions into screen vertices for the software renderer.
 * loadFixedTransform splits a matrix into rows in one process-wide block that the transform loops
 * read, so it has to run before vertices are set. setVertices sizes three parallel arrays, then
 * lets the shader subclass copy and transform in one step or does the copy itself and calls
 * transformVertices. The viewportClip loops map vertices that pass their test to pixels and flag
 * the others; the viewportTransform loops work in place without a test.
 */
#include "engine/softrender/vertex_stage.h"

#include <cstring>
#include <new>

#include "engine/driver/pixel_kernels.h"
#include "engine/softrender/fixed_math.h"

namespace vxe {
namespace vxrender {

namespace {
SFixedTransform transformBlock;

// The stride is the caller's, so a position may sit at an address not aligned for int32_t; memcpy
// can read it there.
inline int32_t readWord(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Widened before multiplying: 1.0 times 1.0 in 16.16 is 2^32, past 32 bits. The product has 32
// fraction bits, so a shift by 16 gives 16.16 and a shift by 8 gives 8.24.
inline int64_t p64(int32_t a, int32_t b) { return static_cast<int64_t>(a) * b; }

inline bool within(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }
} // namespace

SFixedTransform& fixedTransform() { return transformBlock; }

SViewportFactors viewportFactors(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    SViewportFactors f;
    auto half = [](int32_t span, int32_t add) {
        return wrapAdd(wrapMul(span, 65536), add) >> 1;
    };
    f.sx = half(wrapSub(x1, x0), -58983);
    f.ox = half(wrapAdd(x1, x0), 66847);
    f.sy = half(wrapSub(y1, y0), -183501);
    f.oy = half(wrapAdd(y1, y0), 65536);
    return f;
}

// stride counts bytes. z = 0 and w = 1.0 complete the point, which is why the 2D loops can leave
// out the matrix column for z.
void copyPositions2(const uint8_t* data, uint32_t stride, uint32_t n, SSoftVertex* out)
{
    for (uint32_t i = 0; i < n; ++i, data += stride) {
        out[i].sx = readWord(data);
        out[i].sy = readWord(data + 4);
        out[i].sz = 0;
        out[i].sw = kFixedOne;
    }
}

void copyPositions3(const uint8_t* data, uint32_t stride, uint32_t n, SSoftVertex* out)
{
    for (uint32_t i = 0; i < n; ++i, data += stride) {
        out[i].sx = readWord(data);
        out[i].sy = readWord(data + 4);
        out[i].sz = readWord(data + 8);
        out[i].sw = kFixedOne;
    }
}

// Skips the divide, so positions are right only where w comes out as 1.0. For x = 1.5, y = 0,
// factor 2.0 and offset 1.0, 0x18000 * 0x20000 >> 16 is 0x30000, and adding 0x10000 gives 4.0.
void transform2DNoDivide(SSoftVertex* v, uint32_t n)
{
    const SFixedTransform& t = transformBlock;
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t x = v[i].sx, y = v[i].sy;
        v[i].x = wrapAdd(shr64(p64(x, t.x2[0]) + p64(y, t.x2[1]), 16), t.x2[2]);
        v[i].y = wrapAdd(shr64(p64(x, t.y2[0]) + p64(y, t.y2[1]), 16), t.y2[2]);
    }
}

// Needs affine2D set: w is then m[15] for every vertex and one reciprocal serves all.
// loadFixedTransform refreshes reciprocalM15 only in that case, so under another matrix this would
// scale by an old value.
void transform2DConstW(SSoftVertex* v, uint32_t n)
{
    const SFixedTransform& t = transformBlock;
    const int32_t r = t.reciprocalM15;
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t x = v[i].sx, y = v[i].sy;
        v[i].x = mul16(wrapAdd(shr64(p64(x, t.x2[0]) + p64(y, t.x2[1]), 16), t.x2[2]), r);
        v[i].y = mul16(wrapAdd(shr64(p64(x, t.y2[0]) + p64(y, t.y2[1]), 16), t.y2[2]), r);
    }
}

void transform2DPerspective(SSoftVertex* v, uint32_t n)
{
    const SFixedTransform& t = transformBlock;
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t x = v[i].sx, y = v[i].sy;
        const int32_t w = wrapAdd(shr64(p64(x, t.w2[0]) + p64(y, t.w2[1]), 16), t.w2[2]);
        const int32_t r = reciprocalOfW(w);
        v[i].x = mul16(wrapAdd(shr64(p64(x, t.x2[0]) + p64(y, t.x2[1]), 16), t.x2[2]), r);
        v[i].y = mul16(wrapAdd(shr64(p64(x, t.y2[0]) + p64(y, t.y2[1]), 16), t.y2[2]), r);
    }
}

void transform3DNoDivide(SSoftVertex* v, uint32_t n)
{
    const SFixedTransform& t = transformBlock;
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t x = v[i].sx, y = v[i].sy, z = v[i].sz;
        v[i].x = wrapAdd(shr64(p64(x, t.x3[0]) + p64(y, t.x3[1]) + p64(z, t.x3[2]), 16), t.x3[3]);
        v[i].y = wrapAdd(shr64(p64(x, t.y3[0]) + p64(y, t.y3[1]) + p64(z, t.y3[2]), 16), t.y3[3]);
        // Depth keeps 24 fraction bits: the shift by 8 leaves 8.24, and the 16.16 offset is
        // multiplied by 256 to match. z = 0.5 with factor 1.0 gives 0x800000.
        v[i].z = wrapAdd(shr64(p64(x, t.z3[0]) + p64(y, t.z3[1]) + p64(z, t.z3[2]), 8), wrapMul(t.z3[3], 256));
    }
}

void transform3DPerspective(SSoftVertex* v, uint32_t n)
{
    const SFixedTransform& t = transformBlock;
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t x = v[i].sx, y = v[i].sy, z = v[i].sz;
        const int32_t w = wrapAdd(shr64(p64(x, t.w3[0]) + p64(y, t.w3[1]) + p64(z, t.w3[2]), 16), t.w3[3]);
        const int32_t r = reciprocalOfW(w);
        v[i].x = mul16(wrapAdd(shr64(p64(x, t.x3[0]) + p64(y, t.x3[1]) + p64(z, t.x3[2]), 16), t.x3[3]), r);
        v[i].y = mul16(wrapAdd(shr64(p64(x, t.y3[0]) + p64(y, t.y3[1]) + p64(z, t.y3[2]), 16), t.y3[3]), r);
        // Both factors are 16.16, so shifting their product by 8 gives z/w in 8.24, the format
        // viewportClip3 adds its offset in.
        v[i].z = shr64(p64(wrapAdd(shr64(p64(x, t.z3[0]) + p64(y, t.z3[1]) + p64(z, t.z3[2]), 16), t.z3[3]), r), 8);
    }
}

void transform2DHomogeneous(SSoftVertex* v, uint32_t n)
{
    const SFixedTransform& t = transformBlock;
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t x = v[i].sx, y = v[i].sy;
        v[i].x = wrapAdd(shr64(p64(x, t.x2[0]) + p64(y, t.x2[1]), 16), t.x2[2]);
        v[i].y = wrapAdd(shr64(p64(x, t.y2[0]) + p64(y, t.y2[1]), 16), t.y2[2]);
        v[i].z = wrapAdd(shr64(p64(x, t.z2[0]) + p64(y, t.z2[1]), 16), t.z2[2]);
        v[i].w = wrapAdd(shr64(p64(x, t.w2[0]) + p64(y, t.w2[1]), 16), t.w2[2]);
    }
}

// All four results stay in 16.16, z included, because viewportClipHomogeneous compares x, y and z
// with w directly.
void transform3DHomogeneous(SSoftVertex* v, uint32_t n)
{
    const SFixedTransform& t = transformBlock;
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t x = v[i].sx, y = v[i].sy, z = v[i].sz;
        v[i].x = wrapAdd(shr64(p64(x, t.x3[0]) + p64(y, t.x3[1]) + p64(z, t.x3[2]), 16), t.x3[3]);
        v[i].y = wrapAdd(shr64(p64(x, t.y3[0]) + p64(y, t.y3[1]) + p64(z, t.y3[2]), 16), t.y3[3]);
        v[i].z = wrapAdd(shr64(p64(x, t.z3[0]) + p64(y, t.z3[1]) + p64(z, t.z3[2]), 16), t.z3[3]);
        v[i].w = wrapAdd(shr64(p64(x, t.w3[0]) + p64(y, t.w3[1]) + p64(z, t.w3[2]), 16), t.w3[3]);
    }
}

// The edges count as inside. For a vertex outside, only the flag is written and its screen record
// keeps what it held, so read out[i] only where inside[i] is 1.
void viewportClip2(const SSoftVertex* v, uint32_t n, const SViewportFactors& f, SScreenVertex* out, uint8_t* inside)
{
    for (uint32_t i = 0; i < n; ++i) {
        if (within(v[i].x, -kFixedOne, kFixedOne) && within(v[i].y, -kFixedOne, kFixedOne)) {
            out[i].x = wrapAdd(mul16(f.sx, v[i].x), f.ox);
            out[i].y = wrapAdd(mul16(f.sy, v[i].y), f.oy);
            out[i].q = kFixedOne;
            inside[i] = 1;
        } else {
            inside[i] = 0;
        }
    }
}

void viewportClip3(const SSoftVertex* v, uint32_t n, const SViewportFactors& f, SScreenVertex* out, uint8_t* inside)
{
    for (uint32_t i = 0; i < n; ++i) {
        if (within(v[i].x, -kFixedOne, kFixedOne) && within(v[i].y, -kFixedOne, kFixedOne)) {
            out[i].x = wrapAdd(mul16(f.sx, v[i].x), f.ox);
            out[i].y = wrapAdd(mul16(f.sy, v[i].y), f.oy);
            // Moves depth from -1.0 to 1.0 into 0 to 2.0. Depth itself is not tested in this loop.
            out[i].z = wrapAdd(v[i].z, 0x1000000);
            out[i].q = kFixedOne;
            inside[i] = 1;
        } else {
            inside[i] = 0;
        }
    }
}

void viewportClipHomogeneous(const SSoftVertex* v, uint32_t n, const SViewportFactors& f, SScreenVertex* out, uint8_t* inside)
{
    // The vertices of a flat map share one w: its reciprocal is kept.
    int32_t lastW = kFixedOne, lastR = kFixedOne;
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t w = v[i].w, nw = wrapNeg(w);
        // Testing against w spares rejected vertices the divide. A negative w fails by itself: w =
        // -1.0 asks for a value from 1.0 to -1.0, which none meets.
        if (within(v[i].x, nw, w) && within(v[i].y, nw, w) && within(v[i].z, nw, w)) {
            if (w != lastW) {
                lastW = w;
                lastR = reciprocalOfW(w);
            }
            const int32_t r = lastR;
            out[i].x = wrapAdd(mul16(f.sx, mul16(v[i].x, r)), f.ox);
            out[i].y = wrapAdd(mul16(f.sy, mul16(v[i].y, r)), f.oy);
            out[i].z = wrapAdd(shr64(p64(v[i].z, r), 8), 0x1000000);
            out[i].q = r;
            inside[i] = 1;
        } else {
            inside[i] = 0;
        }
    }
}

namespace avx2vertex {
void transformClipHomogeneous(const uint8_t* data, uint32_t stride, uint32_t n, bool twoD, SSoftVertex* v,
                              const SFixedTransform& t, const SViewportFactors& f, SScreenVertex* out, uint8_t* inside,
                              int32_t (*reciprocal)(int32_t), int32_t* memo);
void liteConstW2D(const uint8_t* data, uint32_t stride, uint32_t n, SSoftVertex* v, const SFixedTransform& t,
                  const SViewportFactors& f, SScreenVertex* out, uint8_t* inside);
}

namespace {
int32_t reciprocalOfWOutOfLine(int32_t w) { return reciprocalOfW(w); }
} // namespace

// Only the vector path is given reciprocalMemo; the scalar path starts again from w = 1.0 on each
// call.
void transformClipHomogeneous(const uint8_t* data, uint32_t stride, uint32_t n, bool twoD, SSoftVertex* v,
                              const SViewportFactors& f, SScreenVertex* out, uint8_t* inside, int32_t reciprocalMemo[2])
{
    if (pixelspan::currentWidth() >= pixelspan::Width::Avx2) {
        avx2vertex::transformClipHomogeneous(data, stride, n, twoD, v, transformBlock, f, out, inside, reciprocalOfWOutOfLine,
                                             reciprocalMemo);
        return;
    }
    if (twoD)
        copyPositions2(data, stride, n, v);
    else
        copyPositions3(data, stride, n, v);
    if (twoD)
        transform2DHomogeneous(v, n);
    else
        transform3DHomogeneous(v, n);
    viewportClipHomogeneous(v, n, f, out, inside);
}

bool copyTransform2DConstWClip(const uint8_t* data, uint32_t stride, uint32_t n, SSoftVertex* v, const SViewportFactors& f,
                               SScreenVertex* out, uint8_t* inside)
{
    if (pixelspan::currentWidth() < pixelspan::Width::Avx2)
        return false;
    avx2vertex::liteConstW2D(data, stride, n, v, transformBlock, f, out, inside);
    return true;
}

void viewportTransform2(SScreenVertex* r, uint32_t n, const SViewportFactors& f)
{
    for (uint32_t i = 0; i < n; ++i) {
        r[i].x = wrapAdd(mul16(r[i].x, f.sx), f.ox);
        r[i].y = wrapAdd(mul16(r[i].y, f.sy), f.oy);
        r[i].q = kFixedOne;
    }
}

void viewportTransform3(SScreenVertex* r, uint32_t n, const SViewportFactors& f)
{
    for (uint32_t i = 0; i < n; ++i) {
        r[i].x = wrapAdd(mul16(r[i].x, f.sx), f.ox);
        r[i].y = wrapAdd(mul16(r[i].y, f.sy), f.oy);
        r[i].z = wrapAdd(r[i].z, 0x1000000);
        r[i].q = kFixedOne;
    }
}

// Leaves q alone, since perspectiveDivide has put 1/w there. That call must come first: it also
// turns z into 8.24, and 0x1000000 is 1.0 only in that format.
void viewportTransform4(SScreenVertex* r, uint32_t n, const SViewportFactors& f)
{
    for (uint32_t i = 0; i < n; ++i) {
        r[i].x = wrapAdd(mul16(r[i].x, f.sx), f.ox);
        r[i].y = wrapAdd(mul16(r[i].y, f.sy), f.oy);
        r[i].z = wrapAdd(r[i].z, 0x1000000);
    }
}

void perspectiveDivide(SScreenVertex* r, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t q = reciprocalOfW(r[i].q);
        r[i].x = mul16(r[i].x, q);
        r[i].y = mul16(r[i].y, q);
        r[i].z = shr64(p64(r[i].z, q), 8);
        r[i].q = q;
    }
}

// Even a count of 0 stores one word, so out needs room for it. For 5 words the loop writes pairs
// at 0 and 2, and index 4 is written last.
void fillWords(uint32_t value, uint32_t* out, uint32_t count)
{
    if (count < 2) {
        out[0] = value;
        return;
    }
    uint32_t i = 0;
    for (; i + 1 < count; i += 2) {
        out[i] = value;
        out[i + 1] = value;
    }
    if (i < count)
        out[i] = value;
}

// Row k of a column-major matrix is m[k], m[k+4], m[k+8], m[k+12]. The 2D rows skip m[8] to m[11],
// because 2D input has z = 0.
void loadFixedTransform(const int32_t m[16])
{
    SFixedTransform& t = transformBlock;
    const int32_t w2[3] = {m[3], m[7], m[15]}, x2[3] = {m[0], m[4], m[12]}, y2[3] = {m[1], m[5], m[13]},
                  z2[3] = {m[2], m[6], m[14]};
    const int32_t w3[4] = {m[3], m[7], m[11], m[15]}, x3[4] = {m[0], m[4], m[8], m[12]}, y3[4] = {m[1], m[5], m[9], m[13]},
                  z3[4] = {m[2], m[6], m[10], m[14]};
    std::memcpy(t.w2, w2, sizeof w2);
    std::memcpy(t.x2, x2, sizeof x2);
    std::memcpy(t.y2, y2, sizeof y2);
    std::memcpy(t.z2, z2, sizeof z2);
    std::memcpy(t.w3, w3, sizeof w3);
    std::memcpy(t.x3, x3, sizeof x3);
    std::memcpy(t.y3, y3, sizeof y3);
    std::memcpy(t.z3, z3, sizeof z3);
    // With m[3] and m[7] zero, w of a 2D point is m[15] whatever x and y are. m[11] is not looked
    // at, so the flag says nothing about 3D input.
    t.affine2D = (m[3] == 0 && m[7] == 0) ? 1 : 0;
    if (t.affine2D)
        t.reciprocalM15 = saturatedReciprocal(m[15]);
}

// ---------------------------------------------------------------- base shader

CSoftVertexShader::CSoftVertexShader() = default;

CSoftVertexShader::~CSoftVertexShader() { resetVertices(); }

void CSoftVertexShader::resetVertices()
{
    delete[] work_;
    delete[] inside_;
    delete[] screen_;
    work_ = nullptr;
    inside_ = nullptr;
    screen_ = nullptr;
    capacity_ = 0;
    vertexCount_ = 0;
}

void CSoftVertexShader::setTexCoordBinding(const void* pointer, uint32_t stride)
{
    texCoords_ = static_cast<const uint8_t*>(pointer);
    texStride_ = stride;
}

// A null pointer changes nothing, and the vertices of the previous call stay. A count of 0, or one
// that is refused, leaves vertexCount_ at 0. The arrays share one capacity and are replaced
// together, only to grow.
void CSoftVertexShader::setVertices(const void* data, uint32_t stride, uint32_t count, bool twoD)
{
    if (!data)
        return;
    input2D_ = twoD ? 1 : 0;
    vertexCount_ = 0;
    if (count == 0)
        return;
    if (count > capacity_) {
        // Checking only when growing is enough, because capacity_ never gets past maxVertices.
        if (count > maxVertices)
            return;
        SSoftVertex* work = new (std::nothrow) SSoftVertex[count];
        uint8_t* inside = new (std::nothrow) uint8_t[count];
        SScreenVertex* screen = new (std::nothrow) SScreenVertex[count];
        if (!work || !inside || !screen) {
            delete[] work;
            delete[] inside;
            delete[] screen;
            return; // the old arrays and capacity stay
        }
        // Runs only once all three new arrays exist. It also zeroes vertexCount_, so the count has
        // to be stored afterwards.
        resetVertices();
        work_ = work;
        inside_ = inside;
        screen_ = screen;
        capacity_ = count;
    }
    vertexCount_ = count;
    if (copyTransformed(static_cast<const uint8_t*>(data), stride, count))
        return;
    if (twoD)
        copyPositions2(static_cast<const uint8_t*>(data), stride, count, work_);
    else
        copyPositions3(static_cast<const uint8_t*>(data), stride, count, work_);
    transformVertices(count, stride);
}

// Affects later mapping only; screen vertices already computed keep the old viewport until
// setVertices runs again.
void CSoftVertexShader::setViewport(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    factors_ = viewportFactors(x0, y0, x1, y1);
}

} // namespace vxrender
} // namespace vxe
