/*
 * Checks how a camera-facing rectangle is built and drawn by reading back what a recording driver
 * received. The tests call draw on the billboard directly instead of rendering a frame, so the
 * recorded calls come from the billboard alone, and the fixture has to recompute world transforms
 * itself before a draw. The last test leaves drawing aside and follows size, shades and material
 * through the setters, the attributes and duplication.
 */
#include "engine/scene/billboard_node.h"

#include <gtest/gtest.h>

#include "engine/attributes/attributes.h"
#include "engine/scene/camera_node.h"
#include "engine/scene/scene.h"
#include "recording_driver.h"

using namespace vxe;
using namespace vxe::vxs;
using scenetest::RecordingDriver;

namespace {

struct BillboardScene {
    // The manager is built from the driver, so driver must stay declared before manager: members
    // are initialised in declaration order, whatever order this list has.
    BillboardScene() : driver(new RecordingDriver), manager(new CSceneManager(driver, nullptr)) {}
    ~BillboardScene()
    {
        manager->drop();
        driver->drop();
    }
    // The new camera becomes the one billboards turn to without a further call, so a draw after
    // this helper produces output.
    ICameraSceneNode* camera(const vector3d<float>& at, const vector3d<float>& target, const vector3d<float>& up)
    {
        ICameraSceneNode* cam = manager->newCameraNode(nullptr, at, target);
        cam->setUpDirection(up);
        cam->RecomputeWorldTransform();
        return cam;
    }
    // Red on top and blue at the bottom, so swapped shades show up in the vertex colours.
    IBillboardSceneNode* billboard(const vector3d<float>& at, float w, float h)
    {
        IBillboardSceneNode* b = manager->newBillboardNode(nullptr, {w, h}, at, -1, false, SColor32(0xFFFF0000u), SColor32(0xFF0000FFu));
        b->RecomputeWorldTransform();
        return b;
    }
    RecordingDriver* driver;
    CSceneManager* manager;
};

} // namespace

// Width 4, height 2: half-vectors of length 2 and 1. Looking along +z with
// up +y the horizontal one points to +x and the vertical one to -y; looking
// along +x it is -z and -y.
TEST(BillboardNode, CornersFaceTheCamera)
{
    struct Case {
        vector3d<float> target, at;
        vector3d<float> corner[4];
        // Points back against the viewing direction: looking along +z gives (0, 0, -1).
        vector3d<float> normal;
    } cases[] = {
        {{0, 0, 100}, {0, 0, 50}, {{2, -1, 50}, {2, 1, 50}, {-2, 1, 50}, {-2, -1, 50}}, {0, 0, -1}},
        {{100, 0, 0}, {50, 0, 0}, {{50, -1, -2}, {50, 1, -2}, {50, 1, 2}, {50, -1, 2}}, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        // A fresh scene for each case keeps the driver's records free of the previous one, so
        // transform 0 below belongs to this draw.
        BillboardScene s;
        s.camera({0, 0, 0}, c.target, {0, 1, 0});
        IBillboardSceneNode* b = s.billboard(c.at, 4, 2);
        b->draw();
        const std::vector<std::string> calls{"transform 1", "material", "triangles"};
        EXPECT_EQ(calls, s.driver->calls);
        // The corners are already world positions, hence the identity. With the node's own
        // transform applied too, the first case would land at z = 100 instead of 50.
        EXPECT_TRUE(s.driver->transforms[0] == identityMatrix());
        ASSERT_EQ(4u, s.driver->lastVertices.size());
        for (int i = 0; i < 4; ++i) {
            // Corner 0 is the position plus both half-vectors, 1 subtracts the vertical one, 2
            // subtracts both and 3 subtracts the horizontal one. In the first case corner 0 is (0,
            // 0, 50) + (2, 0, 0) + (0, -1, 0) = (2, -1, 50).
            EXPECT_TRUE(s.driver->lastVertices[i].position.equals(c.corner[i], 1e-5f)) << i;
            EXPECT_TRUE(s.driver->lastVertices[i].normal.equals(c.normal, 1e-6f)) << i;
        }
        // Two triangles share the diagonal from corner 0 to corner 2. Their winding decides which
        // side is the front, so the index order matters as much as the corners.
        EXPECT_EQ((std::vector<uint16_t>{0, 2, 1, 0, 3, 2}), s.driver->lastIndices);
        // Bottom shade on corners 0 and 3, top shade on 1 and 2; texture corners (1,1) (1,0) (0,0) (0,1).
        EXPECT_EQ(0xFF0000FFu, s.driver->lastVertices[0].colour.color);
        EXPECT_EQ(0xFFFF0000u, s.driver->lastVertices[1].colour.color);
        EXPECT_EQ(0xFFFF0000u, s.driver->lastVertices[2].colour.color);
        EXPECT_EQ(0xFF0000FFu, s.driver->lastVertices[3].colour.color);
        EXPECT_EQ(1.0f, s.driver->lastVertices[0].texCoord.x);
        EXPECT_EQ(0.0f, s.driver->lastVertices[1].texCoord.y);
        EXPECT_EQ(0.0f, s.driver->lastVertices[2].texCoord.x);
        EXPECT_EQ(1.0f, s.driver->lastVertices[3].texCoord.y);
    }
}

TEST(BillboardNode, DebugBoxAndMissingCamera)
{
    BillboardScene s;
    IBillboardSceneNode* b = s.billboard({0, 0, 5}, 6, 12);
    b->draw(); // no camera: nothing
    EXPECT_TRUE(s.driver->calls.empty());
    s.camera({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
    b->setDebugDataFlags(1);
    b->draw();
    // The box is drawn first with its own transform and material; the rectangle then sets both
    // again and does not depend on what the box left behind.
    const std::vector<std::string> calls{"transform 1", "material", "box", "transform 1", "material", "triangles"};
    EXPECT_EQ(calls, s.driver->calls);
    EXPECT_EQ(0x00D0C398u, s.driver->boxColours[0]);
    // The box is a cube although the billboard is not square: 6 by 12 reaches 3 in each direction,
    // and 8 by 4 in the next test reaches 2.
    EXPECT_TRUE(s.driver->boxes[0].maxEdge == vector3d<float>(3, 3, 3));
}

TEST(BillboardNode, SizeBoundsShadesAttributesAndDuplicates)
{
    BillboardScene s;
    IBillboardSceneNode* b = s.billboard({0, 0, 0}, 6, 12);
    EXPECT_TRUE(b->localBounds().minEdge == vector3d<float>(-3, -3, -3));
    EXPECT_EQ(kindCode('b', 'i', 'l', 'l'), b->kindCode());
    // Zeros become 1, the bounds use the zeros given.
    b->setBillboardSize({0, 0});
    EXPECT_EQ(1.0f, b->billboardSize().width);
    EXPECT_EQ(1.0f, b->billboardSize().height);
    EXPECT_TRUE(b->localBounds().maxEdge == vector3d<float>(0, 0, 0));

    b->setBillboardSize({8, 4});
    b->setShades(SColor32(0xFF112233u), SColor32(0xFF445566u));
    vxl::CAttributes a;
    b->writeAttributes(&a);
    EXPECT_EQ(8.0f, a.getFloat("Width"));
    EXPECT_EQ(0xFF112233u, a.getColor("Shade_Top").color);
    EXPECT_EQ(0xFF445566u, a.getColor("Shade_Down").color);
    // Starts at the default size, so the bounds checked below must have been rebuilt from the
    // width and height that were read.
    IBillboardSceneNode* read = s.manager->newBillboardNode();
    read->readAttributes(&a);
    EXPECT_EQ(4.0f, read->billboardSize().height);
    EXPECT_TRUE(read->localBounds().maxEdge == vector3d<float>(2, 2, 2));
    SColor32 top, bottom;
    read->shades(top, bottom);
    EXPECT_EQ(0xFF112233u, top.color);
    EXPECT_EQ(0xFF445566u, bottom.color);

    // A duplicate keeps size and material but gets white shades.
    b->materialAt(0).DiffuseColor = SColor32(0xFF010203u);
    auto* copy = static_cast<IBillboardSceneNode*>(b->duplicate());
    EXPECT_EQ(s.manager, copy->parent());
    EXPECT_EQ(8.0f, copy->billboardSize().width);
    EXPECT_EQ(0xFF010203u, copy->materialAt(0).DiffuseColor.color);
    // Both variables still hold the original's shades, so a call that left them unwritten would
    // fail here.
    copy->shades(top, bottom);
    EXPECT_EQ(0xFFFFFFFFu, top.color);
    EXPECT_EQ(0xFFFFFFFFu, bottom.color);
}
