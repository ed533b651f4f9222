#include "engine/scene/shadow_volume_node.h"

#include <gtest/gtest.h>

#include "engine/driver/video_driver.h"
#include "engine/scene/empty_node.h"
#include "engine/scene/scene.h"
#include "recording_driver.h"

using namespace vxe;
using namespace vxe::vxs;
using scenetest::RecordingDriver;

namespace {

class VolumeDriver : public RecordingDriver {
public:
    void submitShadowVolume(const vector3d<float>*, uint32_t count, bool zFail) override
    {
        submitted.push_back(count);
        lastZFail = zFail;
    }
    void drawPrimitives(const void*, uint32_t vertexCount, const void*, uint32_t, uint32_t, uint32_t primitiveType,
                        uint32_t) override
    {
        lines.push_back(vertexCount);
        lastPrimitiveType = primitiveType;
    }
    std::vector<uint32_t> submitted;
    std::vector<uint32_t> lines;
    bool lastZFail = false;
    uint32_t lastPrimitiveType = 0;
};

// Buffers of the given vertex counts; each holds the one triangle 0 1 2
// with normal (0, 0, 1) (vertices (0,0,0), (1,0,0), (0,1,0), further ones at the origin).
SMesh* meshOfBuffers(std::initializer_list<uint32_t> vertexCounts)
{
    SMesh* mesh = new SMesh;
    for (uint32_t n : vertexCounts) {
        auto* buffer = new SMeshBuffer;
        buffer->vertices.resizeBuffer(n);
        for (uint32_t i = 0; i < n; ++i)
            buffer->vertices.push_back(vxr::S3DVertex(vector3d<float>(i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f, 0),
                                                      vector3d<float>(0, 0, 1), SColor32(0xFFFFFFFFu), vector2d<float>(0, 0)));
        for (uint16_t i = 0; i < 3; ++i)
            buffer->indices.push_back(i);
        mesh->addBuffer(buffer);
        buffer->drop();
    }
    return mesh;
}

vxr::SLight lightAt(const vector3d<float>& position, float radius = 100.0f, bool casts = true)
{
    vxr::SLight l;
    l.Position = position;
    l.Radius = radius;
    l.CastShadows = casts ? 1 : 0;
    return l;
}

struct ShadowScene {
    ShadowScene() : driver(new VolumeDriver), manager(new CSceneManager(driver, nullptr))
    {
        owner = manager->newEmptyNode();
    }
    ~ShadowScene()
    {
        manager->drop();
        driver->drop();
    }
    CShadowVolumeSceneNode* shadowOf(IMesh* mesh, bool zFail, float infinity = 10000.0f)
    {
        auto* node = new CShadowVolumeSceneNode(mesh, owner, manager, -1, zFail, infinity);
        node->drop();
        return node;
    }
    VolumeDriver* driver;
    CSceneManager* manager;
    ISceneNode* owner;
};

} // namespace

// One selected triangle: a volume of 15 points. Without caps two of its three
// side quads fit; with caps, the two caps and one side quad.
TEST(ShadowVolumeNode, OneTriangleFillsItsVolumeAsFarAsItFits)
{
    ShadowScene s;
    SMesh* mesh = meshOfBuffers({3});
    s.driver->addLight(lightAt({0, 0, -10}));
    for (bool zFail : {false, true}) {
        CShadowVolumeSceneNode* node = s.shadowOf(mesh, zFail);
        node->rebuildVolumes();
        ASSERT_EQ(node->VolumesUsed, 1u);
        EXPECT_EQ(node->Volumes[0].Size, 15);
        EXPECT_EQ(node->Volumes[0].Count, 12);
        const vector3d<float> far(0, 0, -100000);
        const vector3d<float>* p = node->Volumes[0].Points;
        if (zFail) {
            // Front cap A C B, back cap pushed away from the light.
            EXPECT_EQ(p[1], vector3d<float>(0, 1, 0));
            EXPECT_EQ(p[3], vector3d<float>(0, 0, 0) - far);
        } else {
            // The side quad of edge A B: A, B, A - far, B, B - far, A - far.
            EXPECT_EQ(p[1], vector3d<float>(1, 0, 0));
            EXPECT_EQ(p[4], vector3d<float>(1, 0, 0) - far);
        }
        node->draw();
        EXPECT_EQ(s.driver->submitted.back(), 12u);
        EXPECT_EQ(s.driver->lastZFail, zFail);
    }
    // A light on the other side does not select the face: nothing but an empty volume.
    s.driver->clearLights();
    s.driver->addLight(lightAt({0, 0, 10}));
    CShadowVolumeSceneNode* node = s.shadowOf(mesh, false);
    node->rebuildVolumes();
    EXPECT_EQ(node->Volumes[0].Count, 0);
    mesh->drop();
}

TEST(ShadowVolumeNode, ZeroExtrusionUsesATinyVector)
{
    ShadowScene s;
    SMesh* mesh = meshOfBuffers({3});
    s.driver->addLight(lightAt({0, 0, -10}));
    CShadowVolumeSceneNode* node = s.shadowOf(mesh, false, 0.0f);
    node->rebuildVolumes();
    // Far is (0.0001, 0.0001, 0.0001): the face's normal (0, 0, 1) meets it positively, so nothing is selected.
    EXPECT_EQ(node->Volumes[0].Count, 0);
    mesh->drop();
}

TEST(ShadowVolumeNode, VolumesPerLightInRangeAreReusedFromFrameToFrame)
{
    ShadowScene s;
    SMesh* mesh = meshOfBuffers({3});
    s.driver->addLight(lightAt({0, 0, -10}));
    s.driver->addLight(lightAt({0, 0, -150}, 100.0f));       // 150 <= 2 x 100
    s.driver->addLight(lightAt({0, 0, -250}, 100.0f));       // beyond twice its radius
    s.driver->addLight(lightAt({0, 0, -10}, 100.0f, false)); // casts no shadow
    CShadowVolumeSceneNode* node = s.shadowOf(mesh, false);
    node->rebuildVolumes();
    EXPECT_EQ(node->VolumesUsed, 2u);
    const vector3d<float>* secondPoints = node->Volumes[1].Points;

    s.driver->clearLights();
    s.driver->addLight(lightAt({0, 0, -10}));
    node->rebuildVolumes();
    EXPECT_EQ(node->VolumesUsed, 1u);
    EXPECT_EQ(node->Volumes.size(), 2u);
    EXPECT_EQ(node->Volumes[1].Points, secondPoints);

    // The debug wire overlay draws each used volume as lines, at the identity transform.
    node->setDebugDataFlags(8);
    node->draw();
    EXPECT_EQ(s.driver->lines, (std::vector<uint32_t>{12}));
    EXPECT_EQ(s.driver->lastPrimitiveType, 3u);
    EXPECT_TRUE(s.driver->materials.back().Wireframe);
    EXPECT_TRUE(s.driver->transforms.back().isNearIdentity());

    // The light is taken into the parent's coordinates: with the parent moved
    // to z -20 the light lies at z +10 in them, in front of the face, which casts nothing.
    s.owner->setRelativePosition({0, 0, -20});
    s.owner->RecomputeWorldTransform();
    node->rebuildVolumes();
    EXPECT_EQ(node->Volumes[0].Count, 0);
    mesh->drop();
}

// The flat index list holds each buffer's indices after the vertices of
// the buffers before it, in 32 bits: past 65,535 nothing wraps.
TEST(ShadowVolumeNode, IndicesOfLaterBuffersAreOffsetWithoutWrapping)
{
    ShadowScene s;
    SMesh* mesh = meshOfBuffers({3, 3});
    CShadowVolumeSceneNode* node = s.shadowOf(mesh, false);
    node->rebuildVolumes();
    EXPECT_EQ(node->IndexTotal, 6u);
    EXPECT_EQ(node->VertexTotal, 6u);
    EXPECT_EQ(node->IndexList[3], 3u);
    EXPECT_EQ(node->IndexList[5], 5u);
    EXPECT_EQ(node->VolumesUsed, 0u); // no light

    // An index past its buffer's vertices names the buffer's first vertex instead.
    static_cast<SMeshBuffer*>(mesh->bufferAt(1))->indices[2] = 7;
    node->rebuildVolumes();
    EXPECT_EQ(node->IndexList[5], 3u);

    SMesh* big = meshOfBuffers({65536, 3});
    node->assignShadowMesh(big);
    EXPECT_EQ(mesh->getReferenceCount(), 1);
    node->rebuildVolumes();
    EXPECT_EQ(node->IndexList[3], 65536u);
    EXPECT_EQ(node->VertexList[65537], vector3d<float>(1, 0, 0));
    big->drop();
    mesh->drop();
}

TEST(ShadowVolumeNode, RegistersForTheShadowPassAndNeedsAParent)
{
    ShadowScene s;
    SMesh* mesh = meshOfBuffers({3});
    s.driver->addLight(lightAt({0, 0, -10}));
    auto* orphan = new CShadowVolumeSceneNode(mesh, nullptr, s.manager, -1, true, 100.0f);
    orphan->rebuildVolumes();
    orphan->draw();
    EXPECT_EQ(orphan->VolumesUsed, 0u);
    EXPECT_TRUE(s.driver->submitted.empty());
    orphan->drop();

    CShadowVolumeSceneNode* node = s.shadowOf(mesh, true);
    EXPECT_EQ(node->AutomaticCullingMode, CullingOff);
    node->rebuildVolumes();
    s.manager->renderFrame(); // the shadow pass draws it
    EXPECT_EQ(s.driver->submitted.size(), 1u);
    mesh->drop();
}
