#include "cartography/carto_objects.h"

#include <QCoreApplication>

#include "System/ComponentBase.h"
#include "System/MapInterfaces.h"
#include "System/PropertyList.h"
#include "core/IDataFile.h"
#include "core/QueryCache.h"
#include "directory/objects/MapElements.h"

namespace Cartography {

namespace {

const std::string& layerCity()
{
    static const std::string code("UMLRCITY");
    return code;
}
const std::string& layerStreet()
{
    static const std::string code("UMLRULIC");
    return code;
}
const std::string& layerRoad()
{
    static const std::string code("UMLRROAD");
    return code;
}

boost::shared_ptr<TarnData::tarn_data_file> currentCityFile()
{
    if (auto dataFile = System::NVComponentBase::Resolve<Core::IDataFile>())
        return dataFile->GetDataFile();
    return boost::shared_ptr<TarnData::tarn_data_file>();
}

QString fromWide(const std::u16string& text)
{
    return QString::fromUtf16(text.data(), static_cast<int>(text.size()));
}

} // namespace

std::recursive_mutex& CartoObjectCityMapLayer::Mutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}
std::recursive_mutex& CartoObjectStreetMapLayer::Mutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}
std::recursive_mutex& CartoObjectStreetMapLayer::OidMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}
std::recursive_mutex& CartoObjectRoadMapLayer::Mutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}
std::recursive_mutex& CartoObjectRoadMapLayer::OidMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

void CartoObjectBase::BindToCurrentFile() const
{
    loadedFrom_ = currentCityFile();
    bound_.store(true, std::memory_order_release);
}

bool CartoObjectBase::IsStale() const
{
    if (!bound_.load(std::memory_order_acquire))
        return false;
    return loadedFrom_.lock() != currentCityFile();
}

boost::shared_ptr<System::ISpatialObject> CartoObjectBase::SpatialObject() const
{
    if (IsStale())
        return boost::shared_ptr<System::ISpatialObject>();
    {
        std::lock_guard<std::mutex> lock(spatialMutex_);
        if (spatial_)
            return spatial_;
    }
    boost::shared_ptr<System::ISpatialObject> found;
    if (auto project = System::NVComponentBase::Resolve<IMapProjectComponent>())
        found = project->CreateSpatialObject(LayerCode(), MapOid(), -1);
    std::lock_guard<std::mutex> lock(spatialMutex_);
    if (!spatial_)
        spatial_ = found;
    return spatial_;
}

void CartoObjectBase::ShowMapObjects(const QList<MapObject>& objects, bool needScale)
{
    System::PropertyList context;
    context.Set<QList<MapObject>>("carto_view_select_map_objects", objects);
    context.Set<bool>("carto_view_need_scale", needScale);
    context.Set<bool>("carto_view_need_callaut", true);
    Directory::ShowOnMap(context, 1, QVariant());
}

void CartoObjectBase::ShowOnMap()
{
    const int32_t oid = MapOid();
    if (oid <= 0 || !System::NVComponentBase::Resolve<ICartoView>())
        return;
    MapObject object;
    object.id = oid;
    object.layerCode = LayerCode();
    ShowMapObjects(QList<MapObject>{object}, NeedScale());
}

// City

QString CartoObjectCity::Kind() const
{
    return QCoreApplication::translate("QObject", "city", "CartoObjectCity");
}

const std::string& CartoObjectCity::LayerCode() const { return layerCity(); }

void CartoObjectCity::Load()
{
    ResolveIds<TarnData::idx_map_to_city>();
    if (record_.rowId <= 0)
        return;
    Core::QueryCachePtr cache = Core::GetQueryCache();
    if (!cache)
        return;
    // Throws when the city has no city table; the next access loads again.
    TarnData::tbl_city::i_query_city* query = cache->GetQuery<Core::QuerySlot::City>();
    std::u16string name;
    query->name(name, static_cast<uint32_t>(record_.rowId));
    record_.name = fromWide(name);
    record_.mapOid = static_cast<int32_t>(query->map_oid(static_cast<uint32_t>(record_.rowId)));
}

// Street

QString CartoObjectStreet::Kind() const
{
    return QCoreApplication::translate("QObject", "street", "CartoObjectStreet");
}

QString CartoObjectStreet::Caption() const
{
    const QString name = CartoObjectHybrid::Caption();
    return name.isEmpty() ? QCoreApplication::translate("QObject", "Street") : name;
}

const std::string& CartoObjectStreet::LayerCode() const { return layerStreet(); }

void CartoObjectStreet::Load()
{
    ResolveIds<TarnData::idx_map_to_street>();
    if (record_.rowId > 0) {
        record_.oidLookupId = record_.rowId;
        if (Core::QueryCachePtr cache = Core::GetQueryCache()) {
            auto* query = cache->GetAnyQuery<TarnData::tbl_street, TarnData::tbl_street::i_query_street_name>(
                [](TarnData::tbl_street& table) {
                    TarnData::tbl_street::i_query_street_name* made = nullptr;
                    TarnData::tbl_street::create_query_street_name(table, &made);
                    return made;
                });
            if (query) {
                record_.streetRecord = query->street_name(static_cast<uint32_t>(record_.rowId));
                record_.name = fromWide(record_.streetRecord.name_with_city());
            }
        }
    } else {
        record_.oidLookupId = 0;
    }
    record_.mapOid = UnknownId;
}

int32_t CartoObjectStreet::MapOid() const
{
    EnsureLoaded();
    EnsureOidSet<TarnData::idx_street_to_map>(record_.oidLookupId, CartoObjectStreetMapLayer::OidMutex());
    return SmallestOid();
}

// Road

QString CartoObjectRoad::Kind() const
{
    return QCoreApplication::translate("QObject", "road", "CartoObjectRoad");
}

const std::string& CartoObjectRoad::LayerCode() const { return layerRoad(); }

void CartoObjectRoad::Load()
{
    ResolveIds<TarnData::idx_map_to_road_name>();
    if (record_.rowId > 0) {
        record_.oidLookupId = record_.rowId;
        if (Core::QueryCachePtr cache = Core::GetQueryCache()) {
            auto* query = cache->GetAnyQuery<TarnData::tbl_road_name, TarnData::tbl_road_name::i_query_road_name>(
                [](TarnData::tbl_road_name& table) {
                    TarnData::tbl_road_name::i_query_road_name* made = nullptr;
                    TarnData::tbl_road_name::create_query_road_name(table, &made);
                    return made;
                });
            if (query) {
                std::u16string name;
                query->name(name, static_cast<uint32_t>(record_.rowId));
                record_.name = fromWide(name);
            }
        }
    } else {
        record_.oidLookupId = 0;
    }
    record_.mapOid = UnknownId;
}

int32_t CartoObjectRoad::MapOid() const
{
    EnsureLoaded();
    EnsureOidSet<TarnData::idx_road_name_to_map>(record_.oidLookupId, CartoObjectRoadMapLayer::OidMutex());
    return SmallestOid();
}

QList<MapObject> CartoObjectRoad::MapObjects() const
{
    EnsureLoaded();
    EnsureOidSet<TarnData::idx_road_name_to_map>(record_.oidLookupId, CartoObjectRoadMapLayer::OidMutex());
    QList<MapObject> objects;
    for (int32_t oid : oidSet_) {
        MapObject object;
        object.id = oid;
        object.layerCode = LayerCode();
        objects.append(object);
    }
    return objects;
}

void CartoObjectRoad::ShowOnMap()
{
    if (!System::NVComponentBase::Resolve<ICartoView>())
        return;
    ShowMapObjects(MapObjects(), true);
}

} // namespace Cartography
