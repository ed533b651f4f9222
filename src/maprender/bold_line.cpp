#include "maprender/bold_line.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "engine/numbers/fixed_geometry.h"
#include "maprender/batches.h"

namespace vxe {
namespace vxrender {

namespace bold_line_detail {
// Coordinates come from files: sums and differences wrap as 32-bit words do
// instead of overflowing.
int32_t wrapAdd(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t wrapSub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
} // namespace bold_line_detail

int32_t bandMul16(int32_t a, int32_t b)
{
    const int64_t p = static_cast<int64_t>(a) * b;
    return static_cast<int32_t>(p >= 0 ? p >> 16 : -((-p + 0xFFFF) >> 16));
}

// Every number routine it calls is worked out in place: a band asks for
// two unit vectors at each of its vertices.
__attribute__((flatten)) void unitVector16(int32_t x, int32_t y, int32_t& outX, int32_t& outY)
{
    const vector2d<fixed> v(fixed::fromFixed16(x), fixed::fromFixed16(y));
    const fixed length = v.length();
    if (length.isZero()) {
        outX = outY = 0;
        return;
    }
    const fixed r = length.reciprocal();
    outX = (v.x * r).toFixed16();
    outY = (v.y * r).toFixed16();
}

CVertexMaterialBatch* buildBoldLine(const SVertexStream& vertices, const SIndexStream* indices, const SPrimitiveRun& range,
                                    CBasicMaterial* material, int32_t width, uint32_t key)
{
    const uint32_t vertexCount = vertices.data && vertices.count > 0 ? static_cast<uint32_t>(vertices.count) : 0;
    if (vertexCount == 0)
        return nullptr;
    const uint32_t* idx = indices && indices->data && indices->count > 0 ? indices->data : nullptr;
    const BandVertices walk{vertices, idx, idx ? static_cast<uint32_t>(indices->count) : 0, vertexCount};
    const int32_t w = width >> 1;

    // Pairs as made: every pair the walk makes is kept (a loop makes one
    // more than it has vertices). Bands are built one after another on each
    // thread: the scratch lists keep their room.
    thread_local std::vector<int32_t> pairs;
    thread_local std::vector<uint32_t> order;
    pairs.clear();
    order.clear();
    int32_t prevX = 0, prevY = 0;
    uint32_t last = 0;
    bool any = false;
    // The extent of the pairs' words: the band's runs use every vertex.
    int32_t lo[2] = {INT32_MAX, INT32_MAX}, hi[2] = {INT32_MIN, INT32_MIN};
    auto addPair = [&](uint32_t v, int32_t mx, int32_t my) {
        int32_t x, y;
        walk.point(v, x, y);
        const int32_t dx = bandMul16(w, mx), dy = bandMul16(w, my);
        using namespace bold_line_detail;
        const int32_t words[4] = {wrapAdd(x, dx), wrapAdd(y, dy), wrapSub(x, dx), wrapSub(y, dy)};
        pairs.insert(pairs.end(), words, words + 4);
        for (int k = 0; k < 4; ++k) {
            lo[k & 1] = std::min(lo[k & 1], words[k]);
            hi[k & 1] = std::max(hi[k & 1], words[k]);
        }
    };
    auto segment = [&](uint64_t pi, uint64_t pj) {
        uint32_t i, j;
        if (!walk.vertexAt(pi, i) || !walk.vertexAt(pj, j))
            return;
        int32_t xi, yi, xj, yj;
        walk.point(i, xi, yi);
        walk.point(j, xj, yj);
        int32_t nx, ny;
        unitVector16(bold_line_detail::wrapSub(yj, yi), bold_line_detail::wrapSub(xi, xj), nx, ny);
        int32_t mx = nx, my = ny;
        if (any)
            unitVector16(nx + prevX, ny + prevY, mx, my);
        addPair(i, mx, my);
        prevX = nx;
        prevY = ny;
        last = j;
        any = true;
    };
    forBandSegments(range, segment);
    addPair(last, prevX, prevY);

    const uint32_t np = static_cast<uint32_t>(pairs.size() / 4);
    const uint32_t nv = 2 * np;
    uint8_t* bytes = new uint8_t[static_cast<size_t>(nv) * 8];
    std::memcpy(bytes, pairs.data(), static_cast<size_t>(nv) * 8);
    SPrimitiveRun* runs = new SPrimitiveRun[2]{SPrimitiveRun{7, 0, nv}, SPrimitiveRun{2, nv, nv}};
    auto* band = new CVertexMaterialBatch(key, runs, 2, material);
    band->vertices.setData(bytes, static_cast<int32_t>(nv), 0);
    order.reserve(2 * nv);
    for (uint32_t i = 0; i < nv; ++i)
        order.push_back(i);
    for (uint32_t i = 0; i < nv; i += 2)
        order.push_back(i);
    for (uint32_t i = nv; i-- > 0;)
        if (i & 1u)
            order.push_back(i);
    SIndexStream source;
    source.data = order.data();
    source.count = static_cast<int32_t>(order.size());
    band->indices.assign(source);
    source.data = nullptr; // borrowed
    source.count = 0;
    // The box CBatch::ComputeBounds finds, from the words: a number keeps
    // the order of the 16.16 words it is made from.
    band->box = box3d<fixed>({fixed::fromFixed16(lo[0]), fixed::fromFixed16(lo[1]), fixed()},
                             {fixed::fromFixed16(hi[0]), fixed::fromFixed16(hi[1]), fixed()});
    return band;
}

} // namespace vxrender
} // namespace vxe
