/*
 * Turns pixels into world lines and world positions into pixels, picks scene nodes by box or by
 * triangle, and slides an ellipsoid along triangles. Screen picking chains these steps: a line is
 * built from the camera's view volume, then a recursive walk over the node tree keeps the nearest
 * match in variables passed by reference. Segment tests and ellipsoid moves both ask a triangle
 * selector for candidates and receive them in one shared scratch buffer, so each query overwrites
 * the triangles of the one before. An ellipsoid move works in a space divided by the radii, where
 * the ellipsoid is a unit sphere, and carries its state between steps in one move record.
 */
#include "engine/scene/collision_manager.h"

#include <algorithm>
#include <cmath>

#include "engine/foundation/video_interfaces.h"

namespace vxe {
namespace vxs {

namespace {

// The largest finite float, used as the starting "nothing found yet" distance that a real hit has
// to undercut.
const float largest = 3.4028235e38f;

// floor(v + 0.5) in double, saturated at the 32-bit range (non-finite: 0).
int32_t roundedSaturated(double v)
{
    // Halves go up, also below zero: 2.5 becomes 3 and -2.5 becomes -2.
    const double r = std::floor(v + 0.5);
    // Only NaN differs from itself. Infinities pass this test and are caught by the two range
    // checks below.
    if (!(r == r))
        return 0;
    // The range has to be checked before the cast, because converting a double that does not fit
    // an int32_t is undefined behaviour.
    if (r >= 2147483647.0)
        return 2147483647;
    if (r <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int32_t>(r);
}

// Takes a 64-bit sum because a coordinate that is already saturated at 2147483647 would overflow
// 32 bits once half the view width is added.
int32_t saturatedSum(int64_t v)
{
    return v > 2147483647 ? 2147483647 : (v < -2147483647 - 1 ? -2147483647 - 1 : static_cast<int32_t>(v));
}

vector3d<float> cornerOf(const SViewVolume& v, SViewVolume::Plane a, SViewVolume::Plane b)
{
    vector3d<float> p;
    // Planes that share no single point, such as parallel ones, give the origin instead of an
    // undefined corner.
    if (!v.planes[SViewVolume::Far].intersectWithPlanes(v.planes[a], v.planes[b], p))
        return vector3d<float>(0, 0, 0);
    return p;
}

// The smaller root of a r^2 + b r + c in (0, maxR), if any.
bool smallestRoot(float a, float b, float c, float maxR, float& root)
{
    // Works for either sign of a. With a = 1, b = -5, c = 4 the determinant is 9 and the roots are
    // 1 and 4. With all signs reversed the same roots come out as 4 and 1, which is why they are
    // swapped into order below; the edge test in sweepTriangle passes such a negative a.
    const float det = b * b - 4.0f * a * c;
    if (det < 0.0f)
        return false;
    const float q = static_cast<float>(std::sqrt(static_cast<double>(det)));
    float r1 = (-b - q) / (2.0f * a);
    float r2 = (q - b) / (2.0f * a);
    if (r1 > r2)
        std::swap(r1, r2);
    // Both bounds are exclusive. A caller that passes its best time so far as maxR therefore gets
    // only strictly earlier contacts.
    if (r1 > 0.0f && r1 < maxR) {
        root = r1;
        return true;
    }
    // Reached when the smaller root is out of range, for instance negative because the contact
    // began before the move.
    if (r2 > 0.0f && r2 < maxR) {
        root = r2;
        return true;
    }
    return false;
}

} // namespace

CSceneCollisionManager::CSceneCollisionManager(ISceneManager* manager, vxr::IVideoDriver* driver) : manager_(manager), driver_(driver)
{
    // The driver is reference counted, so this grab must stay paired with the drop in the
    // destructor. The manager is not grabbed and has to outlive this object.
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
    // Without an explicit camera the scene's active one is used, and there may be none.
    if (!camera)
        camera = manager_->activeCamera();
    if (!camera || !driver_)
        return line;
    const SViewVolume& v = camera->viewVolume();
    // Three corners of the far plane are enough to span it: one origin, one vector across and one
    // down.
    const vector3d<float> farLeftUp = cornerOf(v, SViewVolume::Top, SViewVolume::Left);
    const vector3d<float> farRightUp = cornerOf(v, SViewVolume::Top, SViewVolume::Right);
    const vector3d<float> farLeftDown = cornerOf(v, SViewVolume::Bottom, SViewVolume::Left);
    const vector3d<float> leftToRight = farRightUp - farLeftUp;
    const vector3d<float> upToDown = farLeftDown - farLeftUp;
    const rect<int>& r = driver_->viewRect();
    // The pixel becomes a fraction of the view size. In an 800 by 600 view, pixel (400, 150) gives
    // dx = 0.5 and dy = 0.25, a point halfway across and a quarter of the way down the far plane.
    const float dx = static_cast<float>(pixel.x) / static_cast<float>(static_cast<uint32_t>(r.maxX - r.minX));
    const float dy = static_cast<float>(pixel.y) / static_cast<float>(static_cast<uint32_t>(r.maxY - r.minY));
    // Orthographic view lines are parallel, so the start shifts across the view by the same offset
    // from the centre as the end; the middle pixel has an offset of zero. In perspective all lines
    // start at the camera.
    if (camera->isOrthographic())
        line.start = v.cameraPosition + leftToRight * (dx - 0.5f) + upToDown * (dy - 0.5f);
    else
        line.start = v.cameraPosition;
    line.end = farLeftUp + leftToRight * dx + upToDown * dy;
    return line;
}

vector2d<int> CSceneCollisionManager::screenPointOf(const vector3d<float>& p, ICameraSceneNode* camera)
{
    // Two different marker results exist: (-1000, -1000) means there was nothing to project with,
    // (-10000, -10000) further down means the point lies behind the camera.
    if (!manager_ || !driver_)
        return vector2d<int>(-1000, -1000);
    if (!camera)
        camera = manager_->activeCamera();
    if (!camera)
        return vector2d<int>(-1000, -1000);
    const rect<int>& r = driver_->viewRect();
    const uint32_t halfW = static_cast<uint32_t>(r.maxX - r.minX) / 2;
    const uint32_t halfH = static_cast<uint32_t>(r.maxY - r.minY) / 2;
    // The view transform is applied first, then the projection. The view adjustment matrix is not
    // part of this product.
    const CMatrix4<float> m = camera->projection() * camera->viewTransform();
    const float in[4] = {p.x, p.y, p.z, 1.0f};
    float out[4];
    m.multiplyWith1x4(in, out);
    if (out[3] < 0.0f)
        return vector2d<int>(-10000, -10000);
    // A w of exactly zero is replaced by a divisor of one, which avoids dividing by zero.
    const float zDiv = out[3] == 0.0f ? 1.0f : 1.0f / out[3];
    const int32_t y = roundedSaturated(static_cast<double>(zDiv * out[1] * static_cast<float>(halfH)));
    const int32_t x = roundedSaturated(static_cast<double>(static_cast<float>(halfW) * zDiv * out[0]));
    // The centre of the view is the origin and y is flipped, since screen rows grow downwards. For
    // an 800 by 600 view and out = (2, 1, _, 4), the offsets are x = 400 * 0.25 * 2 = 200 and y =
    // 0.25 * 1 * 300 = 75, so the result is (600, 225).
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
    // The input is 16.16 fixed point: 65536 stands for 1.0 and 98304 for 1.5.
    const float k = 1.0f / 65536.0f;
    return screenPointOf(vector3d<float>(static_cast<float>(position[0]) * k, static_cast<float>(position[1]) * k,
                                         static_cast<float>(position[2]) * k),
                         camera);
}

// Depth-first walk that tests the descendants of node but not node itself. Both line and best are
// shared by the whole walk: each match shortens the line, so that boxes beyond it fail the later
// intersection tests.
void CSceneCollisionManager::pickWalk(ISceneNode* node, segment3d<float>& line, int32_t mask, bool skipDebug, float& best,
                                      ISceneNode*& bestNode)
{
    for (ISceneNode* child : node->children()) {
        // A node that is not shown takes its whole subtree out of the walk. A node that only fails
        // the mask or debug test is passed over, and its children are still visited.
        if (!child->isShown())
            continue;
        const bool tested = (mask == 0 || (child->identifier() & mask) != 0) && !(skipDebug && child->IsDebugObject);
        if (tested) {
            CMatrix4<float> inv;
            // Without an inverse the line cannot be brought into the node's coordinates; the node
            // and its subtree are skipped.
            if (!child->worldTransform().computeInverse(inv))
                continue;
            // The box is axis-aligned only in the node's own coordinates, so the line is moved
            // there for the test. The direction dir stays in world space because it is used to
            // shorten the world line.
            vector3d<float> os = line.start, oe = line.end;
            inv.transformPoint(os);
            inv.transformPoint(oe);
            const box3d<float>& box = child->localBounds();
            vector3d<float> dir = line.getVector();
            dir.normalize();
            const segment3d<float> objectLine{os, oe};
            // A line that starts inside the box has no entry face to measure to, so the squared
            // distance from the start to the box centre, in node coordinates, ranks the node
            // instead.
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
                    // Three corner indices per face, with opposite faces stored as neighbouring
                    // pairs. The skip at the end of the loop depends on this pairing, and the
                    // corner order decides which way each plane's normal points.
                    const int faces[6][3] = {{0, 1, 5}, {6, 7, 3}, {2, 3, 1}, {4, 5, 7}, {1, 3, 7}, {2, 0, 4}};
                    float bestBorder = largest;
                    float recorded = -1.0f;
                    for (int f = 0; f < 6; ++f) {
                        plane3d<float> plane;
                        plane.setFromPoints(c[faces[f][0]], c[faces[f][1]], c[faces[f][2]]);
                        // Only faces whose front side looks towards the start can be where the
                        // line enters the box.
                        if (!(plane.distanceTo(line.start) > 0.000001f))
                            continue;
                        vector3d<float> hit;
                        if (plane.intersectWithLine(line.start, dir, hit)) {
                            const float d = line.start.distanceSquaredTo(hit);
                            if (d < best) {
                                vector3d<float> local = hit;
                                inv.transformPoint(local);
                                // The planes are unbounded, so a hit may lie outside the actual
                                // face. For each axis this takes the distance to the nearer box
                                // side, then keeps the largest of the three. In a box from -1 to
                                // 1, the hit (-1, 0.5, 0) gives 0, 0.5 and 1, so a border of 1;
                                // (-1, 3, 0) gives 2. The face with the smallest border supplies
                                // the distance.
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
                    // The negative start value of recorded means that no face gave a hit nearer
                    // than the best so far.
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
    // The walk shortens its line as it finds matches, so it works on a copy and the caller's line
    // stays intact.
    segment3d<float> copy = line;
    pickWalk(root, copy, idMask, skipDebugObjects, best, bestNode);
    return bestNode;
}

ISceneNode* CSceneCollisionManager::nodeAtScreenPoint(const vector2d<int>& pixel, int32_t idMask, bool skipDebugObjects,
                                                      ISceneNode* root)
{
    const segment3d<float> line = rayThroughScreenPoint(pixel, nullptr);
    // A segment whose ends nearly coincide has no usable direction, so it picks nothing.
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
    // The search reaches as far as the far distance, however near or far the look target is; the
    // target gives only the direction.
    line.end = line.start + dir * camera->farDistance();
    return nodeAlongRay(line, idMask, skipDebugObjects, nullptr);
}

// The buffer only grows and is shared by all triangle queries. The returned pointer holds until a
// later call enlarges the buffer, and its contents until the next query fills it.
triangle3d<float>* CSceneCollisionManager::scratchFor(ITriangleSelector* selector, int32_t& total)
{
    total = std::max(0, selector->triangleCount());
    if (scratch_.size() < static_cast<size_t>(total))
        scratch_.resize(static_cast<size_t>(total));
    return scratch_.data();
}

bool CSceneCollisionManager::rayCollision(const segment3d<float>& line, ITriangleSelector* selector, vector3d<float>& outPoint,
                                          triangle3d<float>& outTriangle, ISceneNode*& outNode)
{
    if (!selector)
        return false;
    int32_t total = 0;
    triangle3d<float>* tris = scratchFor(selector, total);
    int32_t count = 0;
    selector->collectAlongLine(tris, total, count, line, nullptr);
    // Keeps the loop within the buffer, whatever count the selector reports.
    count = std::min(count, total);

    vector3d<float> dir = line.getVector();
    dir.normalize();
    const float lengthSq = line.start.distanceSquaredTo(line.end);
    float nearest = largest;
    const float minX = std::min(line.start.x, line.end.x), maxX = std::max(line.start.x, line.end.x);
    const float minY = std::min(line.start.y, line.end.y), maxY = std::max(line.start.y, line.end.y);
    const float minZ = std::min(line.start.z, line.end.z), maxZ = std::max(line.start.z, line.end.z);
    bool found = false;
    for (int32_t i = 0; i < count; ++i) {
        const triangle3d<float>& t = tris[i];
        // Cheap rejection first: a triangle lying wholly on one side of the segment's bounding box
        // cannot touch the segment.
        if ((t.pointA.x < minX && t.pointB.x < minX && t.pointC.x < minX) ||
            (t.pointA.x > maxX && t.pointB.x > maxX && t.pointC.x > maxX) ||
            (t.pointA.y < minY && t.pointB.y < minY && t.pointC.y < minY) ||
            (t.pointA.y > maxY && t.pointB.y > maxY && t.pointC.y > maxY) ||
            (t.pointA.z < minZ && t.pointB.z < minZ && t.pointC.z < minZ) ||
            (t.pointA.z > maxZ && t.pointB.z > maxZ && t.pointC.z > maxZ))
            continue;
        vector3d<float> hit;
        if (!t.getIntersectionOfPlaneWithLine(line.start, dir, hit) || !t.isPointInside(hit))
            continue;
        const float d1 = hit.distanceSquaredTo(line.start);
        const float d2 = hit.distanceSquaredTo(line.end);
        // The plane test treats the segment as an endless line, so the hit must be closer to both
        // ends than they are to each other. On a segment from 0 to 10, a hit at 12 is too far from
        // the start and one at -1 too far from the end. Hits exactly on an end are rejected too.
        // On equal distances the earlier triangle stays.
        if (d1 < lengthSq && d2 < lengthSq && d1 < nearest) {
            nearest = d1;
            outTriangle = t;
            outPoint = hit;
            outNode = selector->nodeOfTriangle(i);
            found = true;
        }
    }
    return found;
}

// Sweeps the unit sphere along spaceVelocity against one triangle already scaled into sphere
// space. Time t runs from 0 to 1 over the move. The face is tried first, then corners and edges;
// the record changes only if the contact is nearer than the one it holds.
bool CSceneCollisionManager::sweepTriangle(SMoveRecord& r, const triangle3d<float>& tri)
{
    plane3d<float> plane;
    plane.setFromPoints(tri.pointA, tri.pointB, tri.pointC);
    const vector3d<float>& n = plane.normal;
    // Moving along the normal means leaving the front side, so such triangles do not block.
    if (n.dot(r.unitVelocity) > 0.0f)
        return false;
    const float s = plane.distanceTo(r.spacePosition);
    const float nv = n.dot(r.spaceVelocity);
    bool embedded = false;
    float t0 = 0.0f;
    // Movement parallel to the plane would make the divisions below blow up. The sphere then
    // either stays clear of the plane for the whole move or cuts it throughout, which leaves only
    // corners and edges to test.
    if (std::fabs(static_cast<double>(nv)) < 0.000001) {
        if (std::fabs(static_cast<double>(s)) >= 1.0)
            return false;
        embedded = true;
    } else {
        // Times at which the centre is one radius behind and one radius in front of the plane.
        // With s = 3 and nv = -4 they are 1 and 0.5; after the swap the sphere meets the plane at
        // 0.5 and leaves it at 1.
        t0 = (-1.0f - s) / nv;
        float t1 = (1.0f - s) / nv;
        if (t0 > t1)
            std::swap(t0, t1);
        if (t0 > 1.0f || t1 < 0.0f)
            return false;
        t0 = std::min(1.0f, std::max(0.0f, t0));
    }
    bool found = false;
    float t = 1.0f;
    vector3d<float> point;
    if (!embedded) {
        // The sphere's surface point nearest the plane at the moment of first touch. If it lies in
        // the triangle, no corner or edge can be met earlier, so those tests are skipped.
        const vector3d<float> p = r.spacePosition - n + r.spaceVelocity * t0;
        if (tri.isPointInside(p)) {
            found = true;
            t = t0;
            point = p;
        }
    }
    if (!found) {
        const float av = r.spaceVelocity.lengthSquared();
        const vector3d<float>* corners[3] = {&tri.pointA, &tri.pointB, &tri.pointC};
        for (const vector3d<float>* P : corners) {
            // Solves for the time when the centre is exactly one unit, the sphere's radius, from
            // the corner.
            const float b = 2.0f * r.spaceVelocity.dot(r.spacePosition - *P);
            const float c = (*P - r.spacePosition).lengthSquared() - 1.0f;
            float root;
            if (smallestRoot(av, b, c, t, root)) {
                t = root;
                found = true;
                point = *P;
            }
        }
        for (int e = 0; e < 3; ++e) {
            const vector3d<float>& begin = *corners[e];
            const vector3d<float>& end = *corners[(e + 1) % 3];
            const vector3d<float> edge = end - begin;
            const vector3d<float> w = begin - r.spacePosition;
            const float ee = edge.lengthSquared();
            const float ev = edge.dot(r.spaceVelocity);
            const float ew = edge.dot(w);
            // The same condition for the distance to the endless line through the edge. Here a is
            // never positive apart from rounding, because ev * ev cannot exceed ee * av.
            const float a = ee * -av + ev * ev;
            const float b = ee * (2.0f * r.spaceVelocity.dot(w)) - 2.0f * ev * ew;
            const float c = ee * (1.0f - w.lengthSquared()) + ew * ew;
            float root;
            if (smallestRoot(a, b, c, t, root)) {
                // Position of the contact along the edge, 0 at begin and 1 at end. Outside that
                // range the sphere touches only the line's extension, and the root is dropped.
                const float f = (ev * root - ew) / ee;
                if (f >= 0.0f && f <= 1.0f) {
                    t = root;
                    found = true;
                    point = begin + edge * f;
                }
            }
        }
    }
    if (!found)
        return false;
    // Time is turned into a length in sphere space, the unit in which slideStep compares the hit
    // with the clearance.
    const float dist = t * r.spaceVelocity.getLength();
    if (r.anyHit && !(dist < r.closestHit))
        return false;
    r.closestHit = dist;
    r.hitPoint = point;
    r.anyHit = true;
    r.hitTriangle = tri;
    r.hitCount += 1;
    return true;
}

// Moves the sphere up to its first contact, then calls itself with the rest of the movement bent
// along the contact plane. Positions and velocities are in sphere space. The depth limit allows at
// most six sweeps, which ends the recursion in corners where each slide meets another surface.
vector3d<float> CSceneCollisionManager::slideStep(int depth, SMoveRecord& r, const vector3d<float>& pos, const vector3d<float>& vel)
{
    if (depth > 5)
        return pos;
    const float veryClose = r.clearance;
    r.spaceVelocity = vel;
    r.unitVelocity = vel;
    r.unitVelocity.normalize();
    r.spacePosition = pos;
    // Only the contact state of this step is reset. hitCount, hitIndex and hitTriangle carry over,
    // so resolveEllipsoidMove can still see contacts made before a final free step.
    r.anyHit = false;
    r.closestHit = largest;

    box3d<float> box;
    // The selector is queried with a world-space box around the whole move, widened by the radii.
    // At x = 10 with velocity 5 and radius 2 it spans 8 to 17. The matrix passed along scales
    // triangles into sphere space.
    box.reset(r.worldPosition);
    box.ExtendToPoint(r.worldPosition + r.worldVelocity);
    box.minEdge -= r.radii;
    box.maxEdge += r.radii;
    CMatrix4<float> scale;
    scale[0] = 1.0f / r.radii.x;
    scale[5] = 1.0f / r.radii.y;
    scale[10] = 1.0f / r.radii.z;

    int32_t total = 0;
    triangle3d<float>* tris = scratchFor(r.querySelector, total);
    int32_t count = 0;
    r.querySelector->collectInBox(tris, total, count, box, &scale);
    count = std::min(count, total);
    for (int32_t i = 0; i < count; ++i)
        if (sweepTriangle(r, tris[i]))
            r.hitIndex = i;
    if (!r.anyHit)
        return pos + vel;

    const vector3d<float> destination = pos + vel;
    vector3d<float> newBase = pos;
    if (r.closestHit >= veryClose) {
        vector3d<float> v = vel;
        // Stops short of the surface by the clearance: a hit at 0.5 with a clearance of 0.01 moves
        // the sphere by 0.49. The hit point is pulled back by the same amount, which keeps the
        // direction from it to the centre, and so the slide normal, unchanged.
        v.setLength(r.closestHit - veryClose);
        newBase = r.spacePosition + v;
        v.normalize();
        r.hitPoint -= v * veryClose;
    }
    vector3d<float> normal = newBase - r.hitPoint;
    normal.normalize();
    const float D = -normal.dot(r.hitPoint);
    // Projects the destination onto the plane through the hit point. With normal (0, 1, 0) and a
    // hit at the origin, (3, -2, 0) becomes (3, 0, 0): the part going into the surface is lost and
    // the rest slides on.
    const vector3d<float> newDestination = destination - normal * (normal.dot(destination) + D);
    const vector3d<float> newVel = newDestination - r.hitPoint;
    if (newVel.getLength() < veryClose)
        return newBase;
    return slideStep(depth + 1, r, newBase, newVel);
}

vector3d<float> CSceneCollisionManager::resolveEllipsoidMove(ITriangleSelector* selector, const vector3d<float>& position,
                                                             const vector3d<float>& radius, const vector3d<float>& velocity,
                                                             triangle3d<float>& outTriangle, vector3d<float>& outHitPoint,
                                                             bool& outFalling, ISceneNode*& outNode, float clearance,
                                                             const vector3d<float>& gravity)
{
    // The radii are used as divisors, so a zero in any of them returns the position unchanged,
    // with the output arguments left untouched.
    if (!selector || radius.x == 0.0f || radius.y == 0.0f || radius.z == 0.0f)
        return position;
    SMoveRecord r;
    r.radii = radius;
    r.worldVelocity = velocity;
    r.worldPosition = position;
    r.closestHit = largest;
    r.hitIndex = -1;
    r.hitCount = 0;
    r.clearance = clearance;
    r.querySelector = selector;
    // Dividing by the radii enters sphere space, and multiplying by them leaves it. With a y
    // radius of 2, a height of 10 becomes 5.
    vector3d<float> finalPos = slideStep(0, r, position / radius, velocity / radius);
    outFalling = false;
    if (!gravity.equals(vector3d<float>(0, 0, 0), 0.000001f)) {
        // The second pass starts where the first ended. The world position must follow, since
        // slideStep builds its query box from it.
        r.worldPosition = finalPos * radius;
        r.worldVelocity = gravity;
        // Cleared so that the count covers the gravity pass alone; falling means that this pass
        // touched nothing.
        r.hitCount = 0;
        finalPos = slideStep(0, r, finalPos, gravity / radius);
        outFalling = r.hitCount == 0;
    }
    // The triangle and node are written only if the last pass run had a contact, so callers should
    // not read them otherwise.
    if (r.hitCount != 0) {
        outTriangle.pointA = r.hitTriangle.pointA * radius;
        outTriangle.pointB = r.hitTriangle.pointB * radius;
        outTriangle.pointC = r.hitTriangle.pointC * radius;
        outNode = selector->nodeOfTriangle(r.hitIndex);
    }
    outHitPoint = r.hitPoint * radius;
    return finalPos * radius;
}

void CSceneCollisionManager::pickWalkSelectors(ISceneNode* node, const segment3d<float>& line, int32_t mask, bool skipDebug,
                                               float& best, ISceneNode*& bestNode, vector3d<float>& outPoint,
                                               triangle3d<float>& outTriangle)
{
    for (ISceneNode* child : node->children()) {
        // A node that fails these conditions is not tested itself, but its children are still
        // visited.
        if (child->selector() && child->isShown() && !(skipDebug && child->IsDebugObject) &&
            (mask == 0 || (child->identifier() & mask) != 0)) {
            CMatrix4<float> inv;
            // A matrix without an inverse drops the node together with its subtree.
            if (!child->worldTransform().computeInverse(inv))
                continue;
            segment3d<float> objectLine = line;
            inv.transformPoint(objectLine.start);
            inv.transformPoint(objectLine.end);
            vector3d<float> odir = objectLine.getVector();
            odir.normalize();
            // Results go into locals first, because a hit on this node may turn out farther away
            // than the best one and must not overwrite the outputs.
            vector3d<float> point;
            triangle3d<float> triangle;
            ISceneNode* hitNode = nullptr;
            // The box test in node coordinates is a cheap filter that spares the triangle query;
            // the triangle test itself uses the original world line.
            if (child->localBounds().intersectsWithLine(objectLine.getMiddle(), odir, objectLine.getLength() * 0.5f) &&
                rayCollision(line, child->selector(), point, triangle, hitNode)) {
                const float d = (point - line.start).lengthSquared();
                if (d < best) {
                    best = d;
                    outPoint = point;
                    outTriangle = triangle;
                    bestNode = child;
                }
            }
        }
        pickWalkSelectors(child, line, mask, skipDebug, best, bestNode, outPoint, outTriangle);
    }
}

ISceneNode* CSceneCollisionManager::nodeAndPointAlongRay(const segment3d<float>& line, vector3d<float>& outPoint,
                                                         triangle3d<float>& outTriangle, int32_t idMask, ISceneNode* root,
                                                         bool skipDebugObjects)
{
    if (!root)
        root = manager_ ? manager_->searchRoot() : nullptr;
    if (!root)
        return nullptr;
    float best = largest;
    ISceneNode* bestNode = nullptr;
    // The root itself is not tested, only its descendants. When nothing is hit, the result is null
    // and both outputs keep the caller's values.
    pickWalkSelectors(root, line, idMask, skipDebugObjects, best, bestNode, outPoint, outTriangle);
    return bestNode;
}

} // namespace vxs
} // namespace vxe
