// Railways and textured lines of a map project drawn through the map
// content provider, its layers and the software renderer of a view.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>

#include <cstdlib>
#include <memory>
#include <string>

#include "demo_scene.h"
#include "fixtures/map_project_writer.h"
#include "maprender/map_context.h"
#include "maprender/space_manager.h"
#include "maprender/vx_provider.h"
#include "maprender/vxe_thread.h"
#include "mapscene/scene_context.h"

using namespace vxe;

namespace map_lines_scene_test {
namespace {

namespace mpw = fixtures::mapproject;

// Whether a pixel lies within 3 of the colour in each channel.
bool near(QRgb p, uint32_t colour)
{
    return std::abs(qRed(p) - int((colour >> 16) & 0xFF)) <= 3 && std::abs(qGreen(p) - int((colour >> 8) & 0xFF)) <= 3
           && std::abs(qBlue(p) - int(colour & 0xFF)) <= 3;
}

// The project's one layer with object 10's line (2, 2)-(6, 2) as the given
// primitive type of half width 0.1 map units; everything else of the
// layer builds nothing. The view shows (0, 0)-(8, 8).
QImage drawLine(uint32_t type)
{
    mpw::project p = mpw::layer_sample("UMLRZDOR", 0);
    auto& prims = p.layers[0].primitives;
    for (auto& pr : prims)
        pr.type = 9;
    prims[1].type = type;
    prims[1].value = 0x199A; // 0.1
    p.layers[0].max_scale = 1e9f;
    // Kilometres as scene units, as the demo city's project has them.
    p.unit_scale = 1000000;
    p.map_flags = 1;
    const float start[3] = {8, 8, 30};
    p.settings = mpw::settings_record(start, 1000.0f, 1000.0f, p.box);
    std::string bytes = mpw::write(p);
    vxl::CMemoryFile* file =
        vxl::openMemoryFile(&bytes[0], static_cast<int32_t>(bytes.size()), stringw(u"lines.vx"), false);
    CNVMMapContext context(file, new CVxeThread, nullptr);
    file->drop();
    demo_scene::Redraws redraws;
    auto* device = new demo_scene::SoftDevice(160, 160);
    QImage image;
    {
        CNVMSceneContext scene(nullptr, &redraws, &context, device);
        scene.showRect(0, 0, 8, 8);
        // Frames until the loader is done (at most 20 s).
        QElapsedTimer t;
        t.start();
        for (int quiet = 0;;) {
            {
                CThreadFlagLock content(context.thread(), 1);
                scene.beginFrame();
                scene.drawFrame();
                scene.endFrame();
            }
            const bool idle = !scene.spaceManager()->isLoading() && !scene.contentProvider()->jobRunning()
                              && !context.thread()->IsBusy();
            if ((idle && ++quiet > 3) || t.elapsed() > 20000)
                break;
            QThread::msleep(2);
        }
        auto* soft = dynamic_cast<vxrender::CSoftRender*>(scene.videoDriver());
        vxr::CImage* frame = soft->frameImage();
        const auto& size = frame->dimension();
        image = QImage(static_cast<const uchar*>(frame->lockPixels()), static_cast<int>(size.Width),
                       static_cast<int>(size.Height), QImage::Format_RGB32)
                    .copy();
        frame->unlockPixels();
    }
    device->drop();
    const QString shots = qEnvironmentVariable("KELO_SCREENS");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        image.save(shots + QString("/map_line_%1.png").arg(type, 0, 16));
    }
    return image;
}

TEST(MapLinesScene, RailwaysAndTexturedLinesOfTheProjectAreDrawn)
{
    // The layer's material is 0xFF336699: the railway's dark dashes take
    // it, its light dashes are 0xF0F0F0; the textured line is drawn in the
    // material's colour too. A primitive that builds nothing leaves white.
    struct Case {
        uint32_t type;
        bool dark, light;
    } cases[] = {{0x31, true, true}, {0x41, true, false}, {9, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const QImage image = drawLine(c.type);
        int dark = 0, light = 0, other = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb px = image.pixel(x, y);
                if (near(px, 0x336699))
                    ++dark;
                else if (near(px, 0xF0F0F0))
                    ++light;
                else if ((px & 0xFFFFFF) != 0xFFFFFF)
                    ++other;
            }
        EXPECT_EQ(dark > 20, c.dark) << dark;
        EXPECT_EQ(light > 20, c.light) << light;
        if (c.type == 9) {
            EXPECT_EQ(other, 0);
        }
    }
}

} // namespace
} // namespace map_lines_scene_test
