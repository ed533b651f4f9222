/*
 * Turns a height map into a square vertex grid and draws it in patches whose detail falls with
 * distance from the camera. Two vertex sets exist: the buffer in mesh_ keeps the unscaled grid,
 * and renderStore_ holds the same vertices with scale, rotation and position baked in. Loading
 * ends in finishLoad, which smooths, computes normals, fills renderStore_ and sets up the patches.
 * In each frame registerForRendering picks a level per patch and rebuilds the indices, which draw
 * then submits. An empty mesh_ marks a terrain with nothing loaded.
 */
#include "engine/scene/terrain_node.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/attributes/attributes.h"
#include "engine/driver/image.h"
#include "engine/foundation/engine_clock.h"
#include "engine/foundation/file_system.h"
#include "engine/foundation/video_interfaces.h"
#include "engine/scene/camera_node.h"
#include "engine/scene/scene_manager.h"
#include "unicore/coding.h"

namespace vxe {
namespace vxs {

namespace {

using Vertex = vxr::S3DVertex2TCoords;

const float degToRad = 3.14159265358979f / 180.0f;

// The cast is unchecked, so the buffer must hold vertices with two texture coordinates, as both of
// the terrain's own buffers do.
Vertex& vertexOf(IDynamicMeshBuffer* buffer, uint32_t i) { return *static_cast<Vertex*>(buffer->vertexStore()->at(i)); }

const Vertex& vertexOf(const IDynamicMeshBuffer* buffer, uint32_t i)
{
    return *static_cast<const Vertex*>(buffer->vertexStore()->at(i));
}

// The weights add up to 1, so heights run from 0 for black to 255 for white, and green counts
// most.
float heightOfColour(SColor32 c)
{
    return static_cast<float>(c.getBlue()) * 0.11f + static_cast<float>(c.getRed()) * 0.3f + static_cast<float>(c.getGreen()) * 0.59f;
}

// The lower multiple of 2^level; levels beyond the reach of an int give 0.
int32_t snapDown(int32_t value, int32_t level)
{
    // Covers the finest level and also the -1 of a culled patch, which must not reach the shift
    // below.
    if (level <= 0)
        return value;
    if (level >= 30)
        return 0;
    // For example, 13 at level 2 loses 13 % 4 = 1 and becomes 12. Callers pass patch coordinates,
    // which are not negative.
    return value - value % (1 << level);
}

// Time of the last patch-count report, shared by all terrains.
uint32_t lastReportTime = 0;

} // namespace

CTerrainSceneNode::CTerrainSceneNode(ISceneNode* parent, ISceneManager* manager, vxl::IFileSystem* fileStore, int32_t id,
                                     bool suspended, int32_t maxLod, int32_t patchSize, const vector3d<float>& position,
                                     const vector3d<float>& rotation, const vector3d<float>& scale)
    : ITerrainSceneNode(parent, manager, id, suspended, position, rotation, scale), fileStore_(fileStore)
{
    grid_.gridPosition = position;
    grid_.gridRotation = rotation;
    grid_.gridScale = scale;
    grid_.patchSize = patchSize;
    // Neighbouring patches share their border vertices, so a patch of 17 vertices per side
    // advances by 16.
    grid_.patchStep = patchSize - 1;
    grid_.maxLod = maxLod;
    mesh_ = new SMesh;
    renderStore_ = new CDynamicMeshBuffer(vxr::VertexKindTwoCoords, vxr::IndexKind16);
    renderStore_->setStorageHint(1, PartVertices);
    renderStore_->setStorageHint(2, PartIndices);
    if (fileStore_)
        fileStore_->grab();
    // Culling is done patch by patch in selectPatchLods instead of for the node as a whole.
    AutomaticCullingMode = CullingOff;
}

CTerrainSceneNode::~CTerrainSceneNode()
{
    if (fileStore_)
        fileStore_->drop();
    renderStore_->drop();
    mesh_->drop();
}

// Empties mesh_, the state that draw, heightAt and bakeTransform take as nothing loaded. The
// vertices in renderStore_ stay until the next successful load.
void CTerrainSceneNode::releaseGrid()
{
    for (IMeshBuffer* b : mesh_->buffers)
        b->drop();
    mesh_->buffers.clear();
}

vxr::SMaterial& CTerrainSceneNode::materialAt(uint32_t index)
{
    // An index past the last buffer yields a spare material, so callers get a valid reference even
    // before a map is loaded.
    return index < mesh_->bufferTotal() ? mesh_->bufferAt(index)->material() : spareMaterial_;
}

// ---------------------------------------------------------------- loading

CDynamicMeshBuffer* CTerrainSceneNode::startGrid()
{
    // The cap keeps the coarsest level at two quads per patch side. With 17 vertices it is 4, so
    // levels 0 to 3 use steps 1, 2, 4 and 8 over 16 quads. Other patch sizes keep the requested
    // maxLod.
    int32_t cap = 0;
    switch (grid_.patchSize) {
    case 9: cap = 3; break;
    case 17: cap = 4; break;
    case 33: cap = 5; break;
    case 65: cap = 6; break;
    case 129: cap = 7; break;
    default: break;
    }
    if (cap && grid_.maxLod > cap)
        grid_.maxLod = cap;
    // Multiplied in 64 bits, since the square of the side decides whether 16-bit indices can name
    // every vertex.
    const uint64_t n = static_cast<uint64_t>(grid_.side) * static_cast<uint64_t>(grid_.side);
    const bool small = n <= vxr::maxVerticesFor16BitIndices;
    // An index store must be empty before it may narrow to 16 bits.
    renderStore_->indexStore()->resize(0);
    renderStore_->indexStore()->setIndexKind(small ? vxr::IndexKind16 : vxr::IndexKind32);
    // The caller owns this reference. finishLoad releases it on success, and a loader that fails
    // after this point must drop the buffer itself.
    return new CDynamicMeshBuffer(vxr::VertexKindTwoCoords, small ? vxr::IndexKind16 : vxr::IndexKind32);
}

bool CTerrainSceneNode::loadHeightImage(vxl::IReadFile* file, SColor32 vertexColour, int32_t smoothPasses)
{
    if (!file)
        return false;
    // A null file leaves the present terrain untouched, but from here on a failure leaves the node
    // without a grid.
    releaseGrid();
    vxr::IVideoDriver* driver = manager_ ? manager_->driver() : nullptr;
    vxr::IImage* image = driver ? driver->imageFromFile(file) : nullptr;
    if (!image)
        return false;
    heightmapName_ = file->getFileName();
    const uint32_t width = image->dimension().Width;
    if (width > static_cast<uint32_t>(maxSide)) {
        EngineLog::writeWithHint("Height map too large", heightmapName_, LogLevel::error);
        image->drop();
        return false;
    }
    grid_.side = static_cast<int32_t>(width);
    CDynamicMeshBuffer* gridBuffer = startGrid();
    const int32_t side = grid_.side;
    gridBuffer->vertexStore()->resize(static_cast<uint32_t>(side) * static_cast<uint32_t>(side));
    // Spreads texture coordinates from 0 to 1 over side - 1 intervals; a single vertex would
    // otherwise divide by zero.
    const float step = side > 1 ? 1.0f / static_cast<float>(side - 1) : 0.0f;
    for (int32_t x = 0; x < side; ++x) {
        for (int32_t z = 0; z < side; ++z) {
            // Vertices are stored x first, at x * side + z, and the other methods rely on this
            // layout. With side 257, x 2 and z 3 give 517.
            Vertex& v = vertexOf(gridBuffer, static_cast<uint32_t>(x * side + z));
            // Image columns are mirrored: x 0 reads the rightmost pixel. The first texture
            // coordinate runs from 1 down to 0 to match, so a texture laid out like the height map
            // lines up with it.
            const float h = heightOfColour(image->pixel(static_cast<uint32_t>(side - 1 - x), static_cast<uint32_t>(z)));
            v.position = vector3d<float>(static_cast<float>(x), h, static_cast<float>(z));
            v.normal = vector3d<float>(0, 1, 0);
            v.colour = vertexColour;
            v.texCoord = vector2d<float>(1.0f - static_cast<float>(x) * step, static_cast<float>(z) * step);
            v.texCoord2 = v.texCoord;
        }
    }
    image->drop();
    finishLoad(gridBuffer, smoothPasses);
    // Baking inside finishLoad marks only the vertices, while the index store was resized too and
    // needs marking as well.
    renderStore_->markChanged(PartBoth);
    return true;
}

bool CTerrainSceneNode::loadHeightSamples(vxl::IReadFile* file, int32_t bitsPerSample, bool signedSamples, bool floatSamples,
                                          int32_t width, SColor32 vertexColour, int32_t smoothPasses)
{
    // Floating-point samples are accepted only at 32 bits. This test precedes releaseGrid, so a
    // refused format keeps the old terrain.
    if (!file || (floatSamples && bitsPerSample != 32))
        return false;
    releaseGrid();
    const int32_t bytes = bitsPerSample / 8;
    if (bytes <= 0) {
        EngineLog::write("Error reading heightmap RAW file: samples narrower than one byte", LogLevel::information);
        return false;
    }
    const int64_t fileSize = file->getSize() > 0 ? file->getSize() : 0;
    int64_t side = 0;
    if (width == 0) {
        // Width 0 asks for the largest square the file can fill. For 32,768 samples the root is
        // about 181.02, so the side is 181 and uses 32,761 of them. The loop corrects a root that
        // was rounded up.
        side = static_cast<int64_t>(std::sqrt(static_cast<double>(fileSize / bytes)));
        while (side * side > fileSize / bytes)
            --side;
    } else {
        // A given width is checked against what is left after the file's current position, so a
        // header may be skipped beforehand. The square is taken in 64 bits.
        const int64_t left = (fileSize - file->getPos()) / bytes;
        if (width < 0 || left < static_cast<int64_t>(width) * width) {
            EngineLog::writeWithHint("Error reading heightmap RAW file", stringw(u"File is too small."), LogLevel::information);
            return false;
        }
        side = width;
    }
    if (side > maxSide) {
        EngineLog::writeWithHint("Height map too large", file->getFileName(), LogLevel::error);
        return false;
    }
    grid_.side = static_cast<int32_t>(side);
    CDynamicMeshBuffer* gridBuffer = startGrid();
    const uint32_t n = static_cast<uint32_t>(side * side);
    gridBuffer->vertexStore()->reserve(n);
    const float step = side > 1 ? 1.0f / static_cast<float>(side - 1) : 0.0f;

    // Samples come through a window of the file, never past the bytes it has.
    const bool readable = bytes == 1 || bytes == 2 || bytes == 4;
    uint8_t window[4096];
    // The unread bytes of the window lie between at and have; both at 0 force a read for the first
    // sample.
    int32_t have = 0;
    int32_t at = 0;
    for (int32_t x = 0; x < grid_.side; ++x) {
        for (int32_t z = 0; z < grid_.side; ++z) {
            float h = 0.0f;
            // Sample sizes other than 1, 2 or 4 bytes are not read, and their heights stay 0.
            if (readable) {
                // When less than one sample is left, the remaining bytes move to the front and the
                // read continues behind them. With 4-byte samples, at 4092 and have 4094, two
                // bytes are kept and up to 4094 more are requested.
                if (have - at < bytes) {
                    const int32_t keep = have - at;
                    std::memmove(window, window + at, static_cast<size_t>(keep));
                    const int32_t got = file->read(window + keep, static_cast<uint32_t>(sizeof window - keep));
                    have = keep + (got > 0 ? got : 0);
                    at = 0;
                    // One read must complete the sample; otherwise the load ends. The buffer is
                    // not yet in mesh_, so it is dropped here and the terrain stays empty.
                    if (have < bytes) {
                        EngineLog::write("Error reading heightmap RAW file.", LogLevel::information);
                        gridBuffer->drop();
                        return false;
                    }
                }
                const uint8_t* s = window + at;
                at += bytes;
                if (bytes == 1) {
                    h = signedSamples ? static_cast<float>(static_cast<int8_t>(s[0])) : static_cast<float>(s[0]);
                } else if (bytes == 2) {
                    const uint16_t u = unicore::DecodeFixed16(s);
                    // Scaling brings wider samples to the range of a byte: 32768 becomes 128. The
                    // 32-bit integers below are divided by 2^24 for the same reason, while float
                    // samples are used unscaled.
                    h = (signedSamples ? static_cast<float>(static_cast<int16_t>(u)) : static_cast<float>(u)) * (1.0f / 256.0f);
                } else {
                    const uint32_t u = unicore::DecodeFixed32(s);
                    if (floatSamples) {
                        h = unicore::DecodeFloat32(s);
                    } else {
                        h = (signedSamples ? static_cast<float>(static_cast<int32_t>(u)) : static_cast<float>(u)) *
                            (1.0f / 16777216.0f);
                    }
                }
            }
            const vector2d<float> tc(1.0f - static_cast<float>(x) * step, static_cast<float>(z) * step);
            const Vertex v(vector3d<float>(static_cast<float>(x), h, static_cast<float>(z)), vector3d<float>(0, 1, 0), vertexColour,
                           tc, tc);
            gridBuffer->vertexStore()->append(&v);
        }
    }
    finishLoad(gridBuffer, smoothPasses);
    renderStore_->markChanged(PartBoth);
    return true;
}

// Shared end of both loaders, and its order matters: normals need smoothed heights, the render
// copy needs the normals, and the patch bounds need the rendered vertices and the allocated
// patches.
void CTerrainSceneNode::finishLoad(CDynamicMeshBuffer* gridBuffer, int32_t smoothPasses)
{
    smoothHeights(gridBuffer, smoothPasses);
    computeNormals(gridBuffer);
    mesh_->addBuffer(gridBuffer);
    const uint32_t count = gridBuffer->vertexStore()->count();
    renderStore_->vertexStore()->resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const Vertex& g = vertexOf(gridBuffer, i);
        Vertex& r = vertexOf(renderStore_, i);
        // This first placement leaves out the rotation, because the pivot is not known until the
        // bounds are computed. setRelativeRotation below bakes the positions again with it.
        r.position = g.position * grid_.gridScale + grid_.gridPosition;
        r.normal = g.normal;
        r.colour = g.colour;
        r.texCoord = g.texCoord;
    }
    // Ends the reference from startGrid; mesh_ keeps the buffer until releaseGrid.
    gridBuffer->drop();
    computeLodThresholds();
    allocatePatches();
    computePatchBounds();
    // The bake started by the next line turns the grid about the pivot, so the pivot must be the
    // middle of this map by then.
    grid_.pivot = grid_.midpoint;
    setRelativeRotation(grid_.gridRotation);
    // Room for the finest level everywhere, six indices per quad. Side 257 with patches of 17
    // gives 16 by 16 patches of 256 quads, or 393,216 indices.
    const uint64_t most = 6ull * static_cast<uint64_t>(std::max(0, grid_.patchStep)) * static_cast<uint64_t>(std::max(0, grid_.patchStep)) *
                          static_cast<uint64_t>(grid_.patchCount) * static_cast<uint64_t>(grid_.patchCount);
    renderStore_->indexStore()->resize(static_cast<uint32_t>(most));
}

// Replaces each inner height by the mean of its four neighbours: 0, 0, 0 and 4 give 1. It works in
// place, so a vertex sees neighbours already changed in the same pass. Border heights stay as they
// are, and a side below 3 has nothing to smooth.
void CTerrainSceneNode::smoothHeights(IDynamicMeshBuffer* buffer, int32_t passes) const
{
    const int32_t side = grid_.side;
    auto h = [&](int32_t x, int32_t z) -> float& { return vertexOf(buffer, static_cast<uint32_t>(x * side + z)).position.y; };
    for (int32_t p = 0; p < passes; ++p)
        for (int32_t x = 1; x < side - 1; ++x)
            for (int32_t z = 1; z < side - 1; ++z)
                h(x, z) = 0.25f * (h(x, z - 1) + h(x, z + 1) + h(x - 1, z) + h(x + 1, z));
}

void CTerrainSceneNode::computeNormals(IDynamicMeshBuffer* buffer) const
{
    const int32_t side = grid_.side;
    auto p = [&](int32_t x, int32_t z) -> const vector3d<float>& {
        return vertexOf(static_cast<const IDynamicMeshBuffer*>(buffer), static_cast<uint32_t>(x * side + z)).position;
    };
    // Each triangle normal is brought to unit length before it is added, so large and small
    // triangles weigh the same. An inner vertex sums eight of them, a corner two.
    auto face = [&](int32_t ax, int32_t az, int32_t bx, int32_t bz, int32_t cx, int32_t cz) {
        const vector3d<float>& a = p(ax, az);
        vector3d<float> n = (p(bx, bz) - a).cross(p(cx, cz) - a);
        return n.normalize();
    };
    for (int32_t x = 0; x < side; ++x) {
        for (int32_t z = 0; z < side; ++z) {
            vector3d<float> sum;
            bool any = false;
            if (x > 0 && z > 0) {
                sum += face(x - 1, z - 1, x - 1, z, x, z);
                sum += face(x - 1, z - 1, x, z - 1, x, z);
                any = true;
            }
            if (x > 0 && z < side - 1) {
                sum += face(x - 1, z, x - 1, z + 1, x, z + 1);
                sum += face(x - 1, z, x, z + 1, x, z);
                any = true;
            }
            if (x < side - 1 && z < side - 1) {
                sum += face(x, z + 1, x, z, x + 1, z + 1);
                sum += face(x, z + 1, x + 1, z + 1, x + 1, z);
                any = true;
            }
            if (x < side - 1 && z > 0) {
                sum += face(x, z - 1, x, z, x + 1, z);
                sum += face(x, z - 1, x + 1, z, x + 1, z - 1);
                any = true;
            }
            // A grid of one vertex has no triangles, so its normal is set straight up instead of
            // being derived from a zero sum.
            vertexOf(buffer, static_cast<uint32_t>(x * side + z)).normal = any ? sum.normalize() : vector3d<float>(0, 1, 0);
        }
    }
}

// ---------------------------------------------------------------- placement

const vector3d<float>& CTerrainSceneNode::setRelativeScale(const vector3d<float>& scale)
{
    // The transform is baked into the vertices instead of being applied when drawing, so each
    // change rewrites the whole grid. The flag forces a new choice of levels even if the camera
    // stands still, because baking resets the patch levels.
    grid_.gridScale = scale;
    bakeTransform();
    forceLodUpdate_ = true;
    return grid_.gridScale;
}

const vector3d<float>& CTerrainSceneNode::setRelativeRotation(const vector3d<float>& rotation)
{
    grid_.gridRotation = rotation;
    bakeTransform();
    forceLodUpdate_ = true;
    return grid_.gridRotation;
}

const vector3d<float>& CTerrainSceneNode::setRelativePosition(const vector3d<float>& position)
{
    grid_.gridPosition = position;
    bakeTransform();
    forceLodUpdate_ = true;
    return grid_.gridPosition;
}

// Stops later bakes from moving the pivot to the terrain's middle. Nothing is baked here, so the
// new point shows with the next change of scale, rotation or position.
void CTerrainSceneNode::setPivot(const vector3d<float>& point)
{
    grid_.pivot = point;
    autoPivot_ = false;
}

void CTerrainSceneNode::bakeTransform()
{
    if (mesh_->bufferTotal() == 0)
        return;
    CMatrix4<float> m;
    m.setRotationFromEuler(grid_.gridRotation * degToRad);
    // Each bake starts from the unscaled grid, so rounding errors do not pile up over repeated
    // changes.
    const IDynamicMeshBuffer* gridBuffer = static_cast<const IDynamicMeshBuffer*>(mesh_->bufferAt(0));
    const uint32_t count = std::min(gridBuffer->vertexStore()->count(), renderStore_->vertexStore()->count());
    for (uint32_t i = 0; i < count; ++i) {
        const vector3d<float> p = vertexOf(gridBuffer, i).position * grid_.gridScale + grid_.gridPosition;
        // The rotation is about the pivot: the point is moved so that the pivot is the origin,
        // turned, and moved back.
        const vector3d<float> q = p - grid_.pivot;
        vertexOf(renderStore_, i).position = vector3d<float>(m[0] * q.x + m[1] * q.y + m[2] * q.z, m[4] * q.x + m[5] * q.y + m[6] * q.z,
                                                             m[8] * q.x + m[9] * q.y + m[10] * q.z) +
                                             grid_.pivot;
    }
    // Both results depend on the baked transform: the thresholds on the scale, the bounds on the
    // new vertex positions.
    computeLodThresholds();
    computePatchBounds();
    renderStore_->markChanged(PartVertices);
}

float CTerrainSceneNode::heightAt(float x, float z) const
{
    if (mesh_->bufferTotal() == 0)
        return 0.0f;
    CMatrix4<float> m;
    m.setRotationFromEuler(grid_.gridRotation * degToRad);
    const vector3d<float> q(m[0] * x + m[4] * 0.0f + m[8] * z, m[1] * x + m[5] * 0.0f + m[9] * z, m[2] * x + m[6] * 0.0f + m[10] * z);
    // Converts to grid units. Without rotation or offset, and with scale 40, x 110 gives u 2.75:
    // cell 2 with a fraction of 0.75.
    const float u = (q.x - grid_.gridPosition.x) / grid_.gridScale.x;
    const float w = (q.z - grid_.gridPosition.z) / grid_.gridScale.z;
    // Also what lies outside the reach of an int (or is not a number) is off the grid.
    if (!(u >= 0.0f && w >= 0.0f && u < static_cast<float>(grid_.side - 1) && w < static_cast<float>(grid_.side - 1)))
        return -999999.9f;
    // The last row and column are already excluded, so the cell's far corners at i + 1 and j + 1
    // exist.
    const int32_t i = static_cast<int32_t>(std::floor(u));
    const int32_t j = static_cast<int32_t>(std::floor(w));
    if (i < 0 || i >= grid_.side - 1 || j < 0 || j >= grid_.side - 1)
        return -999999.9f;
    const IDynamicMeshBuffer* gridBuffer = static_cast<const IDynamicMeshBuffer*>(mesh_->bufferAt(0));
    auto h = [&](int32_t a, int32_t b) { return vertexOf(gridBuffer, static_cast<uint32_t>(a * grid_.side + b)).position.y; };
    const float du = u - static_cast<float>(i);
    const float dw = w - static_cast<float>(j);
    float height;
    // A quad is split along the diagonal from (i, j) to (i + 1, j + 1), as emitPatchQuads splits
    // it. With corner heights 0 at (i, j), 4 at (i + 1, j) and 8 at (i + 1, j + 1), du 0.75 and dw
    // 0.25 give 4 * 0.25 + 4 * 0.75 = 4.
    if (du > dw)
        height = (h(i + 1, j + 1) - h(i + 1, j)) * dw + (h(i + 1, j) - h(i, j)) * du + h(i, j);
    else
        height = (h(i + 1, j + 1) - h(i, j + 1)) * du + (h(i, j + 1) - h(i, j)) * dw + h(i, j);
    return height * grid_.gridScale.y + grid_.gridPosition.y;
}

// Rewrites the coordinates in renderStore_ only; the grid in mesh_ keeps a single repeat. With
// repeat 4 the first coordinate runs from 1 down to -3 across the terrain. A second repeat of 0
// copies the first set.
void CTerrainSceneNode::setTextureRepeat(float repeat1, float repeat2)
{
    textureRepeat1_ = repeat1;
    textureRepeat2_ = repeat2;
    const int32_t side = grid_.side;
    const float step = side > 1 ? 1.0f / static_cast<float>(side - 1) : 0.0f;
    const bool twoCoords = renderStore_->vertexKind() == vxr::VertexKindTwoCoords;
    const uint32_t count = renderStore_->vertexStore()->count();
    float x1 = 0.0f, x2 = 0.0f;
    for (int32_t x = 0; x < side; ++x) {
        float z1 = 0.0f, z2 = 0.0f;
        for (int32_t z = 0; z < side; ++z) {
            const uint32_t i = static_cast<uint32_t>(x * side + z);
            if (i < count) {
                Vertex& v = vertexOf(renderStore_, i);
                v.texCoord = vector2d<float>(1.0f - x1, z1);
                if (twoCoords)
                    v.texCoord2 = repeat2 == 0.0f ? v.texCoord : vector2d<float>(1.0f - x2, z2);
            }
            z1 += step * repeat1;
            z2 += step * repeat2;
        }
        x1 += step * repeat1;
        x2 += step * repeat2;
    }
    renderStore_->markChanged(PartVertices);
}

// ---------------------------------------------------------------- patches and levels of detail

void CTerrainSceneNode::computeLodThresholds()
{
    // Once setLodDistance has been called, the thresholds are kept through later bakes and loads.
    if (lodDistancesFrozen_)
        return;
    grid_.lodDistances.clear();
    if (grid_.maxLod > 0)
        grid_.lodDistances.resizeBuffer(static_cast<uint32_t>(grid_.maxLod));
    const int64_t size = grid_.patchSize;
    const double base = static_cast<double>(static_cast<float>(size * size) * grid_.gridScale.z * grid_.gridScale.x);
    for (int32_t i = 0; i < grid_.maxLod; ++i) {
        // The factor is 1, 2, 4, 5, 7 for levels 0 to 4, since i / 2 is an integer division. Patch
        // size 17 at scale 1 has base 289, so the first four squared thresholds are 289, 1156,
        // 4624 and 7225, which are distances of 17, 34, 68 and 85.
        const double k = static_cast<double>(i) + static_cast<double>(i / 2) + 1.0;
        grid_.lodDistances.push_back(base * (k * k));
    }
}

// Takes a plain distance and stores its square, which selectPatchLods compares with squared
// distances. The thresholds are frozen even when the level is out of range and the call returns
// false.
bool CTerrainSceneNode::setLodDistance(int32_t lod, double distance)
{
    lodDistancesFrozen_ = true;
    if (lod < 0 || lod > grid_.maxLod - 1 || static_cast<uint32_t>(lod) >= grid_.lodDistances.size())
        return false;
    grid_.lodDistances[static_cast<uint32_t>(lod)] = distance * distance;
    return true;
}

void CTerrainSceneNode::allocatePatches()
{
    // Only whole patches count. With step 16 a side of 257 gives 16 patches per direction, while
    // 256 gives 15 and leaves the last 15 rows undrawn.
    grid_.patchCount = grid_.patchStep > 0 && grid_.side > 1 ? (grid_.side - 1) / grid_.patchStep : 0;
    grid_.patches.clear();
    try {
        grid_.patches.assign(static_cast<size_t>(grid_.patchCount) * static_cast<size_t>(grid_.patchCount), SHeightPatch());
    } catch (const std::bad_alloc&) {
        // patchCount keeps its value here, which is why other methods test whether the list is
        // empty before they loop over it.
        grid_.patches.clear();
        grid_.patches.shrink_to_fit();
        EngineLog::write("Terrain patches could not be allocated", LogLevel::error);
    }
}

void CTerrainSceneNode::computePatchBounds()
{
    const float big = 999999.9f;
    // The box starts inside out, so the first point added sets both of its corners.
    grid_.gridBounds = box3d<float>(vector3d<float>(big, big, big), vector3d<float>(-big, -big, -big));
    const int32_t count = grid_.patches.empty() ? 0 : grid_.patchCount;
    const int32_t step = grid_.patchStep;
    const uint32_t vertices = renderStore_->vertexStore()->count();
    for (int32_t px = 0; px < count; ++px) {
        for (int32_t pz = 0; pz < count; ++pz) {
            SHeightPatch& patch = grid_.patches[static_cast<size_t>(px * count + pz)];
            patch.lod = 0;
            patch.bounds = box3d<float>(vector3d<float>(big, big, big), vector3d<float>(-big, -big, -big));
            // The upper limit is included because the border vertices belong to the neighbouring
            // patch as well.
            for (int32_t x = px * step; x <= (px + 1) * step; ++x)
                for (int32_t z = pz * step; z <= (pz + 1) * step; ++z) {
                    const uint32_t i = static_cast<uint32_t>(x * grid_.side + z);
                    if (i < vertices)
                        patch.bounds.ExtendToPoint(vertexOf(renderStore_, i).position);
                }
            grid_.gridBounds.ExtendToPoint(patch.bounds.maxEdge);
            grid_.gridBounds.ExtendToPoint(patch.bounds.minEdge);
            patch.middle = (patch.bounds.minEdge + patch.bounds.maxEdge) * 0.5f;
            auto at = [&](int32_t x, int32_t z) { return &grid_.patches[static_cast<size_t>(x * count + z)]; };
            // These pointers lead into the patch list itself, so they have to be set again
            // whenever allocatePatches rebuilds it. gridIndex uses them to match levels along the
            // borders.
            patch.prevX = px > 0 ? at(px - 1, pz) : nullptr;
            patch.nextX = px < count - 1 ? at(px + 1, pz) : nullptr;
            patch.prevZ = pz > 0 ? at(px, pz - 1) : nullptr;
            patch.nextZ = pz < count - 1 ? at(px, pz + 1) : nullptr;
        }
    }
    // Without patches the inside-out corners cancel and the middle becomes the origin.
    grid_.midpoint = (grid_.gridBounds.minEdge + grid_.gridBounds.maxEdge) * 0.5f;
    if (autoPivot_)
        grid_.pivot = grid_.midpoint;
}

const box3d<float>& CTerrainSceneNode::patchBounds(int32_t patchX, int32_t patchZ)
{
    const size_t i = static_cast<size_t>(patchX) * static_cast<size_t>(grid_.patchCount) + static_cast<size_t>(patchZ);
    // An index past the patch list gives a spare box, so the returned reference is valid without
    // any patches.
    return patchX >= 0 && patchZ >= 0 && i < grid_.patches.size() ? grid_.patches[i].bounds : spareBounds_;
}

box3d<float> CTerrainSceneNode::patchBounds(int32_t x, int32_t z) const
{
    return const_cast<CTerrainSceneNode*>(this)->patchBounds(x, z);
}

uint32_t CTerrainSceneNode::collectPatchLods(array<int32_t>& out)
{
    out.clear();
    for (const SHeightPatch& p : grid_.patches)
        out.push_back(p.lod);
    return out.size();
}

// The level lasts only until selectPatchLods makes its next full selection, which assigns one to
// every patch.
void CTerrainSceneNode::assignPatchLod(int32_t patchX, int32_t patchZ, int32_t lod)
{
    const size_t i = static_cast<size_t>(patchX) * static_cast<size_t>(grid_.patchCount) + static_cast<size_t>(patchZ);
    if (patchX >= 0 && patchZ >= 0 && i < grid_.patches.size())
        grid_.patches[i].lod = lod;
}

void CTerrainSceneNode::registerForRendering()
{
    if (!isShown() || !manager_ || !manager_->activeCamera())
        return;
    // Levels must be chosen first, since rebuildIndices reads them, including the levels of
    // neighbours.
    selectPatchLods();
    rebuildIndices();
    ISceneNode::registerForRendering();
    forceLodUpdate_ = false;
}

void CTerrainSceneNode::selectPatchLods()
{
    ICameraSceneNode* camera = manager_ ? manager_->activeCamera() : nullptr;
    if (!camera)
        return;
    // Enlisted before the check for an unchanged camera, because a still camera needs the terrain
    // drawn as well.
    manager_->enlistForPass(this, PassAutomatic);
    const vector3d<float> p = camera->worldPosition();
    const vector3d<float> r = (camera->lookTarget() - p).headingPitchDegrees();
    vector3d<float> u = camera->upDirection();
    u.normalize();
    const float f = camera->fieldOfView();
    if (!forceLodUpdate_) {
        const bool unchanged = std::fabs(r.x - lastRotation_.x) < turnThreshold_ && std::fabs(r.y - lastRotation_.y) < turnThreshold_ &&
                               std::fabs(p.x - lastPosition_.x) < moveThreshold_ && std::fabs(p.y - lastPosition_.y) < moveThreshold_ &&
                               std::fabs(p.z - lastPosition_.z) < moveThreshold_ &&
                               std::fabs(f - lastFieldOfView_) < fieldOfViewThreshold_ &&
                               u.dot(lastUp_) > 1.0f - static_cast<float>(std::cos(static_cast<double>(turnThreshold_ * degToRad)));
        if (unchanged)
            return;
    }
    // These values change only with a full selection, not in each frame, so slow movement adds up
    // until it passes a threshold.
    lastPosition_ = p;
    lastRotation_ = r;
    lastUp_ = u;
    lastFieldOfView_ = f;
    const box3d<float>& view = camera->viewVolume().bounds;
    for (SHeightPatch& patch : grid_.patches) {
        // The test is against the box around the view volume, so a patch may be kept although it
        // lies just outside the view. Level -1 makes rebuildIndices skip the patch.
        if (!patch.bounds.overlaps(view)) {
            patch.lod = -1;
            continue;
        }
        const float dx = p.x - patch.middle.x, dy = p.y - patch.middle.y, dz = p.z - patch.middle.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        patch.lod = 0;
        // Runs from the coarsest level down and stops at the first threshold reached. With
        // distances 17, 34, 68 and 85, a patch 50 away misses 85 and 68 and takes level 1.
        // Anything nearer than 17 keeps level 0.
        for (int32_t i = std::min<int32_t>(grid_.maxLod, static_cast<int32_t>(grid_.lodDistances.size())) - 1; i >= 0; --i) {
            if (static_cast<double>(d2) >= grid_.lodDistances[static_cast<uint32_t>(i)]) {
                patch.lod = i;
                break;
            }
        }
    }
}

uint32_t CTerrainSceneNode::gridIndex(int32_t pz, int32_t px, const SHeightPatch& patch, int32_t u, int32_t v) const
{
    const int32_t step = grid_.patchStep;
    const int32_t L = patch.lod;
    // Closes cracks between levels. Where the neighbour is coarser, a border vertex moves down to
    // the last one that neighbour uses: next to level 2, position 7 becomes 4. A culled neighbour
    // has level -1 and changes nothing.
    if (v == 0 && patch.prevX && L < patch.prevX->lod)
        u = snapDown(u, patch.prevX->lod);
    else if (v == step && patch.nextX && L < patch.nextX->lod)
        u = snapDown(u, patch.nextX->lod);
    if (u == 0 && patch.prevZ && L < patch.prevZ->lod)
        v = snapDown(v, patch.prevZ->lod);
    else if (u == step && patch.nextZ && L < patch.nextZ->lod)
        v = snapDown(v, patch.nextZ->lod);
    // A step may overshoot the patch when its size is not a multiple of the step; such a position
    // is pulled back to the far border.
    if (u >= grid_.patchSize)
        u = step;
    if (v >= grid_.patchSize)
        v = step;
    // Here u runs along z and v along x. With side 257 and step 16, patch px 1, pz 2 at u 3, v 4
    // gives (4 + 16) * 257 + 32 + 3 = 5175.
    return static_cast<uint32_t>((v + step * px) * grid_.side + step * pz + u);
}

// Walks one patch in steps of 2^lod, passes six vertex indices per quad to emit and returns the
// number of quads. A patch step of 16 at level 2 gives 4 by 4 quads, or 96 indices. The patch must
// exist, as its position is not checked here.
template <class Emit>
int32_t CTerrainSceneNode::emitPatchQuads(int32_t px, int32_t pz, int32_t lod, Emit emit) const
{
    const int32_t step = grid_.patchStep;
    if (step <= 0)
        return 0;
    // A step beyond the patch reaches its far edge, as any larger one would.
    const int32_t s = lod >= 30 || (1 << lod) > grid_.patchSize ? grid_.patchSize : (1 << lod);
    const SHeightPatch& patch = grid_.patches[static_cast<size_t>(px * grid_.patchCount + pz)];
    int32_t quads = 0;
    int32_t u = 0, v = 0;
    while (v < step) {
        const uint32_t i00 = gridIndex(pz, px, patch, u, v);
        const uint32_t i10 = gridIndex(pz, px, patch, u + s, v);
        const uint32_t i11 = gridIndex(pz, px, patch, u + s, v + s);
        const uint32_t i01 = gridIndex(pz, px, patch, u, v + s);
        // Both triangles share the diagonal from i00 to i11. On a border next to a coarser patch,
        // snapped corners can coincide and leave a triangle without area.
        emit(i01);
        emit(i00);
        emit(i11);
        emit(i11);
        emit(i00);
        emit(i10);
        ++quads;
        u += s;
        if (u >= step) {
            u = 0;
            v += s;
        }
    }
    return quads;
}

void CTerrainSceneNode::rebuildIndices()
{
    drawnIndexCount_ = 0;
    IIndexBuffer* indices = renderStore_->indexStore();
    // Emptied first because the loop appends; draw relies on drawnIndexCount_ matching what is
    // appended here.
    indices->resize(0);
    const int32_t count = grid_.patches.empty() ? 0 : grid_.patchCount;
    for (int32_t px = 0; px < count; ++px)
        for (int32_t pz = 0; pz < count; ++pz) {
            const SHeightPatch& patch = grid_.patches[static_cast<size_t>(px * count + pz)];
            if (patch.lod < 0)
                continue;
            drawnIndexCount_ += 6u * static_cast<uint32_t>(emitPatchQuads(px, pz, patch.lod, [&](uint32_t i) { indices->append(i); }));
        }
    renderStore_->markChanged(PartIndices);
    if (selectorRefresh_ && selector_)
        if (auto* terrainSelector = dynamic_cast<CTerrainTriangleSelector*>(selector_))
            terrainSelector->fillFromTerrain(this, -1);
}

// Returns the number of indices written, -1 for a patch or level out of range, or -2 when the
// current level is asked for (-1) and the patch is culled.
int32_t CTerrainSceneNode::patchIndices(array<uint32_t>& out, int32_t patchX, int32_t patchZ, int32_t lod)
{
    const int32_t count = grid_.patches.empty() ? 0 : grid_.patchCount;
    if (patchX < 0 || patchX >= count || patchZ < 0 || patchZ >= count || lod < -1 || lod > grid_.maxLod - 1)
        return -1;
    const SHeightPatch& patch = grid_.patches[static_cast<size_t>(patchX * count + patchZ)];
    array<int32_t> saved;
    if (lod == -1) {
        if (patch.lod < 0)
            return -2;
        lod = patch.lod;
    } else {
        // For a fixed level all patches take it for the moment, so gridIndex finds no coarser
        // neighbour and snaps nothing. The saved levels are put back before returning.
        collectPatchLods(saved);
        for (SHeightPatch& p : grid_.patches)
            p.lod = lod;
    }
    // The list is made larger than needed and is not cut afterwards. Patches of 17 get room for
    // 1734 entries, while level 0 writes 1536, so callers must go by the returned count.
    const uint32_t room = 6u * static_cast<uint32_t>(grid_.patchSize) * static_cast<uint32_t>(grid_.patchSize);
    if (out.allocated_size() < room)
        out.resizeBuffer(room);
    out.truncate(room);
    while (out.size() < room)
        out.push_back(0);
    uint32_t written = 0;
    emitPatchQuads(patchX, patchZ, lod, [&](uint32_t i) {
        if (written < room)
            out[written] = i;
        ++written;
    });
    // With the patch's current level nothing was saved, the sizes differ, and the levels are left
    // alone.
    if (saved.size() == grid_.patches.size())
        for (uint32_t i = 0; i < saved.size(); ++i)
            grid_.patches[i].lod = saved[i];
    return static_cast<int32_t>(std::min(written, room));
}

int32_t CTerrainSceneNode::patchIndices(std::vector<uint32_t>& out, int32_t x, int32_t z, int32_t lod)
{
    array<uint32_t> indices;
    const int32_t n = patchIndices(indices, x, z, lod);
    // The vector receives the padding too, so its size exceeds the count returned in n; after an
    // error it is empty.
    out.assign(indices.begin(), indices.end());
    return n;
}

void CTerrainSceneNode::fillLodBuffer(IDynamicMeshBuffer& out, int32_t lod)
{
    if (mesh_->bufferTotal() == 0)
        return;
    // An out-of-range level is clamped to the nearest valid one instead of being refused, unlike
    // in patchIndices.
    lod = std::max(0, std::min(lod, grid_.maxLod - 1));
    const IDynamicMeshBuffer* gridBuffer = static_cast<const IDynamicMeshBuffer*>(mesh_->bufferAt(0));
    const uint32_t count = gridBuffer->vertexStore()->count();
    out.vertexStore()->reserve(out.vertexStore()->count() + count);
    // These vertices come from the unscaled grid, not from renderStore_, so scale, rotation and
    // position are not in them.
    for (uint32_t i = 0; i < count; ++i)
        out.vertexStore()->append(&vertexOf(gridBuffer, i));
    out.indexStore()->setIndexKind(renderStore_->indexKind());
    const int32_t patches = grid_.patches.empty() ? 0 : grid_.patchCount;
    for (int32_t px = 0; px < patches; ++px)
        for (int32_t pz = 0; pz < patches; ++pz)
            emitPatchQuads(px, pz, lod, [&](uint32_t i) { out.indexStore()->append(i); });
}

// ---------------------------------------------------------------- drawing

void CTerrainSceneNode::draw()
{
    vxr::IVideoDriver* driver = manager_ ? manager_->driver() : nullptr;
    if (!isShown() || !driver || !manager_->activeCamera() || mesh_->bufferTotal() == 0)
        return;
    // The vertices already contain the terrain's placement, so a world transform would apply it a
    // second time.
    driver->setTransformMatrix(1, identityMatrix());
    driver->applyMaterial(mesh_->bufferAt(0)->material());
    IIndexBuffer* indices = renderStore_->indexStore();
    // The index store is cut to the indices chosen for this frame while the buffer is drawn, then
    // set back to its full capacity.
    const uint32_t capacity = indices->capacity();
    indices->resize(drawnIndexCount_);
    driver->drawBuffer(renderStore_);
    indices->resize(capacity);
    if (debugFlags_ == 0)
        return;
    vxr::SMaterial plain;
    plain.Lighting = 0;
    driver->applyMaterial(plain);
    if (debugFlags_ & 1)
        driver->drawBox3D(grid_.gridBounds, SColor32(0xFFFFFFFFu));
    int32_t visible = 0;
    if (debugFlags_ & 32)
        for (const SHeightPatch& patch : grid_.patches) {
            driver->drawBox3D(patch.bounds, SColor32(0xFFFF0000u));
            if (patch.lod >= 0)
                ++visible;
        }
    if (debugFlags_ & 2)
        drawDebugNormals(driver);
    const uint32_t now = EngineClock::getTime();
    // Unsigned subtraction stays right when the clock wraps: 0x400 minus 0xFFFFFF00 is 1280, which
    // is past the limit.
    if (now - lastReportTime > 1000) {
        char text[64];
        std::snprintf(text, sizeof text, "Count: %d, Visible: %d", grid_.patchCount * grid_.patchCount, visible);
        EngineLog::write(text, LogLevel::information);
        lastReportTime = now;
    }
}

void CTerrainSceneNode::drawDebugNormals(vxr::IVideoDriver* driver)
{
    IAnimatedMesh* arrow = manager_->newArrowMesh(stringw(u"__debugnormal"), 4, 8, 1.0f, 0.6f, 0.05f, 0.3f, SColor32(0xFFECEC00u),
                                                  SColor32(0xFF999900u));
    // If no new arrow is made, one is looked up under the same name.
    if (!arrow)
        arrow = manager_->loadMesh(stringw(u"__debugnormal"));
    IMesh* frame = arrow ? arrow->meshForFrame(0, 255, -1, -1) : nullptr;
    if (!frame)
        return;
    const uint32_t count = renderStore_->vertexStore()->count();
    for (uint32_t i = 0; i < count; ++i) {
        const Vertex& v = vertexOf(renderStore_, i);
        CMatrix4<float> r;
        // A normal pointing straight down is opposite to the up axis, which leaves no single
        // rotation axis between them. The arrow is flipped by negating its y axis instead.
        if (v.normal.equals(vector3d<float>(0, -1, 0), 0.000001f)) {
            r[5] = -1.0f;
        } else {
            quaternion::rotationFromTo(v.normal, vector3d<float>(0, 1, 0)).getMatrix(r);
        }
        r[12] = v.position.x;
        r[13] = v.position.y;
        r[14] = v.position.z;
        driver->setTransformMatrix(1, world_ * r);
        // One draw per vertex and arrow buffer makes this slow on large maps, so it runs only for
        // its debug flag.
        for (uint32_t b = 0; b < frame->bufferTotal(); ++b)
            driver->drawBuffer(frame->bufferAt(b));
    }
    driver->setTransformMatrix(1, world_);
}

// ---------------------------------------------------------------- attributes and copies

void CTerrainSceneNode::writeAttributes(vxl::IAttributes* a, const void* options) const
{
    ISceneNode::writeAttributes(a, options);
    if (!a)
        return;
    a->addStringW("Heightmap", heightmapName_.c_str());
    a->addFloat("TextureScale1", textureRepeat1_);
    a->addFloat("TextureScale2", textureRepeat2_);
}

void CTerrainSceneNode::readAttributes(vxl::IAttributes* a, const void* options)
{
    if (!a)
        return;
    const stringw name = a->getStringW("Heightmap");
    float r1 = a->getFloat("TextureScale1");
    float r2 = a->getFloat("TextureScale2");
    // Reading the map already loaded again is skipped; it would also discard the present grid and
    // its material.
    if (!name.empty() && !(name == heightmapName_)) {
        // The name comes from a file: it must stay inside the file system's folders.
        vxl::IReadFile* file = fileStore_ ? fileStore_->createAndOpenContainedFile(name, stringw()) : nullptr;
        if (file) {
            loadHeightImage(file, SColor32(0xFFFFFFFFu), 0);
            file->drop();
        } else {
            EngineLog::writeWithHint("could not open heightmap", name, LogLevel::information);
        }
    }
    // A repeat of 0 would stretch a single texture coordinate over the whole terrain, so it is
    // read as 1.
    if (std::fabs(r1) <= 0.000001f)
        r1 = 1.0f;
    if (std::fabs(r2) <= 0.000001f)
        r2 = 1.0f;
    // The negated comparisons also hold for values that are not numbers, so those are applied too.
    if (!(std::fabs(r1 - textureRepeat1_) <= 0.000001f) || !(std::fabs(r2 - textureRepeat2_) <= 0.000001f))
        setTextureRepeat(r1, r2);
    ISceneNode::readAttributes(a, options);
}

ISceneNode* CTerrainSceneNode::duplicate(ISceneNode* newParent, ISceneManager* newManager)
{
    ISceneNode* parent = newParent ? newParent : parent_;
    ISceneManager* manager = newManager ? newManager : manager_;
    auto* copy = new CTerrainSceneNode(parent, manager, fileStore_, id_, true, 4, 17, grid_.gridPosition, grid_.gridRotation,
                                       grid_.gridScale);
    copy->copyNodeState(this, manager);
    if (fileStore_ && !heightmapName_.empty()) {
        // The copy reads its heights from the map file again instead of sharing the grid. If the
        // file cannot be opened, the copy is still returned, but without a grid.
        if (vxl::IReadFile* file = fileStore_->createAndOpenFile(heightmapName_)) {
            copy->loadHeightImage(file, SColor32(0xFFFFFFFFu), 0);
            file->drop();
        }
    }
    // Loading writes coordinates for a single repeat and creates the buffer that holds the
    // material, so the repeats and materials can be copied only after it.
    copy->setTextureRepeat(textureRepeat1_, textureRepeat2_);
    for (uint32_t i = 0; i < mesh_->bufferTotal() && i < copy->mesh_->bufferTotal(); ++i)
        copy->mesh_->bufferAt(i)->material() = mesh_->bufferAt(i)->material();
    copy->renderStore_->material() = renderStore_->material();
    // A parent keeps the copy alive, so the creation reference is released; without a parent it
    // passes to the caller.
    if (parent)
        copy->drop();
    return copy;
}

} // namespace vxs
} // namespace vxe
