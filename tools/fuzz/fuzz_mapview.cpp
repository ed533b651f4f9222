// libFuzzer target: a fuzzed map project opened through the map project
// component and drawn through a map view. The first input byte chooses how
// the project arrives: bit 0 clear, as the ".vx" file beside a city file that
// holds no map; set, as the "map3d_map" part inside the city file. Bit 1
// turns the view isometric, bit 2 tilts it to street level. The rest is the
// project. The view draws a frame, waits (bounded) for the content provider
// to load what the frame asked for, and draws again. Refusals are fine;
// crashes, sanitizer reports, hangs and large allocations are findings.
#include "System/ComponentBase.h"
#include "cartography/map_project_component.h"
#include "cartography/qcarto_view.h"
#include "engine/softrender/soft_render.h"
#include "fixtures/city_map.h"
#include "fixtures/datafile_writer.h"
#include "maprender/map_context.h"
#include "maprender/space_manager.h"
#include "mapscene/scene_context.h"
#include "testkit/fake_data_file.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cstdint>
#include <string>

namespace {

struct Session {
    Session()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = new QApplication(argc, argv);
        city = new testkit::FakeDataFile("Fuzz");
        cityHolder = System::NVComponentBase::Register(city);
        project = new Cartography::MapProjectComponent;
        projectHolder = System::NVComponentBase::Register(project);
        (void)System::NVComponentBase::Resolve<Cartography::IMapProjectComponent>();
    }
    int argc = 1;
    char name[16] = "fuzz_mapview";
    char* argv[2] = {name, nullptr};
    QApplication* app = nullptr;  // kept for the process's life
    testkit::FakeDataFile* city = nullptr;
    Cartography::MapProjectComponent* project = nullptr;
    System::ComponentHolderPtr cityHolder, projectHolder;
};

Session& session()
{
    static Session* s = new Session;  // never destroyed: the registry outlives every input
    return *s;
}

// A city file without a map, or with the bytes as its map part.
std::string cityFile(const std::string& map, bool withMap)
{
    namespace fd = fixtures::datafile;
    fd::part_dir top;
    fd::options_values o;
    o.dcw = "3D";
    top.add("opt", fd::options_part(o));
    if (withMap)
        top.add("map3d", fixtures::city::map3d_part(map));
    return fd::simple_file(top);
}

void drawOnce(nvCarto::QCartoView& view)
{
    view.DrawFrame();
    QElapsedTimer clock;
    clock.start();
    vxe::CNVMSceneContext* scene = view.GetSceneContext();
    while (scene && scene->spaceManager() && scene->spaceManager()->isLoading() && clock.elapsed() < 2000) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    view.DrawFrame();
}

} // namespace

// The font configuration library keeps what it reads of its configuration
// unreachable for the process's life; that is not ours to find.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

// The toolkit and the registry are made before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    (void)session();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    Session& s = session();
    const std::uint8_t mode = data[0];
    const std::string map(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool inCity = mode & 1;
    s.city->Open(cityFile(map, inCity), std::nullopt, QStringLiteral("Fuzz.2011.nvdat"));
    if (!inCity) {
        QFile vx(QDir(s.city->Folder()).filePath(QStringLiteral("Fuzz.2011.vx")));
        if (vx.open(QIODevice::WriteOnly))
            vx.write(map.data(), static_cast<qint64>(map.size()));
    }
    if (std::shared_ptr<vxe::CNVMMapContext> context = s.project->GetMapContext()) {
        auto* view = new nvCarto::QCartoView(nullptr, context, vxe::vxrender::kSoftRenderDriverType, 96.0f, 96.0f);
        view->resize(96, 64);
        if (mode & 2)
            view->SetIsometric(true);
        if (mode & 4) {
            vxe::vxrender::MapCamera* camera = view->GetSceneContext()->camera();
            if (camera)
                camera->setHeight(camera->bounds.minEdge.z);
        }
        drawOnce(*view);
        (void)s.project->GetMapBounds();
        view->Shutdown();
        delete view;
        context.reset();
    }
    s.city->Close();
    QCoreApplication::processEvents();
    return 0;
}
