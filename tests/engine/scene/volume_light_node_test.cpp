/*
 * Checks the light beam node from three sides: what it hands to the driver in a frame, when it
 * builds its mesh again, and how its settings pass through attributes and copies. Each test gets
 * its node from the scene manager, and a recording driver keeps the calls, buffers and transforms
 * for comparison.
 */
#include "engine/scene/volume_light_node.h"

#include <gtest/gtest.h>

#include "engine/attributes/attributes.h"
#include "engine/scene/scene.h"
#include "recording_driver.h"

using namespace vxe;
using namespace vxe::vxs;
using scenetest::RecordingDriver;

namespace {

// Owns the driver and manager of one test. The manager is built on the driver, so it is released
// first.
struct LightScene {
    LightScene() : driver(new RecordingDriver), manager(new CSceneManager(driver, nullptr)) {}
    ~LightScene()
    {
        manager->drop();
        driver->drop();
    }
    RecordingDriver* driver;
    CSceneManager* manager;
};

} // namespace

TEST(VolumeLightNode, DrawsItsBeamInTheTransparentPassAtTheWorldTransform)
{
    LightScene s;
    IVolumeLightSceneNode* node =
        s.manager->newVolumeLightNode(nullptr, 3, 4, 5, SColor32(0xFF112233u), SColor32(0x00445566u), {1, 2, 3});
    ASSERT_NE(nullptr, node);
    EXPECT_EQ(kindCode('v', 'o', 'l', 'l'), node->kindCode());
    EXPECT_EQ(1u, node->materialCount());
    s.manager->renderFrame();
    EXPECT_EQ(1, s.manager->parameters()->getInt("drawn_transparent"));
    ASSERT_EQ(1u, s.driver->buffers.size());
    auto* light = static_cast<CVolumeLightSceneNode*>(node);
    EXPECT_EQ(light->mesh()->bufferAt(0), s.driver->buffers[0]);
    // The last three entries are the beam's own: world transform, material, buffer. Its transform
    // is thus the eighth recorded, index 7 below, where element 14 is the z translation, 3.
    const std::vector<std::string> calls{"transform 2", "transform 0", "transform 1", "transform 3", "transform 4",
                                         "transform 5", "transform 6", "transform 1", "material", "buffer"};
    EXPECT_EQ(calls, s.driver->calls);
    EXPECT_FLOAT_EQ(3.0f, s.driver->transforms[7][14]); // the world transform carries the position
}

TEST(VolumeLightNode, RegeneratesOnlyWhenANumberChanges)
{
    LightScene s;
    IVolumeLightSceneNode* node = s.manager->newVolumeLightNode(nullptr, -1, 4, 4);
    auto* light = static_cast<CVolumeLightSceneNode*>(node);
    IMesh* first = light->mesh();
    // The 7 serves as a marker: a rebuild sets the material afresh, so finding it later shows that
    // nothing was rebuilt.
    node->materialAt(0).MaterialType = 7;
    // The node was created with 4, so this changes nothing and the mesh stays.
    node->setSubdivideU(4);
    node->setFootColour(SColor32(0x51000000u));
    EXPECT_EQ(first, light->mesh());
    EXPECT_EQ(7u, node->materialAt(0).MaterialType);
    // Going from 4 to 6 does rebuild, which wipes the marker.
    node->setSubdivideV(6);
    EXPECT_NE(7u, node->materialAt(0).MaterialType);
    EXPECT_EQ(6u, node->subdivideV());
    SColor32 c;
    EXPECT_EQ(0u, node->tailColour(c).color);
}

TEST(VolumeLightNode, AttributesClampDistanceAndSubdivisionsAndCopiesForgetThem)
{
    LightScene s;
    IVolumeLightSceneNode* node = s.manager->newVolumeLightNode(nullptr, 9, 8, 8, SColor32(0xFF0000FFu), SColor32(0x0000FF00u));
    vxl::CAttributes a;
    node->writeAttributes(&a);
    EXPECT_FLOAT_EQ(8.0f, a.getFloat("lpDistance"));
    EXPECT_EQ(0xFF0000FFu, a.getColor("footColor").color);
    EXPECT_EQ(vector3d<float>(1.0f, 1.2f, 1.0f), a.getVector3D("lightDimension"));

    // A distance of 3 is raised to the lower limit of 8 and a subdivision of 0 to 1, while the
    // dimension is taken as given.
    a.setFloat("lpDistance", 3.0f);
    a.setInt("subDivideV", 0);
    a.setVector3D("lightDimension", {2, 2, 2});
    node->readAttributes(&a);
    auto* light = static_cast<CVolumeLightSceneNode*>(node);
    EXPECT_FLOAT_EQ(8.0f, light->lightDistance());
    EXPECT_EQ(1u, node->subdivideV());
    EXPECT_EQ(vector3d<float>(2, 2, 2), light->lightDimension());

    // Above the limit the distance is kept as it is.
    a.setFloat("lpDistance", 20.0f);
    node->readAttributes(&a);
    EXPECT_FLOAT_EQ(20.0f, light->lightDistance());
    node->materialAt(0).MaterialType = 5;
    auto* copy = static_cast<CVolumeLightSceneNode*>(node->duplicate());
    // The copy starts again from 8 and (1, 1.2, 1) although its source holds 20 and (2, 2, 2).
    // Identifier, parent and material do carry over.
    EXPECT_FLOAT_EQ(8.0f, copy->lightDistance());
    EXPECT_EQ(vector3d<float>(1.0f, 1.2f, 1.0f), copy->lightDimension());
    EXPECT_EQ(9, copy->identifier());
    EXPECT_EQ(5u, copy->materialAt(0).MaterialType);
    EXPECT_EQ(node->parent(), copy->parent());
}
