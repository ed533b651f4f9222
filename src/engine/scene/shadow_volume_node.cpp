/*
 * Builds shadow geometry on the CPU by flattening the mesh into shared vertex and index lists and
 * extruding it away from each light that is near enough. rebuildVolumes must run before draw: it
 * fills the lists, and buildVolume then turns them into one point list per light. VolumesUsed
 * tells how many entries of Volumes are current, and the rest are kept as spare storage for later
 * rebuilds. The points stay in the parent's coordinates, so draw sets the parent's world transform
 * before handing them to the driver.
 */
#include "engine/scene/shadow_volume_node.h"

#include <cstring>

#include "engine/driver/video_driver.h"
#include "engine/scene/scene_manager.h"

namespace vxe {
namespace vxs {

namespace {

// Most indices a mesh may have for its volumes: five points per index must stay a signed 32-bit count.
constexpr uint64_t maxShadowIndices = 0x7FFFFFFFu / 5;

// Lengthens a list to at least n entries and leaves a longer one alone. A list can therefore hold
// stale entries from a larger mesh, and readers must go by IndexTotal, VertexTotal or the edge
// count instead of its size.
template <class T>
void growTo(array<T>& list, uint32_t n)
{
    if (list.size() >= n)
        return;
    list.resizeBuffer(n);
    while (list.size() < n)
        list.push_back(T());
}

} // namespace

CShadowVolumeSceneNode::CShadowVolumeSceneNode(IMesh* shadowMesh, ISceneNode* parent, ISceneManager* manager, int32_t id,
                                               bool useZFail, float infinity)
    : IShadowVolumeSceneNode(parent, manager, id, false), Infinity(infinity), UseZFail(useZFail)
{
    assignShadowMesh(shadowMesh);
    // LocalBox is a fixed box that does not follow the mesh or the extruded volumes, so culling by
    // it could hide shadows that are in view.
    AutomaticCullingMode = CullingOff;
}

CShadowVolumeSceneNode::~CShadowVolumeSceneNode()
{
    if (ShadowMesh)
        ShadowMesh->drop();
    // Covers the spare volumes past VolumesUsed too, since they still own their points.
    for (SShadowVolume& v : Volumes)
        delete[] v.Points;
}

void CShadowVolumeSceneNode::assignShadowMesh(IMesh* mesh)
{
    // Without this test, assigning the same mesh again could drop its last reference before
    // grabbing it.
    if (mesh == ShadowMesh)
        return;
    if (ShadowMesh)
        ShadowMesh->drop();
    ShadowMesh = mesh;
    if (ShadowMesh)
        ShadowMesh->grab();
}

void CShadowVolumeSceneNode::registerForRendering()
{
    if (!isShown())
        return;
    if (manager_)
        manager_->enlistForPass(this, PassShadow);
    ISceneNode::registerForRendering();
}

void CShadowVolumeSceneNode::rebuildVolumes()
{
    // Clearing the counts first means that each early return below leaves nothing for draw to
    // submit.
    IndexTotal = VertexTotal = VolumesUsed = 0;
    if (!ShadowMesh || !parent_)
        return;
    const uint32_t bufferTotal = ShadowMesh->bufferTotal();
    uint64_t indexSum = 0, vertexSum = 0;
    for (uint32_t b = 0; b < bufferTotal; ++b)
        if (const IMeshBuffer* buffer = ShadowMesh->bufferAt(b)) {
            // The sums are 64-bit so that they cannot wrap before they are checked against the
            // limits.
            indexSum += buffer->indexTotal();
            vertexSum += buffer->vertexTotal();
        }
    if (indexSum > maxShadowIndices || vertexSum > 0xFFFFFFFFu) {
        EngineLog::write("Shadow volume refused a mesh too large for its point lists", LogLevel::warning);
        return;
    }
    growTo(VertexList, static_cast<uint32_t>(vertexSum));
    growTo(IndexList, static_cast<uint32_t>(indexSum));
    for (uint32_t b = 0; b < bufferTotal; ++b) {
        const IMeshBuffer* buffer = ShadowMesh->bufferAt(b);
        if (!buffer)
            continue;
        const uint32_t vertexCount = buffer->vertexTotal();
        // A buffer without vertices adds no indices, because even the fallback index 0 would name
        // a vertex it does not have.
        for (uint32_t i = 0; vertexCount && i < buffer->indexTotal(); ++i) {
            const uint32_t index = buffer->indexAt(i);
            // An index that names no vertex of its buffer points at the buffer's first vertex.
            IndexList[IndexTotal++] = (index < vertexCount ? index : 0) + VertexTotal;
        }
        // VertexTotal may grow only after this buffer's indices are written, as they use it as
        // their offset. If the first buffer has 4 vertices, index 2 of the second becomes 6.
        for (uint32_t i = 0; i < vertexCount; ++i)
            VertexList[VertexTotal++] = buffer->positionOf(i);
    }

    vxr::IVideoDriver* driver = manager_ ? manager_->driver() : nullptr;
    if (!driver)
        return;
    const uint32_t lights = driver->lightCount();
    // The flat vertex list is in mesh coordinates, so each light is moved into that space by the
    // inverse of this matrix.
    const CMatrix4<float>& world = parent_->worldTransform();
    CMatrix4<float> toLocal;
    if (!world.computeInverse(toLocal))
        toLocal = world;
    const vector3d<float> parentPosition = parent_->worldPosition();
    for (uint32_t i = 0; i < lights; ++i) {
        const vxr::SLight* light = driver->lightAt(i);
        if (!light || !light->CastShadows)
            continue;
        const vector3d<float> d = light->Position - parentPosition;
        // Squared lengths avoid a root, and double keeps large float distances from overflowing.
        // With radius 10 the limit is 400: a light 20 units away counts, one 21 away (441) does
        // not.
        const double squared = static_cast<double>(d.x) * d.x + static_cast<double>(d.y) * d.y + static_cast<double>(d.z) * d.z;
        const double radius = light->Radius;
        if (squared <= radius * radius * 4.0) {
            vector3d<float> position = light->Position;
            toLocal.transformPoint(position);
            buildVolume(position);
        }
    }
}

void CShadowVolumeSceneNode::buildVolume(const vector3d<float>& lightPosition)
{
    const int32_t needed = static_cast<int32_t>(IndexTotal * 5);
    // A slot from an earlier rebuild is reused when there is one. Its buffer only grows, and the
    // old points need no copying since Count restarts at 0.
    if (VolumesUsed == Volumes.size()) {
        SShadowVolume v;
        v.Size = needed;
        v.Points = needed ? new vector3d<float>[static_cast<size_t>(needed)]() : nullptr;
        Volumes.push_back(v);
    } else {
        SShadowVolume& v = Volumes[VolumesUsed];
        if (v.Size < needed) {
            delete[] v.Points;
            v.Points = new vector3d<float>[static_cast<size_t>(needed)]();
            v.Size = needed;
        }
        v.Count = 0;
    }
    // Taken only after the push_back above, which may move the array's storage.
    SShadowVolume& volume = Volumes[VolumesUsed];
    ++VolumesUsed;

    const uint32_t faces = IndexTotal / 3;
    growTo(EdgeList, faces * 6);
    // Far points are a vertex minus this vector. A light at (0, 10, 0) with Infinity 1000 gives
    // (0, 10000, 0), so vertex (1, 2, 0) is pushed to (1, -9998, 0).
    vector3d<float> far = lightPosition * Infinity;
    // A light at the parent's origin would give no direction, leaving the facing test and the
    // extrusion with a zero vector.
    if (far.equals(vector3d<float>(0, 0, 0), 0.000001f))
        far = vector3d<float>(0.0001f, 0.0001f, 0.0001f);

    uint32_t edgeCount = 0;
    for (uint32_t f = 0; f < faces; ++f) {
        const uint32_t i = IndexList[f * 3], j = IndexList[f * 3 + 1], k = IndexList[f * 3 + 2];
        const vector3d<float>& a = VertexList[i];
        const vector3d<float>& b = VertexList[j];
        const vector3d<float>& c = VertexList[k];
        vector3d<float> normal = (b - a).cross(c - a);
        normal.normalize();
        if (normal.dot(far) > 0.0f)
            continue;
        // Three edges of two indices fill six entries, so the first kept face uses 0 to 5 and the
        // next, with edgeCount 3, uses 6 to 11.
        EdgeList[edgeCount * 2] = i;
        EdgeList[edgeCount * 2 + 1] = j;
        EdgeList[edgeCount * 2 + 2] = j;
        EdgeList[edgeCount * 2 + 3] = k;
        EdgeList[edgeCount * 2 + 4] = k;
        EdgeList[edgeCount * 2 + 5] = i;
        edgeCount += 3;
        // Z-fail counting needs closed volumes, so the face is added as a near cap with reversed
        // winding and again as a far cap. The bound leaves room for six points: with Size 60 the
        // last block may start at 54.
        if (UseZFail && volume.Points && volume.Count < volume.Size - 5) {
            vector3d<float>* p = volume.Points + volume.Count;
            p[0] = a;
            p[1] = c;
            p[2] = b;
            p[3] = a - far;
            p[4] = b - far;
            p[5] = c - far;
            volume.Count += 6;
        }
    }
    // Each edge of a kept face becomes a side quad of two triangles. An edge shared by two kept
    // faces is emitted for both, in opposite directions where the mesh is wound consistently.
    for (uint32_t e = 0; e < edgeCount; ++e) {
        if (!volume.Points || volume.Count >= volume.Size - 5)
            break;
        const vector3d<float>& p1 = VertexList[EdgeList[e * 2]];
        const vector3d<float>& p2 = VertexList[EdgeList[e * 2 + 1]];
        const vector3d<float> p3 = p1 - far, p4 = p2 - far;
        vector3d<float>* p = volume.Points + volume.Count;
        p[0] = p1;
        p[1] = p2;
        p[2] = p3;
        p[3] = p2;
        p[4] = p4;
        p[5] = p3;
        volume.Count += 6;
    }
}

void CShadowVolumeSceneNode::draw()
{
    vxr::IVideoDriver* driver = manager_ ? manager_->driver() : nullptr;
    if (!driver || !VolumesUsed || !parent_)
        return;
    driver->setTransformMatrix(1, parent_->worldTransform());
    for (uint32_t i = 0; i < VolumesUsed; ++i)
        driver->submitShadowVolume(Volumes[i].Points, static_cast<uint32_t>(Volumes[i].Count), UseZFail);
    if (debugFlags_ & 8) {
        vxr::SMaterial material;
        material.Lighting = 0;
        material.Wireframe = 1;
        material.ZBuffer = 1;
        driver->applyMaterial(material);
        driver->setTransformMatrix(1, identityMatrix());
        for (uint32_t i = 0; i < VolumesUsed; ++i)
            driver->drawPrimitives(Volumes[i].Points, static_cast<uint32_t>(Volumes[i].Count), nullptr, 0, 0, 3, 0);
    }
}

} // namespace vxs
} // namespace vxe
