#include "engine/scene/scene.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vxe;
using namespace vxe::vxs;

namespace {

struct PickScene {
    PickScene() : driver(vxr::makeBaseDriver(nullptr, vxl::dimension2du{240, 320}, 96)), manager(new CSceneManager(driver, nullptr))
    {
        collisions = manager->collisionManager();
    }
    ~PickScene()
    {
        manager->drop();
        driver->drop();
    }
    ICameraSceneNode* camera()
    {
        ICameraSceneNode* cam = manager->newCameraNode(nullptr, {0, 0, 0}, {0, 0, 100});
        cam->setFarDistance(100);
        cam->resume(0);
        // Its box is the whole view volume: kept out of the picking.
        cam->setShown(false);
        return cam;
    }
    ISceneNode* boxAt(const vector3d<float>& p, int32_t id, ISceneNode* parent = nullptr)
    {
        ISceneNode* n = manager->newEmptyNode(parent, id);
        n->setRelativePosition(p);
        n->RecomputeWorldTransform();
        return n;
    }
    vxr::IVideoDriver* driver;
    CSceneManager* manager;
    ISceneCollisionManager* collisions;
};

} // namespace

TEST(CollisionManager, ScreenPoints)
{
    PickScene s;
    ASSERT_NE(nullptr, s.collisions);
    EXPECT_TRUE(s.collisions->screenPointOf({0, 0, 5}) == vector2d<int>(-1000, -1000)); // no camera
    s.camera();
    EXPECT_TRUE(s.collisions->screenPointOf({0, 0, 5}) == vector2d<int>(120, 160));
    const int32_t fixedOnAxis[3] = {0, 0, 5 << 16};
    EXPECT_TRUE(s.collisions->screenPointOfFixed(fixedOnAxis) == vector2d<int>(120, 160));
    const int32_t intOnAxis[3] = {0, 0, 7};
    EXPECT_TRUE(s.collisions->screenPointOfInt(intOnAxis) == vector2d<int>(120, 160));
    EXPECT_TRUE(s.collisions->screenPointOf({0, 0, -5}) == vector2d<int>(-10000, -10000)); // behind
    // Off the axis: clip y = -1.7320508 x 1, w = 5: y' = floor(-55.43 + 0.5) = -55, screen y 160 + 55.
    EXPECT_TRUE(s.collisions->screenPointOf({0, 1, 5}) == vector2d<int>(120, 215));
    // Huge and non-finite coordinates saturate instead of overflowing.
    const vector2d<int> huge = s.collisions->screenPointOf({3e38f, 0, 1});
    EXPECT_LT(huge.x, -2147483000);
    const vector2d<int> nan = s.collisions->screenPointOf({std::nanf(""), 0, 1});
    EXPECT_EQ(120, nan.x);
}

TEST(CollisionManager, RaysAndPicking)
{
    PickScene s;
    EXPECT_EQ(nullptr, s.collisions->nodeAtScreenPoint({120, 160})); // no camera: zero line
    ICameraSceneNode* cam = s.camera();
    const segment3d<float> ray = s.collisions->rayThroughScreenPoint({120, 160});
    EXPECT_TRUE(ray.start.equals({0, 0, 0}, 1e-4f));
    EXPECT_NEAR(0.0f, ray.end.x, 1e-3f);
    EXPECT_NEAR(0.0f, ray.end.y, 1e-3f);
    EXPECT_NEAR(100.0f, ray.end.z, 1e-3f);

    ISceneNode* nearBox = s.boxAt({0, 0, 20}, 1);
    ISceneNode* farBox = s.boxAt({0, 0, 40}, 2);
    EXPECT_EQ(nearBox, s.collisions->nodeAtScreenPoint({120, 160}));
    EXPECT_EQ(nearBox, s.collisions->nodeAlongRay({{0, 0, 0}, {0, 0, 100}}));
    EXPECT_EQ(farBox, s.collisions->nodeAlongRay({{0, 0, 0}, {0, 0, 100}}, 2));
    EXPECT_EQ(nearBox, s.collisions->nodeAheadOfCamera(cam));
    EXPECT_EQ(nullptr, s.collisions->nodeAlongRay({{5, 5, 0}, {5, 5, 100}}));
    // Hidden nodes are skipped; debug objects when asked.
    nearBox->setShown(false);
    EXPECT_EQ(farBox, s.collisions->nodeAlongRay({{0, 0, 0}, {0, 0, 100}}));
    nearBox->setShown(true);
    nearBox->IsDebugObject = 1;
    EXPECT_EQ(farBox, s.collisions->nodeAlongRay({{0, 0, 0}, {0, 0, 100}}, 0, true));
    nearBox->IsDebugObject = 0;

    // With mask 4 a node of id 3 is not tested, but its child (id 4) is.
    ISceneNode* parent = s.boxAt({0, 0, 10}, 3);
    ISceneNode* child = s.boxAt({0, 0, 50}, 4, parent); // world z 60
    EXPECT_EQ(child, s.collisions->nodeAlongRay({{0, 0, 0}, {0, 0, 100}}, 4));
    EXPECT_EQ(parent, s.collisions->nodeAlongRay({{0, 0, 0}, {0, 0, 100}}));

    // A box holding the line's start is scored by the distance to its centre.
    ISceneNode* around = s.boxAt({0, 0, 0.5f}, 8);
    EXPECT_EQ(around, s.collisions->nodeAlongRay({{0, 0, 0}, {0, 0, 100}}, 8));
    EXPECT_EQ(around, s.collisions->nodeAlongRay({{0, 0, 0}, {0, 0, 100}}));
    EXPECT_EQ(nullptr, s.collisions->nodeAheadOfCamera(nullptr));
}
