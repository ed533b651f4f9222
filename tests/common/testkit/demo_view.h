#pragma once
// The demo city's map in a shown map view widget of a given size, under the
// offscreen platform: the fixture of the widget, tool and picture tests and
// of the map benchmarks.
#include <QCoreApplication>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QTest>

#include <memory>
#include <string>

#include "testkit/demo_style_folder.h"
#include "cartography/qcarto_view.h"
#include "engine/foundation/files.h"
#include "engine/softrender/soft_render.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_map.h"
#include "maprender/map_context.h"
#include "maprender/vxe_thread.h"
#include "maprender/space_manager.h"
#include "mapscene/scene_context.h"

namespace demo_view {

// The demo city's model, made once per test program.
inline const fixtures::city::city_data& DemoCity()
{
    namespace fc = fixtures::city;
    static const fc::city_data city = fc::generate(fc::read_description(fc::demo_description_path()), fc::generator_options::small());
    return city;
}

// The demo city's map, made once per test program.
inline std::shared_ptr<vxe::CNVMMapContext> DemoContext()
{
    static std::string bytes;
    static std::shared_ptr<vxe::CNVMMapContext> context;
    if (!context) {
        namespace fc = fixtures::city;
        bytes = fc::city_map_file(DemoCity());
        vxe::vxl::CMemoryFile* file =
            vxe::vxl::openMemoryFile(&bytes[0], static_cast<int32_t>(bytes.size()), vxe::stringw(u"demo.vx"), false);
        context = std::make_shared<vxe::CNVMMapContext>(file, new vxe::CVxeThread, testkit::DemoStyleFolder());
        file->drop();
    }
    return context;
}

// A shown graphics view holding one map widget of the view's size.
struct Screen {
    explicit Screen(int w = 320, int h = 240, std::shared_ptr<vxe::CNVMMapContext> context = DemoContext())
    {
        widget = new nvCarto::QCartoView(nullptr, std::move(context), vxe::vxrender::kSoftRenderDriverType, 96.0f, 96.0f);
        scene.addItem(widget);
        widget->resize(w, h);
        scene.setSceneRect(0, 0, w, h);
        view.setScene(&scene);
        view.setFrameStyle(0);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.resize(w, h);
        view.show();
        QCoreApplication::processEvents();
    }
    ~Screen()
    {
        widget->Shutdown();
        scene.removeItem(widget);
        delete widget;
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;
    QGraphicsScene scene;
    QGraphicsView view;
    nvCarto::QCartoView* widget;
};

// Draws until the loader is done and two shots of the view in a row agree;
// the last shot.
inline QImage Settle(Screen& s)
{
    QImage last;
    for (int i = 0; i < 200; ++i) {
        s.widget->Update(nvCarto::CartoView::kUpdateAll, 1);
        QTest::qWait(20);
        const QImage shot = s.view.grab().toImage();
        const bool loading = s.widget->GetSceneContext()->spaceManager()->isLoading();
        if (!loading && shot == last && i > 3)
            return shot;
        last = shot;
    }
    return last;
}

// Map units per scene unit of a map, as the map-project component sets them
// when it opens a project: from the project's distance scale.
inline float MapUnitsPerSceneUnit(const vxe::CNVMMapContext& context)
{
    constexpr size_t kDistanceScale = 39;
    const std::vector<float>& settings = context.map()->settings();
    const float distanceScale = settings.size() > kDistanceScale ? settings[kDistanceScale] : 0.0f;
    return (vxe::fixed::fromFloat(distanceScale) * vxe::fixed::fromFloat(1000.0f)).toFloat() * 0.1f;
}

} // namespace demo_view
