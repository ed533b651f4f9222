#include "engine/scene/collision_manager.h"

#include <cmath>

#include "engine/foundation/video_interfaces.h"

namespace vxe {
namespace vxs {

namespace {

const float largest = 3.4028235e38f;

// floor(v + 0.5) in double, saturated at the 32-bit range (non-finite: 0).
int32_t roundedSaturated(double v)
{
    const double r = std::floor(v + 0.5);
    if (!(r == r))
        return 0;
    if (r >= 2147483647.0)
        return 2147483647;
    if (r <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int32_t>(r);
}

int32_t saturatedSum(int64_t v)
{
    return v > 2147483647 ? 2147483647 : (v < -2147483647 - 1 ? -2147483647 - 1 : static_cast<int32_t>(v));
}

vector3d<float> cornerOf(const SViewVolume& v, SViewVolume::Plane a, SViewVolume::Plane b)
{
    vector3d<float> p;
    if (!v.planes[SViewVolume::Far].intersectWithPlanes(v.planes[a], v.planes[b], p))
        return vector3d<float>(0, 0, 0);
    return p;
}

} // namespace

CSceneCollisionManager::CSceneCollisionManager(ISceneManager* manager, vxr::IVideoDriver* driver) : manager_(manager), driver_(driver)
{
    if (driver_)
        driver_->grab();
}

CSceneCollisionManager::~CSceneCollisionManager()
{
    if (driver_)
        driver_->drop();
}

segment3d<float> CSceneCollisionManager::rayThroughScreenPoint(const vector2d<int>& pixel, ICameraSceneNode* camera)
{
    segment3d<float> line;
    if (!manager_)
        return line;
    if (!camera)
        camera = manager_->activeCamera();
    if (!camera || !driver_)
        return line;
    const SViewVolume& v = camera->viewVolume();
    const vector3d<float> farLeftUp = cornerOf(v, SViewVolume::Top, SViewVolume::Left);
    const vector3d<float> farRightUp = cornerOf(v, SViewVolume::Top, SViewVolume::Right);
    const vector3d<float> farLeftDown = cornerOf(v, SViewVolume::Bottom, SViewVolume::Left);
    const vector3d<float> leftToRight = farRightUp - farLeftUp;
    const vector3d<float> upToDown = farLeftDown - farLeftUp;
    const rect<int>& r = driver_->viewRect();
    const float dx = static_cast<float>(pixel.x) / static_cast<float>(static_cast<uint32_t>(r.maxX - r.minX));
    const float dy = static_cast<float>(pixel.y) / static_cast<float>(static_cast<uint32_t>(r.maxY - r.minY));
    if (camera->isOrthographic())
        line.start = v.cameraPosition + leftToRight * (dx - 0.5f) + upToDown * (dy - 0.5f);
    else
        line.start = v.cameraPosition;
    line.end = farLeftUp + leftToRight * dx + upToDown * dy;
    return line;
}

vector2d<int> CSceneCollisionManager::screenPointOf(const vector3d<float>& p, ICameraSceneNode* camera)
{
    if (!manager_ || !driver_)
        return vector2d<int>(-1000, -1000);
    if (!camera)
        camera = manager_->activeCamera();
    if (!camera)
        return vector2d<int>(-1000, -1000);
    const rect<int>& r = driver_->viewRect();
    const uint32_t halfW = static_cast<uint32_t>(r.maxX - r.minX) / 2;
    const uint32_t halfH = static_cast<uint32_t>(r.maxY - r.minY) / 2;
    const CMatrix4<float> m = camera->projection() * camera->viewTransform();
    const float in[4] = {p.x, p.y, p.z, 1.0f};
    float out[4];
    m.multiplyWith1x4(in, out);
    if (out[3] < 0.0f)
        return vector2d<int>(-10000, -10000);
    const float zDiv = out[3] == 0.0f ? 1.0f : 1.0f / out[3];
    const int32_t y = roundedSaturated(static_cast<double>(zDiv * out[1] * static_cast<float>(halfH)));
    const int32_t x = roundedSaturated(static_cast<double>(static_cast<float>(halfW) * zDiv * out[0]));
    return vector2d<int>(saturatedSum(static_cast<int64_t>(x) + halfW), saturatedSum(static_cast<int64_t>(halfH) - y));
}

vector2d<int> CSceneCollisionManager::screenPointOfInt(const int32_t position[3], ICameraSceneNode* camera)
{
    return screenPointOf(vector3d<float>(static_cast<float>(position[0]), static_cast<float>(position[1]),
                                         static_cast<float>(position[2])),
                         camera);
}

vector2d<int> CSceneCollisionManager::screenPointOfFixed(const int32_t position[3], ICameraSceneNode* camera)
{
    const float k = 1.0f / 65536.0f;
    return screenPointOf(vector3d<float>(static_cast<float>(position[0]) * k, static_cast<float>(position[1]) * k,
                                         static_cast<float>(position[2]) * k),
                         camera);
}

void CSceneCollisionManager::pickWalk(ISceneNode* node, segment3d<float>& line, int32_t mask, bool skipDebug, float& best,
                                      ISceneNode*& bestNode)
{
    for (ISceneNode* child : node->children()) {
        if (!child->isShown())
            continue;
        const bool tested = (mask == 0 || (child->identifier() & mask) != 0) && !(skipDebug && child->IsDebugObject);
        if (tested) {
            CMatrix4<float> inv;
            if (!child->worldTransform().computeInverse(inv))
                continue;
            vector3d<float> os = line.start, oe = line.end;
            inv.transformPoint(os);
            inv.transformPoint(oe);
            const box3d<float>& box = child->localBounds();
            vector3d<float> dir = line.getVector();
            dir.normalize();
            const segment3d<float> objectLine{os, oe};
            if (box.isPointInside(os)) {
                const float d = os.distanceSquaredTo(box.getCenter());
                if (d < best) {
                    best = d;
                    bestNode = child;
                    line.end = line.start + dir * static_cast<float>(std::sqrt(static_cast<double>(d)));
                }
            } else {
                vector3d<float> odir = objectLine.getVector();
                odir.normalize();
                if (box.intersectsWithLine(objectLine.getMiddle(), odir, objectLine.getLength() * 0.5f)) {
                    box3d<float> worldBox = box;
                    child->worldTransform().transformBox(worldBox);
                    vector3d<float> c[8];
                    worldBox.getCorners(c);
                    const int faces[6][3] = {{0, 1, 5}, {6, 7, 3}, {2, 3, 1}, {4, 5, 7}, {1, 3, 7}, {2, 0, 4}};
                    float bestBorder = largest;
                    float recorded = -1.0f;
                    for (int f = 0; f < 6; ++f) {
                        plane3d<float> plane;
                        plane.setFromPoints(c[faces[f][0]], c[faces[f][1]], c[faces[f][2]]);
                        if (!(plane.distanceTo(line.start) > 0.000001f))
                            continue;
                        vector3d<float> hit;
                        if (plane.intersectWithLine(line.start, dir, hit)) {
                            const float d = line.start.distanceSquaredTo(hit);
                            if (d < best) {
                                vector3d<float> local = hit;
                                inv.transformPoint(local);
                                float border = 0.0f;
                                const float lx = std::fmin(std::fabs(box.minEdge.x - local.x), std::fabs(box.maxEdge.x - local.x));
                                const float ly = std::fmin(std::fabs(box.minEdge.y - local.y), std::fabs(box.maxEdge.y - local.y));
                                const float lz = std::fmin(std::fabs(box.minEdge.z - local.z), std::fabs(box.maxEdge.z - local.z));
                                border = std::fmax(lx, std::fmax(ly, lz));
                                if (border < bestBorder) {
                                    bestBorder = border;
                                    recorded = d;
                                }
                            }
                        }
                        if (f % 2 == 0)
                            ++f; // the opposite face cannot face the start too
                    }
                    if (recorded >= 0.0f) {
                        best = recorded;
                        bestNode = child;
                        line.end = line.start + dir * static_cast<float>(std::sqrt(static_cast<double>(recorded)));
                    }
                }
            }
        }
        pickWalk(child, line, mask, skipDebug, best, bestNode);
    }
}

ISceneNode* CSceneCollisionManager::nodeAlongRay(const segment3d<float>& line, int32_t idMask, bool skipDebugObjects, ISceneNode* root)
{
    if (!root)
        root = manager_ ? manager_->searchRoot() : nullptr;
    if (!root)
        return nullptr;
    float best = largest;
    ISceneNode* bestNode = nullptr;
    segment3d<float> copy = line;
    pickWalk(root, copy, idMask, skipDebugObjects, best, bestNode);
    return bestNode;
}

ISceneNode* CSceneCollisionManager::nodeAtScreenPoint(const vector2d<int>& pixel, int32_t idMask, bool skipDebugObjects,
                                                      ISceneNode* root)
{
    const segment3d<float> line = rayThroughScreenPoint(pixel, nullptr);
    if (line.start.equals(line.end, 0.000001f))
        return nullptr;
    return nodeAlongRay(line, idMask, skipDebugObjects, root);
}

ISceneNode* CSceneCollisionManager::nodeAheadOfCamera(ICameraSceneNode* camera, int32_t idMask, bool skipDebugObjects)
{
    if (!camera)
        return nullptr;
    segment3d<float> line;
    line.start = camera->worldPosition();
    vector3d<float> dir = camera->lookTarget() - line.start;
    dir.normalize();
    line.end = line.start + dir * camera->farDistance();
    return nodeAlongRay(line, idMask, skipDebugObjects, nullptr);
}

} // namespace vxs
} // namespace vxe
