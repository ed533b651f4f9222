/*
 * Tests the cube and sphere nodes: their generated meshes, materials, attributes, copies and
 * registration. Most tests use a ShapeScene, whose RecordingDriver notes each call, so draw() can
 * be checked by the order and content of what reached the driver. Changes go in through an
 * attribute set that is written from a node, edited and read back. Mesh pointers and material
 * colours then serve as markers that tell whether the mesh was kept or rebuilt. The last test
 * replaces the manager with a small stub that only records passes.
 */
#include "engine/scene/shape_nodes.h"

#include <gtest/gtest.h>

#include "engine/attributes/attributes.h"
#include "engine/scene/scene.h"
#include "recording_driver.h"

using namespace vxe;
using namespace vxe::vxs;
using scenetest::RecordingDriver;

namespace {

struct ShapeScene {
    ShapeScene() : driver(new RecordingDriver), manager(new CSceneManager(driver, nullptr)) {}
    ~ShapeScene()
    {
        // The manager goes first, while the driver it was given still exists.
        manager->drop();
        driver->drop();
    }
    RecordingDriver* driver;
    CSceneManager* manager;
};

} // namespace

TEST(ShapeNodes, CubeDrawsBufferZeroWithItsMaterialAtTheWorldTransform)
{
    ShapeScene s;
    IMeshSceneNode* cube = s.manager->newCubeNode(4, nullptr, 7, false, {1, 2, 3});
    ASSERT_NE(nullptr, cube);
    EXPECT_EQ(s.manager, cube->parent());
    EXPECT_EQ(kindCode('c', 'u', 'b', 'e'), cube->kindCode());
    EXPECT_EQ(1u, cube->materialCount());
    // Edge 4 around the node's origin.
    EXPECT_TRUE(cube->localBounds().minEdge == vector3d<float>(-2, -2, -2));
    EXPECT_TRUE(cube->localBounds().maxEdge == vector3d<float>(2, 2, 2));
    // Every index hands out buffer 0's material.
    cube->materialAt(3).DiffuseColor = SColor32(0xFF123456u);
    EXPECT_EQ(&cube->materialAt(0), &cube->currentMesh()->bufferAt(0)->material());
    // draw() is called directly, outside any frame, so the world transform is brought up to date
    // by hand.
    cube->RecomputeWorldTransform();
    cube->setDebugDataFlags(1); // the cube draws no debug aids
    cube->draw();
    const std::vector<std::string> calls{"material", "transform 1", "buffer"};
    EXPECT_EQ(calls, s.driver->calls);
    EXPECT_EQ(0xFF123456u, s.driver->materials[0].DiffuseColor.color);
    // Element 14 of the matrix holds the z translation, here the 3 of position (1, 2, 3).
    EXPECT_EQ(3.0f, s.driver->transforms[0][14]);
    EXPECT_EQ(cube->currentMesh()->bufferAt(0), s.driver->buffers[0]);
}

TEST(ShapeNodes, CubeSizeAttributeRegeneratesTheMesh)
{
    ShapeScene s;
    IMeshSceneNode* cube = s.manager->newCubeNode(10);
    vxl::CAttributes a;
    cube->writeAttributes(&a);
    EXPECT_EQ(10.0f, a.getFloat("Size"));
    // The pointer is the marker: reading an unchanged size must not replace the mesh.
    IMesh* before = cube->currentMesh();
    cube->readAttributes(&a); // same size: the same mesh
    EXPECT_EQ(before, cube->currentMesh());
    // Sizes of zero or below are raised to 0.0001, so the cube never has an empty or inverted
    // edge.
    for (float size : {0.0f, -3.0f}) {
        a.setFloat("Size", size);
        cube->readAttributes(&a);
        EXPECT_EQ(0.0001f, static_cast<CCubeSceneNode*>(cube)->edgeLength());
    }
    a.setFloat("Size", 6);
    cube->readAttributes(&a);
    // Half of the new edge 6, which shows that the bounds follow the rebuilt mesh.
    EXPECT_EQ(3.0f, cube->localBounds().maxEdge.x);
}

TEST(ShapeNodes, SphereAttributesAndMaterials)
{
    ShapeScene s;
    IMeshSceneNode* node = s.manager->newSphereNode(5, 8);
    auto* sphere = static_cast<CSphereSceneNode*>(node);
    EXPECT_EQ(kindCode('s', 'p', 'h', 'r'), node->kindCode());
    // The single count 8 given to the maker is used in both directions.
    EXPECT_EQ(8u, sphere->polyCountX());
    EXPECT_EQ(8u, sphere->polyCountY());
    EXPECT_NEAR(5.0f, node->localBounds().maxEdge.y, 1e-4f);

    vxl::CAttributes a;
    node->writeAttributes(&a);
    EXPECT_EQ(5.0f, a.getFloat("Radius"));
    EXPECT_EQ(8, a.getInt("PolyCountX"));
    // The same numbers (radius within 1e-6): the mesh and its materials stay.
    node->materialAt(0).DiffuseColor = SColor32(0xFF00FF00u);
    // This is the next float above 5, about 4.8e-7 away and so within the tolerance. The green set
    // above would be lost if the mesh were rebuilt.
    a.setFloat("Radius", 5.0000005f);
    node->readAttributes(&a);
    EXPECT_EQ(0xFF00FF00u, node->materialAt(0).DiffuseColor.color);
    // Older files give one count.
    a.setInt("PolyCountX", 0);
    a.setInt("PolyCountY", 0);
    // With both separate counts at 0, this one value is used for each of them.
    a.addInt("PolyCount", 16);
    node->readAttributes(&a);
    EXPECT_EQ(16u, sphere->polyCountX());
    EXPECT_EQ(16u, sphere->polyCountY());
    EXPECT_NE(0xFF00FF00u, node->materialAt(0).DiffuseColor.color); // regenerated
    // Other indices hand out the shared default material.
    EXPECT_NE(&node->materialAt(0), &node->materialAt(1));

    // The debug box follows the buffer.
    node->setDebugDataFlags(1);
    node->draw();
    // The second material belongs to the box. It has lighting off, so the box appears in its plain
    // white.
    const std::vector<std::string> calls{"material", "transform 1", "buffer", "material", "box"};
    EXPECT_EQ(calls, s.driver->calls);
    EXPECT_EQ(0xFFFFFFFFu, s.driver->boxColours[0]);
    EXPECT_EQ(0, s.driver->materials[1].Lighting);
}

TEST(ShapeNodes, DuplicatesKeepSizesPlacementAndMaterial)
{
    ShapeScene s;
    IMeshSceneNode* cube = s.manager->newCubeNode(3, nullptr, 5, false, {1, 0, 0}, {0, 90, 0}, {2, 2, 2});
    cube->materialAt(0).DiffuseColor = SColor32(0xFFAA0000u);
    IMeshSceneNode* sphere = s.manager->newSphereNode(2, 6);
    sphere->materialAt(0).DiffuseColor = SColor32(0xFF00AA00u);
    ISceneNode* holder = s.manager->newEmptyNode();

    // The new parent holds the copy, so the test does not drop it.
    auto* cubeCopy = static_cast<CCubeSceneNode*>(cube->duplicate(holder));
    EXPECT_EQ(holder, cubeCopy->parent());
    EXPECT_EQ(3.0f, cubeCopy->edgeLength());
    EXPECT_EQ(5, cubeCopy->identifier());
    EXPECT_TRUE(cubeCopy->relativeRotation() == vector3d<float>(0, 90, 0));
    EXPECT_TRUE(cubeCopy->RelativeScale() == vector3d<float>(2, 2, 2));
    EXPECT_EQ(0xFFAA0000u, cubeCopy->materialAt(0).DiffuseColor.color);
    // Copies must not share a mesh: the material lives in its buffer, so recolouring one cube
    // would recolour the other.
    EXPECT_NE(cube->currentMesh(), cubeCopy->currentMesh()); // its own generated mesh

    auto* sphereCopy = static_cast<CSphereSceneNode*>(sphere->duplicate(holder));
    EXPECT_EQ(6u, sphereCopy->polyCountY());
    EXPECT_EQ(0xFF00AA00u, sphereCopy->materialAt(0).DiffuseColor.color);
    // Without a parent the caller receives the reference.
    CCubeSceneNode loose(1, nullptr, s.manager);
    // The source node lives on the stack and must never be dropped to zero. Its copy has a single
    // reference, released by the drop below.
    ISceneNode* orphan = loose.duplicate(nullptr, s.manager);
    EXPECT_EQ(1, orphan->getReferenceCount());
    orphan->drop();
}

TEST(ShapeNodes, RegisterForTheAutomaticPassOnlyWhenShown)
{
    // A stub that accepts every node and notes the pass asked for. It is declared before the two
    // nodes, so it is destroyed after them.
    struct Enlisting : ISceneManager {
        bool enlistForPass(ISceneNode*, uint32_t pass) override
        {
            passes.push_back(pass);
            return true;
        }
        std::vector<uint32_t> passes;
    } manager;
    CCubeSceneNode cube(1, nullptr, &manager);
    CSphereSceneNode sphere(1, 4, 4, nullptr, &manager);
    // No geometry creator: no mesh, a unit box, nothing drawn.
    EXPECT_EQ(nullptr, cube.currentMesh());
    EXPECT_TRUE(sphere.localBounds().maxEdge == vector3d<float>(1, 1, 1));
    // Both draws must cope with having no mesh at all.
    cube.draw();
    sphere.draw();
    cube.registerForRendering();
    sphere.registerForRendering();
    cube.setShown(false);
    cube.registerForRendering();
    // One entry each from the cube and the sphere. The cube's second call adds none because it is
    // hidden by then.
    EXPECT_EQ((std::vector<uint32_t>{PassAutomatic, PassAutomatic}), manager.passes);
}
