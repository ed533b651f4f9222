#include "engine/scene/oct_tree_node.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "../foundation/log_capture.h"
#include "engine/attributes/attributes.h"
#include "engine/scene/camera_node.h"
#include "engine/scene/mesh_cache.h"
#include "engine/scene/scene.h"
#include "engine/scene/vertex_store.h"
#include "recording_driver.h"

using namespace vxe;
using namespace vxe::vxs;
using scenetest::RecordingDriver;

namespace oct_tree_node_test {
namespace {

template <class V>
V vertexAt(const vector3d<float>& p)
{
    V v;
    v.position = p;
    v.colour = SColor32(0xFFFFFFFFu);
    return v;
}

// A buffer of record V with one unit triangle at each z given, at x = y = z.
template <class V>
CMeshBuffer<V>* bufferWithTrianglesAt(std::initializer_list<float> zs, uint32_t materialType = 0)
{
    auto* buffer = new CMeshBuffer<V>;
    for (float z : zs) {
        const uint16_t base = static_cast<uint16_t>(buffer->vertices.size());
        for (const vector3d<float>& p : {vector3d<float>(z, z, z), vector3d<float>(z + 1, z, z), vector3d<float>(z, z + 1, z)})
            buffer->vertices.push_back(vertexAt<V>(p));
        for (uint16_t i = 0; i < 3; ++i)
            buffer->indices.push_back(static_cast<uint16_t>(base + i));
    }
    buffer->material().MaterialType = materialType;
    buffer->refitBounds();
    return buffer;
}

SMesh* meshOf(std::initializer_list<IMeshBuffer*> buffers)
{
    SMesh* mesh = new SMesh;
    for (IMeshBuffer* b : buffers) {
        mesh->addBuffer(b);
        b->drop();
    }
    mesh->refitBounds();
    return mesh;
}

// The camera at z -50 looks along +z as far as z 2950: a triangle at z 0
// is in view, one at z -1000 is behind it.
struct OctScene {
    OctScene() : driver(new RecordingDriver), manager(new CSceneManager(driver, nullptr))
    {
        manager->newCameraNode(nullptr, {0, 0, -50}, {0, 0, 0})->setFarDistance(3000);
    }
    ~OctScene()
    {
        manager->drop();
        driver->drop();
    }
    RecordingDriver* driver;
    CSceneManager* manager;
};

} // namespace

TEST(OctTreeNode, DrawsOnlyTrianglesNearTheViewInTheirPasses)
{
    OctScene s;
    vxetest::LogCapture log;
    const uint32_t T = RecordingDriver::translucentType;
    SMesh* mesh = meshOf({bufferWithTrianglesAt<vxr::S3DVertex>({-1000, 0}), new SMeshBuffer,
                          bufferWithTrianglesAt<vxr::S3DVertex>({0}, T)});
    IMeshSceneNode* node = s.manager->newOctTreeNode(mesh, nullptr, -1, false, 3);
    ASSERT_NE(nullptr, node);
    auto* oct = static_cast<COctTreeSceneNode*>(node);
    EXPECT_EQ(oct->vertexKind(), 0);
    EXPECT_EQ(node->materialCount(), 2u); // the empty buffer has no chunk
    EXPECT_EQ(node->materialAt(1).MaterialType, T);
    // Past the last material every index gets the one shared record that
    // nodes without materials hand out, the first past the end included.
    IMeshSceneNode* none = s.manager->newOctTreeNode(nullptr, nullptr, -1, false, 3);
    vxr::SMaterial* shared = &s.manager->newEmptyNode()->materialAt(0);
    for (uint32_t index : {2u, 3u, 0xFFFFFFFFu})
        EXPECT_EQ(&node->materialAt(index), shared) << index;
    (void)none;
    ASSERT_FALSE(log.lines.empty());
    EXPECT_NE(log.lines.back().text.find("Oct-tree node built in "), std::string::npos);
    EXPECT_NE(log.lines.back().text.find("(3 nodes, 3 polygons)"), std::string::npos) << log.lines.back().text;

    s.manager->renderFrame();
    // The node's calls: from its world transform before its first material on.
    const auto firstMaterial = std::find(s.driver->calls.begin(), s.driver->calls.end(), "material");
    ASSERT_NE(firstMaterial, s.driver->calls.begin());
    std::vector<std::string> drawn;
    for (auto it = firstMaterial - 1; it != s.driver->calls.end(); ++it)
        if (it->compare(0, 9, "transform") != 0 || *it == "transform 1")
            drawn.push_back(*it);
    EXPECT_EQ(drawn, (std::vector<std::string>{"transform 1", "material", "triangles", "transform 1", "material", "triangles"}));
    // The last draw was the translucent chunk; the solid one handed over only its triangle at z 0 (indices 3 4 5).
    EXPECT_EQ(s.driver->lastIndices, (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_EQ(s.driver->materials[s.driver->materials.size() - 2].MaterialType, 0u);

    // Moved by 1000 on every axis and seen up to z 850, the solid chunk's
    // triangle at -1000 comes into view and those at 0 leave it.
    s.manager->activeCamera()->setFarDistance(900);
    node->setRelativePosition({1000, 1000, 1000});
    s.driver->forget();
    s.manager->renderFrame();
    EXPECT_EQ(std::count(s.driver->calls.begin(), s.driver->calls.end(), "triangles"), 1);
    EXPECT_EQ(s.driver->lastIndices, (std::vector<uint16_t>{0, 1, 2}));
    mesh->drop();
}

TEST(OctTreeNode, TwoCoordinateChunksAreDrawnWholeAndTangentsByIndices)
{
    OctScene s;
    SMesh* two = meshOf({bufferWithTrianglesAt<vxr::S3DVertex2TCoords>({0, -1000}),
                         bufferWithTrianglesAt<vxr::S3DVertex2TCoords>({-1000})});
    two->bufferAt(0)->setStorageHint(2, PartVertices);
    auto* node = static_cast<COctTreeSceneNode*>(s.manager->newOctTreeNode(two, nullptr, -1, false, 3));
    EXPECT_EQ(node->vertexKind(), 1);
    ASSERT_EQ(node->twoCoordChunks().size(), 2u);
    EXPECT_EQ(node->twoCoordChunks()[0].indexStorageHint(), 2u);
    EXPECT_EQ(node->twoCoordChunks()[0].indices.size(), 6u);
    s.manager->renderFrame();
    // Only the first chunk has an octant in view, and it is drawn with all its triangles.
    ASSERT_EQ(s.driver->buffers.size(), 1u);
    EXPECT_EQ(s.driver->buffers[0], &node->twoCoordChunks()[0]);

    SMesh* tangents = meshOf({bufferWithTrianglesAt<vxr::S3DVertexTangents>({-1000, 0, -3000})});
    // Whole chunks went to the driver: their links go before the chunks do.
    const std::vector<const IMeshBuffer*> handedOver{&node->twoCoordChunks()[0], &node->twoCoordChunks()[1]};
    node->useMesh(tangents);
    EXPECT_EQ(s.driver->droppedLinks, handedOver);
    EXPECT_EQ(node->vertexKind(), 2);
    EXPECT_TRUE(node->twoCoordChunks().empty());
    s.driver->forget();
    s.manager->renderFrame();
    EXPECT_EQ(s.driver->lastIndices, (std::vector<uint16_t>{3, 4, 5}));
    EXPECT_EQ(std::count(s.driver->calls.begin(), s.driver->calls.end(), "tangent triangles"), 1);

    // A null mesh changes nothing.
    node->useMesh(nullptr);
    EXPECT_FALSE(node->rebuildFromMesh(nullptr));
    EXPECT_EQ(node->currentMesh(), tangents);
    EXPECT_EQ(node->vertexKind(), 2);
    two->drop();
    tangents->drop();
}

TEST(OctTreeNode, BuffersOfAnotherKindOrOutOf16BitReachAreLeftOut)
{
    OctScene s;
    vxetest::LogCapture log(LogLevel::warning);
    // 32-bit indices: the first buffer's all fit 16 bits, the second names vertex 70000.
    CDynamicMeshBuffer* narrow = new CDynamicMeshBuffer(vxr::VertexKindPlain, vxr::IndexKind32);
    CDynamicMeshBuffer* wide = new CDynamicMeshBuffer(vxr::VertexKindPlain, vxr::IndexKind32);
    const vxr::S3DVertex v = vertexAt<vxr::S3DVertex>({0, 0, 0});
    for (CDynamicMeshBuffer* b : {narrow, wide}) {
        for (int i = 0; i < 3; ++i)
            b->vertexStore()->append(&v);
        for (uint32_t i : {0u, 1u, 2u})
            b->indexStore()->append(b == wide && i == 2 ? 70000u : i);
    }
    SMesh* mesh = meshOf({bufferWithTrianglesAt<vxr::S3DVertex>({0}), narrow, wide,
                          bufferWithTrianglesAt<vxr::S3DVertexTangents>({0})});
    auto* node = static_cast<COctTreeSceneNode*>(s.manager->newOctTreeNode(mesh));
    EXPECT_EQ(node->materialCount(), 2u);
    EXPECT_TRUE(log.contains("do not fit 16 bits"));
    EXPECT_TRUE(log.contains("another vertex kind"));
    mesh->drop();
}

TEST(OctTreeNode, DebugBoxesOnceAFrameAndTranslucentOnlyInItsPass)
{
    OctScene s;
    const uint32_t T = RecordingDriver::translucentType;
    SMesh* mesh = meshOf({bufferWithTrianglesAt<vxr::S3DVertex>({0, 5}, T)});
    IMeshSceneNode* node = s.manager->newOctTreeNode(mesh, nullptr, -1, false, 3);
    node->setDebugDataFlags(1 | 32);
    s.manager->renderFrame();
    // One translucent draw; the octant boxes in view (root and its two children) then the node's box.
    EXPECT_EQ(std::count(s.driver->calls.begin(), s.driver->calls.end(), "triangles"), 1);
    ASSERT_EQ(s.driver->boxColours.size(), 4u);
    EXPECT_EQ(s.driver->boxColours[0], 0xFFFFFFFFu);
    EXPECT_EQ(s.driver->boxColours[3], 0x00FF0000u);
    EXPECT_EQ(s.driver->materials.back().Lighting, 0);
    // A second draw in the same frame adds no boxes.
    node->draw();
    EXPECT_EQ(s.driver->boxColours.size(), 4u);
    mesh->drop();
}

TEST(OctTreeNode, AttributesRebuildOnlyWhenMeshOrLimitChange)
{
    OctScene s;
    SMesh* mesh = meshOf({bufferWithTrianglesAt<vxr::S3DVertex>({0, 5, 10})});
    SAnimatedMesh* animated = new SAnimatedMesh(mesh);
    s.manager->meshStore()->storeMesh(u"tri.mesh", animated);
    auto* node = static_cast<COctTreeSceneNode*>(s.manager->newOctTreeNodeFromAnimated(animated, nullptr, -1, false, 3));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->currentMesh(), mesh);

    vxl::CAttributes* a = new vxl::CAttributes;
    node->writeAttributes(a);
    EXPECT_EQ(a->getInt("MinimalPolysPerNode"), 3);
    EXPECT_TRUE(a->getStringW("Mesh") == stringw(u"tri.mesh"));
    {
        vxetest::LogCapture log;
        node->readAttributes(a);
        EXPECT_FALSE(log.contains("Oct-tree node built"));
        a->setInt("MinimalPolysPerNode", 100);
        node->readAttributes(a);
        EXPECT_TRUE(log.contains("(1 nodes, 3 polygons)"));
    }
    EXPECT_EQ(node->minimalPolysPerNode(), 100);
    // A name that loads nothing keeps the tree and the new limit.
    a->setStringW("Mesh", u"missing.mesh");
    a->setInt("MinimalPolysPerNode", 7);
    node->readAttributes(a);
    EXPECT_EQ(node->minimalPolysPerNode(), 7);
    EXPECT_EQ(node->currentMesh(), mesh);
    EXPECT_EQ(node->duplicate(), nullptr);
    a->drop();
    animated->drop();
    mesh->drop();
}

TEST(OctTreeNode, MakersAndFactoryRefuseMissingMeshes)
{
    OctScene s;
    EXPECT_EQ(s.manager->newOctTreeNode(nullptr), nullptr);
    IMeshSceneNode* bare = s.manager->newOctTreeNode(nullptr, nullptr, -1, false, 128, true);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(static_cast<COctTreeSceneNode*>(bare)->vertexKind(), -1);
    bare->draw();
    EXPECT_TRUE(s.driver->calls.empty());
    EXPECT_EQ(bare->kindCode(), kindCode('o', 'c', 't', 't'));

    SAnimatedMesh* noFrames = new SAnimatedMesh;
    EXPECT_EQ(s.manager->newOctTreeNodeFromAnimated(noFrames), nullptr);
    EXPECT_EQ(s.manager->newOctTreeNodeFromAnimated(nullptr), nullptr);
    EXPECT_NE(s.manager->newOctTreeNodeFromAnimated(noFrames, nullptr, -1, false, 128, true), nullptr);
    noFrames->drop();
    EXPECT_EQ(s.manager->newNodeByTypeName("octTree"), nullptr);
    EXPECT_STREQ(s.manager->nodeTypeNameOf(kindCode('o', 'c', 't', 't')), "octTree");
}

}  // namespace oct_tree_node_test
