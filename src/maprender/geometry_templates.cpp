#include "maprender/geometry_templates.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/numbers/fixed_geometry.h"
#include "maprender/batches.h"
#include "maprender/bold_line.h"
#include "maprender/render_material.h"

namespace vxe {
namespace vxrender {

namespace geometry_templates {
namespace {

// Positions come from files: their sums and differences wrap as 32-bit
// words do.
inline int32_t add32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
inline int32_t sub32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }

// The segments of a range as the templates walk it, as a label's index
// list does: strips, loops and pairs as lines; triangles and quads have
// none; a range of any other kind (the textured lines of type 0x41 among
// them) lists its vertices once each, and they pair up two by two.
template <class F>
void templateSegments(const SPrimitiveRun& range, F&& f)
{
    const int32_t kind = range.kind;
    if (kind == 1 || kind == 2 || kind == 3 || kind == 33 || kind == 49)
        forBandSegments(range, f);
    else if (kind < 4 || kind > 8)
        forBandSegments(SPrimitiveRun{3, range.first, range.count}, f);
}

} // namespace
} // namespace geometry_templates

using geometry_templates::add32;
using geometry_templates::sub32;
using geometry_templates::templateSegments;

int32_t divide16(int32_t a, int32_t b)
{
    if (b == 0)
        return 0;
    const int64_t q = (static_cast<int64_t>(a) * 65536) / b;
    return q > INT32_MAX ? INT32_MAX : q < INT32_MIN ? INT32_MIN : static_cast<int32_t>(q);
}

int32_t length16(int32_t x, int32_t y)
{
    const uint64_t v = static_cast<uint64_t>(static_cast<int64_t>(x) * x) + static_cast<uint64_t>(static_cast<int64_t>(y) * y);
    // Integer square root of a 32.32 square: the 16.16 length, rounded down.
    uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<double>(v)));
    while (r > 0 && r * r > v)
        --r;
    while ((r + 1) * (r + 1) <= v)
        ++r;
    return r > INT32_MAX ? INT32_MAX : static_cast<int32_t>(r);
}

void BoldTexLineTemplate::addVertex(int32_t x, int32_t y, int32_t u, int32_t v) { out_.insert(out_.end(), {x, y, u, v}); }

void BoldTexLineTemplate::startQuad(const Point& c, int32_t mx, int32_t my)
{
    if (out_.empty()) {
        addVertex(add32(c.x, bandMul16(w_, mx)), add32(c.y, bandMul16(w_, my)), 0, 0);
        addVertex(sub32(c.x, bandMul16(w_, mx)), sub32(c.y, bandMul16(w_, my)), 0, 0x10000);
        return;
    }
    // The new quad starts where the last one ended.
    const size_t n = out_.size() / 4;
    const int32_t lx = out_[4 * (n - 1)], ly = out_[4 * (n - 1) + 1];
    addVertex(lx, ly, 0, 0);
    const size_t third = out_.size() / 4 - 3;
    addVertex(out_[4 * third], out_[4 * third + 1], 0, 0x10000);
}

void BoldTexLineTemplate::endQuad(const Point& c, int32_t mx, int32_t my)
{
    addVertex(sub32(c.x, bandMul16(w_, mx)), sub32(c.y, bandMul16(w_, my)), 0x10000, 0x10000);
    addVertex(add32(c.x, bandMul16(w_, mx)), add32(c.y, bandMul16(w_, my)), 0x10000, 0);
}

void BoldTexLineTemplate::segmentStep(const Point& pi, const Point& pj, uint32_t j)
{
    const Point P = carried_ > 0 ? current_ : pi;
    const Point Q = pj;
    int32_t nx, ny, mx, my;
    unitVector16(sub32(Q.y, P.y), sub32(P.x, Q.x), nx, ny);
    unitVector16(nx + prevX_, ny + prevY_, mx, my);
    const int32_t dx = sub32(Q.x, P.x), dy = sub32(Q.y, P.y);
    const int32_t l = length16(dx, dy);
    int32_t ux, uy;
    unitVector16(dx, dy, ux, uy);
    current_ = P;
    const int32_t pieces = s_ != 0 ? divide16(l, s_) >> 16 : 0;
    for (int32_t p = 0; p < pieces; ++p) {
        startQuad(current_, mx, my);
        current_.x = add32(current_.x, bandMul16(s_, ux));
        current_.y = add32(current_.y, bandMul16(s_, uy));
        endQuad(current_, mx, my);
    }
    carried_ = pieces > 0 ? l - pieces * s_ : l;
    prevX_ = nx;
    prevY_ = ny;
    last_ = j;
}

IGraphics* BoldTexLineTemplate::build(const SGeometryRequest& r)
{
    if (!r.vertices || !r.vertices->data || r.vertices->count <= 0)
        return nullptr;
    const uint32_t* idx = r.indices && r.indices->data && r.indices->count > 0 ? r.indices->data : nullptr;
    const BandVertices src{*r.vertices, idx, idx ? static_cast<uint32_t>(r.indices->count) : 0, static_cast<uint32_t>(r.vertices->count)};
    w_ = r.halfWidth.toFixed16();
    prevX_ = prevY_ = 0;
    carried_ = 0;
    last_ = 0;
    out_.clear();

    int64_t total = 0;
    templateSegments(r.range, [&](uint64_t a, uint64_t b) {
        uint32_t i, j;
        if (!src.vertexAt(a, i) || !src.vertexAt(b, j))
            return;
        Point pi, pj;
        src.point(i, pi.x, pi.y);
        src.point(j, pj.x, pj.y);
        total += length16(sub32(pj.x, pi.x), sub32(pj.y, pi.y));
    });
    const int32_t L = total > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(total);
    // The quotient saturates: k stays below 32768. A half width from a file
    // too large to double makes no whole piece.
    const int32_t k = w_ > 0 && w_ <= 0x3FFFFFFF ? divide16(L, 2 * w_) >> 16 : 0;
    s_ = k > 0 ? divide16(L, static_cast<int32_t>(static_cast<uint32_t>(k) << 16)) : 0;
    out_.reserve(16 * (static_cast<size_t>(k) + 2));

    templateSegments(r.range, [&](uint64_t a, uint64_t b) {
        uint32_t i, j;
        if (!src.vertexAt(a, i) || !src.vertexAt(b, j))
            return;
        Point pi, pj;
        src.point(i, pi.x, pi.y);
        src.point(j, pj.x, pj.y);
        segmentStep(pi, pj, j);
    });
    Point end{0, 0};
    if (last_ < src.vertexCount)
        src.point(last_, end.x, end.y);
    startQuad(end, prevX_, prevY_);
    endQuad(end, prevX_, prevY_);

    const uint32_t N = static_cast<uint32_t>(out_.size() / 4);
    std::vector<uint32_t> order;
    order.reserve(N + N / 2 + 2);
    for (uint32_t i = 0; i < N; ++i)
        order.push_back(i);
    for (uint32_t i = 0; i < N; i += 4)
        order.push_back(i);
    order.push_back(N - 1);
    order.push_back(N - 2);
    for (int64_t i = static_cast<int64_t>(N) - 3; i > 0; i -= 4)
        order.push_back(static_cast<uint32_t>(i));

    const uint32_t loopCount = static_cast<uint32_t>(order.size()) - N;
    auto* runs = new SPrimitiveRun[2]{SPrimitiveRun{8, 0, N}, SPrimitiveRun{2, N, loopCount}};
    auto* band = new CVertexMaterialBatch(0, runs, 2, r.material);
    uint8_t* bytes = new uint8_t[static_cast<size_t>(N) * 16];
    std::memcpy(bytes, out_.data(), static_cast<size_t>(N) * 16);
    band->vertices.setData(bytes, static_cast<int32_t>(N), SVertexStream::TexCoords);
    SIndexStream source;
    source.data = order.data();
    source.count = static_cast<int32_t>(order.size());
    band->indices.assign(source);
    source.data = nullptr; // borrowed
    source.count = 0;
    band->ComputeBounds(band->vertices);
    out_.clear();
    return band;
}

// ---------------------------------------------------------------- railway

void RailRoadTemplate::addPair(int32_t x, int32_t y, int32_t mx, int32_t my)
{
    const int32_t dx = bandMul16(w_, mx), dy = bandMul16(w_, my);
    out_.insert(out_.end(), {add32(x, dx), add32(y, dy), sub32(x, dx), sub32(y, dy)});
    quadDark_.push_back(dark_);
}

void RailRoadTemplate::segmentStep(int32_t px, int32_t py, int32_t qx, int32_t qy, uint32_t j)
{
    int32_t nx, ny, mx, my;
    unitVector16(sub32(qy, py), sub32(px, qx), nx, ny);
    unitVector16(nx + prevX_, ny + prevY_, mx, my);
    const int32_t dx = sub32(qx, px), dy = sub32(qy, py);
    const int32_t l = length16(dx, dy);
    int32_t ux, uy;
    unitVector16(dx, dy, ux, uy);
    // A boundary exactly at the joint: the new segment starts the next dash.
    if (s_ > 0 && left_ == 0) {
        dark_ = !dark_;
        left_ = s_;
    }
    addPair(px, py, mx, my);
    if (s_ > 0) {
        if (l <= left_) {
            left_ -= l;
        } else {
            // Boundaries strictly inside the segment; one at its very end is
            // left to the next segment.
            int64_t t = left_;
            int64_t lastBoundary = 0;
            while (t < l) {
                dark_ = !dark_;
                addPair(add32(px, bandMul16(static_cast<int32_t>(t), ux)), add32(py, bandMul16(static_cast<int32_t>(t), uy)), mx, my);
                lastBoundary = t;
                t += s_;
            }
            left_ = static_cast<int32_t>(s_ - (l - lastBoundary));
        }
    }
    prevX_ = nx;
    prevY_ = ny;
    last_ = j;
}

IGraphics* RailRoadTemplate::build(const SGeometryRequest& r)
{
    if (!r.vertices || !r.vertices->data || r.vertices->count <= 0)
        return nullptr;
    const uint32_t* idx = r.indices && r.indices->data && r.indices->count > 0 ? r.indices->data : nullptr;
    const BandVertices src{*r.vertices, idx, idx ? static_cast<uint32_t>(r.indices->count) : 0, static_cast<uint32_t>(r.vertices->count)};
    w_ = r.halfWidth.toFixed16();
    prevX_ = prevY_ = 0;
    last_ = 0xFFFFFFFFu;
    dark_ = true;
    out_.clear();
    quadDark_.clear();

    int64_t total = 0;
    templateSegments(r.range, [&](uint64_t a, uint64_t b) {
        uint32_t i, j;
        if (!src.vertexAt(a, i) || !src.vertexAt(b, j))
            return;
        int32_t ax, ay, bx, by;
        src.point(i, ax, ay);
        src.point(j, bx, by);
        total += length16(sub32(bx, ax), sub32(by, ay));
    });
    const int32_t L = total > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(total);
    const int64_t dash = 10 * static_cast<int64_t>(w_);
    const int32_t k = dash > 0 && dash <= 0x7FFFFFFF ? divide16(L, static_cast<int32_t>(dash)) >> 16 : 0;
    s_ = k > 0 ? divide16(L, static_cast<int32_t>(static_cast<uint32_t>(k) << 16)) : 0;
    left_ = s_ / 2;

    templateSegments(r.range, [&](uint64_t a, uint64_t b) {
        uint32_t i, j;
        if (!src.vertexAt(a, i) || !src.vertexAt(b, j))
            return;
        int32_t ax, ay, bx, by;
        src.point(i, ax, ay);
        src.point(j, bx, by);
        segmentStep(ax, ay, bx, by, j);
    });
    if (last_ == 0xFFFFFFFFu)
        return nullptr; // no segment: nothing to draw
    int32_t vx, vy;
    src.point(last_, vx, vy);
    addPair(vx, vy, prevX_, prevY_);
    quadDark_.pop_back(); // the closing pair starts no quad

    const uint32_t N = static_cast<uint32_t>(out_.size() / 2);
    const uint32_t quads = N / 2 - 1;
    std::vector<uint32_t> order;
    order.reserve(3 * static_cast<size_t>(N) - 4);
    for (uint32_t q = 0; q < quads; ++q)
        order.insert(order.end(), {2 * q, 2 * q + 1, 2 * q + 3, 2 * q + 2});
    for (uint32_t i = 0; i < N; i += 2)
        order.push_back(i);
    for (uint32_t i = N; i >= 2; i -= 2)
        order.push_back(i - 1);

    const uint32_t* colours = r.material && r.material->colours.count > 0 ? r.material->colours.data : nullptr;
    const int32_t colourCount = colours ? r.material->colours.count : 0;
    const uint32_t darkColour = colourCount > 0 ? colours[0] : 0xFF202020u;
    const uint32_t lightColour = colourCount > 1 ? colours[1] : 0xFFF0F0F0u;
    const uint32_t outlineColour = colourCount > 2 ? colours[2] : darkColour;

    std::vector<SPrimitiveRun> runs;
    std::vector<uint32_t> runColours;
    for (uint32_t q = 0; q < quads; ++q)
        if (!quadDark_[q]) {
            runs.push_back(SPrimitiveRun{8, 4 * q, 4});
            runColours.push_back(lightColour);
        }
    for (uint32_t q = 0; q < quads; ++q)
        if (quadDark_[q]) {
            runs.push_back(SPrimitiveRun{8, 4 * q, 4});
            runs.push_back(SPrimitiveRun{3, 4 * q, 4});
            runColours.push_back(darkColour);
            runColours.push_back(darkColour);
        }
    runs.push_back(SPrimitiveRun{2, 4 * quads, N});
    runColours.push_back(outlineColour);

    auto* runArray = new SPrimitiveRun[runs.size()];
    std::copy(runs.begin(), runs.end(), runArray);
    auto* band = new CVertexBatch(0, runArray, static_cast<int32_t>(runs.size()));
    uint8_t* bytes = new uint8_t[static_cast<size_t>(N) * 8];
    std::memcpy(bytes, out_.data(), static_cast<size_t>(N) * 8);
    band->vertices.setData(bytes, static_cast<int32_t>(N), 0);
    SIndexStream source;
    source.data = order.data();
    source.count = static_cast<int32_t>(order.size());
    band->indices.assign(source);
    source.data = nullptr; // borrowed
    source.count = 0;
    band->colours.fill(static_cast<int32_t>(runColours.size()), 0);
    std::copy(runColours.begin(), runColours.end(), band->colours.data);
    band->ComputeBounds(band->vertices);
    out_.clear();
    quadDark_.clear();
    return band;
}

} // namespace vxrender
} // namespace vxe
