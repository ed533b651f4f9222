/*
 * Turns transformed vertices into lines, triangles, polygons and points for a software pixel
 * shader, clipping what crosses the view volume. A transform pass fills three parallel arrays:
 * work_ (transformed positions), screen_ (viewport records) and inside_ (flags), and it has to run
 * before any draw call. Primitives whose vertices are all inside are drawn straight from screen_;
 * lines and faces with an outside vertex are rebuilt from work_, clipped, mapped to the screen and
 * drawn from scratch buffers. The Lite shader clips already divided x and y against -1 and 1,
 * while the Full one clips x, y and z against -w and w and divides afterwards.
 */
#include "engine/softrender/vertex_shaders.h"

#include <cstring>

#include "engine/softrender/fixed_math.h"
#include "engine/softrender/pixel_shader.h"

namespace vxe {
namespace vxrender {

// Sign of the triangle's doubled area, from two cross-product halves that are each shifted down
// before the subtraction. For 16.16 points (0,0), (1,0), (0,1) the first half is (-65536 * -65536)
// >> 32 = 1 and the second is 0, so the result is 1. Fractions are dropped per half, so slivers
// often give 0, which the callers accept as front facing.
int32_t windingValue(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const int32_t a = shr64(static_cast<int64_t>(wrapSub(y1, y2)) * wrapSub(x0, x1), 32);
    const int32_t b = shr64(static_cast<int64_t>(wrapSub(x1, x2)) * wrapSub(y0, y1), 32);
    return wrapSub(a, b);
}

namespace {

struct Plane {
    uint8_t coord; // 0 x, 1 y, 2 z
    bool upper;
};
// Each table pairs the lower and upper bound of one coordinate, lower first. clipLine steps
// through it two at a time and relies on that layout.
constexpr Plane litePlanes[4] = {{1, false}, {1, true}, {0, false}, {0, true}};
constexpr Plane fullPlanes[6] = {{2, false}, {2, true}, {1, false}, {1, true}, {0, false}, {0, true}};

inline int32_t& coordOf(SScreenVertex& v, int c) { return c == 0 ? v.x : (c == 1 ? v.y : v.z); }
inline int32_t coordOf(const SScreenVertex& v, int c) { return c == 0 ? v.x : (c == 1 ? v.y : v.z); }

// Signed distance whose sign convention depends on the mode. Full gives a positive value outside
// either bound; Lite gives a positive value below the lower bound but a negative one above the
// upper, so 1.5 against the bound 1 yields -0.5. The result has to be read through isOutside with
// the same plane and mode. A vertex exactly on a plane has distance 0 and counts as inside.
inline int32_t planeDistance(const SScreenVertex& v, const Plane& p, bool full)
{
    const int32_t c = coordOf(v, p.coord);
    if (!full)
        return p.upper ? wrapSub(kFixedOne, c) : wrapSub(-kFixedOne, c);
    return p.upper ? wrapSub(c, v.q) : wrapSub(wrapNeg(v.q), c);
}

inline bool isOutside(int32_t d, const Plane& p, bool full) { return (!full && p.upper) ? d < 0 : d > 0; }

// t is a 16.16 fraction; the product is formed in 64 bits so that it cannot overflow before the
// shift.
inline int32_t lerpBy(int32_t base, int32_t t, int32_t delta) { return wrapAdd(base, shr64(static_cast<int64_t>(t) * delta, 16)); }

// The intersection from the outside vertex o towards the inside vertex i.
void intersect(const SScreenVertex& o, const SScreenVertex& i, const int32_t* texO, const int32_t* texI, int32_t dO,
               const Plane& p, bool full, SScreenVertex& out, int32_t* texOut)
{
    const int c = p.coord;
    const int32_t cO = coordOf(o, c), cI = coordOf(i, c);
    if (!full) {
        const bool up = p.upper;
        // For the upper bound dO is negative, so t is negative too and dir flips the deltas to
        // match. With cO = 1.5 and cI = 0.5, dO = -0.5, the divisor is 1 and t = -0.5; the new
        // coordinate is 1.5 + -0.5 * (1.5 - 0.5) = 1.
        const int32_t t = clipQuotient(dO, up ? wrapSub(cO, cI) : wrapSub(cI, cO));
        auto dir = [up](int32_t a, int32_t b) { return up ? wrapSub(a, b) : wrapSub(b, a); };
        out.x = lerpBy(o.x, t, dir(o.x, i.x));
        out.y = lerpBy(o.y, t, dir(o.y, i.y));
        out.z = lerpBy(o.z, t, dir(o.z, i.z));
        out.q = o.q;
        if (texOut) {
            texOut[0] = lerpBy(texO[0], t, dir(texO[0], texI[0]));
            texOut[1] = lerpBy(texO[1], t, dir(texO[1], texI[1]));
        }
        // The clipped coordinate is set to the bound itself, because the rounded interpolation
        // could land just beside it and count as outside again.
        coordOf(out, c) = up ? kFixedOne : -kFixedOne;
        return;
    }
    const int32_t dw = wrapSub(i.q, o.q);
    // The divisor is the outside distance minus the inside one, positive unless the subtraction
    // wraps, since w changes along the edge as well. For the upper bound with c = 3, w = 1 outside
    // and c = 0, w = 2 inside, dO is 2, the divisor 3 + 1 = 4 and t = 0.5, giving c = 1.5 and w =
    // 1.5, which lies on the plane.
    const int32_t den = p.upper ? wrapAdd(wrapSub(cO, cI), dw) : wrapAdd(wrapSub(cI, cO), dw);
    const int32_t t = clipQuotient(dO, den);
    out.x = lerpBy(o.x, t, wrapSub(i.x, o.x));
    out.y = lerpBy(o.y, t, wrapSub(i.y, o.y));
    out.z = lerpBy(o.z, t, wrapSub(i.z, o.z));
    out.q = lerpBy(o.q, t, dw);
    if (texOut) {
        texOut[0] = lerpBy(texO[0], t, wrapSub(texI[0], texO[0]));
        texOut[1] = lerpBy(texO[1], t, wrapSub(texI[1], texO[1]));
    }
    coordOf(out, c) = p.upper ? out.q : wrapNeg(out.q);
}

} // namespace

// Reads screen_, so the three vertices must be inside: an outside vertex has no valid screen
// record. 2D input is never culled.
bool CSoftVertexShaderClip::passesWinding(uint32_t a, uint32_t b, uint32_t c) const
{
    if (input2D_)
        return true;
    const SScreenVertex *s = screen_;
    return windingValue(s[a].x, s[a].y, s[b].x, s[b].y, s[c].x, s[c].y) >= 0;
}

// Converts clipped records in place. Full records are still homogeneous here and need the divide
// before the viewport mapping; Lite ones are mapped directly.
void CSoftVertexShaderClip::toScreen(SScreenVertex* r, uint32_t n) const
{
    if (!full_) {
        if (input2D_)
            viewportTransform2(r, n, factors_);
        else
            viewportTransform3(r, n, factors_);
    } else {
        perspectiveDivide(r, n);
        viewportTransform4(r, n, factors_);
    }
}

// Clips the n vertices in poly_[0] plane by plane, with poly_ and tex_ used as two alternating
// buffers: src names the one holding the current polygon. A plane with nobody outside leaves the
// buffers as they are, and one with everybody outside ends the call without drawing.
void CSoftVertexShaderClip::clipPolygon(uint32_t n)
{
    const Plane* planes = full_ ? fullPlanes : litePlanes;
    const uint32_t planeCount = full_ ? 6 : 4;
    const bool textured = texCoords_ != nullptr;
    int src = 0;
    for (uint32_t pi = 0; pi < planeCount; ++pi) {
        const Plane& p = planes[pi];
        SScreenVertex* in = poly_[src];
        uint32_t outside = 0;
        for (uint32_t i = 0; i < n; ++i) {
            // Distances are stored once per plane because the edge loop needs each of them twice,
            // as the start and as the end of an edge.
            distance_[i] = planeDistance(in[i], p, full_);
            outside += isOutside(distance_[i], p, full_) ? 1 : 0;
        }
        if (outside == 0)
            continue;
        if (outside == n)
            return;
        SScreenVertex* out = poly_[1 - src];
        int32_t(*texIn)[2] = tex_[src];
        int32_t(*texOut)[2] = tex_[1 - src];
        uint32_t m = 0;
        // Each edge i to next adds its crossing point, if it has one, and then next if that is
        // inside. An entering edge thus adds two vertices, a leaving edge one and an outer edge
        // none; a triangle with one corner outside becomes a quad.
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t next = i + 1 == n ? 0 : i + 1;
            const bool iOut = isOutside(distance_[i], p, full_);
            const bool nOut = isOutside(distance_[next], p, full_);
            if (iOut == nOut && iOut)
                continue;
            // A polygon whose clipped form would not fit the buffer is dropped.
            if (m + 2 > clipCapacity)
                return;
            if (iOut != nOut) {
                // Interpolation starts at the outside end whichever way the edge is walked, so
                // neighbours sharing an edge compute the same point and no crack opens between
                // them.
                const uint32_t o = iOut ? i : next, ins = iOut ? next : i;
                intersect(in[o], in[ins], texIn[o], texIn[ins], distance_[o], p, full_, out[m], textured ? texOut[m] : nullptr);
                ++m;
            }
            if (!nOut) {
                out[m] = in[next];
                if (textured) {
                    texOut[m][0] = texIn[next][0];
                    texOut[m][1] = texIn[next][1];
                }
                ++m;
            }
        }
        n = m;
        src = 1 - src;
    }
    SScreenVertex* r = poly_[src];
    toScreen(r, n);
    // Full 3D polygons can be culled only now, since their x and y mean nothing on screen before
    // the divide. Each triangle (0, k, k + 1) of the fan is tested, and a single negative one
    // drops the whole polygon. The area is the one windingValue measures, but taken from vertex k
    // + 1, so its rounding can differ.
    if (full_ && !input2D_ && n >= 3) {
        for (uint32_t k = 1; k + 1 < n; ++k) {
            const int32_t a = shr64(static_cast<int64_t>(wrapSub(r[k].y, r[k + 1].y)) * wrapSub(r[0].x, r[k + 1].x), 32);
            const int32_t b = shr64(static_cast<int64_t>(wrapSub(r[0].y, r[k + 1].y)) * wrapSub(r[k].x, r[k + 1].x), 32);
            if (wrapSub(a, b) < 0)
                return;
        }
    }
    // The clipped vertices are numbered from 0 in the scratch buffer, so the matching scratch
    // coordinates, two 32-bit words or 8 bytes apart, are passed along in place of the caller's
    // array.
    if (textured)
        pixelShader_->setTexCoordsOnce(tex_[src], 8);
    pixelShader_->drawPolygon(r, 0, n);
}

// vertexAt maps a position in the polygon to a vertex number, which lets index lists and
// consecutive ranges share this code. Positions come from work_, not screen_, because clipping
// happens before the viewport mapping.
template <class Vertex> void CSoftVertexShaderClip::gatherAndClip(const Vertex& vertexAt, uint32_t n)
{
    auto gather = [this](uint32_t slot, uint32_t v) {
        poly_[0][slot] = {work_[v].x, work_[v].y, work_[v].z, work_[v].w};
        if (texCoords_)
            std::memcpy(tex_[0][slot], texCoords_ + static_cast<size_t>(v) * texStride_, 8);
    };
    auto clipGathered = [this](uint32_t count) {
        // Lite 3D positions can be culled before clipping, which saves the work for back faces.
        // Full ones wait until clipPolygon has divided them.
        if (!full_ && !input2D_) {
            const SScreenVertex* p = poly_[0];
            if (windingValue(p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y) < 0)
                return;
        }
        clipPolygon(count);
    };
    if (n < 3)
        return;
    if (n <= clipGatherLimit) {
        for (uint32_t i = 0; i < n; ++i)
            gather(i, vertexAt(i));
        clipGathered(n);
        return;
    }
    // A larger polygon is cut into fans from its first vertex.
    for (uint32_t k = 1; k + 1 < n;) {
        // Consecutive pieces share vertex 0 and one border vertex, hence the step of m - 1. If the
        // limit were 8, a polygon of 12 would split into 0 with 1 to 7 and 0 with 7 to 11. The
        // limit must be at least 3, or k would not advance.
        const uint32_t m = (n - k) < clipGatherLimit - 1 ? n - k : clipGatherLimit - 1;
        // Vertex 0 is gathered again for every piece because clipPolygon uses poly_[0] as scratch
        // space and may have overwritten it.
        gather(0, vertexAt(0));
        for (uint32_t j = 0; j < m; ++j)
            gather(j + 1, vertexAt(k + j));
        clipGathered(m + 1);
        k += m - 1;
    }
}

void CSoftVertexShaderClip::clipTriangle(uint32_t a, uint32_t b, uint32_t c)
{
    const uint32_t list[3] = {a, b, c};
    gatherAndClip([&list](uint32_t i) { return list[i]; }, 3);
}

void CSoftVertexShaderClip::clipIndexedPolygon(const uint32_t* list, uint32_t n)
{
    gatherAndClip([list](uint32_t i) { return list[i]; }, n);
}

void CSoftVertexShaderClip::clipPolygonRange(uint32_t first, uint32_t n)
{
    gatherAndClip([first](uint32_t i) { return first + i; }, n);
}

// Works on copies of both ends, so work_ stays intact for other primitives that share the
// vertices.
void CSoftVertexShaderClip::clipLine(uint32_t a, uint32_t b)
{
    const bool textured = texCoords_ != nullptr;
    SScreenVertex pq[2] = {{work_[a].x, work_[a].y, work_[a].z, work_[a].w}, {work_[b].x, work_[b].y, work_[b].z, work_[b].w}};
    int32_t tex[2][2] = {{0, 0}, {0, 0}};
    if (textured) {
        std::memcpy(tex[0], texCoords_ + static_cast<size_t>(a) * texStride_, 8);
        std::memcpy(tex[1], texCoords_ + static_cast<size_t>(b) * texStride_, 8);
    }
    const Plane* planes = full_ ? fullPlanes : litePlanes;
    const uint32_t planeCount = full_ ? 6 : 4;
    // Pulls end e onto each plane it lies beyond, always towards the other end, and returns false
    // when nothing of the line is left. Later planes see the moved position, and the second call
    // sees the first end where the first call left it.
    auto move = [&](int e) {
        SScreenVertex& P = pq[e];
        const SScreenVertex& Q = pq[1 - e];
        for (uint32_t pi = 0; pi < planeCount; pi += 2) {
            for (uint32_t side = 0; side < 2; ++side) {
                const Plane& p = planes[pi + side];
                const int32_t dP = planeDistance(P, p, full_);
                if (!isOutside(dP, p, full_))
                    continue;
                const int32_t dQ = planeDistance(Q, p, full_);
                // With Q outside as well, the line misses the volume; with Q exactly on the plane,
                // they touch in a single point at most, and the line is dropped too.
                if (isOutside(dQ, p, full_) || dQ == 0)
                    return false;
                SScreenVertex moved;
                int32_t movedTex[2];
                intersect(P, Q, tex[e], tex[1 - e], dP, p, full_, moved, textured ? movedTex : nullptr);
                P = moved;
                if (textured) {
                    tex[e][0] = movedTex[0];
                    tex[e][1] = movedTex[1];
                }
                break; // beyond the lower bound, the upper one is not tested
            }
        }
        return true;
    };
    if (!inside_[a] && !move(0))
        return;
    if (!inside_[b] && !move(1))
        return;
    toScreen(pq, 2);
    if (textured)
        pixelShader_->setTexCoordsOnce(tex, 8);
    pixelShader_->drawLine(pq, 0, 1);
}

void CSoftVertexShaderClip::drawRecord(uint32_t kind, uint32_t first, uint32_t count)
{
    if (!work_ || !pixelShader_ || count == 0)
        return;
    // The sum is taken in 64 bits: first = 0xFFFFFFFF with count = 2 would wrap to 1 in 32 bits
    // and pass. drawRun does no range checks of its own and depends on this one.
    if (static_cast<uint64_t>(first) + count > vertexCount_)
        return;
    drawRun(kind, first, count, nullptr);
}

void CSoftVertexShaderClip::drawIndexedRecord(uint32_t kind, uint32_t first, uint32_t count, const uint32_t* indices,
                                              uint32_t indexCount)
{
    if (!work_ || !pixelShader_ || count == 0 || !indices)
        return;
    if (static_cast<uint64_t>(first) + count > indexCount)
        return;
    // All indices are checked before anything is drawn, so one bad index drops the whole record
    // rather than leaving it half drawn.
    for (uint32_t k = 0; k < count; ++k)
        if (indices[first + k] >= vertexCount_)
            return;
    drawRun(kind, first, count, indices);
}

// Splits a run into primitives by the low four bits of kind. Both callers have checked the range,
// so vert(k) is a valid vertex number for k < count. Loop conditions add to k instead of
// subtracting from count, which would wrap for short runs; incomplete primitives at the end are
// ignored.
void CSoftVertexShaderClip::drawRun(uint32_t kind, uint32_t first, uint32_t count, const uint32_t* indices)
{
    CSoftPixelShader* ps = pixelShader_;
    auto vert = [&](uint32_t k) { return indices ? indices[first + k] : first + k; };
    auto line = [&](uint32_t a, uint32_t b) {
        if (inside_[a] && inside_[b])
            ps->drawLine(screen_, a, b);
        else
            clipLine(a, b);
    };
    auto triangle = [&](uint32_t a, uint32_t b, uint32_t c) {
        if (inside_[a] && inside_[b] && inside_[c]) {
            if (passesWinding(a, b, c))
                ps->drawTriangle(screen_, a, b, c);
        } else {
            clipTriangle(a, b, c);
        }
    };
    auto quadList = [&](const uint32_t* list) {
        if (inside_[list[0]] && inside_[list[1]] && inside_[list[2]] && inside_[list[3]]) {
            // The first three corners decide the facing for the whole quad.
            if (passesWinding(list[0], list[1], list[2]))
                ps->drawIndexedPolygon(screen_, list, 4);
        } else {
            clipIndexedPolygon(list, 4);
        }
    };
    switch (kind & 15u) {
    case PK_LINE_STRIP:
        for (uint32_t k = 0; k + 1 < count; ++k)
            line(vert(k), vert(k + 1));
        break;
    case PK_LINE_LOOP:
        if (count < 2)
            break;
        // The closing edge is drawn first, from the last vertex back to the first.
        line(vert(count - 1), vert(0));
        for (uint32_t k = 0; k + 1 < count; ++k)
            line(vert(k), vert(k + 1));
        break;
    case PK_LINE_LIST:
        for (uint32_t k = 0; k + 1 < count; k += 2)
            line(vert(k), vert(k + 1));
        break;
    case PK_TRIANGLE_STRIP:
        for (uint32_t k = 0; k + 2 < count; ++k) {
            // Every second strip triangle runs the other way round, so its first two vertices are
            // swapped to keep the facing uniform: k = 1 gives 2, 1, 3.
            if (k & 1)
                triangle(vert(k + 1), vert(k), vert(k + 2));
            else
                triangle(vert(k), vert(k + 1), vert(k + 2));
        }
        break;
    case PK_TRIANGLE_FAN:
    case PK_POLYGON: {
        if (count < 3)
            break;
        // The fan is handed over as one polygon, so a single outside vertex sends all of it
        // through the clipper.
        bool allInside = true;
        for (uint32_t k = 0; k < count && allInside; ++k)
            allInside = inside_[vert(k)] != 0;
        if (!allInside) {
            if (indices)
                clipIndexedPolygon(indices + first, count);
            else
                clipPolygonRange(first, count);
        } else if (passesWinding(vert(0), vert(1), vert(2))) {
            if (indices)
                ps->drawIndexedPolygon(screen_, indices + first, count);
            else
                ps->drawPolygon(screen_, first, count);
        }
        break;
    }
    case PK_TRIANGLE_LIST:
        for (uint32_t k = 0; k + 2 < count; k += 3)
            triangle(vert(k), vert(k + 1), vert(k + 2));
        break;
    case PK_QUAD_STRIP:
        for (uint32_t k = 0; 2 * k + 3 < count; ++k) {
            // Strip vertices zigzag between two rails; swapping the last pair gives an outline
            // without crossing edges. Six vertices make the quads 0, 1, 3, 2 and 2, 3, 5, 4.
            const uint32_t list[4] = {vert(2 * k), vert(2 * k + 1), vert(2 * k + 3), vert(2 * k + 2)};
            quadList(list);
        }
        break;
    case PK_QUAD_LIST:
        for (uint32_t k = 0; k + 3 < count; k += 4) {
            if (indices) {
                quadList(indices + first + k);
            } else {
                // Without indices the corners are consecutive, so the range calls do and no list
                // has to be built.
                const uint32_t v0 = first + k;
                if (inside_[v0] && inside_[v0 + 1] && inside_[v0 + 2] && inside_[v0 + 3]) {
                    if (passesWinding(v0, v0 + 1, v0 + 2))
                        ps->drawPolygon(screen_, v0, 4);
                } else {
                    clipPolygonRange(v0, 4);
                }
            }
        }
        break;
    default: // points: 0 and 10 to 15
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t v = vert(k);
            // A point has no extent to clip, so it is either drawn or skipped.
            if (inside_[v])
                ps->drawPoint(screen_, v);
        }
        break;
    }
}

// ---------------------------------------------------------------- Lite

void CSoftVertexShaderLite::transformVertices(uint32_t count, uint32_t)
{
    // The transform must finish before the viewport clip, which reads work_ and fills screen_ and
    // inside_.
    if (input2D_) {
        if (vertexMode_ == 1)
            transform2DNoDivide(work_, count);
        else if (fixedTransform().affine2D)
            transform2DConstW(work_, count);
        else
            transform2DPerspective(work_, count);
        viewportClip2(work_, count, factors_, screen_, inside_);
    } else {
        if (vertexMode_ == 1)
            transform3DNoDivide(work_, count);
        else
            transform3DPerspective(work_, count);
        viewportClip3(work_, count, factors_, screen_, inside_);
    }
    if (pixelShader_) {
        pixelShader_->depthTest = input2D_ ? 0 : 1;
        if (texCoords_)
            pixelShader_->setPerspective(0);
    }
}

// Does the copy, transform and clip in one pass when the input allows it. The first test returns
// false before writing anything; on success the pixel shader is left with the same settings as
// after transformVertices for 2D input.
bool CSoftVertexShaderLite::copyTransformed(const uint8_t* data, uint32_t stride, uint32_t count)
{
    // The flat map's case: 2D positions under a constant w.
    if (!input2D_ || vertexMode_ == 1 || !fixedTransform().affine2D)
        return false;
    if (!copyTransform2DConstWClip(data, stride, count, work_, factors_, screen_, inside_))
        return false;
    if (pixelShader_) {
        pixelShader_->depthTest = 0;
        if (texCoords_)
            pixelShader_->setPerspective(0);
    }
    return true;
}

void CSoftVertexShaderLite::projectVertex(uint32_t i, int32_t out[2])
{
    out[0] = out[1] = 0;
    if (i >= vertexCount_)
        return;
    if (inside_[i]) {
        // The shift keeps whole pixels and rounds down, so 10.5 becomes 10 and -0.5 becomes -1.
        out[0] = screen_[i].x >> 16;
        out[1] = screen_[i].y >> 16;
        return;
    }
    // An outside vertex has no valid screen record, so its position is mapped here from work_, on
    // a copy. The result may lie off the screen. An index out of range yields 0, 0.
    SScreenVertex r = {work_[i].x, work_[i].y, work_[i].z, work_[i].w};
    if (input2D_)
        viewportTransform2(&r, 1, factors_);
    else
        viewportTransform3(&r, 1, factors_);
    out[0] = r.x >> 16;
    out[1] = r.y >> 16;
}

// ---------------------------------------------------------------- Full

void CSoftVertexShaderFull::transformVertices(uint32_t count, uint32_t)
{
    if (input2D_)
        transform2DHomogeneous(work_, count);
    else
        transform3DHomogeneous(work_, count);
    viewportClipHomogeneous(work_, count, factors_, screen_, inside_);
    setPixelShaderFlags();
}

// Handles both 2D and 3D input, so unlike the Lite version it never declines.
bool CSoftVertexShaderFull::copyTransformed(const uint8_t* data, uint32_t stride, uint32_t count)
{
    transformClipHomogeneous(data, stride, count, input2D_ != 0, work_, factors_, screen_, inside_, reciprocalMemo_);
    setPixelShaderFlags();
    return true;
}

// Shared by both transform paths so that they leave the pixel shader in the same state.
// Perspective is switched on because w can differ from vertex to vertex here.
void CSoftVertexShaderFull::setPixelShaderFlags()
{
    if (pixelShader_) {
        pixelShader_->depthTest = input2D_ ? 0 : 1;
        if (texCoords_)
            pixelShader_->setPerspective(1);
    }
}

void CSoftVertexShaderFull::projectVertex(uint32_t i, int32_t out[2])
{
    out[0] = out[1] = 0;
    if (i >= vertexCount_)
        return;
    if (inside_[i]) {
        out[0] = screen_[i].x >> 16;
        out[1] = screen_[i].y >> 16;
        return;
    }
    SScreenVertex r = {work_[i].x, work_[i].y, work_[i].z, work_[i].w};
    // Unlike in the Lite version, work_ still holds undivided coordinates, so the divide has to
    // come before the viewport mapping.
    perspectiveDivide(&r, 1);
    viewportTransform4(&r, 1, factors_);
    out[0] = r.x >> 16;
    out[1] = r.y >> 16;
}

} // namespace vxrender
} // namespace vxe
