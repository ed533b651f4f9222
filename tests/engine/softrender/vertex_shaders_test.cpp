#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/softrender/fixed_math.h"
#include "engine/softrender/pixel_shader.h"
#include "engine/softrender/vertex_shaders.h"

using namespace vxe::vxrender;

namespace vertex_shaders_test {
namespace {
constexpr int32_t F(double v) { return static_cast<int32_t>(std::lround(v * 65536.0)); }
const int32_t kIdentity[16] = {0x10000, 0, 0, 0, 0, 0x10000, 0, 0, 0, 0, 0x10000, 0, 0, 0, 0, 0x10000};

// Records what the vertex shaders hand to the pixel stage.
class Recorder : public CSoftPixelShader {
public:
    struct Call {
        char what;
        std::vector<SScreenVertex> v;
    };
    Recorder() : CSoftPixelShader(false) {}
    void drawPoint(const SScreenVertex* v, uint32_t i) override { calls.push_back({'p', {v[i]}}); }
    void drawLine(const SScreenVertex* v, uint32_t a, uint32_t b) override { calls.push_back({'l', {v[a], v[b]}}); }
    void drawTriangle(const SScreenVertex* v, uint32_t a, uint32_t b, uint32_t c) override
    {
        calls.push_back({'t', {v[a], v[b], v[c]}});
    }
    void drawPolygon(const SScreenVertex* v, uint32_t first, uint32_t count) override
    {
        calls.push_back({'g', std::vector<SScreenVertex>(v + first, v + first + count)});
    }
    void drawIndexedPolygon(const SScreenVertex* v, const uint32_t* idx, uint32_t count) override
    {
        Call c{'i', {}};
        for (uint32_t k = 0; k < count; ++k)
            c.v.push_back(v[idx[k]]);
        calls.push_back(c);
    }
    std::string kinds() const
    {
        std::string s;
        for (const Call& c : calls)
            s += c.what;
        return s;
    }
    std::vector<Call> calls;
};

template <class Shader> struct Rig {
    Rig()
    {
        loadFixedTransform(kIdentity);
        shader.setViewport(0, 0, 320, 240);
        shader.setPixelShader(&rec);
        shader.setVertexMode(1);
    }
    void bind2D(const std::vector<double>& xy)
    {
        pos.clear();
        for (double d : xy)
            pos.push_back(F(d));
        shader.setVertices(pos.data(), 8, static_cast<uint32_t>(pos.size() / 2), true);
    }
    void bind3D(const std::vector<double>& xyz)
    {
        pos.clear();
        for (double d : xyz)
            pos.push_back(F(d));
        shader.setVertices(pos.data(), 12, static_cast<uint32_t>(pos.size() / 3), false);
    }
    Shader shader;
    Recorder rec;
    std::vector<int32_t> pos;
};

const SViewportFactors kFactors = viewportFactors(0, 0, 320, 240);
int32_t screenX(int32_t x) { return mul16(kFactors.sx, x) + kFactors.ox; }
int32_t screenY(int32_t y) { return mul16(kFactors.sy, y) + kFactors.oy; }
} // namespace

TEST(VertexShaders, TenKindsGroupTheirPositions)
{
    // Eight vertices inside the view; each kind's calls in order. Points
    // use kinds 0 and 12 (10-15 are points too).
    const std::vector<double> ring = {-0.5, -0.5, 0.5, -0.5, 0.5, 0.5, -0.5, 0.5, -0.2, -0.2, 0.2, -0.2, 0.2, 0.2, -0.2, 0.2};
    struct Case {
        uint32_t kind, count;
        const char* lite;
    } cases[] = {
        {0, 3, "ppp"},  {12, 2, "pp"},     {1, 4, "lll"},  {2, 4, "llll"}, {3, 4, "ll"}, {4, 5, "ttt"},
        {5, 5, "g"},    {6, 6, "tt"},      {7, 6, "ii"},   {8, 8, "gg"},   {9, 4, "g"},
    };
    for (const Case& c : cases) {
        Rig<CSoftVertexShaderLite> lite;
        lite.bind2D(ring);
        lite.shader.drawRecord(c.kind, 0, c.count);
        EXPECT_EQ(lite.rec.kinds(), c.lite) << "kind " << c.kind;
        Rig<CSoftVertexShaderFull> full;
        full.bind2D(ring);
        full.shader.drawRecord(c.kind, 0, c.count);
        EXPECT_EQ(full.rec.kinds(), c.lite) << "kind " << c.kind;
        // Inside the view both shaders place every vertex alike.
        ASSERT_EQ(lite.rec.calls.size(), full.rec.calls.size());
        for (size_t i = 0; i < lite.rec.calls.size(); ++i)
            for (size_t k = 0; k < lite.rec.calls[i].v.size(); ++k) {
                EXPECT_EQ(lite.rec.calls[i].v[k].x, full.rec.calls[i].v[k].x);
                EXPECT_EQ(lite.rec.calls[i].v[k].y, full.rec.calls[i].v[k].y);
            }
    }
    // The loop's closing segment comes first; strips alternate their order.
    Rig<CSoftVertexShaderLite> r;
    r.bind2D(ring);
    r.shader.drawRecord(2, 0, 3);
    ASSERT_EQ(r.rec.calls.size(), 3u);
    EXPECT_EQ(r.rec.calls[0].v[0].x, screenX(F(0.5)));
    EXPECT_EQ(r.rec.calls[0].v[0].y, screenY(F(0.5)));
    EXPECT_EQ(r.rec.calls[0].v[1].x, screenX(F(-0.5)));
    r.rec.calls.clear();
    r.shader.drawRecord(4, 0, 4);
    ASSERT_EQ(r.rec.calls.size(), 2u);
    EXPECT_EQ(r.rec.calls[1].v[0].x, screenX(F(0.5))); // (p2, p1, p3)
    EXPECT_EQ(r.rec.calls[1].v[0].y, screenY(F(0.5)));
    // Quad strip quads run (p0, p1, p3, p2).
    r.rec.calls.clear();
    r.shader.drawRecord(7, 0, 4);
    ASSERT_EQ(r.rec.kinds(), "i");
    EXPECT_EQ(r.rec.calls[0].v[2].y, screenY(F(0.5)));
    EXPECT_EQ(r.rec.calls[0].v[2].x, screenX(F(-0.5)));
}

TEST(VertexShaders, IndexedRunsAndBadIndices)
{
    Rig<CSoftVertexShaderLite> r;
    r.bind2D({-0.5, -0.5, 0.5, -0.5, 0.5, 0.5, -0.5, 0.5});
    const uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
    r.shader.drawIndexedRecord(6, 0, 6, idx, 6);
    EXPECT_EQ(r.rec.kinds(), "tt");
    r.rec.calls.clear();
    r.shader.drawIndexedRecord(5, 2, 4, idx, 6); // fan 2, 0, 2, 3
    EXPECT_EQ(r.rec.kinds(), "i");
    // A run past the index stream or an index past the vertices draws nothing.
    r.rec.calls.clear();
    r.shader.drawIndexedRecord(6, 3, 6, idx, 6);
    const uint32_t bad[3] = {0, 1, 4};
    r.shader.drawIndexedRecord(6, 0, 3, bad, 3);
    r.shader.drawRecord(6, 2, 3);
    r.shader.drawRecord(1, 0xFFFFFFFFu, 2);
    EXPECT_EQ(r.rec.kinds(), "");
}

TEST(VertexShaders, WindingCullsOnly3DInput)
{
    // (0,0) (0.5,0) (0,0.5) runs clockwise on the screen (y grows down);
    // the reverse order is back-facing.
    Rig<CSoftVertexShaderLite> r;
    r.bind3D({0, 0, 0, 0, 0.5, 0, 0.5, 0, 0});
    r.shader.drawRecord(6, 0, 3);
    EXPECT_EQ(r.rec.kinds(), "");
    r.bind3D({0, 0, 0, 0.5, 0, 0, 0, 0.5, 0});
    r.shader.drawRecord(6, 0, 3);
    EXPECT_EQ(r.rec.kinds(), "t");
    r.rec.calls.clear();
    r.bind2D({0, 0, 0, 0.5, 0.5, 0});
    r.shader.drawRecord(6, 0, 3);
    EXPECT_EQ(r.rec.kinds(), "t");
    // Degenerate triangles (winding 0) are drawn.
    r.rec.calls.clear();
    r.bind3D({0, 0, 0, 0.25, 0.25, 0, 0.5, 0.5, 0});
    r.shader.drawRecord(6, 0, 3);
    EXPECT_EQ(r.rec.kinds(), "t");
    // Lite never tests depth: z far outside -1..1 is still inside.
    r.rec.calls.clear();
    r.bind3D({0, 0, 5, 0.5, 0, 5, 0, 0.5, 5});
    r.shader.drawRecord(6, 0, 3);
    EXPECT_EQ(r.rec.kinds(), "t");
}

TEST(VertexShaders, LiteClipsAtTheBoundExactly)
{
    // (0,0) (2,0) (0,0.5) crosses x = 1. From B = (2, 0): t = -1.0 / 2.0 =
    // -0x7FFF; towards C the new y is (0x7FFF * 0x8000) >> 16 = 0x3FFF.
    Rig<CSoftVertexShaderLite> r;
    r.bind2D({0, 0, 2, 0, 0, 0.5});
    r.shader.drawRecord(6, 0, 3);
    ASSERT_EQ(r.rec.kinds(), "g");
    const auto& v = r.rec.calls[0].v;
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0].x, screenX(0x10000));
    EXPECT_EQ(v[0].y, screenY(0));
    EXPECT_EQ(v[1].x, screenX(0x10000));
    EXPECT_EQ(v[1].y, screenY(0x3FFF));
    EXPECT_EQ(v[2].y, screenY(0x8000));
    EXPECT_EQ(v[3].x, screenX(0));
    // A vertex exactly on the bound is inside: no clipping.
    r.rec.calls.clear();
    r.bind2D({0, 0, 1, 0, 0, 0.5});
    r.shader.drawRecord(6, 0, 3);
    EXPECT_EQ(r.rec.kinds(), "t");
    // Wholly beyond one bound: nothing. A polygon around the whole view is
    // cut to its four corners.
    r.rec.calls.clear();
    r.bind2D({1.5, 0, 3, 0, 2, 0.5});
    r.shader.drawRecord(6, 0, 3);
    EXPECT_EQ(r.rec.kinds(), "");
    r.bind2D({-3, -3, 3, -3, 3, 3, -3, 3});
    r.shader.drawRecord(9, 0, 4);
    ASSERT_EQ(r.rec.kinds(), "g");
    ASSERT_EQ(r.rec.calls[0].v.size(), 4u);
    for (const SScreenVertex& s : r.rec.calls[0].v) {
        EXPECT_TRUE(s.x == screenX(-0x10000) || s.x == screenX(0x10000));
        EXPECT_TRUE(s.y == screenY(-0x10000) || s.y == screenY(0x10000));
    }
}

TEST(VertexShaders, SharedClippedEdgeGetsTheSameVertices)
{
    // Two triangles share the edge (0,0)-(2,0.5) across x = 1, listed in
    // opposite directions: the cut point is the same for both.
    Rig<CSoftVertexShaderLite> r;
    r.bind2D({0, 0, 2, 0.5, 0, 0.8, 0.2, -0.6});
    const uint32_t idx[6] = {0, 1, 2, 1, 0, 3};
    r.shader.drawIndexedRecord(6, 0, 6, idx, 6);
    ASSERT_EQ(r.rec.kinds(), "gg");
    auto onBound = [&](const std::vector<SScreenVertex>& v) {
        std::vector<int32_t> ys;
        for (const SScreenVertex& s : v)
            if (s.x == screenX(0x10000))
                ys.push_back(s.y);
        return ys;
    };
    const auto a = onBound(r.rec.calls[0].v), b = onBound(r.rec.calls[1].v);
    ASSERT_FALSE(a.empty());
    bool shared = false;
    for (int32_t y : a)
        for (int32_t z : b)
            shared |= y == z;
    EXPECT_TRUE(shared);
}

TEST(VertexShaders, LinesAcrossBounds)
{
    Rig<CSoftVertexShaderLite> r;
    // Both ends outside, crossing the view: cut at both ends.
    r.bind2D({-2, 0, 2, 0.5, 0, -1.5, 0, -1, 0.5, 3, 0.5, 2});
    r.shader.drawRecord(3, 0, 2);
    ASSERT_EQ(r.rec.kinds(), "l");
    EXPECT_EQ(r.rec.calls[0].v[0].x, screenX(-0x10000));
    EXPECT_EQ(r.rec.calls[0].v[1].x, screenX(0x10000));
    // From beyond y = -1 to exactly y = -1.0: dropped; both beyond y = 1: dropped.
    r.rec.calls.clear();
    r.shader.drawRecord(3, 2, 2);
    r.shader.drawRecord(3, 4, 2);
    EXPECT_EQ(r.rec.kinds(), "");
    // An outside point is skipped, never clipped.
    r.shader.drawRecord(0, 0, 1);
    EXPECT_EQ(r.rec.kinds(), "");
}

TEST(VertexShaders, FullCutsAtTheNearPlane)
{
    // (0,0,-2) lies beyond z = -w: t = 1.0 / 2.0 = 0x7FFF, z is set to -w
    // and the new vertices' depth z/w + 1.0 comes out at exactly 0.
    Rig<CSoftVertexShaderFull> r;
    r.bind3D({0, 0, 0, 0.5, 0, 0, 0, 0.5, -2});
    EXPECT_EQ(r.shader.insideFlags()[2], 0);
    r.shader.drawRecord(6, 0, 3);
    ASSERT_EQ(r.rec.kinds(), "g");
    const auto& v = r.rec.calls[0].v;
    ASSERT_EQ(v.size(), 4u);
    int onPlane = 0;
    for (const SScreenVertex& s : v)
        onPlane += s.z == 0;
    EXPECT_EQ(onPlane, 2);
    EXPECT_EQ(v[0].q, 0x10000);
    // A vertex on x = w is inside.
    r.rec.calls.clear();
    r.bind3D({0, 0, 0, 1, 0, 0, 0, 0.5, 0});
    r.shader.drawRecord(6, 0, 3);
    EXPECT_EQ(r.rec.kinds(), "t");
}

TEST(VertexShaders, ProjectVertexOfAnOutsideVertex)
{
    Rig<CSoftVertexShaderLite> lite;
    lite.bind2D({0, 0, 3, 0});
    int32_t p[2];
    lite.shader.projectVertex(0, p);
    EXPECT_EQ(p[0], screenX(0) >> 16);
    lite.shader.projectVertex(1, p);
    EXPECT_EQ(p[0], screenX(F(3)) >> 16); // far off the screen, unclipped
    Rig<CSoftVertexShaderFull> full;
    full.bind2D({0, 0, 3, 0});
    full.shader.projectVertex(1, p);
    EXPECT_EQ(p[0], screenX(F(3)) >> 16);
}

TEST(VertexShaders, HugePolygonStaysInsideTheClipBuffers)
{
    // A 5000-vertex circle crossing every bound is cut into fans that fit.
    Rig<CSoftVertexShaderLite> r;
    std::vector<double> xy;
    const int n = 5000;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        xy.push_back(1.3 * std::cos(a));
        xy.push_back(1.3 * std::sin(a));
    }
    r.bind2D(xy);
    r.shader.drawRecord(9, 0, n);
    ASSERT_GE(r.rec.calls.size(), 2u);
    for (const auto& c : r.rec.calls) {
        EXPECT_EQ(c.what, 'g');
        EXPECT_LE(c.v.size(), CSoftVertexShaderClip::clipCapacity);
    }
}

TEST(VertexShaders, TexturedClipHandsOneShotCoordinates)
{
    // The clipped polygon's coordinates are cut with the same parameter.
    struct TexRecorder : Recorder {
        void setTexCoordsOnce(const void* s, uint32_t stride) override
        {
            const int32_t* w = static_cast<const int32_t*>(s);
            once.assign(w, w + 8);
            onceStride = stride;
        }
        void setPerspective(uint32_t f) override { perspective = f; }
        std::vector<int32_t> once;
        uint32_t onceStride = 0, perspective = 9;
    };
    CSoftVertexShaderLite lite;
    TexRecorder rec;
    loadFixedTransform(kIdentity);
    lite.setViewport(0, 0, 320, 240);
    lite.setVertexMode(1);
    lite.setPixelShader(&rec);
    const int32_t uv[6] = {0, 0, 0x10000, 0, 0, 0x10000};
    lite.setTexCoordBinding(uv, 8);
    const int32_t pos[6] = {0, 0, F(2), 0, 0, F(0.5)};
    lite.setVertices(pos, 8, 3, true);
    EXPECT_EQ(rec.perspective, 0u);
    lite.drawRecord(6, 0, 3);
    ASSERT_EQ(rec.once.size(), 8u);
    EXPECT_EQ(rec.onceStride, 8u);
    // New vertex on A-B: u = 1.0 + (-0x7FFF * 1.0) >> 16 = 0x8001.
    EXPECT_EQ(rec.once[0], 0x8001);
    EXPECT_EQ(rec.once[1], 0);
}

}  // namespace vertex_shaders_test
