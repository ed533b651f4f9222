/*
 * These tests render hand-made meshes through a scene manager and a recording driver, then compare
 * the recorded buffers and boxes with what each pass should draw. MeshScene sets up driver,
 * manager and camera, and meshOfTypes supplies a mesh whose material types decide the pass of each
 * buffer. The mesh node tests cover the node's own materials against those of the buffers, debug
 * boxes, null meshes and duplicates. The water tests move a private copy of the mesh at given
 * times and check that the source mesh stays still.
 */
#include "engine/scene/mesh_node.h"

#include <gtest/gtest.h>

#include "engine/attributes/attributes.h"
#include "engine/scene/camera_node.h"
#include "engine/scene/mesh_cache.h"
#include "engine/scene/scene.h"
#include "recording_driver.h"

using namespace vxe;
using namespace vxe::vxs;
using scenetest::RecordingDriver;

namespace {

// A mesh of one buffer per material type; buffer b holds the vertices (b, 0, 0), (10, 0, 0), (0, 0, 10).
SMesh* meshOfTypes(std::initializer_list<uint32_t> types)
{
    SMesh* mesh = new SMesh;
    // Shifts the first vertex of each buffer, so the buffers differ in shape and box.
    float b = 0;
    for (uint32_t type : types) {
        auto* buffer = new SMeshBuffer;
        for (const vector3d<float>& p : {vector3d<float>(b, 0, 0), vector3d<float>(10, 0, 0), vector3d<float>(0, 0, 10)})
            buffer->vertices.push_back(vxr::S3DVertex(p, vector3d<float>(0, 1, 0), SColor32(0xFFFFFFFFu), vector2d<float>(0, 0)));
        for (uint16_t i = 0; i < 3; ++i)
            buffer->indices.push_back(i);
        buffer->material().MaterialType = type;
        // Must come before the mesh is refitted below, because the mesh box is built from the
        // boxes of its buffers and not from their vertices.
        buffer->refitBounds();
        mesh->addBuffer(buffer);
        // The mesh keeps its own reference. The caller receives the mesh with one reference and
        // drops it at the end of the test.
        buffer->drop();
        b += 1;
    }
    mesh->refitBounds();
    return mesh;
}

// Holds what a frame needs. The driver is declared before the manager because members are
// initialised in that order and the manager is constructed with the driver. The destructor
// releases them the other way round.
struct MeshScene {
    MeshScene() : driver(new RecordingDriver), manager(new CSceneManager(driver, nullptr))
    {
        ICameraSceneNode* camera = manager->newCameraNode(nullptr, {0, 0, -50}, {0, 0, 0});
        camera->setShown(true);
    }
    ~MeshScene()
    {
        manager->drop();
        driver->drop();
    }
    RecordingDriver* driver;
    CSceneManager* manager;
};

} // namespace

TEST(MeshNode, SolidAndTransparentBuffersAreDrawnInTheirOwnPasses)
{
    MeshScene s;
    const uint32_t T = RecordingDriver::translucentType;
    // The translucent buffer sits in the middle, so drawing by pass gives 0, 2, 1, which differs
    // from the plain buffer order.
    SMesh* mesh = meshOfTypes({0, T, 0});
    IMeshSceneNode* node = s.manager->newMeshNode(mesh);
    ASSERT_NE(nullptr, node);
    EXPECT_EQ(3u, node->materialCount());
    s.manager->renderFrame();
    const std::vector<const IMeshBuffer*> order{mesh->bufferAt(0), mesh->bufferAt(2), mesh->bufferAt(1)};
    EXPECT_EQ(order, s.driver->buffers);

    // The node's own copies decide: buffer 1 made solid draws everything in the solid pass.
    node->materialAt(1).MaterialType = 0;
    // Clears the recording, since otherwise the second frame would be appended to the first.
    s.driver->forget();
    s.manager->renderFrame();
    EXPECT_EQ((std::vector<const IMeshBuffer*>{mesh->bufferAt(0), mesh->bufferAt(1), mesh->bufferAt(2)}), s.driver->buffers);

    // With the buffers' own materials the copies no longer count, and materialAt hands out a passing copy.
    node->setUseMeshMaterials(true);
    s.driver->forget();
    s.manager->renderFrame();
    EXPECT_EQ(order, s.driver->buffers);
    // This write lands in a temporary copy and is lost, so the next read reports the translucent
    // type again.
    node->materialAt(1).MaterialType = 0;
    EXPECT_EQ(T, node->materialAt(1).MaterialType);

    // Past the copies: the shared default material.
    node->setUseMeshMaterials(false);
    // The mesh has three buffers, so index 5 has no copy. Comparing addresses shows that both
    // nodes hand out the same object, so writing through this reference would affect other nodes.
    EXPECT_EQ(&s.manager->newEmptyNode()->materialAt(0), &node->materialAt(5));
    mesh->drop();
}

TEST(MeshNode, DebugAidsOnlyOnTheFirstDrawAfterRegistration)
{
    MeshScene s;
    SMesh* mesh = meshOfTypes({0, RecordingDriver::translucentType});
    // With one solid and one translucent buffer the node is drawn twice in a frame. Drawing the
    // aids each time would record six boxes, not three.
    IMeshSceneNode* node = s.manager->newMeshNode(mesh);
    node->setDebugDataFlags(1 | 32);
    s.manager->renderFrame();
    // Box of the mesh, then the boxes of both buffers; the transparent pass draws no aids again.
    ASSERT_EQ(3u, s.driver->boxes.size());
    EXPECT_EQ(0xFFFFFFFFu, s.driver->boxColours[0]);
    EXPECT_EQ(0xFFBE8080u, s.driver->boxColours[1]);
    // Limiting the aids does not limit the geometry: each buffer is still drawn once, in its own
    // pass.
    EXPECT_EQ(2u, s.driver->buffers.size());
    mesh->drop();
}

TEST(MeshNode, NullMeshesAndDuplicates)
{
    MeshScene s;
    EXPECT_EQ(nullptr, s.manager->newMeshNode(nullptr));
    // The last argument allows a node without a mesh, which the short call above refuses by
    // returning null.
    IMeshSceneNode* empty = s.manager->newMeshNode(nullptr, nullptr, -1, false, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, true);
    ASSERT_NE(nullptr, empty);
    EXPECT_TRUE(empty->localBounds().maxEdge == vector3d<float>(1, 1, 1));
    // Drawing without a mesh returns before anything reaches the driver.
    empty->draw();
    EXPECT_TRUE(s.driver->calls.empty());
    EXPECT_EQ(nullptr, s.manager->newWaterSurfaceNode(nullptr));
    // Creation by type name supplies no mesh, so it fails for both kinds just as a null mesh does.
    EXPECT_EQ(nullptr, s.manager->newNodeByTypeName("mesh"));
    EXPECT_EQ(nullptr, s.manager->newNodeByTypeName("waterSurface"));

    SMesh* mesh = meshOfTypes({0, 0});
    IMeshSceneNode* node = s.manager->newMeshNode(mesh, nullptr, 4, false, {1, 2, 3});
    // Must happen before the switch below. Once the mesh materials are in use, materialAt hands
    // out a passing copy and the colour would be lost.
    node->materialAt(1).DiffuseColor = SColor32(0xFF00FF00u);
    node->setUseMeshMaterials(true);
    // The duplicate shares the mesh and takes over the position, the flag and the node's own
    // materials.
    auto* copy = static_cast<IMeshSceneNode*>(node->duplicate());
    EXPECT_EQ(mesh, copy->currentMesh());
    EXPECT_TRUE(copy->usesMeshMaterials());
    // Back to its own materials, because the green colour was set there and not in the buffer.
    copy->setUseMeshMaterials(false);
    EXPECT_EQ(0xFF00FF00u, copy->materialAt(1).DiffuseColor.color);
    EXPECT_TRUE(copy->relativePosition() == vector3d<float>(1, 2, 3));
    mesh->drop();
}

// Waves: y = cos(z / L + t) H + sin(x / L + t) H + y0 with t = time / speed.
TEST(WaterSurfaceNode, WavesMoveThePrivateCopyAtScriptedTimes)
{
    MeshScene s;
    SMesh* mesh = meshOfTypes({0});
    // Height 2, speed 300 and length 10. The vertex at x = 10 is thus exactly one radian ahead of
    // the one at the origin.
    ISceneNode* water = s.manager->newWaterSurfaceNode(mesh, 2, 300, 10);
    ASSERT_NE(nullptr, water);
    EXPECT_EQ(kindCode('w', 'a', 't', 'r'), water->kindCode());
    auto* node = static_cast<CWaterSurfaceSceneNode*>(water);
    EXPECT_EQ(mesh, node->sourceMesh());
    IMesh* drawn = node->currentMesh();
    // The node keeps the given mesh as its source but draws another one, so the waves do not
    // disturb other users of the mesh.
    ASSERT_NE(static_cast<IMesh*>(mesh), drawn);

    struct Case {
        uint32_t timeMs;
        float y0, y1, y2; // vertices (0,0,0), (10,0,0), (0,0,10)
    } cases[] = {
        {0, 2.0f, 3.6829420f, 1.0806046f},             // 2 + 0, 2 + 2 sin 1, 2 cos 1 + 0
        {600, 0.9863012f, -0.5500537f, -0.1613901f}, // t = 2: 2 cos 2 + 2 sin 2, 2 cos 2 + 2 sin 3, 2 cos 3 + 2 sin 2
    };
    for (const Case& c : cases) {
        // Heights are computed from the source each time and do not add up. At 600 ms vertex 0 is
        // at 0.986, whereas adding to the 2.0 of the first case would give 2.986.
        water->animate(c.timeMs);
        const IMeshBuffer* b = drawn->bufferAt(0);
        EXPECT_NEAR(c.y0, b->positionOf(0).y, 1e-5f) << c.timeMs;
        EXPECT_NEAR(c.y1, b->positionOf(1).y, 1e-5f) << c.timeMs;
        EXPECT_NEAR(c.y2, b->positionOf(2).y, 1e-5f) << c.timeMs;
        EXPECT_EQ(10.0f, b->positionOf(1).x); // x and z untouched
        EXPECT_EQ(0.0f, mesh->bufferAt(0)->positionOf(1).y); // the source never moves
    }
    // A hidden node keeps its heights.
    water->setShown(false);
    // A visible node would return to 2.0 at time 0.
    water->animate(0);
    EXPECT_NEAR(0.9863012f, drawn->bufferAt(0)->positionOf(0).y, 1e-5f);
    mesh->drop();
}

TEST(WaterSurfaceNode, AttributesNameTheSourceMeshAndKeepTheCopy)
{
    MeshScene s;
    SMesh* mesh = meshOfTypes({0});
    SAnimatedMesh* animated = new SAnimatedMesh(mesh);
    // The store knows the animated wrapper by name, while the node below is given the mesh inside
    // it. Writing the attributes still finds the name, as the check of the Mesh attribute shows.
    s.manager->meshStore()->storeMesh(u"pond.mesh", animated);
    ISceneNode* water = s.manager->newWaterSurfaceNode(mesh, 2, 300, 10);
    vxl::CAttributes a;
    water->writeAttributes(&a);
    // The wave settings are written before the general node attributes, so Name comes after index
    // 2.
    EXPECT_STREQ("WaveLength", a.nameAt(0));
    EXPECT_STREQ("WaveSpeed", a.nameAt(1));
    EXPECT_STREQ("WaveHeight", a.nameAt(2));
    EXPECT_LT(2, a.indexOf("Name"));
    EXPECT_TRUE(a.getStringW("Mesh") == u"pond.mesh");

    a.setFloat("WaveHeight", 4);
    // Reading resolves the name to the same source mesh, and the node must go on drawing a
    // separate copy of it.
    water->readAttributes(&a);
    auto* node = static_cast<CWaterSurfaceSceneNode*>(water);
    EXPECT_EQ(mesh, node->sourceMesh());
    EXPECT_NE(static_cast<IMesh*>(mesh), node->currentMesh());
    // At time 0 the origin vertex has the height 4 * cos 0 + 4 * sin 0 = 4, which shows that the
    // new wave height is in use.
    water->animate(0);
    EXPECT_NEAR(4.0f, node->currentMesh()->bufferAt(0)->positionOf(0).y, 1e-5f);
    animated->drop();
    mesh->drop();
}
