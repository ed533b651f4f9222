// The depth-tested drawing of the pixel shaders: points, lines and
// triangles that interpolate a depth per pixel, test it against the depth
// buffer (a fragment passes when its depth is at most the stored one,
// compared unsigned) and store it where they draw.
#include <algorithm>

#include "engine/softrender/fixed_math.h"
#include "engine/softrender/line_walk.h"
#include "engine/softrender/pixel_shader.h"

namespace vxe {
namespace vxrender {

namespace depth_fills {
namespace {

// One triangle edge: x, depth, texture coordinates and the perspective
// weight, each with its step per row; every value steps by its difference
// times the inverse of the edge's height.
struct DepthEdge {
    int32_t x, d, u, v, q;
    int32_t sx, sd, su, sv, sq;
    // Wrapping arithmetic makes one jump of k rows equal to k single steps, bit for bit, even when
    // a value overflows on the way.
    void advance(int32_t k)
    {
        x = wrapAdd(x, wrapMul(k, sx));
        d = wrapAdd(d, wrapMul(k, sd));
        u = wrapAdd(u, wrapMul(k, su));
        v = wrapAdd(v, wrapMul(k, sv));
        q = wrapAdd(q, wrapMul(k, sq));
    }
};

// From vertex a (with texture values ta: u, v, q) down to vertex b.
DepthEdge makeDepthEdge(const SScreenVertex& a, const SScreenVertex& b, const int32_t* ta, const int32_t* tb)
{
    DepthEdge e;
    // An edge no taller than one pixel gets r = 1.0, so its step is the whole difference and not a
    // magnified one. For a height of 4.0 r is about 0x4000, and an x difference of 2.0 then gives
    // about half a pixel per row.
    const int32_t r = inverseLength(wrapSub(b.y, a.y));
    e.sx = mul16(wrapSub(b.x, a.x), r);
    e.sd = mul16(wrapSub(b.z, a.z), r);
    e.su = mul16(wrapSub(tb[0], ta[0]), r);
    e.sv = mul16(wrapSub(tb[1], ta[1]), r);
    e.sq = mul16(wrapSub(tb[2], ta[2]), r);
    // Moves every start value to the next whole y. With a.y = 2.25 pre is 0.75, so the first row,
    // 2, uses the values at y = 3; x and the other values must share this offset or they drift
    // apart.
    const int32_t pre = ceilFrac(a.y);
    e.x = wrapAdd(a.x, mul16(e.sx, pre));
    e.d = wrapAdd(a.z, mul16(e.sd, pre));
    e.u = wrapAdd(ta[0], mul16(e.su, pre));
    e.v = wrapAdd(ta[1], mul16(e.sv, pre));
    e.q = wrapAdd(ta[2], mul16(e.sq, pre));
    return e;
}

// The rows of a triangle split at its middle vertex: `rows` (row, count,
// left edge, right edge) for the upper and the lower part, the long edge on
// the side its slope (upper part) or position (lower part) puts it.
template <class Rows>
void splitTriangle(const SScreenVertex& t, const SScreenVertex& m, const SScreenVertex& b, const int32_t* ta,
                   const int32_t* tm, const int32_t* tb, Rows&& rows)
{
    // Needs t, m and b sorted by y. Each part leaves out its end row: y values of 1.5, 3.2 and 5.9
    // give rows 1 and 2 above the split and 3 and 4 below it, so no row is drawn twice.
    const int32_t r0 = t.y >> 16, r1 = m.y >> 16, r2 = b.y >> 16;
    if (r2 - r0 < 1)
        return;
    // Handed to rows by reference and used by both parts. The lower part relies on the upper one
    // having stepped it to row r1, so a callback must advance both edges once for each of its
    // rows, drawn or not.
    DepthEdge longEdge = makeDepthEdge(t, b, ta, tb);
    if (r1 - r0 >= 1) {
        DepthEdge upper = makeDepthEdge(t, m, ta, tm);
        // Both edges leave the same vertex, so their x one row further down tells which lies to
        // the right.
        if (wrapAdd(t.x, longEdge.sx) > wrapAdd(t.x, upper.sx))
            rows(r0, r1 - r0, upper, longEdge);
        else
            rows(r0, r1 - r0, longEdge, upper);
    }
    if (r2 - r1 >= 1) {
        DepthEdge lower = makeDepthEdge(m, b, tm, tb);
        if (longEdge.x > lower.x)
            rows(r1, r2 - r1, lower, longEdge);
        else
            rows(r1, r2 - r1, longEdge, lower);
    }
}

} // namespace
} // namespace depth_fills

using depth_fills::DepthEdge;

void CSoftPixelShader::pointDepth(const SScreenVertex& v)
{
    // The shift rounds down, so x = -0.5 gives column -1 and not column 0.
    const int32_t col = v.x >> 16, row = v.y >> 16;
    if (!inScissor(col, row))
        return;
    const size_t at = static_cast<size_t>(row) * width_ + static_cast<uint32_t>(col);
    // A negative z turns into a very large depth: -1 becomes 0xFFFFFFFF and passes only where the
    // buffer still holds its cleared value.
    const uint32_t d = static_cast<uint32_t>(v.z);
    if (d > depthBuffer()[at])
        return;
    storeOrBlend(frame_ + at);
    depthBuffer()[at] = d;
}

// Takes the walk by value and one depth for each step, shared by both pixels of the pair. The
// caller must already have moved that depth to the first step.
template <class ColourAt>
void CSoftPixelShader::lineDepth(LineWalk w, int32_t depth, int32_t depthStep, ColourAt&& colourAt)
{
    for (int32_t i = 0; i < w.steps; ++i) {
        // Called once per step before any test, because the textured caller advances its
        // coordinates inside it; skipping the call for a hidden pixel would shift the texture
        // along the rest of the line.
        const uint32_t colour = colourAt();
        const LinePair pair = linePair(w, colour);
        const int32_t cols[2] = {pair.nearCol, pair.farCol}, rows[2] = {pair.nearRow, pair.farRow};
        const uint32_t weights[2] = {pair.nearWeight, pair.farWeight};
        for (int k = 0; k < 2; ++k) {
            // The two pixels are tested one by one, since the scissor edge or a nearer surface may
            // cut off just one of them.
            if (!inScissor(cols[k], rows[k]))
                continue;
            const size_t at = static_cast<size_t>(rows[k]) * width_ + static_cast<uint32_t>(cols[k]);
            if (static_cast<uint32_t>(depth) > depthBuffer()[at])
                continue;
            frame_[at] = lerpBlend(frame_[at], colour, weights[k]);
            // Stored whatever the weight, so a faint edge pixel hides deeper fragments drawn later
            // just as a strong one does.
            depthBuffer()[at] = static_cast<uint32_t>(depth);
        }
        advanceLine(w);
        depth = wrapAdd(depth, depthStep);
    }
}

void CSoftPixelShader::lineFlatDepth(const SScreenVertex* v, uint32_t a, uint32_t b)
{
    const SScreenVertex* p0 = &v[a];
    const SScreenVertex* p1 = &v[b];
    // setUpLine expects the upper endpoint first; the swap also keeps the y difference used as a
    // length below from being negative.
    if (p0->y > p1->y)
        std::swap(p0, p1);
    const LineWalk w = setUpLine(p0->x, p0->y, p1->x, p1->y, false);
    const int32_t dx = wrapSub(p1->x, p0->x);
    // The extent along the major axis, the same length setUpLine divides by, so that depth and
    // slope advance at the same pace.
    const int32_t length = w.xMajor ? (dx < 0 ? wrapNeg(dx) : dx) : wrapSub(p1->y, p0->y);
    const int32_t step = spanQuotient(wrapSub(p1->z, p0->z), length);
    const uint32_t colour = colour_;
    lineDepth(w, wrapAdd(p0->z, mul16(step, w.prestep)), step, [colour] { return colour; });
}

void CSoftPixelShader::fillFlatDepth(const SScreenVertex& t, const SScreenVertex& m, const SScreenVertex& b)
{
    // The shared edges carry texture values in any case; zeros keep them and their steps at 0.
    const int32_t none[3] = {0, 0, 0};
    depth_fills::splitTriangle(
        t, m, b, none, none, none, [this](int32_t row, int32_t count, DepthEdge& left, DepthEdge& right) {
            for (int32_t y = row; y < row + count; ++y) {
                const int32_t c0 = left.x >> 16, c1 = right.x >> 16;
                if (c1 - c0 >= 1 && y >= cy0_ && y < cy1_) {
                    // The width can be below one pixel even when a column is drawn, as from 1.9 to
                    // 2.1; the quotient is then the whole depth difference.
                    const int32_t step = spanQuotient(wrapSub(right.d, left.d), wrapSub(right.x, left.x));
                    int32_t d = wrapAdd(left.d, mul16(step, ceilFrac(left.x)));
                    // The depth steps in the loop header so that a pixel skipped by continue still
                    // moves it on.
                    for (int32_t c = c0; c < c1; ++c, d = wrapAdd(d, step)) {
                        if (c < cx0_ || c >= cx1_)
                            continue;
                        const size_t at = static_cast<size_t>(y) * width_ + static_cast<uint32_t>(c);
                        if (static_cast<uint32_t>(d) > depthBuffer()[at])
                            continue;
                        storeOrBlend(frame_ + at);
                        depthBuffer()[at] = static_cast<uint32_t>(d);
                    }
                }
                left.advance(1);
                right.advance(1);
            }
        });
}

void CSoftTexPixelShader::lineTexDepth(const SScreenVertex* v, uint32_t a, uint32_t b)
{
    uint32_t ia = a, ib = b;
    // Indices are swapped here, not pointers, because readCoords needs the index as well as the
    // vertex.
    if (v[ia].y > v[ib].y)
        std::swap(ia, ib);
    const SScreenVertex& p0 = v[ia];
    const SScreenVertex& p1 = v[ib];
    int32_t t0[3], t1[3];
    readCoords(ia, p0, t0[0], t0[1]);
    readCoords(ib, p1, t1[0], t1[1]);
    t0[2] = p0.q;
    t1[2] = p1.q;
    // The textured walk also fills w.r, from which all four steps below are formed.
    const LineWalk w = setUpLine(p0.x, p0.y, p1.x, p1.y, true);
    const int32_t su = mul16(wrapSub(t1[0], t0[0]), w.r), sv = mul16(wrapSub(t1[1], t0[1]), w.r),
                  sq = mul16(wrapSub(t1[2], t0[2]), w.r), sd = mul16(wrapSub(p1.z, p0.z), w.r);
    int32_t u = wrapAdd(t0[0], mul16(su, w.prestep)), vv = wrapAdd(t0[1], mul16(sv, w.prestep)),
            q = wrapAdd(t0[2], mul16(sq, w.prestep));
    lineDepth(w, wrapAdd(p0.z, mul16(sd, w.prestep)), sd, [&] {
        // The corrected values go into copies, because u and vv themselves must stay linear for
        // the next step. A q of 2.0 gives a factor of about 0.5.
        int32_t cu = u, cv = vv;
        if (perspective_) {
            const int32_t f = saturatedReciprocal(q);
            cu = mul16(u, f);
            cv = mul16(vv, f);
        }
        u = wrapAdd(u, su);
        vv = wrapAdd(vv, sv);
        q = wrapAdd(q, sq);
        return modulate(sampleNearest(cu, cv), colour_);
    });
}

void CSoftTexPixelShader::fillTexDepth(const SScreenVertex& t, const SScreenVertex& m, const SScreenVertex& b,
                                       const int32_t uv[6])
{
    // uv holds one pair per vertex in the sorted order t, m, b.
    const int32_t ta[3] = {uv[0], uv[1], t.q}, tm[3] = {uv[2], uv[3], m.q}, tb[3] = {uv[4], uv[5], b.q};
    depth_fills::splitTriangle(
        t, m, b, ta, tm, tb, [this](int32_t row, int32_t count, DepthEdge& left, DepthEdge& right) {
            for (int32_t y = row; y < row + count; ++y) {
                const int32_t c0 = left.x >> 16, c1 = right.x >> 16;
                if (c1 - c0 >= 1 && y >= cy0_ && y < cy1_) {
                    const int32_t rs = inverseLength(wrapSub(right.x, left.x));
                    const int32_t du = mul16(wrapSub(right.u, left.u), rs), dv = mul16(wrapSub(right.v, left.v), rs),
                                  dq = mul16(wrapSub(right.q, left.q), rs), dd = mul16(wrapSub(right.d, left.d), rs);
                    const int32_t pre = ceilFrac(left.x);
                    int32_t u = wrapAdd(left.u, mul16(du, pre)), v = wrapAdd(left.v, mul16(dv, pre)),
                            q = wrapAdd(left.q, mul16(dq, pre)), d = wrapAdd(left.d, mul16(dd, pre));
                    for (int32_t c = c0; c < c1; ++c) {
                        const size_t at = static_cast<size_t>(y) * width_ + static_cast<uint32_t>(c);
                        // The column tests must stay ahead of the depth read: the index is also
                        // formed for columns outside the scissor, where it may not be used.
                        if (c >= cx0_ && c < cx1_ && static_cast<uint32_t>(d) <= depthBuffer()[at]) {
                            int32_t cu = u, cv = v;
                            if (perspective_) {
                                const int32_t f = saturatedReciprocal(q);
                                cu = mul16(u, f);
                                cv = mul16(v, f);
                            }
                            const uint32_t s = modulate(sampleBilinear(cu, cv), colour_);
                            frame_[at] = lerpBlend(frame_[at], s, s >> 24);
                            depthBuffer()[at] = static_cast<uint32_t>(d);
                        }
                        // Stepped for hidden and clipped columns too, which keeps the later ones
                        // in place.
                        u = wrapAdd(u, du);
                        v = wrapAdd(v, dv);
                        q = wrapAdd(q, dq);
                        d = wrapAdd(d, dd);
                    }
                }
                // Also done for rows outside the scissor or without a column, as the lower part
                // continues from here.
                left.advance(1);
                right.advance(1);
            }
        });
}

} // namespace vxrender
} // namespace vxe
