/*
 * Draws points, lines and triangles whose colour is a texel modulated by colour_, with coordinates
 * in 16.16 fixed point. The texture and a coordinate stream are set before a draw call;
 * readCoords() then turns each vertex's coordinates into texel units, multiplied by q in
 * perspective. Triangles, fans included, are sorted by y and go to fillTex() or, with depth in
 * use, to fillTexDepth(). fillTex() walks a left and a right edge row by row and hands runs of
 * pixels to the pixel kernels. The draw calls finish with endDraw() even when there is no frame to
 * draw into.
 */
#include <algorithm>
#include <cstring>

#include "engine/driver/pixel_kernels.h"
#include "engine/softrender/fixed_math.h"
#include "engine/softrender/line_walk.h"
#include "engine/softrender/pixel_shader.h"

namespace vxe {
namespace vxrender {

// Gives 1 / length in 16.16. A length of one pixel or less, zero and negative included, gives 1.0,
// so there is no division by zero and the result does not exceed 1.0. A length of 4.0 gives 0.25.
int32_t lineInverseLength(int32_t length)
{
    if (length <= kFixedOne)
        return kFixedOne;
    return fixedFromNumber(vxe::fixed::fromInt(1) / vxe::fixed::fromFixed16(length));
}

namespace {

using pixelspan::formula::scaleTexel;

// Sizes are at most 0x7FFF texels, so (size << 16) - 1 fits.
inline int32_t clampCoord(int32_t c, uint32_t size)
{
    // For 256 texels top is 0xFFFFFF: texel 255 with the largest fraction. A size of 0 would make
    // top -1, so callers test for a texture first.
    const int32_t top = static_cast<int32_t>((size << 16) - 1u);
    return c < 0 ? 0 : (c > top ? top : c);
}

// The bilinear sample of a texture of at least one texel; coordinates are
// clamped to the texture and the 2 x 2 footprint stays inside it.
inline __attribute__((always_inline)) uint32_t bilinear(const uint32_t* texels, uint32_t width, uint32_t height,
                                                        int32_t u, int32_t v)
{
    u = clampCoord(u, width);
    v = clampCoord(v, height);
    uint32_t iu = static_cast<uint32_t>(u) >> 16, iv = static_cast<uint32_t>(v) >> 16;
    uint32_t iu1 = iu + 1, iv1 = iv + 1;
    // On the last column the pair moves one to the left, so iu1 stays in the row while the
    // fraction is kept: with width 4, u = 3.25 blends columns 2 and 3. A texture one texel wide
    // reads column 0 twice. Rows are treated the same way below.
    if (iu >= width - 1) {
        iu = width >= 2 ? width - 2 : 0;
        iu1 = width >= 2 ? iu + 1 : 0;
    }
    if (iv >= height - 1) {
        iv = height >= 2 ? height - 2 : 0;
        iv1 = height >= 2 ? iv + 1 : 0;
    }
    // Eight bits of fraction are kept, and the two weights add up to 255. For u = 0x28000, iu is 2
    // and fu is 128, so the weights are 127 and 128.
    const uint32_t fu = (static_cast<uint32_t>(u) & 0xFFFFu) >> 8, fv = (static_cast<uint32_t>(v) & 0xFFFFu) >> 8;
    const uint32_t* row0 = texels + static_cast<size_t>(iv) * width;
    const uint32_t* row1 = texels + static_cast<size_t>(iv1) * width;
    const uint32_t upper = scaleTexel(row0[iu], 255 - fu) + scaleTexel(row0[iu1], fu);
    const uint32_t lower = scaleTexel(row1[iu], 255 - fu) + scaleTexel(row1[iu1], fu);
    return scaleTexel(upper, 255 - fv) + scaleTexel(lower, fv);
}

// The interpolants of one triangle edge: x, u, v, q and their steps.
struct Edge {
    // u, v and q are in the form readCoords() leaves them, and the s fields are the change per
    // row.
    int32_t x, u, v, q;
    int32_t sx, su, sv, sq;
    void advance(int32_t k)
    {
        // Moving k rows at once equals k single steps, which lets fillTex() jump over clipped rows
        // without drifting from the unclipped edge.
        x = wrapAdd(x, wrapMul(k, sx));
        u = wrapAdd(u, wrapMul(k, su));
        v = wrapAdd(v, wrapMul(k, sv));
        q = wrapAdd(q, wrapMul(k, sq));
    }
};

// An edge from (x, y, u, v, q) at a to b; x steps by `xStep` when given.
Edge makeEdge(const SScreenVertex& a, const SScreenVertex& b, const int32_t* uvqA, const int32_t* uvqB, bool quotientX)
{
    Edge e;
    const int32_t h = wrapSub(b.y, a.y);
    // One reciprocal of the height serves all the steps, except x when quotientX asks for a direct
    // quotient.
    const int32_t r = inverseLength(h);
    e.sx = quotientX ? spanQuotient(wrapSub(b.x, a.x), h) : mul16(wrapSub(b.x, a.x), r);
    e.su = mul16(wrapSub(uvqB[0], uvqA[0]), r);
    e.sv = mul16(wrapSub(uvqB[1], uvqA[1]), r);
    e.sq = mul16(wrapSub(uvqB[2], uvqA[2]), r);
    // The edge starts at a.y, which may lie between two rows. All four interpolants move by the
    // same part of a row, so position and texture coordinates stay in step.
    const int32_t pre = ceilFrac(a.y);
    e.x = wrapAdd(a.x, mul16(e.sx, pre));
    e.u = wrapAdd(uvqA[0], mul16(e.su, pre));
    e.v = wrapAdd(uvqA[1], mul16(e.sv, pre));
    e.q = wrapAdd(uvqA[2], mul16(e.sq, pre));
    return e;
}

} // namespace

CSoftTexPixelShader::CSoftTexPixelShader(bool depth) : CSoftPixelShader(depth) {}

void CSoftTexPixelShader::setTexture(const uint32_t* texels, uint32_t width, uint32_t height)
{
    // A texture without a texel to read is no texture.
    if (!texels || width == 0 || height == 0 || width > 0x7FFF || height > 0x7FFF) {
        // Null texels are what the samplers and fillTex() test. The size limit keeps size << 16
        // within a positive int32_t.
        texels = nullptr;
        width = height = 0;
    }
    texels_ = texels;
    texWidth_ = width;
    texHeight_ = height;
    biasU_ = biasV_ = 64;
    // The scale is half a texel short of the size, which leaves room for the bias. With width 256
    // it is 255.5: coordinate 0 lands near texel 0.25 and coordinate 1.0 near 255.75, both inside
    // the texture.
    scaleU_ = static_cast<int32_t>((width << 16) - 0x8000u);
    scaleV_ = static_cast<int32_t>((height << 16) - 0x8000u);
}

void CSoftTexPixelShader::setTexCoords(const void* stream, uint32_t stride)
{
    // The pointer is kept and the data is not copied, so the stream must stay valid until the draw
    // calls that use it are done.
    coords_ = static_cast<const uint8_t*>(stream);
    coordStride_ = stride;
}

void CSoftTexPixelShader::setTexCoordsOnce(const void* stream, uint32_t stride)
{
    // While this pointer is set, readCoords() prefers it to the stream from setTexCoords().
    once_ = static_cast<const uint8_t*>(stream);
    onceStride_ = stride;
}

int32_t CSoftTexPixelShader::texelU(int32_t u) const
{
    // The bias is added before scaling, so it is a share of the texture (64 / 65536) and not a
    // fixed number of texels.
    return mul16(wrapAdd(u, biasU_), scaleU_);
}
int32_t CSoftTexPixelShader::texelV(int32_t v) const
{
    return mul16(wrapAdd(v, biasV_), scaleV_);
}

uint32_t CSoftTexPixelShader::sampleBilinear(int32_t u, int32_t v) const
{
    // Without a texture every sample is opaque white, which leaves the colour to come from
    // colour_.
    return texels_ ? bilinear(texels_, texWidth_, texHeight_, u, v) : 0xFFFFFFFFu;
}

uint32_t CSoftTexPixelShader::sampleNearest(int32_t u, int32_t v) const
{
    if (!texels_)
        return 0xFFFFFFFFu;
    // The fraction is cut off, not rounded: u = 2.9 reads column 2.
    const uint32_t iu = static_cast<uint32_t>(clampCoord(u, texWidth_)) >> 16;
    const uint32_t iv = static_cast<uint32_t>(clampCoord(v, texHeight_)) >> 16;
    return texels_[static_cast<size_t>(iv) * texWidth_ + iu];
}

void CSoftTexPixelShader::readCoords(uint32_t index, const SScreenVertex& sv, int32_t& tu, int32_t& tv) const
{
    const uint8_t* stream = once_ ? once_ : coords_;
    const uint32_t stride = once_ ? onceStride_ : coordStride_;
    // With no stream at all, every vertex uses coordinate (0, 0).
    int32_t uv[2] = {0, 0};
    if (stream)
        std::memcpy(uv, stream + static_cast<size_t>(index) * stride, 8);
    // Two 32-bit values were copied bytewise, so the stream needs no particular alignment.
    tu = texelU(uv[0]);
    tv = texelV(uv[1]);
    // u and v themselves do not vary linearly across the screen in perspective, but u * q and v *
    // q do. They are interpolated in this form and divided by q again at each pixel.
    if (perspective_) {
        tu = mul16(tu, sv.q);
        tv = mul16(tv, sv.q);
    }
}

void CSoftTexPixelShader::drawPoint(const SScreenVertex* v, uint32_t i)
{
    if (frame_) {
        int32_t tu, tv;
        readCoords(i, v[i], tu, tv);
        if (perspective_) {
            // A point has nothing to interpolate, so the multiplication by q in readCoords() is
            // undone at once.
            const int32_t f = saturatedReciprocal(v[i].q);
            tu = mul16(tu, f);
            tv = mul16(tv, f);
        }
        const int32_t col = v[i].x >> 16, row = v[i].y >> 16;
        // For a point outside the frame this index is meaningless. It is used only after
        // inScissor() has accepted the column and row, so that test must stay first in the
        // condition.
        const size_t at = static_cast<size_t>(row) * width_ + static_cast<uint32_t>(col);
        if (inScissor(col, row) && (!depthInUse() || static_cast<uint32_t>(v[i].z) <= depthBuffer()[at])) {
            // The alpha of the modulated texel is the blend weight. Depth is written afterwards
            // whatever that alpha is.
            const uint32_t s = modulate(sampleNearest(tu, tv), colour_);
            uint32_t* p = frame_ + at;
            *p = lerpBlend(*p, s, s >> 24);
            if (depthInUse())
                depthBuffer()[at] = static_cast<uint32_t>(v[i].z);
        }
    }
    endDraw();
}

void CSoftTexPixelShader::drawLine(const SScreenVertex* v, uint32_t a, uint32_t b)
{
    // Lines with depth have their own routine; the loop below neither tests nor writes depth.
    if (!frame_ || depthInUse()) {
        if (frame_)
            lineTexDepth(v, a, b);
        endDraw();
        return;
    }
    uint32_t ia = a, ib = b;
    // The walk runs from the smaller y to the larger. The indices are swapped, not the vertices,
    // so readCoords() still finds the coordinates that belong to each end.
    if (v[ia].y > v[ib].y)
        std::swap(ia, ib);
    const SScreenVertex& p0 = v[ia];
    const SScreenVertex& p1 = v[ib];
    int32_t uvq0[3], uvq1[3];
    readCoords(ia, p0, uvq0[0], uvq0[1]);
    readCoords(ib, p1, uvq1[0], uvq1[1]);
    uvq0[2] = p0.q;
    uvq1[2] = p1.q;
    LineWalk w = setUpLine(p0.x, p0.y, p1.x, p1.y, true);
    // w.r turns the difference between the ends into a change per step of the walk, and w.prestep
    // below moves the start values to the first plotted pixel.
    const int32_t su = mul16(wrapSub(uvq1[0], uvq0[0]), w.r);
    const int32_t sv = mul16(wrapSub(uvq1[1], uvq0[1]), w.r);
    const int32_t sq = mul16(wrapSub(uvq1[2], uvq0[2]), w.r);
    int32_t u = wrapAdd(uvq0[0], mul16(su, w.prestep));
    int32_t vv = wrapAdd(uvq0[1], mul16(sv, w.prestep));
    int32_t q = wrapAdd(uvq0[2], mul16(sq, w.prestep));
    for (int32_t i = 0; i < w.steps; ++i) {
        int32_t cu = u, cv = vv;
        // The division by q is made for each pixel on copies; u, vv and q themselves must stay
        // undivided for the next step.
        if (perspective_) {
            const int32_t f = saturatedReciprocal(q);
            cu = mul16(u, f);
            cv = mul16(vv, f);
        }
        plotLineStep(w, modulate(sampleNearest(cu, cv), colour_));
        u = wrapAdd(u, su);
        vv = wrapAdd(vv, sv);
        q = wrapAdd(q, sq);
    }
    endDraw();
}

void CSoftTexPixelShader::triangle(const SScreenVertex* v, uint32_t a, uint32_t b, uint32_t c)
{
    // Sorting comes before reading the coordinates, so that vertexUV_ holds the top, middle and
    // bottom vertex in the order the fill routines expect.
    sortByY(v, a, b, c);
    readCoords(a, v[a], vertexUV_[0], vertexUV_[1]);
    readCoords(b, v[b], vertexUV_[2], vertexUV_[3]);
    readCoords(c, v[c], vertexUV_[4], vertexUV_[5]);
    if (depthInUse())
        fillTexDepth(v[a], v[b], v[c], vertexUV_);
    else
        fillTex(v[a], v[b], v[c], vertexUV_);
}

void CSoftTexPixelShader::drawTriangle(const SScreenVertex* v, uint32_t a, uint32_t b, uint32_t c)
{
    if (frame_)
        triangle(v, a, b, c);
    endDraw();
}

void CSoftTexPixelShader::drawPolygon(const SScreenVertex* v, uint32_t first, uint32_t count)
{
    // The polygon is drawn as a fan around its first vertex: five vertices give (0, 1, 2), (0, 2,
    // 3) and (0, 3, 4). endDraw() comes once, after the whole fan.
    if (frame_ && count >= 3)
        for (uint32_t k = 1; k + 1 < count; ++k)
            triangle(v, first, first + k, first + k + 1);
    endDraw();
}

void CSoftTexPixelShader::drawIndexedPolygon(const SScreenVertex* v, const uint32_t* indices, uint32_t count)
{
    // The same fan through the index list. The indices choose the texture coordinates as well as
    // the vertices.
    if (frame_ && count >= 3)
        for (uint32_t k = 1; k + 1 < count; ++k)
            triangle(v, indices[0], indices[k], indices[k + 1]);
    endDraw();
}

void CSoftTexPixelShader::fillTex(const SScreenVertex& t, const SScreenVertex& m, const SScreenVertex& b,
                                  const int32_t uv[6])
{
    // Rows run from r0 up to but not including r2, so a triangle from y 1.2 to y 1.9 covers no row
    // and is dropped.
    const int32_t r0 = t.y >> 16, r1 = m.y >> 16, r2 = b.y >> 16;
    if (r2 - r0 < 1)
        return;
    const int32_t a0[3] = {uv[0], uv[1], t.q}, a1[3] = {uv[2], uv[3], m.q}, a2[3] = {uv[4], uv[5], b.q};
    const bool persp = perspective_ != 0;
    const uint32_t colour = colour_;
    const uint32_t* const tx = texels_;
    const uint32_t tw = texWidth_, th = texHeight_;

    const pixelspan::Kernels& k = pixelspan::kernels();
    // One run of pixels from its first pixel's coordinates and their steps.
    auto span = [&](uint32_t* p, size_t n, int32_t u, int32_t v, int32_t q, int32_t du, int32_t dv, int32_t dq) {
        // Without a texture the run is blended with the colour alone.
        if (!tx) {
            k.lerpFill(p, n, colour);
            return;
        }
        if (!persp && tw >= 2 && th >= 2) {
            // An affine run whose coordinates all lie inside the texture
            // needs no clamping, only the last row and column moved in.
            const int64_t last = static_cast<int64_t>(n) - 1;
            // The coordinates change linearly, so checking the first and last pixel covers the
            // whole run. With n = 11, u = 1.0 and du = 0.5 the last is at 6.0, inside a width of
            // 8. The sums are 64-bit because last * du can exceed 32 bits.
            const int64_t u1 = int64_t(u) + last * du, v1 = int64_t(v) + last * dv;
            const int64_t topU = (int64_t(tw) << 16) - 1, topV = (int64_t(th) << 16) - 1;
            if (u >= 0 && v >= 0 && u <= topU && v <= topV && u1 >= 0 && v1 >= 0 && u1 <= topU && v1 <= topV) {
                k.bilinearSpan(p, n, tx, tw, th, u, v, du, dv, colour);
                return;
            }
        }
        // Texel-space coordinates a block at a time, clamped by the kernel.
        constexpr size_t kBlock = 64;
        // The coordinate buffers have a fixed size, so long runs are split: 150 pixels become
        // blocks of 64, 64 and 22.
        int32_t cu[kBlock], cv[kBlock];
        while (n) {
            const size_t m = std::min(n, kBlock);
            if (persp) {
                k.perspectiveCoords(cu, cv, m, u, v, q, du, dv, dq);
                const int32_t steps = static_cast<int32_t>(m);
                // The kernel was given the start of this block; u, v and q now move on by m pixels
                // to the start of the next.
                u = wrapAdd(u, wrapMul(steps, du));
                v = wrapAdd(v, wrapMul(steps, dv));
                q = wrapAdd(q, wrapMul(steps, dq));
            } else {
                for (size_t i = 0; i < m; ++i) {
                    cu[i] = u;
                    cv[i] = v;
                    u = wrapAdd(u, du);
                    v = wrapAdd(v, dv);
                }
            }
            k.bilinearAt(p, m, tx, tw, th, cu, cv, colour);
            p += m;
            n -= m;
        }
    };

    auto rows = [&](int32_t row, int32_t count, Edge& left, Edge& right) {
        const int32_t end = row + count;
        // Rows are clipped to cy0_ and cy1_. From row 5 with cy0_ = 8 the copies jump 3 rows; the
        // min() stops the jump at the end of a part that lies wholly above the clip area.
        const int32_t first = std::max(row, cy0_), last = std::min(end, cy1_);
        Edge l = left, r = right;
        l.advance(std::min(first, end) - row);
        r.advance(std::min(first, end) - row);
        for (int32_t y = first; y < last; ++y) {
            int32_t c0 = l.x >> 16, c1 = r.x >> 16;
            // The right column is exclusive, and a row less than one column wide draws nothing.
            if (c1 - c0 >= 1) {
                // The steps across are worked out anew for each row from the unclipped edges, so
                // clipping does not alter the texture mapping.
                const int32_t rs = inverseLength(wrapSub(r.x, l.x));
                const int32_t du = mul16(wrapSub(r.u, l.u), rs), dv = mul16(wrapSub(r.v, l.v), rs),
                              dq = mul16(wrapSub(r.q, l.q), rs);
                const int32_t pre = ceilFrac(l.x);
                int32_t u = wrapAdd(l.u, mul16(du, pre)), v = wrapAdd(l.v, mul16(dv, pre)),
                        q = wrapAdd(l.q, mul16(dq, pre));
                if (c0 < cx0_) {
                    // Columns cut off on the left still count for the interpolants: from c0 = -3
                    // with cx0_ = 0, u, v and q move on by three steps.
                    const int32_t skip = cx0_ - c0;
                    u = wrapAdd(u, wrapMul(skip, du));
                    v = wrapAdd(v, wrapMul(skip, dv));
                    q = wrapAdd(q, wrapMul(skip, dq));
                    c0 = cx0_;
                }
                c1 = std::min(c1, cx1_);
                // Clipping can leave nothing, and a negative length would become a huge size_t.
                if (c1 > c0)
                    span(frame_ + static_cast<size_t>(y) * width_ + c0, static_cast<size_t>(c1 - c0), u, v, q, du, dv,
                         dq);
            }
            l.advance(1);
            r.advance(1);
        }
        // The caller's edges move by the full count however much was clipped, so the long edge
        // enters the lower part at the right row.
        left.advance(count);
        right.advance(count);
    };

    // The long edge runs from top to bottom and bounds both parts; the middle vertex splits the
    // other side into an upper and a lower edge.
    Edge longEdge = makeEdge(t, b, a0, a2, false);
    if (r1 - r0 >= 1) {
        Edge upper = makeEdge(t, m, a0, a1, false);
        // Both edges start at the top vertex, so their x one row further down tells which is on
        // the right.
        if (wrapAdd(t.x, longEdge.sx) > wrapAdd(t.x, upper.sx))
            rows(r0, r1 - r0, upper, longEdge);
        else
            rows(r0, r1 - r0, longEdge, upper);
    }
    if (r2 - r1 >= 1) {
        Edge lower = makeEdge(m, b, a1, a2, true);
        // The lower edges meet at the bottom vertex, so here their x at row r1 decides. The long
        // edge has already been moved there by the upper part.
        if (longEdge.x > lower.x)
            rows(r1, r2 - r1, lower, longEdge);
        else
            rows(r1, r2 - r1, longEdge, lower);
    }
}

} // namespace vxrender
} // namespace vxe
