#pragma once
// Geometric questions about the scene: the line from the camera through a
// pixel, the pixel that shows a 3-D position, and the node a line, a pixel
// or the camera's view line picks by its box.
#include <cstdint>

#include "engine/scene/camera_node.h"

namespace vxe {
namespace vxs {

class ISceneCollisionManager : public virtual IReferenceCounted {
public:
    virtual segment3d<float> rayThroughScreenPoint(const vector2d<int>& pixel, ICameraSceneNode* camera = nullptr) = 0;
    virtual vector2d<int> screenPointOfFixed(const int32_t position[3], ICameraSceneNode* camera = nullptr) = 0;
    virtual vector2d<int> screenPointOfInt(const int32_t position[3], ICameraSceneNode* camera = nullptr) = 0;
    virtual vector2d<int> screenPointOf(const vector3d<float>& position, ICameraSceneNode* camera = nullptr) = 0;
    virtual ISceneNode* nodeAtScreenPoint(const vector2d<int>& pixel, int32_t idMask = 0, bool skipDebugObjects = false,
                                          ISceneNode* root = nullptr) = 0;
    virtual ISceneNode* nodeAlongRay(const segment3d<float>& line, int32_t idMask = 0, bool skipDebugObjects = false,
                                     ISceneNode* root = nullptr) = 0;
    virtual ISceneNode* nodeAheadOfCamera(ICameraSceneNode* camera, int32_t idMask = 0, bool skipDebugObjects = false) = 0;
};

// Screen points of huge or non-finite coordinates saturate at the 32-bit range.
class CSceneCollisionManager : public ISceneCollisionManager {
public:
    CSceneCollisionManager(ISceneManager* manager, vxr::IVideoDriver* driver);
    ~CSceneCollisionManager() override;

    segment3d<float> rayThroughScreenPoint(const vector2d<int>& pixel, ICameraSceneNode* camera = nullptr) override;
    vector2d<int> screenPointOfFixed(const int32_t position[3], ICameraSceneNode* camera = nullptr) override;
    vector2d<int> screenPointOfInt(const int32_t position[3], ICameraSceneNode* camera = nullptr) override;
    vector2d<int> screenPointOf(const vector3d<float>& position, ICameraSceneNode* camera = nullptr) override;
    ISceneNode* nodeAtScreenPoint(const vector2d<int>& pixel, int32_t idMask = 0, bool skipDebugObjects = false,
                                  ISceneNode* root = nullptr) override;
    ISceneNode* nodeAlongRay(const segment3d<float>& line, int32_t idMask = 0, bool skipDebugObjects = false,
                             ISceneNode* root = nullptr) override;
    ISceneNode* nodeAheadOfCamera(ICameraSceneNode* camera, int32_t idMask = 0, bool skipDebugObjects = false) override;

private:
    void pickWalk(ISceneNode* node, segment3d<float>& line, int32_t mask, bool skipDebug, float& best, ISceneNode*& bestNode);

    ISceneManager* manager_; // not held
    vxr::IVideoDriver* driver_;
};

} // namespace vxs
} // namespace vxe
