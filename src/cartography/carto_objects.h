#pragma once
// Map objects: the active objects behind what the user taps on the map
// (cities, streets, roads, ...), read from the city's directory tables. An
// object is built from one known id (its table row or its map object id in
// its layer) and derives the other when first needed, reading its record
// once (objects load on several threads at once; a thread asking for an
// object another thread is loading waits for that load). Nothing is read at
// construction, so a list may hold many objects and load only those it
// shows.
//
// Ids: -2 not known yet, 0 looked for and not found, > 0 a real id.
#include "System/ActiveObject.h"
#include "database/tbl_map.h"
#include "database/tbl_transport.h"
#include "directory/objects/TarnDataActiveObject.h"

#include <QCoreApplication>
#include <QList>
#include <QMetaType>

#include <boost/checked_delete.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace TarnData {
class tarn_data_file;
}

namespace Cartography {

constexpr int32_t UnknownId = -2;

// The table directory of the current city file, null when there is none.
TarnData::table_directory* CurrentCityTables();

// One map object as the map screen selects it.
struct MapObject {
    int32_t id = 0;
    std::string layerCode;
};

// The part every map object shares: its place on the map, asked once from
// the map project, and the city file it was loaded from.
class CartoObjectBase : public System::ActiveObject<System::IActiveObject> {
public:
    virtual bool NeedScale() const { return true; }
    virtual int32_t MapOid() const = 0;
    virtual const std::string& LayerCode() const = 0;
    virtual QString Title() const { return Caption(); }
    virtual QString ShortTypeName() const { return QString(); }
    virtual float DistanceWeight() const { return 1.0f; }
    virtual int32_t RowId() const = 0;
    // The object's directory table, its map-layer table and its index from
    // map ids to rows in the current city file; null without one, and null
    // once the city the object was loaded from is gone.
    virtual TarnData::table_base* Table() const = 0;
    virtual TarnData::table_base* GeoTable() const = 0;
    virtual TarnData::table_base* MapIndex() const = 0;

    System::ActiveObjectId Id() const override { return RowId(); }
    boost::shared_ptr<System::ISpatialObject> SpatialObject() const override;
    // The place the object was found at (an enumeration of the map already
    // has it); an empty pointer leaves the object to ask the map project.
    void SetSpatialObject(const boost::shared_ptr<System::ISpatialObject>& spatial);
    void Activate() override {}
    void ShowOnMap() override;

    // Switches to the map screen selecting the map objects, with the scale
    // adjusted when asked and the callout open.
    static void ShowMapObjects(const QList<MapObject>& objects, bool needScale);

    // Map objects come and go by the thousand with every result list: the
    // thread that frees one keeps its block (up to a bound) for the next
    // object it makes, instead of handing it back to the heap.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;
    // The same stash for other blocks (a shared pointer's counts).
    static void* TakeBlock(std::size_t size);
    static void GiveBlock(void* block, std::size_t size) noexcept;

protected:
    // One load of a record on the calling thread. The data-file component is
    // asked once for the thread's query cache, which LoadingCache() answers
    // while the scope lasts (loads of other objects inside it keep their
    // own), and after the load for the city file, the one the object is
    // bound to.
    class LoadScope {
    public:
        explicit LoadScope(const CartoObjectBase* object);
        ~LoadScope();
        LoadScope(const LoadScope&) = delete;
        LoadScope& operator=(const LoadScope&) = delete;
        // Set once loaded: the city file the record came from.
        void Bind(const CartoObjectBase& object) const;

    private:
        friend class CartoObjectBase;
        const CartoObjectBase* object_;
        boost::shared_ptr<Core::IDataFile> dataFile_;
        Core::QueryCachePtr cache_;
        const LoadScope* outer_;
    };

    // An object's load state: not loaded (or its load threw), being loaded
    // by one thread, loaded.
    enum : uint8_t { kUnloaded, kLoading, kLoaded };
    // Whether the calling thread is to load the object: true when it has
    // claimed the load, false once the object is loaded. While another
    // thread loads it, waits for that load under `handshake` (the class's
    // lock, held only for the hand-over, never during a load). A load that
    // asks for its own object again loads it again, as it did under a
    // recursive lock. A load asks for no other map object's record: two
    // loads waiting for each other would never end.
    bool BeginLoad(std::atomic<uint8_t>& state, std::recursive_mutex& handshake) const;
    // Ends the claimed load, loaded or not (it threw), and wakes the threads
    // waiting for it.
    static void EndLoad(std::atomic<uint8_t>& state, bool loaded, std::recursive_mutex& handshake);
    // The query cache of the load running on this thread; outside a load,
    // the thread's cache of the current city.
    static Core::QueryCachePtr LoadingCache();
    // True once loaded when another city file is current: the object's ids
    // and texts belong to a city that is gone.
    bool IsStale() const;

private:
    // The lock of every map object's spatial cache.
    static std::mutex& SpatialMutex();
    // The innermost load running on this thread.
    static thread_local const LoadScope* innermostLoad_;

    // Guarded by SpatialMutex().
    mutable boost::shared_ptr<System::ISpatialObject> spatial_;
    mutable boost::weak_ptr<TarnData::tarn_data_file> loadedFrom_;
    mutable std::atomic<bool> bound_{false};
};

// An allocator of blocks from the per-thread stash of map objects.
template <class T>
class CartoObjectAllocator {
public:
    using value_type = T;
    CartoObjectAllocator() noexcept = default;
    template <class U>
    CartoObjectAllocator(const CartoObjectAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n)
    {
        static_assert(alignof(T) <= alignof(std::max_align_t), "the stash's blocks are aligned for any scalar");
        return static_cast<T*>(CartoObjectBase::TakeBlock(n * sizeof(T)));
    }
    void deallocate(T* block, std::size_t n) noexcept { CartoObjectBase::GiveBlock(block, n * sizeof(T)); }
    template <class U>
    bool operator==(const CartoObjectAllocator<U>&) const noexcept
    {
        return true;
    }
    template <class U>
    bool operator!=(const CartoObjectAllocator<U>&) const noexcept
    {
        return false;
    }
};

// A map object of class Object, handed out as a shared pointer. The object
// and its shared pointer's counts both take blocks from the thread's stash,
// so no heap allocation is made once the stash is warm. (One block for both,
// as boost::allocate_shared makes it, measured slower: it copies its shared
// pointer once inside, two more atomic count changes per object.)
template <class Object>
boost::shared_ptr<Object> MakeCartoObject(int32_t rowId, int32_t mapOid)
{
    return boost::shared_ptr<Object>(new Object(rowId, mapOid), boost::checked_deleter<Object>(),
                                     CartoObjectAllocator<Object>());
}

// Table or index T of the current city file, null when there is none.
template <class T>
T* CurrentCityTable()
{
    if (TarnData::table_directory* directory = CurrentCityTables())
        return directory->template get_table<T>();
    return nullptr;
}

// The four fields every map object's record begins with.
// The ids are read without the lock (a known id needs no loading) while
// another thread may be loading the record, hence atomic.
struct LayerRecord {
    std::atomic<int32_t> rowId{UnknownId};
    std::atomic<int32_t> mapOid{UnknownId};
    QString name;
    QString description;
};

// A map object of one map-layer table. Traits give the record type and the
// class's own lock: `Record` (derived from LayerRecord) and `Mutex()`.
template <class Traits, class RowTable>
class CartoObject : public Core::TarnDataActiveObject<CartoObjectBase, RowTable, 1> {
public:
    using Record = typename Traits::Record;

    // No other thread sees the object before it is handed out.
    CartoObject(int32_t rowId, int32_t mapOid)
    {
        record_.rowId.store(rowId, std::memory_order_relaxed);
        record_.mapOid.store(mapOid, std::memory_order_relaxed);
    }

    QString Caption() const override
    {
        EnsureLoaded();
        return record_.name;
    }
    QString Description() const override
    {
        EnsureLoaded();
        return record_.description;
    }
    int32_t MapOid() const override
    {
        if (record_.mapOid == UnknownId)
            EnsureLoaded();
        return record_.mapOid;
    }
    int32_t RowId() const override
    {
        if (record_.rowId == UnknownId)
            EnsureLoaded();
        return record_.rowId;
    }
    int64_t UniqueId() const override
    {
        return this->IsStale() ? 0 : Core::TarnDataActiveObject<CartoObjectBase, RowTable, 1>::UniqueId();
    }
    QString Key() const override { return Core::UniqueKey(this->Type(), UniqueId()); }
    TarnData::table_base* Table() const override { return this->IsStale() ? nullptr : CurrentCityTable<RowTable>(); }
    TarnData::table_base* GeoTable() const override
    {
        return this->IsStale() ? nullptr : CurrentCityTable<RowTable>();
    }

    // Loads the record once; a load that throws leaves the object unloaded.
    // Objects of a class load on several threads at once; a thread asking
    // for an object that another thread is loading waits for that load.
    void EnsureLoaded() const
    {
        if (loadState_.load(std::memory_order_acquire) == CartoObjectBase::kLoaded)
            return;
        if (!this->BeginLoad(loadState_, Traits::Mutex()))
            return;
        try {
            const typename CartoObjectBase::LoadScope scope(this);
            const_cast<CartoObject*>(this)->Load();
            scope.Bind(*this);
        } catch (...) {
            CartoObjectBase::EndLoad(loadState_, false, Traits::Mutex());
            throw;
        }
        CartoObjectBase::EndLoad(loadState_, true, Traits::Mutex());
    }
    bool IsLoaded() const { return loadState_.load(std::memory_order_acquire) == CartoObjectBase::kLoaded; }

protected:
    // Fills the record from the current city's tables.
    virtual void Load() = 0;

    // rowId from mapOid through the map index when only the map id is known.
    template <class ToRowIndex>
    void ResolveIds()
    {
        if (record_.rowId != UnknownId || record_.mapOid == UnknownId)
            return;
        record_.rowId = 0;
        if (Core::QueryCachePtr cache = this->LoadingCache())
            if (TarnData::index_cursor* cursor = cache->GetIndexCursor<ToRowIndex>())
                if (cursor->seek(static_cast<uint32_t>(record_.mapOid)))
                    record_.rowId = static_cast<int32_t>(cursor->value());
    }

    Record record_;

private:
    mutable std::atomic<uint8_t> loadState_{CartoObjectBase::kUnloaded};
};

// A map object whose identity is a row of a directory table of names and
// whose place is one or more objects of a map layer.
template <class Traits, class NameTable, class LayerTable>
class CartoObjectHybrid : public Core::TarnDataActiveObject<CartoObject<Traits, LayerTable>, NameTable, 1> {
    using Base = Core::TarnDataActiveObject<CartoObject<Traits, LayerTable>, NameTable, 1>;

public:
    CartoObjectHybrid(int32_t rowId, int32_t mapOid) : Base(rowId, mapOid) {}
    int64_t UniqueId() const override { return this->IsStale() ? 0 : Base::UniqueId(); }
    QString Key() const override { return Core::UniqueKey(this->Type(), UniqueId()); }
    TarnData::table_base* Table() const override { return this->IsStale() ? nullptr : CurrentCityTable<NameTable>(); }
};


// The map ids of a street's or road's segments, loaded once per object and
// kept out of line (a list holds many objects and loads few of them).
class OidSetPart {
protected:
    template <class ToMapIndex>
    void EnsureOidSet(int32_t lookupId, std::recursive_mutex& mutex) const
    {
        if (oidSetLoaded_.load(std::memory_order_acquire))
            return;
        std::lock_guard<std::recursive_mutex> lock(mutex);
        if (oidSetLoaded_.load(std::memory_order_relaxed))
            return;
        oidSet_.reset(new std::set<int32_t>);
        if (lookupId > 0)
            if (Core::QueryCachePtr cache = Core::GetQueryCache())
                if (TarnData::index_cursor* cursor = cache->GetIndexCursor<ToMapIndex>())
                    if (cursor->seek(static_cast<uint32_t>(lookupId)))
                        do
                            oidSet_->insert(static_cast<int32_t>(cursor->value()));
                        while (cursor->next());
        oidSetLoaded_.store(true, std::memory_order_release);
    }
    int32_t SmallestOid() const { return !oidSet_ || oidSet_->empty() ? 0 : *oidSet_->begin(); }

    // Set once, before the flag is raised; null until then.
    mutable std::unique_ptr<std::set<int32_t>> oidSet_;

private:
    mutable std::atomic<bool> oidSetLoaded_{false};
};

struct CartoObjectCityMapLayer {
    using Record = LayerRecord;
    static std::recursive_mutex& Mutex();
};

struct CartoObjectStreetMapLayer {
    struct Record : LayerRecord {
        int32_t oidLookupId = UnknownId;
        // Out of line: null until a load finds the street row.
        std::unique_ptr<TarnData::name_record> streetRecord;
    };
    static std::recursive_mutex& Mutex();
    static std::recursive_mutex& OidMutex();
};

struct CartoObjectRoadMapLayer {
    struct Record : LayerRecord {
        int32_t oidLookupId = UnknownId;
    };
    static std::recursive_mutex& Mutex();
    static std::recursive_mutex& OidMutex();
};

class CartoObjectCity
    : public CartoObjectHybrid<CartoObjectCityMapLayer, TarnData::tbl_city, TarnData::tbl_geo_umlrcity> {
public:
    CartoObjectCity(int32_t rowId, int32_t mapOid) : CartoObjectHybrid(rowId, mapOid) {}
    QString Kind() const override;
    const std::string& LayerCode() const override;
    TarnData::table_base* MapIndex() const override;

protected:
    void Load() override;
};

class CartoObjectStreet
    : public CartoObjectHybrid<CartoObjectStreetMapLayer, TarnData::tbl_street, TarnData::tbl_geo_umlrulic>,
      public Core::TarnDataActiveObjectWithAliases<TarnData::tbl_street_alias>,
      private OidSetPart {
public:
    CartoObjectStreet(int32_t rowId, int32_t mapOid) : CartoObjectHybrid(rowId, mapOid) {}
    QString Kind() const override;
    QString Caption() const override;
    QStringList Aliases() const override { return LoadedAliases(); }
    int32_t MapOid() const override;
    const std::string& LayerCode() const override;
    TarnData::table_base* MapIndex() const override;
    int32_t AliasOwnerId() const override { return RowId(); }
    // The street row as the street table gives it (two names, each after its record).
    TarnData::name_record StreetRecord() const
    {
        EnsureLoaded();
        return record_.streetRecord ? *record_.streetRecord : TarnData::name_record();
    }

protected:
    void Load() override;
};

class CartoObjectRoad
    : public CartoObjectHybrid<CartoObjectRoadMapLayer, TarnData::tbl_road_name, TarnData::tbl_geo_umlrroad>,
      private OidSetPart {
public:
    CartoObjectRoad(int32_t rowId, int32_t mapOid) : CartoObjectHybrid(rowId, mapOid) {}
    QString Kind() const override;
    int32_t MapOid() const override;
    const std::string& LayerCode() const override;
    TarnData::table_base* MapIndex() const override;
    // Every map object of the road, in ascending order.
    QList<MapObject> MapObjects() const;
    void ShowOnMap() override;

protected:
    void Load() override;
};

// Building and its addresses.

struct CartoObjectAddressMapLayer {
    struct Record : LayerRecord {
        QString secondAddress;
        QString buildingText;
        QString buildingPurpose;
        uint32_t infoValue = 0;
        uint32_t floorCount = 0;
    };
    static std::recursive_mutex& Mutex();
    static std::recursive_mutex& BranchMutex();
};

class CartoObjectAddress
    : public CartoObjectHybrid<CartoObjectAddressMapLayer, TarnData::tbl_address_elem, TarnData::tbl_geo_umlrhous>,
      public Core::TarnDataActiveObjectWithAliases<TarnData::tbl_address_alias> {
public:
    // Row ids of buildings that have no address element: the map id plus this.
    static constexpr int64_t NoAddressIdBase = 0x40000000;

    CartoObjectAddress(int32_t rowId, int32_t mapOid) : CartoObjectHybrid(rowId, mapOid) {}
    QString Kind() const override;
    QStringList Aliases() const override { return LoadedAliases(); }
    void Activate() override;
    const std::string& LayerCode() const override;
    TarnData::table_base* MapIndex() const override;
    int32_t RowId() const override;
    int32_t AliasOwnerId() const override { return RowId(); }

    // The first address, a line feed and the second one.
    virtual QString AddressText() const;
    // "5 floors", with the plural the count takes; empty when unknown.
    virtual QString FloorsText() const;
    virtual QString BuildingPurpose() const;
    // The building's own text and the address text, joined by ", ".
    virtual QString FullAddress() const;

    // The branches registered at the building's first address.
    int FilialCount() const;
    QList<int> FilialIds() const;

protected:
    void Load() override;

private:
    void EnsureBranches() const;
    mutable std::atomic<bool> branchesLoaded_{false};
    mutable std::set<int32_t> branchIds_;
};

// The Russian plural form a count takes, as the translations' comment:
// "1" (1, 21, 101, ...), "1<&&<5" (2-4, 22-24, ...) or ">9" (the rest,
// and 11-19 of every hundred).
const char* PluralComment(uint32_t n);

// Map objects of one table that holds their names and map ids: districts,
// larial areas, territories, sights and railway stations.

template <class Table, class Index>
struct CartoObjectSimpleGeoMapLayer {
    using Record = LayerRecord;
    static std::recursive_mutex& Mutex()
    {
        static std::recursive_mutex mutex;
        return mutex;
    }
};

// Layer code and kind (source text and comment) of each simple geo table.
struct SimpleGeoNames {
    const char* layerCode;
    struct {
        const char* source;
        const char* comment;
    } kind;
};
template <class Table>
const SimpleGeoNames& SimpleGeoNamesOf();
template <>
const SimpleGeoNames& SimpleGeoNamesOf<TarnData::tbl_jdstan>();
template <>
const SimpleGeoNames& SimpleGeoNamesOf<TarnData::tbl_district>();
template <>
const SimpleGeoNames& SimpleGeoNamesOf<TarnData::tbl_larial>();
template <>
const SimpleGeoNames& SimpleGeoNamesOf<TarnData::tbl_territory>();
template <>
const SimpleGeoNames& SimpleGeoNamesOf<TarnData::tbl_sight>();

template <class Table, class Index>
class CartoObjectSimpleGeo : public CartoObject<CartoObjectSimpleGeoMapLayer<Table, Index>, Table> {
    using Base = CartoObject<CartoObjectSimpleGeoMapLayer<Table, Index>, Table>;

public:
    CartoObjectSimpleGeo(int32_t rowId, int32_t mapOid) : Base(rowId, mapOid) {}
    QString Kind() const override
    {
        const SimpleGeoNames& names = SimpleGeoNamesOf<Table>();
        return QCoreApplication::translate("QObject", names.kind.source, names.kind.comment);
    }
    const std::string& LayerCode() const override
    {
        static const std::string code(SimpleGeoNamesOf<Table>().layerCode);
        return code;
    }
    TarnData::table_base* MapIndex() const override { return this->IsStale() ? nullptr : CurrentCityTable<Index>(); }

protected:
    void Load() override
    {
        this->template ResolveIds<Index>();
        if (this->record_.rowId <= 0)
            return;
        Core::QueryCachePtr cache = this->LoadingCache();
        if (!cache)
            return;
        auto* query = cache->template GetAnyQuery<Table, TarnData::srv_map_dictionary_impl::i_query_map_oid>(
            [](Table& table) { return table.create_map_oid_query(); });
        if (!query)
            return;
        this->record_.name = QString::fromStdU16String(query->name(static_cast<uint32_t>(this->record_.rowId)));
        this->record_.mapOid = static_cast<int32_t>(query->map_oid(static_cast<uint32_t>(this->record_.rowId)));
    }
};

template <class Table, class Index, class AliasTable>
class CartoObjectSimpleGeoWithAlias : public CartoObjectSimpleGeo<Table, Index>,
                                      public Core::TarnDataActiveObjectWithAliases<AliasTable> {
public:
    CartoObjectSimpleGeoWithAlias(int32_t rowId, int32_t mapOid) : CartoObjectSimpleGeo<Table, Index>(rowId, mapOid)
    {
    }
    QStringList Aliases() const override { return this->LoadedAliases(); }
    int32_t AliasOwnerId() const override { return this->RowId(); }
};

class CartoObjectRailroadStation
    : public CartoObjectSimpleGeoWithAlias<TarnData::tbl_jdstan, TarnData::idx_map_to_jdstan, TarnData::tbl_jdstan_alias> {
public:
    CartoObjectRailroadStation(int32_t rowId, int32_t mapOid) : CartoObjectSimpleGeoWithAlias(rowId, mapOid) {}
    float DistanceWeight() const override { return 2.0f; }
};

using CartoObjectDistrict =
    CartoObjectSimpleGeoWithAlias<TarnData::tbl_district, TarnData::idx_map_to_district, TarnData::tbl_district_alias>;
using CartoObjectLarial =
    CartoObjectSimpleGeoWithAlias<TarnData::tbl_larial, TarnData::idx_map_to_larial, TarnData::tbl_larial_alias>;
using CartoObjectTerritory = CartoObjectSimpleGeoWithAlias<TarnData::tbl_territory, TarnData::idx_map_to_territory,
                                                           TarnData::tbl_territory_alias>;
using CartoObjectSight = CartoObjectSimpleGeo<TarnData::tbl_sight, TarnData::idx_map_to_sight>;

// Stopping platforms of public transport (a stop, or a metro platform).

struct CartoObjectStoppingPlatformMapLayer {
    struct Record : LayerRecord {
        int32_t stationId = 0;
        bool isMetro = false;
        int32_t routeKey = 0;
    };
    static std::recursive_mutex& Mutex();
    static std::recursive_mutex& RouteMutex();
};

class CartoObjectStoppingPlatform
    : public CartoObject<CartoObjectStoppingPlatformMapLayer, TarnData::tbl_geo_umlrostp> {
public:
    CartoObjectStoppingPlatform(int32_t rowId, int32_t mapOid) : CartoObject(rowId, mapOid) {}
    QString Kind() const override;
    void Activate() override;
    const std::string& LayerCode() const override;
    TarnData::table_base* MapIndex() const override;
    QString ShortTypeName() const override;
    float DistanceWeight() const override;

    int RouteCount() const;
    QList<System::IActiveObjectPtr> Routes() const;

protected:
    void Load() override;

private:
    void EnsureRoutes() const;
    mutable std::atomic<bool> routesLoaded_{false};
    mutable QList<System::IActiveObjectPtr> routes_;
};

// Alias rows of map-object tables as active objects.
using CartoObjectStreetAlias = Core::AliasActiveObject<TarnData::tbl_street_alias>;
using CartoObjectAddressAlias = Core::AliasActiveObject<TarnData::tbl_address_alias>;
using CartoObjectRailroadStationAlias = Core::AliasActiveObject<TarnData::tbl_jdstan_alias>;
using CartoObjectDistrictAlias = Core::AliasActiveObject<TarnData::tbl_district_alias>;
using CartoObjectLarialAlias = Core::AliasActiveObject<TarnData::tbl_larial_alias>;
using CartoObjectTerritoryAlias = Core::AliasActiveObject<TarnData::tbl_territory_alias>;

} // namespace Cartography

Q_DECLARE_METATYPE(Cartography::MapObject)
Q_DECLARE_METATYPE(QList<Cartography::MapObject>)
