// The scene context of one view over the demo city's map project: frames
// drawn through the software renderer, the camera operations, the height
// limit switch shared by two views, and what shutdown leaves.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>
#include <string>

#include "demo_scene.h"
#include "testkit/demo_style_folder.h"
#include "engine/driver/device.h"
#include "engine/numbers/camera_settings.h"
#include "engine/scene/scene.h"
#include "engine/softrender/soft_render.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_map.h"
#include "fixtures/map_project_writer.h"
#include "fixtures/style_library_writer.h"
#include "stylelib/style_io.h"
#include "maprender/map_context.h"
#include "maprender/map_file.h"
#include "maprender/graphics.h"
#include "maprender/space_manager.h"
#include "maprender/vx_provider.h"
#include "maprender/vxe_thread.h"
#include "mapscene/scene_context.h"
#include "stylelib/symbol_container.h"

using namespace vxe;

namespace scene_context_test {
namespace {


using demo_scene::View;
using demo_scene::demo;

int nonWhite(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFFu) != 0xFFFFFFu;
    return n;
}

TEST(SceneContext, TheDemoCitysProjectLoadsAndItsFrameIsDrawnOverWhiteWithTheBareFrameRateAsCaption)
{
    ASSERT_NE(demo().context->map(), nullptr);
    View view(480, 480);
    ASSERT_NE(view.scene->contentProvider(), nullptr);
    ASSERT_TRUE(view.scene->resize(480, 480));
    const auto& st = demo().context->map()->settings();
    view.scene->showRect(st[41], st[42], st[44], st[45]);
    view.drawUntilLoaded();
    const QImage image = view.frame();
    EXPECT_GT(view.scene->contentProvider()->objectCount(), 0);
    // The project's style library gives the layers their materials.
    ASSERT_NE(view.scene->materialProvider(), nullptr);
    EXPECT_NE(view.scene->symbols()->findByName(u"house"), view.scene->symbols()->defaultSymbol());
    EXPECT_GT(nonWhite(image), 0);
    EXPECT_EQ(image.pixel(0, 0), 0xFFFFFFFFu);
    for (char16_t c : view.scene->lastCaption())
        EXPECT_TRUE(c == u'-' || (c >= u'0' && c <= u'9'));
    EXPECT_FALSE(view.scene->lastCaption().empty());
    const QString shots = qEnvironmentVariable("KELO_SCREENS");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        image.save(shots + "/scene_demo.png");

    }
}

TEST(SceneContext, CameraOperationsMoveTheTargetAndTheView)
{
    View view;
    const auto& st = demo().context->map()->settings();
    const float midX = st[15], midY = st[16];
    view.scene->setTarget(midX + 0.1f, midY - 0.05f);
    float tx, ty, tz;
    view.scene->getTarget(tx, ty, tz);
    EXPECT_NEAR(tx, midX + 0.1f, 0.005);
    EXPECT_NEAR(ty, midY - 0.05f, 0.005);

    // The point under the target's screen point comes back as the target.
    int32_t sx = 0, sy = 0;
    ASSERT_TRUE(view.scene->mapToScreen(tx, ty, 0, sx, sy));
    float mx = 0, my = 0, mz = 1;
    ASSERT_TRUE(view.scene->screenToMap(sx, sy, mx, my, mz));
    EXPECT_NEAR(mx, tx, 0.01);
    EXPECT_NEAR(my, ty, 0.01);
    EXPECT_EQ(mz, 0.0f);

    // A drag moves the map point under the target by the drag.
    ASSERT_TRUE(view.scene->dragBy(30, 0));
    int32_t ax = 0, ay = 0;
    ASSERT_TRUE(view.scene->mapToScreen(tx, ty, 0, ax, ay));
    EXPECT_NEAR(ax, sx - 30, 2);
    EXPECT_NEAR(ay, sy, 2);

    // A map point placed under a screen point lies there.
    ASSERT_TRUE(view.scene->placeMapPointAt(midX + 0.4f, midY + 0.4f, 170, 130));
    ASSERT_TRUE(view.scene->mapToScreen(midX + 0.4f, midY + 0.4f, 0, ax, ay));
    EXPECT_NEAR(ax, 170, 3);
    EXPECT_NEAR(ay, 130, 3);

    // The visible rectangle holds the target.
    float x0, y0, x1, y1;
    view.scene->getVisibleRect(x0, y0, x1, y1);
    view.scene->getTarget(tx, ty, tz);
    EXPECT_LT(x0, tx);
    EXPECT_GT(x1, tx);
    EXPECT_LT(y0, ty);
    EXPECT_GT(y1, ty);

    EXPECT_FALSE(view.scene->isIsometric());
    view.scene->setIsometric(true);
    EXPECT_TRUE(view.scene->isIsometric());
    view.scene->setIsometric(false);
    EXPECT_FALSE(view.scene->isIsometric());
}

TEST(SceneContext, TheHeightLimitComesBackWhenTheLastViewLetsGo)
{
    const fixed original = vxrender::CameraSettings::instance().SlopeStartScale;
    ASSERT_EQ(original.toInt(), 8000);
    {
        View a, b;
        EXPECT_FALSE(a.scene->isCameraLimitOff());
        a.scene->setCameraLimitOff(true);
        a.scene->setCameraLimitOff(true);
        EXPECT_TRUE(a.scene->isCameraLimitOff());
        EXPECT_EQ(vxrender::CameraSettings::instance().SlopeStartScale.toInt(), -1);
        a.scene->setCameraLimitOff(false);
        EXPECT_EQ(vxrender::CameraSettings::instance().SlopeStartScale.toInt(), 8000);

        // Two views: the limit stays off while either asks for it and is
        // never left off by the other.
        a.scene->setCameraLimitOff(true);
        b.scene->setCameraLimitOff(true);
        a.scene->setCameraLimitOff(false);
        EXPECT_TRUE(b.scene->isCameraLimitOff());
        b.scene->setCameraLimitOff(false);
        EXPECT_EQ(vxrender::CameraSettings::instance().SlopeStartScale.toInt(), 8000);

        // A view that goes while switched off lets go too.
        b.scene->setCameraLimitOff(true);
    }
    EXPECT_EQ(vxrender::CameraSettings::instance().SlopeStartScale.toInt(), 8000);
}

// The houses of a box, as the provider builds them from the finest level,
// are the houses whose boxes in the project's attribute table meet it.
TEST(SceneContext, TheProviderObjectsOfACodeInABoxAreThoseWhoseBoxesMeetIt)
{
    View view;
    const CNVMMapFile& map = *demo().context->map();
    std::vector<SMapObjectRecord> houses;
    for (uint32_t i = 0; i < map.layerCount(); ++i) {
        if (map.layer(i).code == "UMLRHOUS") {
            ASSERT_TRUE(map.readAttributeTable(map.layer(i), houses));
        }
    }
    ASSERT_GT(houses.size(), 10u);
    // A box about the middle house, a little wider than it.
    const SMapObjectRecord& middle = houses[houses.size() / 2];
    const float w = middle.box[2] - middle.box[0], h = middle.box[3] - middle.box[1];
    const float q[4] = {middle.box[0] - w, middle.box[1] - h, middle.box[2] + w, middle.box[3] + h};
    const box3d<fixed> box({fixed::fromFloat(q[0]), fixed::fromFloat(q[1]), fixed()},
                           {fixed::fromFloat(q[2]), fixed::fromFloat(q[3]), fixed()});
    std::vector<uint32_t> expected;
    for (const SMapObjectRecord& r : houses)
        if (r.box[0] <= q[2] && q[0] <= r.box[2] && r.box[1] <= q[3] && q[1] <= r.box[3])
            expected.push_back(r.id & 0xFFFFFFu);
    std::sort(expected.begin(), expected.end());

    std::vector<vxrender::IGraphics*> found = view.scene->findProviderObject("UMLRHOUS", box);
    std::vector<uint32_t> ids;
    for (vxrender::IGraphics* g : found) {
        ids.push_back(g->getKey() & 0xFFFFFFu);
        box3d<fixed> b;
        g->getBoundingBox(b);
        EXPECT_TRUE(b.minEdge.x <= box.maxEdge.x && box.minEdge.x <= b.maxEdge.x && b.minEdge.y <= box.maxEdge.y &&
                    box.minEdge.y <= b.maxEdge.y);
    }
    EXPECT_EQ(ids, expected);
    EXPECT_NE(std::find(ids.begin(), ids.end(), middle.id & 0xFFFFFFu), ids.end());
    {
        CThreadFlagLock content(demo().context->thread(), 1);
        for (vxrender::IGraphics* g : found)
            delete g;
    }

    // A code no layer has, a box outside the map and a null code: nothing.
    EXPECT_TRUE(view.scene->findProviderObject("NOSUCHCODE", box).empty());
    const fixed far = fixed::fromFloat(map.settings()[44] + 1000.0f);
    EXPECT_TRUE(view.scene->findProviderObject("UMLRHOUS", box3d<fixed>({far, far, fixed()}, {far, far, fixed()})).empty());
    EXPECT_TRUE(view.scene->findProviderObject(nullptr, box).empty());
}

// A project's distance scale (a real of its settings, times 1000) beyond
// the integer range, infinite or not a number: the camera is still made,
// its scale held to the integer range, and a frame is drawn.
TEST(SceneContext, ADistanceScaleOutsideTheIntegerRangeStillMakesACamera)
{
    namespace mp = fixtures::mapproject;
    for (float scale : {-1.5e14f, 3.0e9f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        mp::project p = mp::sample(3);
        ASSERT_GT(p.settings.size(), 39u);
        p.settings[39] = scale;
        std::string bytes = mp::write(p);
        vxl::CMemoryFile* file = vxl::openMemoryFile(&bytes[0], static_cast<int32_t>(bytes.size()), stringw(u"scale.vx"), false);
        CNVMMapContext context(file, nullptr, nullptr);
        file->drop();
        ASSERT_NE(context.map(), nullptr);
        demo_scene::Redraws redraws;
        auto* device = new demo_scene::SoftDevice(64, 48);
        {
            CNVMSceneContext scene(nullptr, &redraws, &context, device);
            ASSERT_NE(scene.camera(), nullptr) << scale;
            scene.beginFrame();
            scene.drawFrame();
            scene.endFrame();
        }
        device->drop();
    }
}

// A software device that has made its scene manager.
class SceneDevice : public demo_scene::SoftDevice {
public:
    SceneDevice() : SoftDevice(64, 48), manager(new vxs::CSceneManager(driver_, fileSystem_)) {}
    ~SceneDevice() override { manager->drop(); }
    vxs::ISceneManager* sceneGraph() const override { return manager; }
    vxs::CSceneManager* manager;
};

TEST(SceneContext, TheDevicesSceneManagerIsHeldWithTheMapNodeBuildersAndTexturesAreMadeWithFlag64)
{
    auto* device = new SceneDevice;
    EXPECT_EQ(device->manager->mapNodeMakers(), nullptr);
    EXPECT_FALSE(device->videoDriver()->creationFlag(64));
    const int32_t held = device->manager->getReferenceCount();
    {
        demo_scene::Redraws redraws;
        CNVMSceneContext scene(nullptr, &redraws, demo().context.get(), device);
        EXPECT_EQ(scene.sceneManager(), device->manager);
        EXPECT_EQ(device->manager->getReferenceCount(), held + 1);
        EXPECT_NE(device->manager->mapNodeMakers(), nullptr);
        EXPECT_TRUE(device->videoDriver()->creationFlag(64));
    }
    EXPECT_EQ(device->manager->getReferenceCount(), held);
    device->drop();
}

TEST(SceneContext, AfterShutdownTheScreenOperationsAnswerFalseAndLeaveTheirOutputs)
{
    View view;
    view.scene->shutdown();
    EXPECT_TRUE(view.scene->isClosing());
    float x = 7, y = 8, z = 9;
    EXPECT_FALSE(view.scene->screenToMap(10, 10, x, y, z));
    EXPECT_EQ(x, 7.0f);
    EXPECT_EQ(y, 8.0f);
    EXPECT_EQ(z, 9.0f);
    int32_t sx = 3, sy = 4;
    EXPECT_FALSE(view.scene->mapToScreen(1, 1, 0, sx, sy));
    EXPECT_EQ(sx, 3);
    EXPECT_EQ(sy, 4);
    EXPECT_FALSE(view.scene->dragBy(5, 5));
    EXPECT_FALSE(view.scene->placeMapPointAt(1, 1, 5, 5));
}

} // namespace
} // namespace scene_context_test
