/*
 * Generates the demo city's map file in memory, opens it as a project and draws it into an image
 * that tests can read pixel by pixel. The project is built on the first call of demo() and shared
 * by every View, while each View has a device and scene of its own. A test places the view through
 * the scene, calls drawUntilLoaded() to run frames until loading settles, then takes the picture
 * with frame().
 */
#pragma once
// A scene context over the demo city's map project, drawn through the
// software renderer: the fixture of the scene tests.
#include <QElapsedTimer>
#include <QImage>
#include <QThread>

#include <memory>
#include <string>
#include <vector>

#include "testkit/demo_style_folder.h"
#include "engine/driver/device.h"
#include "engine/softrender/soft_render.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_map.h"
#include "maprender/map_context.h"
#include "maprender/map_file.h"
#include "maprender/space_manager.h"
#include "maprender/vx_provider.h"
#include "maprender/vxe_thread.h"
#include "mapscene/scene_context.h"

namespace demo_scene {

using namespace vxe;

// A device whose driver is the software renderer.
class SoftDevice : public vxr::CDeviceStub {
public:
    SoftDevice(uint32_t width, uint32_t height) : CDeviceStub(vxr::SDeviceParameters())
    {
        const vxl::dimension2du size{width, height};
        driver_ = vxrender::makeSoftRender(&size, fileSystem_, nullptr, 96.0f);
    }
};

// Requests are dropped, so a new frame comes only from a test's own calls.
struct Redraws : vxrender::ISpaceCallback {
    void notify(int32_t, int32_t) override {}
    void requestRedraw() override {}
};

// The demo city's map project, opened once for the whole test program.
struct DemoProject {
    DemoProject()
    {
        namespace fc = fixtures::city;
        bytes = fc::city_map_file(fc::generate(fc::read_description(fc::demo_description_path()), fc::generator_options::small()));
        vxl::CMemoryFile* file = vxl::openMemoryFile(&bytes[0], static_cast<int32_t>(bytes.size()), stringw(u"demo.vx"), false);
        context = std::make_unique<CNVMMapContext>(file, new CVxeThread, testkit::DemoStyleFolder());
        file->drop();
    }
    // Declared before context and so destroyed after it: the project's file was opened on this
    // buffer.
    std::string bytes;
    std::unique_ptr<CNVMMapContext> context;
};

inline DemoProject& demo()
{
    static DemoProject p;
    return p;
}

// Visits the demo map's houses: the layer ("UMLRHOUS") and each object's
// attribute record.
template <class Visit> void forEachHouse(Visit visit)
{
    CNVMMapFile* map = demo().context->map();
    for (uint32_t i = 0; i < map->layerCount(); ++i) {
        if (map->layer(i).code != "UMLRHOUS")
            continue;
        // Filled anew for each matching layer; a visitor that wants to keep a record must copy it.
        std::vector<SMapObjectRecord> records;
        map->readAttributeTable(map->layer(i), records);
        for (const SMapObjectRecord& r : records)
            visit(map->layer(i), r);
    }
}

struct View {
    explicit View(uint32_t width = 320, uint32_t height = 240) : device(new SoftDevice(width, height))
    {
        scene = std::make_unique<CNVMSceneContext>(nullptr, &redraws, demo().context.get(), device);
        // Gives up the reference from new; from here the raw pointer relies on the one the scene
        // holds.
        device->drop();
    }
    // Frames until the loader is done (at most 20 s).
    void drawUntilLoaded()
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            {
                // Held for one frame only and released before the idle test and the sleep.
                CThreadFlagLock content(demo().context->thread(), 1);
                scene->beginFrame();
                scene->drawFrame();
                scene->endFrame();
            }
            const bool idle = !scene->spaceManager()->isLoading() && !scene->contentProvider()->jobRunning() &&
                              !demo().context->thread()->IsBusy();
            // Running out of time ends the loop just as quietly, so the caller must check the
            // picture itself.
            if ((idle && ++quiet > 3) || t.elapsed() > 20000)
                break;
            QThread::msleep(2);
        }
    }
    QImage frame() const
    {
        auto* soft = dynamic_cast<vxrender::CSoftRender*>(scene->videoDriver());
        vxr::CImage* image = soft->frameImage();
        const vxl::dimension2du& size = image->dimension();
        QImage out(static_cast<const uchar*>(image->lockPixels()), static_cast<int>(size.Width), static_cast<int>(size.Height),
                   QImage::Format_RGB32);
        // The QImage above only wraps the locked pixels, so a deep copy is taken before they are
        // unlocked.
        QImage copy = out.copy();
        image->unlockPixels();
        return copy;
    }
    // The scene is given this object's address, so it stands before scene and outlives it.
    Redraws redraws;
    SoftDevice* device;
    std::unique_ptr<CNVMSceneContext> scene;
    // Idle frames counted over the View's life, not necessarily in a row: the first call ends at
    // the fourth, a later one at its first.
    int quiet = 0;
};

} // namespace demo_scene
