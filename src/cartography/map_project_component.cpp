#include "cartography/map_project_component.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cmath>
#include <cstdlib>
#include <exception>

#include "core/CoordinateTransformation.h"
#include "core/IDataFile.h"
#include "database/tarn_data_file.h"
#include "engine/foundation/files.h"
#include "engine/foundation/map_block_read_file.h"
#include "engine/numbers/softfloat.h"
#include "maprender/map_context.h"
#include "maprender/map_file.h"
#include "maprender/vxe_thread.h"
#include "stylelib/style_io.h"

namespace Cartography {

namespace {

vxe::stringw engineName(const QString& path)
{
    return vxe::stringw(reinterpret_cast<const char16_t*>(path.utf16()));
}

bool onGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Map settings floats read here: the distance scale, and the map's box
// (minimum x, y, z, maximum x, y, z).
constexpr size_t settingDistanceScale = 39;
constexpr size_t settingBoxFirst = 41;

int32_t sceneToMapUnits(float value)
{
    const double scaled = static_cast<double>(vxe::fixed::fromFloat(value).toFloat()) * MapProjectComponent::MapUnitScale;
    if (!(std::fabs(scaled) < 2147483647.0))
        return scaled < 0 ? INT32_MIN : INT32_MAX;
    return static_cast<int32_t>(scaled);
}

} // namespace

MapProjectComponent* MapProjectComponent::Instance = nullptr;
float MapProjectComponent::MapUnitScale = 0.0f;

RealRect RealRect::FromIntRect(const System::SpatialRect& r)
{
    RealRect out;
    out.x1 = r.x1;
    out.y1 = r.y1;
    out.x2 = r.x2;
    out.y2 = r.y2;
    out.valid = 1;
    return out;
}

RealRect RealRect::Inflate(float factor) const
{
    RealRect out = *this;
    if (!valid)
        return out;
    const double w = std::fabs(std::trunc(x2 - x1)) * factor;
    const double h = std::fabs(std::trunc(y2 - y1)) * factor;
    out.x1 -= w;
    out.x2 += w;
    out.y1 -= h;
    out.y2 += h;
    return out;
}

MapProjectComponent::MapProjectComponent() : System::NVComponentBase("mapproject") {}

MapProjectComponent::~MapProjectComponent()
{
    if (Instance == this)
        Instance = nullptr;
    projectFile_.reset();
    dataFile_.reset();
    mapContext_.reset();
}

void MapProjectComponent::Initialize()
{
    RegisterComponent();
    RegisterInterface<IMapProjectComponent>(this);
}

void MapProjectComponent::Activate()
{
    ConnectDataFile();
}

void MapProjectComponent::UnregisterComponent()
{
    if (Instance == this)
        Instance = nullptr;
    System::NVComponentBase::UnregisterComponent();
}

void MapProjectComponent::Deactivate()
{
    if (Instance == this)
        Instance = nullptr;
}

void MapProjectComponent::ConnectDataFile()
{
    if (auto dataFile = Resolve<Core::IDataFile>()) {
        Core::IDataFile::Connect(dataFile.get(), SIGNAL(SignalDataFileAboutToClose()), this,
                                 SLOT(OnDataFileAboutToClose()));
        Core::IDataFile::Connect(dataFile.get(), SIGNAL(SignalDataFileChanged()), this, SLOT(OnDataFileChanged()));
    }
    vxe::InitRasterTables();
    Instance = this;
}

QString MapProjectComponent::ProjectFilePath(const QString& dataFilePath)
{
    const QFileInfo info(dataFilePath);
    QString name = info.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    return info.path() + QLatin1Char('/') + name + QStringLiteral(".vx");
}

void MapProjectComponent::OnDataFileChanged()
{
    emit SiganlMapProjectChanged();
}

void MapProjectComponent::OnDataFileAboutToClose()
{
    emit SiganlMapProjectAboutToClose();
    MapUnitScale = 0.0f;
    mapContext_.reset();
    dataFile_.reset();
    projectFile_.reset();
}

std::shared_ptr<vxe::CNVMMapContext> MapProjectComponent::GetMapContext()
{
    if (!mapContext_)
        OpenMapProject();
    return mapContext_;
}

bool MapProjectComponent::OpenMapProject()
{
    if (mapContext_)
        return true;
    if (!onGuiThread())
        return false;
    auto dataFileComponent = Resolve<Core::IDataFile>();
    if (!dataFileComponent)
        return false;
    boost::shared_ptr<TarnData::tarn_data_file> dataFile = dataFileComponent->GetDataFile();
    if (!dataFile)
        return false;
    const QString dataPath = dataFileComponent->GetFilePath();
    const QString projectPath = ProjectFilePath(dataPath);

    std::shared_ptr<vxe::CNVMMapContext> context;
    std::shared_ptr<QFile> file;
    QString sourcePath;
    bool mapped = false;

    // The engine file and the graphics library handed to a new map context;
    // the context takes its own reference on the file and the thread.
    auto build = [&](vxe::vxl::IReadFile* engineFile, std::shared_ptr<Map::Symbol::IO::IFolder> library) {
        auto* thread = new vxe::CVxeThread;
        thread->ConnectJobDone(this, SIGNAL(SignalMapNeedRedraw()));
        std::shared_ptr<vxe::CNVMMapContext> made;
        try {
            made = std::make_shared<vxe::CNVMMapContext>(engineFile, thread, std::move(library));
        } catch (const std::exception& e) {
            qWarning("The map project could not be read: %s", e.what());
            thread->drop();
        }
        engineFile->drop();
        // A context without a map drops the thread as it goes.
        if (made && !made->map())
            made.reset();
        return made;
    };
    auto graphicsLibraryPart = [&]() -> std::shared_ptr<Map::Symbol::IO::IFolder> {
        try {
            return std::make_shared<Map::Symbol::IO::PartFolder>(dataFile->graphlib_ng_part());
        } catch (const std::exception&) {
            return nullptr;
        }
    };

    // The project file beside the city file, mapped whole; when it cannot be
    // mapped, the map part of the data file under the project file's name.
    if (QFileInfo::exists(projectPath)) {
        auto projectFile = std::make_shared<QFile>(projectPath);
        if (projectFile->open(QIODevice::ReadOnly)) {
            const qint64 size = projectFile->size();
            uchar* bytes = size > 0 && size <= INT32_MAX ? projectFile->map(0, size) : nullptr;
            if (bytes) {
                const QString folder = QFileInfo(projectPath).path() + QLatin1Char('/');
                auto library = std::make_shared<Map::Symbol::IO::DiskFolder>(folder.toStdU16String());
                context = build(vxe::vxl::openMemoryFile(bytes, static_cast<int32_t>(size), engineName(projectPath), false),
                                library);
                mapped = true;
            } else {
                try {
                    context = build(new vxe::vxl::CMapBlockReadFile(dataFile->map3d_map_part(), engineName(projectPath)),
                                    graphicsLibraryPart());
                } catch (const std::exception&) {
                }
            }
            if (context) {
                file = projectFile;
                sourcePath = projectPath;
            }
        }
    }
    // Else the data file itself: its "map3d_map" part, mapped when it can be.
    if (!context) {
        mapped = false;
        auto cityFile = std::make_shared<QFile>(dataPath);
        if (!cityFile->open(QIODevice::ReadOnly))
            return false;
        try {
            const unicore::data_view part = dataFile->map3d_map_part();
            uchar* bytes = part.length() > 0 && part.length() <= INT32_MAX
                               ? cityFile->map(static_cast<qint64>(part.offset()), static_cast<qint64>(part.length()))
                               : nullptr;
            vxe::vxl::IReadFile* engineFile =
                bytes ? static_cast<vxe::vxl::IReadFile*>(vxe::vxl::openMemoryFile(
                            bytes, static_cast<int32_t>(part.length()), engineName(dataPath), false))
                      : new vxe::vxl::CMapBlockReadFile(part, engineName(dataPath));
            mapped = bytes != nullptr;
            context = build(engineFile, graphicsLibraryPart());
        } catch (const std::exception& e) {
            qWarning("The city file has no usable map: %s", e.what());
        }
        if (!context)
            return false;
        file = cityFile;
        sourcePath = dataPath;
    }

    mapContext_ = context;
    projectFile_ = file;
    dataFile_ = dataFile;
    sourcePath_ = sourcePath;
    sourceMapped_ = mapped;

    const std::vector<float>& settings = context->map()->settings();
    const float distanceScale = settings.size() > settingDistanceScale ? settings[settingDistanceScale] : 0.0f;
    MapUnitScale = (vxe::fixed::fromFloat(distanceScale) * vxe::fixed::fromFloat(1000.0f)).toFloat() * 0.1f;
    if (settings.size() >= settingBoxFirst + 6) {
        mapBounds_ = System::SpatialRect(sceneToMapUnits(settings[settingBoxFirst]),
                                         sceneToMapUnits(settings[settingBoxFirst + 1]),
                                         sceneToMapUnits(settings[settingBoxFirst + 3]),
                                         sceneToMapUnits(settings[settingBoxFirst + 4]));
    }
    geoBounds_ = GeoRect{double(mapBounds_.x1), double(mapBounds_.y1), double(mapBounds_.x2), double(mapBounds_.y2)};
    if (auto geo = Resolve<Core::ICoordinateTransformationGeo>()) {
        Core::LocalRect local{mapBounds_.x1, mapBounds_.y1, mapBounds_.x2, mapBounds_.y2};
        Core::GeoRect out;
        if (geo->LocalRectToGeo(local, out))
            geoBounds_ = GeoRect{out.longitude1, out.latitude1, out.longitude2, out.latitude2};
    }
    mapMode_ = 3;
    try {
        const auto& texts = dataFile->opt_part().texts;
        const auto dcw = texts.find("dcw");
        if (dcw != texts.end()) {
            if (dcw->second == "2D")
                mapMode_ = 1;
            else if (dcw->second == "Isometric")
                mapMode_ = 2;
        }
    } catch (const std::exception&) {
    }
    return true;
}

System::SpatialRect MapProjectComponent::GetMapBounds()
{
    OpenMapProject();
    return mapBounds_;
}

GeoRect MapProjectComponent::GetGeoBounds()
{
    OpenMapProject();
    return geoBounds_;
}

bool MapProjectComponent::ContainsPoint(const System::SpatialPoint& point)
{
    const System::SpatialRect r = GetMapBounds();
    return r.x1 <= point.x && point.x <= r.x2 && r.y1 <= point.y && point.y <= r.y2;
}

// The map objects' graphics come from the map screen's view, which draws
// the map; until a view is there, no object has a spatial form.
System::ISpatialObjectPtr MapProjectComponent::CreateSpatialObjects(const std::string& layerCode,
                                                                    const QList<uint32_t>& ids, int)
{
    if (layerCode.empty() || ids.isEmpty())
        return System::ISpatialObjectPtr();
    OpenMapProject();
    return System::ISpatialObjectPtr();
}

System::ISpatialObjectPtr MapProjectComponent::CreateSpatialObject(const std::string& layerCode, int objectId, int)
{
    if (layerCode.empty() || objectId < 1)
        return System::ISpatialObjectPtr();
    OpenMapProject();
    return System::ISpatialObjectPtr();
}

void MapProjectComponent::EnumerateObjectsAt(const std::string& layerCode, const System::SpatialPoint& point,
                                             int maxCount, IMapObjectCallback* callback)
{
    EnumerateObjectsInRect(layerCode, System::SpatialRect(point.x - 1, point.y - 1, point.x + 1, point.y + 1),
                           maxCount, callback);
}

void MapProjectComponent::EnumerateObjectsInRect(const std::string&, const System::SpatialRect&, int,
                                                 IMapObjectCallback* callback)
{
    if (!OpenMapProject() || !callback)
        return;
}

} // namespace Cartography
