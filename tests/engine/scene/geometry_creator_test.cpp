/*
 * Builds meshes with one geometry creator and checks them down to single vertices, indices,
 * colours and bounds. A table first compares vertex and index counts across several shapes; the
 * tests after it look at the layout of each shape in turn. Small step counts keep the expected
 * numbers workable by hand. Requests that cannot be met must give null, in several cases because
 * the vertices would not fit 16-bit indices. A finished mesh belongs to the caller, who drops it
 * and with it the buffers.
 */
#include "engine/scene/geometry_creator.h"

#include "engine/driver/video_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../foundation/log_capture.h"

using namespace vxe;
using namespace vxe::vxr;
using namespace vxe::vxs;

namespace {

// One const instance serves the tests, so the builders they call have to be const methods.
const CGeometryCreator creator;

// The pointer carries no reference of its own and is valid only until the mesh is dropped. The
// cast is unchecked: it relies on the builder having made an SMeshBuffer.
SMeshBuffer* only(SMesh* m)
{
    EXPECT_EQ(1u, m->bufferTotal());
    return static_cast<SMeshBuffer*>(m->bufferAt(0));
}

// Every index names an existing vertex.
void expectIndicesInRange(SMesh* m)
{
    // The fatal check inside leaves only this helper, not the calling test, and ends the walk at
    // the first bad index. A count that divides by 3 is needed because the indices form separate
    // triangles.
    for (uint32_t b = 0; b < m->bufferTotal(); ++b) {
        IMeshBuffer* buf = m->bufferAt(b);
        EXPECT_EQ(0u, buf->indexTotal() % 3);
        for (uint32_t i = 0; i < buf->indexTotal(); ++i)
            ASSERT_LT(buf->indexAt(i), buf->vertexTotal()) << "buffer " << b << " index " << i;
    }
}

// from + count must not go past the buffer's index total. Values are narrowed to 16 bits to match
// the expected lists, so an index above 65535 would wrap here.
std::vector<uint16_t> indicesOf(IMeshBuffer* b, uint32_t from, uint32_t count)
{
    std::vector<uint16_t> out;
    for (uint32_t i = from; i < from + count; ++i)
        out.push_back(static_cast<uint16_t>(b->indexAt(i)));
    return out;
}

} // namespace

TEST(GeometryCreator, VertexAndIndexCounts)
{
    // A plane has one more vertex than tiles each way: 3 x 2 tiles give 4 * 3 = 12 vertices and 6
    // * 6 = 36 indices. A sphere has one extra vertex per ring and two poles. Large spheres are
    // cut to stay below 32768 vertices: 301 * 108 + 2 = 32510, while one more ring would make
    // 32811; 3276 * 10 + 2 = 32762, while one more column would make 32772.
    struct Case { const char* what; SMesh* mesh; uint32_t vertices, indices; };
    // A cylinder takes four vertices and 18 indices per step plus one centre; the flag adds a
    // second centre and six indices per step, so 8 steps give 34 and 192. A cone takes two
    // vertices per step plus apex and base centre: 2 * 6 + 2 = 14.
    const Case cases[] = {
        {"cube", creator.buildCube({2, 2, 2}), 12, 36},
        {"cube from box", creator.buildCubeFromBox(box3d<float>({1, 1, 1}, {2, 2, 2})), 12, 36},
        {"hill plane 1x1", creator.buildHillPlane({1, 1}, {1, 1}, nullptr, 0, {0, 0}, {1, 1}), 4, 6},
        {"hill plane 3x2", creator.buildHillPlane({1, 2}, {3, 2}, nullptr, 2, {1, 1}, {1, 1}), 12, 36},
        {"sphere 1x1 -> 2x2", creator.buildSphere(1, 1, 1), 8, 24},
        {"sphere 16x8", creator.buildSphere(5, 16, 8), 17 * 8 + 2, 16 * 8 * 6},
        {"sphere 300x300 -> 300x108", creator.buildSphere(1, 300, 300), 301 * 108 + 2, 300 * 108 * 6},
        {"sphere 400x10 -> 3275x10", creator.buildSphere(1, 4000, 10), 3276 * 10 + 2, 3275 * 10 * 6},
        {"cylinder 1 open", creator.buildCylinder(1, 2, 1, SColor32(1), false, 0), 5, 18},
        {"cylinder 8 closed", creator.buildCylinder(1, 2, 8, SColor32(1), true, 0.5f), 34, 8 * 24},
        {"cone 6", creator.buildCone(1, 2, 6, SColor32(1), SColor32(2), 0), 14, 6 * 12},
    };
    for (const Case& c : cases) {
        ASSERT_NE(nullptr, c.mesh) << c.what;
        SMeshBuffer* b = only(c.mesh);
        EXPECT_EQ(c.vertices, b->vertexTotal()) << c.what;
        EXPECT_EQ(c.indices, b->indexTotal()) << c.what;
        expectIndicesInRange(c.mesh);
        // The mesh must hold the only reference, or the buffer would outlive the drop below.
        EXPECT_EQ(1, b->getReferenceCount()) << c.what;
        c.mesh->drop();
    }
}

TEST(GeometryCreator, Cubes)
{
    SMesh* m = creator.buildCube({2, 4, 6});
    SMeshBuffer* b = only(m);
    // The cube is centred on the origin, so its corners lie at half the size: (2, 4, 6) gives 1, 2
    // and 3.
    EXPECT_EQ(vector3d<float>(-1, -2, -3), b->vertices[0].position);
    EXPECT_EQ(vector3d<float>(1, 2, 3), b->vertices[5].position);
    EXPECT_EQ(vector3d<float>(1, 1, -1), b->vertices[2].normal); // unnormalised corner direction
    // Twelve vertices serve eight corners, so some corners appear more than once and can carry
    // different texture coordinates.
    EXPECT_EQ(vector2d<float>(1, 0), b->vertices[10].texCoord);
    EXPECT_EQ(0xFFFFFFFFu, b->vertices[7].colour.color);
    EXPECT_EQ((std::vector<uint16_t>{0, 2, 1, 0, 3, 2}), indicesOf(b, 0, 6));
    EXPECT_EQ((std::vector<uint16_t>{0, 11, 10, 0, 10, 7}), indicesOf(b, 30, 6));
    EXPECT_EQ(vector3d<float>(-1, -2, -3), m->bounds().minEdge);
    EXPECT_EQ(vector3d<float>(1, 2, 3), m->bounds().maxEdge);
    m->drop();

    // The box always contains the origin.
    SMesh* f = creator.buildCubeFromBox(box3d<float>({1, 1, 1}, {2, 2, 2}));
    EXPECT_EQ(vector3d<float>(0, 0, 0), f->bounds().minEdge);
    EXPECT_EQ(vector3d<float>(2, 2, 2), f->bounds().maxEdge);
    // Only the bounds are stretched to the origin. The vertices keep the given box, which is why y
    // is 1 here and not 0.
    EXPECT_EQ(vector3d<float>(2, 1, 2), only(f)->vertices[4].position);
    f->drop();
}

TEST(GeometryCreator, HillPlane)
{
    SMaterial mat;
    mat.MaterialType = 9;
    SMesh* m = creator.buildHillPlane({2, 2}, {1, 1}, &mat, 0, {0, 0}, {1, 1});
    SMeshBuffer* b = only(m);
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 1, 3, 2}), indicesOf(b, 0, 6));
    // x outer, y inner; texture v runs down from 1.
    EXPECT_EQ(vector3d<float>(-1, 0, -1), b->vertices[0].position);
    EXPECT_EQ(vector3d<float>(-1, 0, 1), b->vertices[1].position);
    EXPECT_EQ(vector3d<float>(1, 0, -1), b->vertices[2].position);
    EXPECT_EQ(vector2d<float>(0, 1), b->vertices[0].texCoord);
    EXPECT_EQ(vector2d<float>(1, 0), b->vertices[3].texCoord);
    for (const S3DVertex& v : b->vertices)
        EXPECT_EQ(vector3d<float>(0, 1, 0), v.normal);
    EXPECT_EQ(9u, b->material().MaterialType);
    EXPECT_EQ(vector3d<float>(-1, 0, -1), m->bounds().minEdge);
    m->drop();

    // Hills: y = sin(x / cx * hx * pi) * cos(z / cy * hy * pi) * height; centre (2, 1); column 1, row 0 is
    // (-1, y, -1): sin(-pi/2) * cos(-pi) * 3 = 3; column 2 (x = 0) gives 0.
    SMesh* h = creator.buildHillPlane({1, 1}, {4, 2}, nullptr, 3, {0, 0}, {2, 2});
    // A hill count of 0 is taken as 1; otherwise the sine would be 0 and so would the height. The
    // vertex index is column * (rows + 1) + row, so column 1, row 0 is vertex 3 and column 2, row
    // 0 is vertex 6.
    SMeshBuffer* hb = only(h);
    EXPECT_NEAR(3.0f, hb->vertices[3].position.y, 1e-5f);
    EXPECT_NEAR(0.0f, hb->vertices[6].position.y, 1e-5f);
    EXPECT_EQ(vector2d<float>(0.5f, 1), hb->vertices[3].texCoord); // texture step (2 / 4, 2 / 2)
    EXPECT_EQ(vector2d<float>(0.5f, 0), hb->vertices[4].texCoord);
    h->drop();

    vxetest::LogCapture log;
    // 257 * 257 = 66049 vertices are too many for 16-bit indices. The 255 x 255 plane below needs
    // 256 * 256 = 65536 and just fits, its highest index being 65535.
    EXPECT_EQ(nullptr, creator.buildHillPlane({1, 1}, {256, 256}, nullptr, 0, {1, 1}, {1, 1}));
    EXPECT_TRUE(log.contains("16-bit"));
    SMesh* edge = creator.buildHillPlane({1, 1}, {255, 255}, nullptr, 0, {1, 1}, {1, 1});
    ASSERT_NE(nullptr, edge);
    EXPECT_EQ(65536u, edge->bufferAt(0)->vertexTotal());
    edge->drop();
}

TEST(GeometryCreator, Sphere)
{
    SMesh* m = creator.buildSphere(2, 4, 2);
    // Two rings of 4 + 1 vertices fill indices 0 to 9, and the poles follow at 10 and 11.
    SMeshBuffer* b = only(m);
    // pitch 5; ring 0 at ay = pi/2: (2 cos(axz), ~0, 2 sin(axz)).
    EXPECT_NEAR(2.0f, b->vertices[0].position.x, 1e-5f);
    EXPECT_NEAR(0.0f, b->vertices[0].position.y, 1e-5f);
    EXPECT_NEAR(2.0f, b->vertices[1].position.z, 1e-5f);
    EXPECT_EQ(0x64FFFFFFu, b->vertices[0].colour.color);
    EXPECT_NEAR(0.0f, b->vertices[0].texCoord.x, 1e-6f);  // acos(1) / pi / 2
    EXPECT_NEAR(0.25f, b->vertices[1].texCoord.x, 1e-6f); // acos(0) / pi / 2
    EXPECT_NEAR(0.75f, b->vertices[3].texCoord.x, 1e-6f); // z < 0: 1 - 0.25
    EXPECT_NEAR(0.5f, b->vertices[0].texCoord.y, 1e-6f);
    // Same place as vertex 0 but with u = 1. Without this copy the last tile would run from u =
    // 0.75 back to 0 and squeeze most of the texture in backwards.
    EXPECT_EQ(1.0f, b->vertices[4].texCoord.x);           // the ring's closing copy
    EXPECT_EQ(b->vertices[0].position, b->vertices[4].position);
    EXPECT_EQ(b->vertices[1].texCoord.x, b->vertices[6].texCoord.x); // later rings copy u
    EXPECT_EQ(vector3d<float>(0, 2, 0), b->vertices[10].position);
    EXPECT_EQ(vector2d<float>(0.5f, 1.0f), b->vertices[11].texCoord);
    // The first tile joins two rings: 5 and 6 are columns 0 and 1 of the second, 0 and 1 the same
    // columns of the first.
    EXPECT_EQ((std::vector<uint16_t>{5, 0, 1, 5, 1, 6}), indicesOf(b, 0, 6));
    EXPECT_EQ(vector3d<float>(-2, -2, -2), m->bounds().minEdge);
    EXPECT_EQ(vector3d<float>(2, 2, 2), m->bounds().maxEdge);
    m->drop();
}

TEST(GeometryCreator, CylinderConeAndArrow)
{
    // One step still gives two rim positions, at 0 and 180 degrees, each with a bottom and a top
    // vertex. Vertex 4 is the bottom centre, present although the flag is false.
    SMesh* c = creator.buildCylinder(1, 3, 1, SColor32(0xFF00FF00u), false, 0);
    SMeshBuffer* b = only(c);
    EXPECT_EQ(vector3d<float>(1, 0, 0), b->vertices[0].position);
    EXPECT_EQ(vector3d<float>(1, 3, 0), b->vertices[1].position);
    EXPECT_NEAR(-1.0f, b->vertices[2].position.x, 1e-6f); // half a step round
    EXPECT_EQ(vector2d<float>(0.5f, 1), b->vertices[3].texCoord);
    EXPECT_EQ(vector3d<float>(0, -1, 0), b->vertices[4].normal);
    // The first six indices span the side from one pair to the next, the second six close it back
    // to vertices 0 and 1, and the last six fan the bottom out from vertex 4.
    EXPECT_EQ((std::vector<uint16_t>{2, 0, 1, 2, 1, 3, 0, 2, 3, 0, 3, 1, 4, 0, 2, 4, 2, 0}), indicesOf(b, 0, 18));
    EXPECT_EQ(0xFF00FF00u, b->vertices[4].colour.color);
    c->drop();

    // Two steps make four rim vertices, so the apex is vertex 4 and the base centre vertex 5. The
    // last argument moves the apex 0.5 along x.
    SMesh* k = creator.buildCone(1, 2, 2, SColor32(1), SColor32(2), 0.5f);
    SMeshBuffer* kb = only(k);
    EXPECT_EQ(vector3d<float>(0.5f, 2, 0), kb->vertices[4].position);
    EXPECT_EQ(2u, kb->vertices[5].colour.color);
    EXPECT_EQ(1u, kb->vertices[4].colour.color);
    // Four side triangles take indices 0 to 11, the last one wrapping round to vertex 0; the base
    // starts at index 12.
    EXPECT_EQ((std::vector<uint16_t>{0, 4, 1, 1, 4, 2, 2, 4, 3, 3, 4, 0, 5, 0, 1}), indicesOf(kb, 0, 15));
    k->drop();

    // The cone is 10 - 6 = 4 high and sits on the 6 high shaft, so its apex ends up at 10. Its 8
    // steps give 16 rim vertices, which puts the apex at 16 and the base centre at 17.
    SMesh* a = creator.buildArrow(4, 8, 10, 6, 0.5f, 1, SColor32(1), SColor32(2));
    ASSERT_EQ(2u, a->bufferTotal());
    EXPECT_EQ(vector3d<float>(0, 6, 0), a->bufferAt(1)->positionOf(2 * 8 + 1)); // cone bottom centre raised
    EXPECT_EQ(vector3d<float>(0, 10, 0), a->bufferAt(1)->positionOf(2 * 8));  // apex
    EXPECT_EQ(6.0f, a->bounds().maxEdge.y); // the cylinder's box only
    EXPECT_EQ(1, a->bufferAt(1)->getReferenceCount());
    a->drop();

    vxetest::LogCapture log;
    // Zero steps are refused, and 20000 steps would need 4 * 20000 + 1 = 80001 vertices, too many
    // for 16-bit indices. An arrow whose shaft cannot be built gives null as a whole.
    EXPECT_EQ(nullptr, creator.buildCylinder(1, 1, 0, SColor32(1), false, 0));
    EXPECT_EQ(nullptr, creator.buildCone(1, 1, 0, SColor32(1), SColor32(1), 0));
    EXPECT_EQ(nullptr, creator.buildCylinder(1, 1, 20000, SColor32(1), false, 0));
    EXPECT_EQ(nullptr, creator.buildArrow(0, 4, 1, 1, 1, 1, SColor32(1), SColor32(1)));
}

namespace {

// A height image whose pixel (x, y) has red = green = blue = 10 * (y * width + x).
CImage* heights(uint32_t w, uint32_t h)
{
    CImage* img = new CImage(PF_A8R8G8B8, dimension2du{w, h});
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Must fit a colour byte: 26 pixels reach 250, one more would pass 255. The 4 x 4
            // image used below stops at 150.
            const uint32_t v = 10 * (y * w + x);
            img->setPixel(x, y, SColor32(0xFF, v, v, v));
        }
    return img;
}

} // namespace

TEST(GeometryCreator, TerrainBlocks)
{
    vxetest::LogCapture log;
    CNullDriver driver(nullptr, dimension2du{10, 10}, 96);
    CImage* tex = new CImage(PF_A8R8G8B8, dimension2du{6, 6});
    CImage* h = heights(3, 3);
    // Neighbouring blocks share a border line of vertices, so a block size of 2 advances by only
    // 1.
    SMesh* m = creator.buildTerrain(tex, h, {2, 3}, 255, &driver, {2, 2}, false);
    ASSERT_NE(nullptr, m);
    ASSERT_EQ(9u, m->bufferTotal()); // blocks start at 0, 1 and 2 on each axis
    expectIndicesInRange(m);
    SMeshBuffer* first = static_cast<SMeshBuffer*>(m->bufferAt(0));
    EXPECT_EQ(4u, first->vertexTotal());
    EXPECT_EQ((std::vector<uint16_t>{0, 2, 1, 1, 2, 3}), indicesOf(first, 0, 6));
    EXPECT_EQ(1u, first->vertexStorageHint());
    EXPECT_EQ(1u, first->indexStorageHint());
    // Vertex (1, 1) of block 0: height 10 * 4 = 40 (max height 255 -> 1 per unit), x 2, z 3.
    EXPECT_EQ(vector3d<float>(2, 40, 3), first->vertices[3].position);
    // 0.75 and not 1: the block's last vertex stays short of the edge of its texture.
    EXPECT_EQ(vector2d<float>(0.75f, 0.75f), first->vertices[3].texCoord);
    // Block 4 starts at (1, 1); block 2 at (2, 0) is one column wide: no triangles.
    EXPECT_EQ(vector3d<float>(2, 40, 3), m->bufferAt(4)->positionOf(0));
    EXPECT_EQ(0u, m->bufferAt(2)->indexTotal());
    EXPECT_EQ(2u, m->bufferAt(2)->vertexTotal());
    // Every block got its texture, numbered in creation order.
    EXPECT_EQ(9u, driver.textureCount());
    ITexture* t4 = m->bufferAt(4)->material().TextureLayer[0].Texture;
    ASSERT_NE(nullptr, t4);
    const std::string name4 = narrow(t4->getName()).c_str();
    EXPECT_EQ(0u, name4.find("terrain"));
    EXPECT_EQ("_4", name4.substr(name4.size() - 2));
    EXPECT_EQ(4u, t4->texelSize().Width); // 2 columns x (6 / 3)
    EXPECT_TRUE(log.contains("Generated terrain texture (4x4): terrain"));
    m->drop();

    // Debug borders: blocks at 0 and 2 that share nothing.
    CImage* h4 = heights(4, 4);
    // With the last argument true, blocks advance by their full size of 2, giving two starts on
    // each axis. Block 1 begins at pixel (2, 0), whose height is 10 * 2 = 20.
    SMesh* d = creator.buildTerrain(tex, h4, {1, 1}, 255, &driver, {2, 2}, true);
    ASSERT_EQ(4u, d->bufferTotal());
    EXPECT_EQ(vector3d<float>(2, 20, 0), d->bufferAt(1)->positionOf(0));
    d->drop();

    // Without a driver the blocks stay untextured, with a log line each.
    SMesh* bare = creator.buildTerrain(tex, h, {1, 1}, 255, nullptr, {3, 3}, false);
    EXPECT_EQ(4u, bare->bufferTotal()); // steps of 2: blocks at 0 and 2
    EXPECT_TRUE(log.contains("Could not create terrain texture.: terrain"));
    bare->drop();

    EXPECT_EQ(nullptr, creator.buildTerrain(nullptr, h, {1, 1}, 1, &driver, {2, 2}, false));
    EXPECT_EQ(nullptr, creator.buildTerrain(tex, h, {1, 1}, 1, &driver, {1, 1}, false)); // would never advance
    // 300 * 300 = 90000 vertices. The requested block size is what counts, even though the 3 x 3
    // image could not fill such a block.
    EXPECT_EQ(nullptr, creator.buildTerrain(tex, h, {1, 1}, 1, &driver, {300, 300}, false));
    for (CImage* i : {tex, h, h4})
        i->drop();
}

TEST(GeometryCreator, VolumeLight)
{
    SMesh* m = creator.buildVolumeLight(1, 1, SColor32(0xFFFF0000u), SColor32(0x00000000u), 8, {2, 1, 2});
    ASSERT_NE(nullptr, m);
    SMeshBuffer* b = only(m);
    expectIndicesInRange(m);
    // The six foot corners make four vertices.
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 2, 3, 0}), indicesOf(b, 0, 6));
    EXPECT_EQ(vector3d<float>(-1, 0, 1), b->vertices[0].position);
    // The first slice vertex is the foot corner (-1, 0, 1) with (0, 1): reused.
    EXPECT_EQ(0u, b->indexAt(6));
    // Six indices for the foot and four groups of twelve make 54, or 18 triangles.
    EXPECT_EQ(6u + 12u * 4u, b->indexTotal());
    const SMaterial& mat = b->material();
    EXPECT_EQ(23u, mat.MaterialType);
    EXPECT_EQ(0, mat.Lighting);
    // With depth writing off, the beam does not hide what is drawn behind it later.
    EXPECT_EQ(0, mat.ZWriteEnable);
    uint32_t param;
    // Copies the raw bits, because the float serves as a container for a packed value; a numeric
    // conversion would change them.
    std::memcpy(&param, &mat.MaterialTypeParam, 4);
    EXPECT_EQ(0x02010406u, param);
    EXPECT_EQ(2u, b->vertexRevision());
    EXPECT_EQ(1u, b->vertexStorageHint());
    // The slanted ends reach out from the foot: light point (0, -8, 0), slice end length 1.
    EXPECT_GT(b->bounds().maxEdge.y, 0.9f);
    m->drop();
    vxetest::LogCapture log;
    // A subdivision count of zero is refused, like zero steps in the round shapes.
    EXPECT_EQ(nullptr, creator.buildVolumeLight(0, 1, SColor32(1), SColor32(1), 1, {1, 1, 1}));
}
