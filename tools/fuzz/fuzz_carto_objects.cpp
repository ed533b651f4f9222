// Map objects over a damaged city file: every kind of map object is made
// from row ids and from map ids and asked for everything it reads from the
// city's tables and indexes, and every alias object for its name. A bad file
// may raise the system's error; it must never crash or read out of bounds.
#include "System/ComponentBase.h"
#include "cartography/carto_objects.h"
#include "core/IDataFile.h"
#include "core/QueryCache.h"
#include "database/tarn_data_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>

namespace {

using namespace Cartography;

// The fuzzed file as the current city.
class FuzzCity : public System::NVComponentBase, public Core::IDataFile {
public:
    FuzzCity() : System::NVComponentBase("datafile") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Core::IDataFile>(this);
    }
    void Activate() override {}
    int OpenDataFile(QString) override { return 0; }
    void CloseDataFile() override {}
    boost::shared_ptr<TarnData::tarn_data_file> GetDataFile() override { return file; }
    bool ValidateDataFile(QString, bool, bool, const std::atomic<bool>&) override { return true; }
    Core::QueryCachePtr GetQueryCache() override
    {
        if (!cache && file)
            cache.reset(new Core::QueryCache(file));
        return cache;
    }
    QString GetCityName() override { return QString(); }
    QString GetFilePath() override { return QString(); }

    boost::shared_ptr<TarnData::tarn_data_file> file;
    Core::QueryCachePtr cache;
};

struct Session {
    int argc = 1;
    char name[16] = "fuzz";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    QTemporaryDir folder;
    FuzzCity* city = new FuzzCity;
    System::ComponentHolderPtr holder = System::NVComponentBase::Register(city);
};

Session& session()
{
    static Session s;
    return s;
}

// Everything an object reads; a bad table may raise the system's error.
template <class Run>
void guarded(Run run)
{
    try {
        run();
    } catch (const std::exception&) {
    }
}

void touch(const CartoObjectBase& object)
{
    guarded([&] {
        (void)object.Caption();
        (void)object.Description();
        (void)object.Kind();
        (void)object.RowId();
        (void)object.MapOid();
        (void)object.Key();
        (void)object.Aliases();
        (void)object.Table();
        (void)object.GeoTable();
        (void)object.MapIndex();
        (void)object.ShortTypeName();
        (void)object.DistanceWeight();
    });
}

void more(const CartoObjectBase&) {}
void more(const CartoObjectAddress& building)
{
    guarded([&] {
        (void)building.AddressText();
        (void)building.FloorsText();
        (void)building.FullAddress();
        (void)building.BuildingPurpose();
        (void)building.FilialCount();
    });
}
void more(const CartoObjectStoppingPlatform& platform)
{
    guarded([&] { (void)platform.RouteCount(); });
}

// The object of a row, then the object of the map id that row names, and
// one of the id taken as a map id.
template <class Object>
void both(int32_t id)
{
    Object byRow(id, UnknownId);
    touch(byRow);
    more(byRow);
    int32_t oid = id;
    guarded([&] { oid = byRow.MapOid(); });
    for (int32_t mapId : {oid, id}) {
        Object byMap(UnknownId, mapId);
        touch(byMap);
        more(byMap);
    }
}

template <class Alias>
void alias(int32_t id)
{
    guarded([&] { (void)Alias(id).Caption(); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Session& s = session();
    const QString path = s.folder.filePath(QStringLiteral("city.nvdat"));
    {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        out.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    try {
        s.city->file.reset(new TarnData::tarn_data_file(path.toStdU16String(), TarnData::crc_check::skip));
    } catch (const std::exception&) {
        return 0;
    }
    // Small row ids, ids out of every range, and the map ids their rows name.
    static const int32_t ids[] = {1, 2, 3, 17, 40, 0x7FFFFFFF, -5};
    for (int32_t id : ids) {
        both<CartoObjectCity>(id);
        both<CartoObjectStreet>(id);
        both<CartoObjectRoad>(id);
        both<CartoObjectDistrict>(id);
        both<CartoObjectLarial>(id);
        both<CartoObjectTerritory>(id);
        both<CartoObjectSight>(id);
        both<CartoObjectRailroadStation>(id);
        both<CartoObjectStoppingPlatform>(id);
        both<CartoObjectAddress>(id);
        alias<CartoObjectStreetAlias>(id);
        alias<CartoObjectAddressAlias>(id);
        alias<CartoObjectRailroadStationAlias>(id);
        alias<CartoObjectDistrictAlias>(id);
        alias<CartoObjectLarialAlias>(id);
        alias<CartoObjectTerritoryAlias>(id);
    }
    s.city->cache.reset();
    s.city->file.reset();
    return 0;
}
