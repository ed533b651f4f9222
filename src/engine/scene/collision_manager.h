#pragma once
// Geometric questions about the scene: the line from the camera through a
// pixel, the pixel that shows a 3-D position, and the node a line, a pixel
// or the camera's view line picks by its box.
#include <cstdint>
#include <vector>

#include "engine/scene/camera_node.h"

namespace vxe {
namespace vxs {

// The selector operations answer as for an empty scene unless overridden.
class ISceneCollisionManager : public virtual IReferenceCounted {
public:
    // The first triangle of the selector the segment hits (nearest to its start).
    virtual bool rayCollision(const segment3d<float>& line, ITriangleSelector* selector, vector3d<float>& outPoint,
                              triangle3d<float>& outTriangle, ISceneNode*& outNode)
    {
        (void)line, (void)selector, (void)outPoint, (void)outTriangle, (void)outNode;
        return false;
    }
    // Where an ellipsoid moving by `velocity` (then falling by `gravity`)
    // ends up when it slides along the selector's triangles.
    virtual vector3d<float> resolveEllipsoidMove(ITriangleSelector* selector, const vector3d<float>& position,
                                                 const vector3d<float>& radius, const vector3d<float>& velocity,
                                                 triangle3d<float>& outTriangle, vector3d<float>& outHitPoint, bool& outFalling,
                                                 ISceneNode*& outNode, float clearance = 0.0001f,
                                                 const vector3d<float>& gravity = vector3d<float>(0, 0, 0))
    {
        (void)selector, (void)radius, (void)velocity, (void)outTriangle, (void)outHitPoint, (void)outFalling, (void)outNode,
            (void)clearance, (void)gravity;
        return position;
    }
    virtual segment3d<float> rayThroughScreenPoint(const vector2d<int>& pixel, ICameraSceneNode* camera = nullptr) = 0;
    virtual vector2d<int> screenPointOfFixed(const int32_t position[3], ICameraSceneNode* camera = nullptr) = 0;
    virtual vector2d<int> screenPointOfInt(const int32_t position[3], ICameraSceneNode* camera = nullptr) = 0;
    virtual vector2d<int> screenPointOf(const vector3d<float>& position, ICameraSceneNode* camera = nullptr) = 0;
    virtual ISceneNode* nodeAtScreenPoint(const vector2d<int>& pixel, int32_t idMask = 0, bool skipDebugObjects = false,
                                          ISceneNode* root = nullptr) = 0;
    virtual ISceneNode* nodeAlongRay(const segment3d<float>& line, int32_t idMask = 0, bool skipDebugObjects = false,
                                     ISceneNode* root = nullptr) = 0;
    virtual ISceneNode* nodeAheadOfCamera(ICameraSceneNode* camera, int32_t idMask = 0, bool skipDebugObjects = false) = 0;
    // The node whose selector's triangles the line hits nearest to its start.
    virtual ISceneNode* nodeAndPointAlongRay(const segment3d<float>& line, vector3d<float>& outPoint, triangle3d<float>& outTriangle,
                                             int32_t idMask = 0, ISceneNode* root = nullptr, bool skipDebugObjects = false)
    {
        (void)line, (void)outPoint, (void)outTriangle, (void)idMask, (void)root, (void)skipDebugObjects;
        return nullptr;
    }
};

// Screen points of huge or non-finite coordinates saturate at the 32-bit range.
class CSceneCollisionManager : public ISceneCollisionManager {
public:
    CSceneCollisionManager(ISceneManager* manager, vxr::IVideoDriver* driver);
    ~CSceneCollisionManager() override;

    // Moving ellipsoid of one resolveEllipsoidMove.
    struct SMoveRecord {
        vector3d<float> radii, worldVelocity, worldPosition, spaceVelocity, unitVelocity, spacePosition;
        bool anyHit = false;
        float closestHit = 0;
        vector3d<float> hitPoint;
        triangle3d<float> hitTriangle;
        int32_t hitIndex = -1;
        int32_t hitCount = 0;
        float clearance = 0;
        ITriangleSelector* querySelector = nullptr;
    };

    bool rayCollision(const segment3d<float>& line, ITriangleSelector* selector, vector3d<float>& outPoint,
                      triangle3d<float>& outTriangle, ISceneNode*& outNode) override;
    vector3d<float> resolveEllipsoidMove(ITriangleSelector* selector, const vector3d<float>& position, const vector3d<float>& radius,
                                         const vector3d<float>& velocity, triangle3d<float>& outTriangle,
                                         vector3d<float>& outHitPoint, bool& outFalling, ISceneNode*& outNode,
                                         float clearance = 0.0001f,
                                         const vector3d<float>& gravity = vector3d<float>(0, 0, 0)) override;

    segment3d<float> rayThroughScreenPoint(const vector2d<int>& pixel, ICameraSceneNode* camera = nullptr) override;
    vector2d<int> screenPointOfFixed(const int32_t position[3], ICameraSceneNode* camera = nullptr) override;
    vector2d<int> screenPointOfInt(const int32_t position[3], ICameraSceneNode* camera = nullptr) override;
    vector2d<int> screenPointOf(const vector3d<float>& position, ICameraSceneNode* camera = nullptr) override;
    ISceneNode* nodeAtScreenPoint(const vector2d<int>& pixel, int32_t idMask = 0, bool skipDebugObjects = false,
                                  ISceneNode* root = nullptr) override;
    ISceneNode* nodeAlongRay(const segment3d<float>& line, int32_t idMask = 0, bool skipDebugObjects = false,
                             ISceneNode* root = nullptr) override;
    ISceneNode* nodeAheadOfCamera(ICameraSceneNode* camera, int32_t idMask = 0, bool skipDebugObjects = false) override;
    ISceneNode* nodeAndPointAlongRay(const segment3d<float>& line, vector3d<float>& outPoint, triangle3d<float>& outTriangle,
                                     int32_t idMask = 0, ISceneNode* root = nullptr, bool skipDebugObjects = false) override;

private:
    vector3d<float> slideStep(int depth, SMoveRecord& record, const vector3d<float>& pos, const vector3d<float>& vel);
    static bool sweepTriangle(SMoveRecord& record, const triangle3d<float>& triangle);
    void pickWalkSelectors(ISceneNode* node, const segment3d<float>& line, int32_t mask, bool skipDebug, float& best,
                           ISceneNode*& bestNode, vector3d<float>& outPoint, triangle3d<float>& outTriangle);
    // Fetches up to the selector's count of triangles into the scratch buffer.
    triangle3d<float>* scratchFor(ITriangleSelector* selector, int32_t& total);

    void pickWalk(ISceneNode* node, segment3d<float>& line, int32_t mask, bool skipDebug, float& best, ISceneNode*& bestNode);

    ISceneManager* manager_; // not held
    vxr::IVideoDriver* driver_;
    std::vector<triangle3d<float>> scratch_;
};

} // namespace vxs
} // namespace vxe
