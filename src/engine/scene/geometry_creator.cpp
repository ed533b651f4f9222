/*
 * Builds meshes from numbers or images: boxes, hilly planes, spheres, cylinders, cones, arrows,
 * terrain and light volumes. A builder checks or limits its sizes first, since indices are 16 bits
 * wide, then appends vertices and triangle indices to a mesh buffer. Most end in finish(), which
 * wraps that one buffer in a new mesh; terrain adds one buffer for each block, and an arrow joins
 * the buffers of a cylinder and a cone. The caller owns the returned mesh, and refused input gives
 * null.
 */
#include "engine/scene/geometry_creator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/foundation/engine_clock.h"

#include "engine/scene/mesh_manipulator.h"

namespace vxe {
namespace vxs {

using vxr::S3DVertex;

namespace {

const float pi = 3.1415927f;
const float twoPi = 6.2831855f;

// The buffer added to a new mesh, its creating reference dropped, the mesh box refitted.
SMesh* finish(SMeshBuffer* buffer)
{
    SMesh* mesh = new SMesh;
    mesh->addBuffer(buffer);
    buffer->drop();
    mesh->refitBounds();
    return mesh;
}

// Needs final positions and indices, as normals are taken from the triangles. Nothing is averaged:
// a vertex shared by several triangles keeps the normal of the last one in index order. An
// incomplete group of indices at the end is ignored.
void setFlatNormals(SMeshBuffer* b)
{
    const uint32_t n = b->indices.size();
    for (uint32_t t = 0; t + 2 < n; t += 3) {
        S3DVertex& a = b->vertices[b->indices[t]];
        S3DVertex& c = b->vertices[b->indices[t + 1]];
        S3DVertex& d = b->vertices[b->indices[t + 2]];
        const vector3d<float> normal = triangleNormal(a.position, c.position, d.position);
        a.normal = normal;
        c.normal = normal;
        d.normal = normal;
    }
}

// Takes a 64-bit count so that callers can multiply large sizes without wrapping before the check.
// The limit itself is still accepted; anything above it is logged, and the caller must return null
// before allocating.
bool refused(uint64_t vertexCount)
{
    if (vertexCount <= vxr::maxVerticesFor16BitIndices)
        return false;
    EngineLog::write("Shape refused: more vertices than 16-bit indices reach", LogLevel::error);
    return true;
}

// Narrows each index to 16 bits without a check, so the vertex count must have been limited
// beforehand.
void push(SMeshBuffer* b, std::initializer_list<uint32_t> idx)
{
    for (uint32_t i : idx)
        b->indices.push_back(static_cast<uint16_t>(i));
}

inline float fcos(double a) { return static_cast<float>(std::cos(a)); }
inline float fsin(double a) { return static_cast<float>(std::sin(a)); }

// Works on a copy, because normalize() changes the vector it is called on.
vector3d<float> normalised(vector3d<float> v) { return v.normalize(); }

// Holds a corner of the unit cube (0 to 1 on each axis), its normal and its texture coordinates.
struct CubeCorner {
    float x, y, z, nx, ny, nz, u, v;
};
// Eight corners need twelve entries: the last four repeat positions 6, 3, 4 and 1 with other
// texture coordinates, so that the top and bottom faces can be mapped separately. The normals
// point out along the diagonals and are the same for a corner and its repeat.
const CubeCorner cubeCorners[12] = {
    {0, 0, 0, -1, -1, -1, 0, 1}, {1, 0, 0, 1, -1, -1, 1, 1}, {1, 1, 0, 1, 1, -1, 1, 0}, {0, 1, 0, -1, 1, -1, 0, 0},
    {1, 0, 1, 1, -1, 1, 0, 1},   {1, 1, 1, 1, 1, 1, 0, 0},   {0, 1, 1, -1, 1, 1, 1, 0},  {0, 0, 1, -1, -1, 1, 1, 1},
    {0, 1, 1, -1, 1, 1, 0, 1},   {0, 1, 0, -1, 1, -1, 1, 1}, {1, 0, 1, 1, -1, 1, 1, 0},  {1, 0, 0, 1, -1, -1, 0, 0}};
// Two triangles for each face, in the order z=0, x=1, z=1, x=0, top, bottom. The winding matters:
// for 0, 2, 1 the cross product of the edges from the first corner points to -z, out of the cube.
const uint16_t cubeIndices[36] = {0, 2, 1, 0, 3, 2, 1, 5, 4, 1, 2, 5, 4, 6, 7, 4, 5, 6,
                                  7, 3, 0, 7, 6, 3, 9, 5, 2, 9, 8, 5, 0, 11, 10, 0, 10, 7};

// The cube's twelve vertices placed by `place` (unit position -> position).
template <class Place>
SMesh* cube(Place place)
{
    auto* b = new SMeshBuffer;
    // Only sets room aside; the size still grows with each push_back().
    b->vertices.resizeBuffer(12);
    b->indices.resizeBuffer(36);
    b->box.reset(vector3d<float>(0, 0, 0));
    for (const CubeCorner& c : cubeCorners) {
        const vector3d<float> p = place(vector3d<float>(c.x, c.y, c.z));
        b->vertices.push_back(S3DVertex(p, vector3d<float>(c.nx, c.ny, c.nz), SColor32(0xFFFFFFFFu), vector2d<float>(c.u, c.v)));
        b->box.ExtendToPoint(p);
    }
    for (uint16_t i : cubeIndices)
        b->indices.push_back(i);
    return finish(b);
}

} // namespace

SMesh* CGeometryCreator::buildCube(const vector3d<float>& size) const
{
    // Moving the unit cube by half before scaling centres it on the origin: a size of 10 gives -5
    // to 5 on that axis.
    return cube([&](const vector3d<float>& p) {
        return vector3d<float>((p.x - 0.5f) * size.x, (p.y - 0.5f) * size.y, (p.z - 0.5f) * size.z);
    });
}

SMesh* CGeometryCreator::buildCubeFromBox(const box3d<float>& box) const
{
    // The exact comparison with 0 works because the corner table holds nothing but 0 and 1; each
    // coordinate simply picks one edge of the box.
    return cube([&](const vector3d<float>& p) {
        return vector3d<float>(p.x == 0 ? box.minEdge.x : box.maxEdge.x, p.y == 0 ? box.minEdge.y : box.maxEdge.y,
                               p.z == 0 ? box.minEdge.z : box.maxEdge.z);
    });
}

SMesh* CGeometryCreator::buildHillPlane(const vector2d<float>& tileSize, const vxr::dimension2du& tileCount,
                                        const vxr::SMaterial* material, float hillHeight, const vector2d<float>& hillCountIn,
                                        const vector2d<float>& textureRepeat) const
{
    // A grid has one more line of vertices than tiles in each direction: 2 by 3 tiles need 3 x 4 =
    // 12 vertices. Widening comes before adding one, so the largest 32-bit count does not wrap to
    // 0.
    const uint64_t columns = static_cast<uint64_t>(tileCount.Width) + 1, rows = static_cast<uint64_t>(tileCount.Height) + 1;
    if (refused(columns * rows))
        return nullptr;
    vector2d<float> hillCount = hillCountIn;
    // Counts under 0.01, zero and negative ones included, are treated as one hill.
    if (hillCount.x < 0.01f)
        hillCount.x = 1.0f;
    if (hillCount.y < 0.01f)
        hillCount.y = 1.0f;
    // Half the plane's extent. It is subtracted from each position to centre the plane on the
    // origin, and it scales the hill waves below.
    const vector2d<float> centre(tileSize.x * static_cast<float>(tileCount.Width) * 0.5f,
                                 tileSize.y * static_cast<float>(tileCount.Height) * 0.5f);
    const vector2d<float> texStep(textureRepeat.x / static_cast<float>(tileCount.Width),
                                  textureRepeat.y / static_cast<float>(tileCount.Height));

    auto* b = new SMeshBuffer;
    b->vertices.resizeBuffer(static_cast<uint32_t>(columns * rows));
    float sx = 0, tsx = 0;
    for (uint32_t x = 0; x < columns; ++x) {
        float sy = 0, tsy = 0;
        for (uint32_t y = 0; y < rows; ++y) {
            vector3d<float> pos(sx - centre.x, 0, sy - centre.y);
            // The position divided by the centre runs from -1 to 1, so a hill count of 1 gives one
            // full wave across the plane. With four tiles of size 10 the centre is 20; at x = 10,
            // z = 0 this is sin(pi/2) x cos(0) x hillHeight, the full height.
            if (hillHeight != 0.0f)
                pos.y = fsin(pos.x / centre.x * hillCount.x * pi) * fcos(pos.z / centre.y * hillCount.y * pi) * hillHeight;
            // The normal stays blank until setFlatNormals() runs. The second texture coordinate is
            // turned round, so it starts at 1 on the low z side.
            b->vertices.push_back(S3DVertex(pos, vector3d<float>(), SColor32(0xFFFFFFFFu), vector2d<float>(tsx, 1.0f - tsy)));
            sy += tileSize.y;
            tsy += texStep.y;
        }
        sx += tileSize.x;
        tsx += texStep.x;
    }
    b->indices.resizeBuffer(tileCount.Width * tileCount.Height * 6);
    // Vertices were appended along y first, so the same y in the next column lies Height + 1
    // further on. With a height of 3, tile x=1, y=2 starts at 1 x 4 + 2 = 6 and gets the triangles
    // 6, 7, 10 and 7, 11, 10.
    const uint32_t p = tileCount.Height + 1;
    for (uint32_t x = 0; x < tileCount.Width; ++x)
        for (uint32_t y = 0; y < tileCount.Height; ++y) {
            const uint32_t c = x * p + y;
            push(b, {c, c + 1, c + p, c + 1, c + 1 + p, c + p});
        }
    setFlatNormals(b);
    if (material)
        b->materialRecord = *material;
    b->refitBounds();
    return finish(b);
}

// Lays polyCountY rings of vertices from top to bottom, followed by the two poles. Counts are
// raised to at least 2 and reduced when too large, so no size is refused. The indices are written
// before the vertices, which works because the layout is fixed in advance.
SMesh* CGeometryCreator::buildSphere(float radius, uint32_t polyCountX, uint32_t polyCountY) const
{
    if (polyCountX < 2)
        polyCountX = 2;
    if (polyCountY < 2)
        polyCountY = 2;
    // Shrinks the larger count instead of refusing. For 1000 by 100 the first becomes 32767 / 100
    // - 1 = 326, which gives 327 x 100 + 2 = 32702 vertices.
    if (static_cast<uint64_t>(polyCountX) * polyCountY > 32767) {
        if (polyCountX > polyCountY)
            polyCountX = 32767 / polyCountY - 1;
        else
            polyCountY = 32767 / (polyCountX + 1);
    }
    // Each ring repeats its first vertex at the end, so that the texture can finish at 1 there
    // while the start stays at 0.
    const uint32_t pitch = polyCountX + 1;
    auto* b = new SMeshBuffer;
    b->vertices.resizeBuffer(pitch * polyCountY + 2);
    // Exact: the bands between the rings take 6 x polyCountX x (polyCountY - 1) indices, and the
    // two pole fans together take another 6 x polyCountX.
    b->indices.resizeBuffer(polyCountX * polyCountY * 6);

    uint32_t level = 0;
    for (uint32_t p1 = 0; p1 + 1 < polyCountY; ++p1) {
        for (uint32_t p2 = 0; p2 + 1 < polyCountX; ++p2) {
            const uint32_t c = level + p2;
            push(b, {c + pitch, c, c + 1, c + pitch, c + 1, c + 1 + pitch});
        }
        // Last quad of the band, ending on the repeated vertex. With polyCountX 4 the pitch is 5,
        // and the first band closes with 8, 3, 4 and 8, 4, 9.
        push(b, {level + polyCountX - 1 + pitch, level + polyCountX - 1, level + polyCountX, level + polyCountX - 1 + pitch,
                 level + polyCountX, level + polyCountX + pitch});
        level += pitch;
    }
    // The poles come after all rings and must be appended in this order further down. For 4 by 3,
    // the rings fill 0 to 14, the top pole is 15, the bottom pole 16, and the last ring starts at
    // 10.
    const uint32_t top = pitch * polyCountY, bottom = top + 1, last = (polyCountY - 1) * pitch;
    for (uint32_t p2 = 0; p2 + 1 < polyCountX; ++p2) {
        push(b, {top, p2 + 1, p2});
        push(b, {last + p2, last + p2 + 1, bottom});
    }
    push(b, {top, polyCountX, polyCountX - 1});
    push(b, {last + polyCountX - 1, last, bottom});

    const double angleX = static_cast<double>(twoPi / static_cast<float>(polyCountX));
    const double angleY = static_cast<double>(pi / static_cast<float>(polyCountY));
    const SColor32 colour(0x64FFFFFFu);
    double ay = 0;
    for (uint32_t y = 0; y < polyCountY; ++y) {
        // Raised before use, so the first ring lies one step below the top pole and the last one
        // at about pi. With polyCountY 4 the rings are at 45, 90, 135 and 180 degrees.
        ay += angleY;
        const double sinay = std::sin(ay);
        double axz = 0;
        for (uint32_t xz = 0; xz < polyCountX; ++xz) {
            const vector3d<float> pos(static_cast<float>(radius * std::cos(axz) * sinay), static_cast<float>(radius * std::cos(ay)),
                                      static_cast<float>(radius * std::sin(axz) * sinay));
            const vector3d<float> normal = normalised(pos);
            float u;
            // Only the first ring works out the horizontal texture coordinate; the others copy it,
            // so each column has one value from top to bottom.
            if (y == 0) {
                if (normal.y == -1.0f || normal.y == 1.0f) {
                    u = 0.5f;
                } else {
                    // Dividing by the ring's sine gives back the cosine of the angle around the
                    // axis. Rounding can push it just beyond 1, where acos() gives no number,
                    // hence the clamp.
                    double q = normal.x / sinay;
                    q = q < -1.0 ? -1.0 : (q > 1.0 ? 1.0 : q);
                    u = static_cast<float>(std::acos(q) / static_cast<double>(pi) * 0.5);
                }
                // acos() covers only half the circle, 0 to 0.5, so the half with negative z is
                // mirrored: 90 degrees gives 0.25, and 270 degrees gives 1 - 0.25 = 0.75.
                if (normal.z < 0.0f)
                    u = 1.0f - u;
            } else {
                // One pitch back from the vertex about to be appended is the same column in the
                // ring above.
                u = b->vertices[b->vertices.size() - pitch].texCoord.x;
            }
            const float v = static_cast<float>(ay / static_cast<double>(pi));
            b->vertices.push_back(S3DVertex(pos, normal, colour, vector2d<float>(u, v)));
            axz += angleX;
        }
        // The ring's first vertex, copied by value so that changing the texture coordinate leaves
        // the original alone.
        S3DVertex first = b->vertices[b->vertices.size() - polyCountX];
        first.texCoord.x = 1.0f;
        b->vertices.push_back(first);
    }
    b->vertices.push_back(S3DVertex(vector3d<float>(0, radius, 0), vector3d<float>(0, 1, 0), colour, vector2d<float>(0.5f, 0)));
    b->vertices.push_back(S3DVertex(vector3d<float>(0, -radius, 0), vector3d<float>(0, -1, 0), colour, vector2d<float>(0.5f, 1.0f)));

    // Uses the radius on each axis instead of the vertices, because the rings may miss the widest
    // part: with polyCountY 3 they reach only sin(60 degrees) = 0.87 of the radius.
    b->box.reset(b->vertices[bottom].position);
    b->box.ExtendToPoint(b->vertices[top].position);
    b->box.ExtendToPoint(vector3d<float>(radius, 0, 0));
    b->box.ExtendToPoint(vector3d<float>(-radius, 0, 0));
    b->box.ExtendToPoint(vector3d<float>(0, 0, radius));
    b->box.ExtendToPoint(vector3d<float>(0, 0, -radius));
    return finish(b);
}

// Makes two columns for each tesselation step, one at the angle and one half a step on, so
// tesselation 4 gives eight sides. The bottom is always closed, the top only on request, and
// oblique shifts the upper rim along x.
SMesh* CGeometryCreator::buildCylinder(float radius, float length, uint32_t tesselation, const SColor32& colour, bool closeTop,
                                       float oblique) const
{
    // The zero test comes first and has its own message below; refused() logs the other case
    // itself. The 64-bit factor keeps a huge tesselation from wrapping past the check.
    if (tesselation == 0 || refused(4ull * tesselation + (closeTop ? 2 : 1))) {
        if (tesselation == 0)
            EngineLog::write("Shape refused: tesselation 0", LogLevel::error);
        return nullptr;
    }
    const float rec = 1.0f / static_cast<float>(tesselation);
    const float angleStep = twoPi * rec;
    const float half = angleStep * 0.5f;
    auto* b = new SMeshBuffer;
    b->vertices.resizeBuffer(4 * tesselation + (closeTop ? 2 : 1));
    // Sides take 12 indices a step and each closed end 6, so 24 x tesselation with a top and 18 x
    // tesselation without.
    b->indices.resizeBuffer((closeTop ? 12 : 9) * tesselation * 2);
    float tcx = 0;
    for (uint32_t i = 0; i < tesselation; ++i) {
        const float angle = static_cast<float>(i) * angleStep;
        const float c0 = fcos(angle), s0 = fsin(angle), c1 = fcos(angle + half), s1 = fsin(angle + half);
        const vector3d<float> p0(radius * c0, 0, radius * s0);
        const vector3d<float> p1(radius * c0 + oblique, length, radius * s0);
        const vector3d<float> p2(radius * c1, 0, radius * s1);
        const vector3d<float> p3(radius * c1 + oblique, length, radius * s1);
        b->vertices.push_back(S3DVertex(p0, normalised(p0), colour, vector2d<float>(tcx, 0)));
        b->vertices.push_back(S3DVertex(p1, normalised(p1), colour, vector2d<float>(tcx, 1)));
        b->vertices.push_back(S3DVertex(p2, normalised(p2), colour, vector2d<float>(tcx + rec * 0.5f, 0)));
        b->vertices.push_back(S3DVertex(p3, normalised(p3), colour, vector2d<float>(tcx + rec * 0.5f, 1)));
        tcx += rec;
    }
    const uint32_t n = 4 * tesselation;
    // Even indices are on the lower rim and odd ones on the upper, so a step of 2 moves to the
    // next column. As n is even and at least 4, the loop meets n - 2 exactly; the quad after it
    // joins the last column to vertices 0 and 1.
    for (uint32_t i = 0; i != n - 2; i += 2)
        push(b, {i + 2, i, i + 1, i + 2, i + 1, i + 3});
    push(b, {0, n - 2, n - 1, 0, n - 1, 1});

    const uint32_t bottomIndex = b->vertices.size();
    b->vertices.push_back(S3DVertex(vector3d<float>(0, 0, 0), vector3d<float>(0, -1, 0), colour, vector2d<float>(1, 1)));
    // Fan around the centre over the even, lower rim vertices.
    for (uint32_t i = 0; i != n - 2; i += 2)
        push(b, {bottomIndex, i, i + 2});
    push(b, {bottomIndex, n - 2, 0});

    if (closeTop) {
        const uint32_t topIndex = b->vertices.size();
        b->vertices.push_back(S3DVertex(vector3d<float>(oblique, length, 0), vector3d<float>(0, 1, 0), colour, vector2d<float>(0, 0)));
        // The same fan over the odd, upper rim vertices, wound the other way so that it faces up.
        for (uint32_t i = 0; i != n - 2; i += 2)
            push(b, {i + 1, topIndex, i + 3});
        push(b, {n - 1, topIndex, 1});
    }
    b->refitBounds();
    return finish(b);
}

// The base lies at y = 0 and the apex at length, shifted by oblique along x. Rim and apex share
// apexRingColour, while bottomColour is used only at the centre of the base, so the base blends
// between the two.
SMesh* CGeometryCreator::buildCone(float radius, float length, uint32_t tesselation, const SColor32& apexRingColour,
                                   const SColor32& bottomColour, float oblique) const
{
    if (tesselation == 0 || refused(2ull * tesselation + 2)) {
        if (tesselation == 0)
            EngineLog::write("Shape refused: tesselation 0", LogLevel::error);
        return nullptr;
    }
    const float angleStep = twoPi / static_cast<float>(tesselation);
    const float half = angleStep * 0.5f;
    auto* b = new SMeshBuffer;
    b->vertices.resizeBuffer(2 * tesselation + 2);
    b->indices.resizeBuffer(12 * tesselation);
    for (uint32_t i = 0; i < tesselation; ++i) {
        const float a0 = static_cast<float>(i) * angleStep;
        for (float a : {a0, a0 + half}) {
            const vector3d<float> p(radius * fcos(a), 0, radius * fsin(a));
            b->vertices.push_back(S3DVertex(p, normalised(p), apexRingColour, vector2d<float>(0, 0)));
        }
    }
    const uint32_t n = 2 * tesselation;
    const uint32_t apex = b->vertices.size();
    b->vertices.push_back(S3DVertex(vector3d<float>(oblique, length, 0), vector3d<float>(0, 1, 0), apexRingColour, vector2d<float>(0, 0)));
    // With tesselation 4 the rim is 0 to 7 and the apex 8; the triangle after the loop, 7, 8, 0,
    // closes the cone. The base fan with centre 9 is closed in the same way.
    for (uint32_t i = 0; i + 1 < n; ++i)
        push(b, {i, apex, i + 1});
    push(b, {n - 1, apex, 0});
    const uint32_t bottom = b->vertices.size();
    b->vertices.push_back(S3DVertex(vector3d<float>(0, 0, 0), vector3d<float>(0, -1, 0), bottomColour, vector2d<float>(0, 0)));
    for (uint32_t i = 0; i + 1 < n; ++i)
        push(b, {bottom, i, i + 1});
    push(b, {bottom, n - 1, 0});
    b->refitBounds();
    return finish(b);
}

// Stands a cone on an open cylinder; the widths are used as radii. With height 1 and
// cylinderHeight 0.6 the cone is 0.4 long and is raised to cover 0.6 to 1.
SMesh* CGeometryCreator::buildArrow(uint32_t cylinderTesselation, uint32_t coneTesselation, float height, float cylinderHeight,
                                    float cylinderWidth, float coneWidth, SColor32 cylinderColour, SColor32 coneColour) const
{
    SMesh* arrow = buildCylinder(cylinderWidth, cylinderHeight, cylinderTesselation, cylinderColour, false, 0);
    if (!arrow)
        return nullptr;
    SMesh* cone = buildCone(coneWidth, height - cylinderHeight, coneTesselation, coneColour, cylinderColour, 0);
    if (!cone) {
        // The cylinder is already built and owned here, so it must be released before giving up.
        arrow->drop();
        return nullptr;
    }
    for (uint32_t i = 0; i < cone->bufferTotal(); ++i) {
        IMeshBuffer* b = cone->bufferAt(i);
        for (uint32_t v = 0; v < b->vertexTotal(); ++v)
            b->positionOf(v).y += cylinderHeight;
        // The buffer is shared, not copied. It has to be added before the cone is dropped, so that
        // the arrow's reference keeps it alive.
        arrow->addBuffer(b);
    }
    cone->drop();
    return arrow;
}

// Cuts the height map into blocks, each with its own buffer and its own piece of the texture.
// Without both images the result is null; a height map of zero size gives a mesh without buffers.
SMesh* CGeometryCreator::buildTerrain(vxr::IImage* texture, vxr::IImage* heightmap, const vector2d<float>& stretch, float maxHeight,
                                      vxr::IVideoDriver* driver, const vxr::dimension2du& blockSize, bool debugBorders) const
{
    if (!texture || !heightmap)
        return nullptr;
    // Normally neighbouring blocks repeat one line of pixels, so the surface has no gaps. With
    // debugBorders nothing is repeated and the block edges show as gaps.
    const uint32_t borderSkip = debugBorders ? 0 : 1;
    // The block size less the skip is the loop step below; at 0 the loops would not advance.
    if (blockSize.Width <= borderSkip || blockSize.Height <= borderSkip) {
        EngineLog::write("Terrain refused: block size not larger than the border skip", LogLevel::error);
        return nullptr;
    }
    if (refused(static_cast<uint64_t>(blockSize.Width) * blockSize.Height))
        return nullptr;
    SMesh* mesh = new SMesh;
    // Goes into the texture names together with the block number, so terrains built in different
    // seconds get different names.
    const uint32_t seconds = EngineClock::getRealTime() / 1000;
    const vxr::dimension2du hs = heightmap->dimension();
    const vxr::dimension2du ts = texture->dimension();
    // Texels for each height-map pixel. A 512 wide texture over 256 pixels gives 2, so a block at
    // pixel 7 and 8 wide takes 16 texels from texel 14 on.
    const vector2d<float> thRel(static_cast<float>(ts.Width) / static_cast<float>(hs.Width),
                                static_cast<float>(ts.Height) / static_cast<float>(hs.Height));
    // The factor is 1/255: a full white pixel reaches maxHeight, and an average of 128 with
    // maxHeight 100 gives about 50.2.
    const float heightStep = maxHeight * 0.003921569f;

    for (uint32_t py = 0; py < hs.Height; py += blockSize.Height - borderSkip) {
        for (uint32_t px = 0; px < hs.Width; px += blockSize.Width - borderSkip) {
            // Blocks at the far edge are cut to what remains. With 20 pixels and a block of 8 the
            // step is 7, so blocks start at 0, 7 and 14 and are 8, 8 and 6 wide.
            const uint32_t width = std::min(blockSize.Width, hs.Width - px);
            const uint32_t height = std::min(blockSize.Height, hs.Height - py);
            auto* b = new SMeshBuffer;
            b->setStorageHint(1, PartBoth);
            b->vertices.resizeBuffer(width * height);
            const float tx = 1.0f / static_cast<float>(width), ty = 1.0f / static_cast<float>(height);
            float pz = static_cast<float>(py) * stretch.y;
            // Coordinates run over the block's own texture piece and start half a step in: a width
            // of 8 gives 0.0625 up to 0.9375.
            float tcy = 0.5f * ty;
            for (uint32_t y = 0; y < height; ++y) {
                float pxf = stretch.x * static_cast<float>(px);
                float tcx = 0.5f * tx;
                for (uint32_t x = 0; x < width; ++x) {
                    const SColor32 c = heightmap->pixel(px + x, py + y);
                    const uint32_t average = (c.getRed() + c.getGreen() + c.getBlue()) / 3;
                    b->vertices.push_back(S3DVertex(vector3d<float>(pxf, static_cast<float>(average) * heightStep, pz),
                                                    vector3d<float>(), SColor32(0xFFFFFFFFu), vector2d<float>(tcx, tcy)));
                    pxf += stretch.x;
                    tcx += tx;
                }
                pz += stretch.y;
                tcy += ty;
            }
            // A remainder of one pixel is possible, for instance 8 pixels with a block of 8 leaves
            // a second block of width 1. It has vertices but no triangles.
            if (width > 1 && height > 1) {
                b->indices.resizeBuffer((height - 1) * (width - 1) * 6);
                for (uint32_t y = 0; y + 1 < height; ++y)
                    for (uint32_t x = 0; x + 1 < width; ++x) {
                        // Rows are stored one after another here, so the neighbour in y is a full
                        // width away.
                        const uint32_t c = y * width + x;
                        push(b, {c, c + width, c + 1, c + 1, c + width, c + 1 + width});
                    }
            }
            // Works within one block only, so the repeated border vertices of two blocks may have
            // different normals.
            setFlatNormals(b);
            if (!b->vertices.empty()) {
                const vxr::position2di at(static_cast<int32_t>(std::floor(static_cast<float>(px) * thRel.x)),
                                          static_cast<int32_t>(std::floor(static_cast<float>(py) * thRel.y)));
                const vxr::dimension2du size{static_cast<uint32_t>(std::floor(static_cast<float>(width) * thRel.x)),
                                             static_cast<uint32_t>(std::floor(static_cast<float>(height) * thRel.y))};
                vxr::CImage* part = new vxr::CImage(texture, at, size);
                char name[64];
                // The block is added to the mesh only later, so bufferTotal() is its own number,
                // starting at 0.
                std::snprintf(name, sizeof name, "terrain%u_%u", seconds, mesh->bufferTotal());
                vxr::ITexture* t = driver ? driver->addImageTexture(stringw(name), part) : nullptr;
                if (t) {
                    char line[160];
                    std::snprintf(line, sizeof line, "Generated terrain texture (%ux%u): %s", t->texelSize().Width,
                                  t->texelSize().Height, name);
                    EngineLog::write(line, LogLevel::information);
                    b->materialRecord.TextureLayer[0].Texture = t;
                } else {
                    // Without a driver, or when it makes no texture, the block stays in the mesh
                    // untextured.
                    EngineLog::writeWithArgument("Could not create terrain texture.", name, LogLevel::error);
                }
                part->drop();
            }
            b->refitBounds();
            mesh->addBuffer(b);
            b->drop();
        }
    }
    mesh->refitBounds();
    return mesh;
}

namespace {

// Colours must match exactly, while positions, normals and texture coordinates may differ by a
// rounding error.
bool sameVertex(const S3DVertex& a, const S3DVertex& b)
{
    return a.position.equals(b.position, 1e-6f) && a.normal.equals(b.normal, 1e-6f) && a.colour == b.colour &&
           nearlyEqual(a.texCoord.x, b.texCoord.x, 1e-6f) && nearlyEqual(a.texCoord.y, b.texCoord.y, 1e-6f);
}

// Appends the index of an equal vertex already present (searched from the
// end), or the vertex itself.
void appendUnique(SMeshBuffer* b, const vector3d<float>& pos, SColor32 colour, float u, float v)
{
    const S3DVertex vertex(pos, vector3d<float>(), colour, vector2d<float>(u, v));
    // Counting down this way suits an unsigned index and does nothing on an empty buffer. Each
    // call may scan all vertices, so the cost grows quickly with the subdivisions.
    for (uint32_t i = b->vertices.size(); i-- > 0;) {
        if (sameVertex(b->vertices[i], vertex)) {
            b->indices.push_back(static_cast<uint16_t>(i));
            return;
        }
    }
    b->indices.push_back(static_cast<uint16_t>(b->vertices.size()));
    b->vertices.push_back(vertex);
}

// Gives the offset of the given length pointing from the light point through the foot point. It is
// not a position: callers add the foot point to it.
vector3d<float> slant(const vector3d<float>& footPoint, const vector3d<float>& lightPoint, float length)
{
    vector3d<float> d = footPoint - lightPoint;
    d.normalize();
    return d * length;
}

} // namespace

// Builds a footprint at y = 0 and crossing sheets that rise from it and spread outwards, coloured
// from foot to tail. Each sheet is two triangles, and each loop pass adds a sheet and its
// counterpart turned half round the y axis.
SMesh* CGeometryCreator::buildVolumeLight(uint32_t subdivideU, uint32_t subdivideV, SColor32 foot, SColor32 tail,
                                          float lightDistance, const vector3d<float>& lightSize) const
{
    if (subdivideU == 0 || subdivideV == 0) {
        EngineLog::write("Shape refused: subdivision 0", LogLevel::error);
        return nullptr;
    }
    // At most 6 + 12 x (U + 1 + V + 1) vertices must stay within 16-bit reach.
    if (refused(6 + 12ull * (static_cast<uint64_t>(subdivideU) + subdivideV + 2)))
        return nullptr;
    auto* b = new SMeshBuffer;
    b->setStorageHint(1, PartBoth);
    // The point the sheets spread from lies this far below the footprint. A greater lightDistance
    // makes them more nearly parallel.
    const float lp = lightDistance * lightSize.y;
    const vector3d<float> light(0, -lp, 0);
    const float ax = lightSize.x * 0.5f, az = lightSize.z * 0.5f;
    const uint32_t reserve = 6 + 12 * (subdivideU + subdivideV);
    b->vertices.resizeBuffer(reserve);
    b->indices.resizeBuffer(reserve);

    // Six calls for the two triangles of the footprint; the repeated corners are found again, so
    // four vertices remain.
    appendUnique(b, {-ax, 0, az}, foot, 0, 1);
    appendUnique(b, {ax, 0, az}, foot, 1, 1);
    appendUnique(b, {ax, 0, -az}, foot, 1, 0);
    appendUnique(b, {ax, 0, -az}, foot, 1, 0);
    appendUnique(b, {-ax, 0, -az}, foot, 0, 0);
    appendUnique(b, {-ax, 0, az}, foot, 0, 1);

    float tu = 0, bx = -ax;
    // The end is included, so there is one more slice than subdivisions. With lightSize.x 1 and
    // subdivideU 4, bx takes -0.5, -0.25, 0, 0.25 and 0.5.
    for (uint32_t i = 0; i <= subdivideU; ++i) {
        vector3d<float> end1 = slant({bx, 0, -az}, light, lightSize.y);
        end1.x += bx;
        end1.z -= az;
        vector3d<float> end2 = slant({bx, 0, az}, light, lightSize.y);
        end2.x += bx;
        end2.z += az;
        appendUnique(b, {bx, 0, az}, foot, tu, 1);
        appendUnique(b, {bx, 0, -az}, foot, tu, 0);
        appendUnique(b, end2, tail, tu, 1);
        appendUnique(b, {bx, 0, -az}, foot, tu, 0);
        appendUnique(b, end1, tail, tu, 0);
        appendUnique(b, end2, tail, tu, 1);
        // The light point is on the y axis, so negating x and z gives the tail of the opposite
        // foot point without another slant().
        appendUnique(b, {-end2.x, end2.y, -end2.z}, tail, tu, 1);
        appendUnique(b, {-bx, 0, -az}, foot, tu, 1);
        appendUnique(b, {-bx, 0, az}, foot, tu, 0);
        appendUnique(b, {-bx, 0, az}, foot, tu, 0);
        appendUnique(b, {-end1.x, end1.y, -end1.z}, tail, tu, 0);
        appendUnique(b, {-end2.x, end2.y, -end2.z}, tail, tu, 1);
        tu += 1.0f / static_cast<float>(subdivideU);
        bx += lightSize.x / static_cast<float>(subdivideU);
    }
    float tv = 0, bz = -az;
    // The same construction with the axes exchanged: sheets run along x and are spaced along z,
    // and the slice position goes into the second texture coordinate.
    for (uint32_t i = 0; i <= subdivideV; ++i) {
        vector3d<float> end1 = slant({-ax, 0, bz}, light, lightSize.y);
        end1.x -= ax;
        end1.z += bz;
        vector3d<float> end2 = slant({ax, 0, bz}, light, lightSize.y);
        end2.x += ax;
        end2.z += bz;
        appendUnique(b, {-ax, 0, bz}, foot, 0, tv);
        appendUnique(b, {ax, 0, bz}, foot, 1, tv);
        appendUnique(b, end2, tail, 1, tv);
        appendUnique(b, end2, tail, 1, tv);
        appendUnique(b, end1, tail, 0, tv);
        appendUnique(b, {-ax, 0, bz}, foot, 0, tv);
        appendUnique(b, {ax, 0, -bz}, foot, 0, tv);
        appendUnique(b, {-ax, 0, -bz}, foot, 1, tv);
        appendUnique(b, {-end2.x, end2.y, -end2.z}, tail, 1, tv);
        appendUnique(b, {-end2.x, end2.y, -end2.z}, tail, 1, tv);
        appendUnique(b, {-end1.x, end1.y, -end1.z}, tail, 0, tv);
        appendUnique(b, {ax, 0, -bz}, foot, 0, tv);
        tv += 1.0f / static_cast<float>(subdivideV);
        bz += lightSize.z / static_cast<float>(subdivideV);
    }
    b->refitBounds();
    vxr::SMaterial& m = b->materialRecord;
    // The vertices have blank normals, so the colours are to be used unlit. With depth writing
    // off, the overlapping sheets do not hide one another.
    m.Lighting = 0;
    m.ZWriteEnable = 0;
    m.MaterialType = 23;
    // The packed blend setting of that material type, kept as the word's bits.
    const uint32_t blend = 0x02010406u;
    // Copies the bit pattern unchanged, where an assignment to a floating-point field would
    // convert the number.
    std::memcpy(&m.MaterialTypeParam, &blend, sizeof blend);
    b->markChanged(PartBoth);
    return finish(b);
}

} // namespace vxs
} // namespace vxe
