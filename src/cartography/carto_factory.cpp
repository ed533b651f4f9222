/*
 * Makes active objects from map object ids, database records and saved text keys, and finds and
 * groups such objects. The constructor fills the lookup tables: types_ leads from a type to its
 * layer code and makers, layers_ from a layer code to a type, and aliases_ to the makers of alias
 * types. Searches on the map turn a type into a layer code, let the map project enumerate that
 * layer and send the hits back through CreateMapObject. Restore goes from a key to a database
 * table, then through tableIndex_ to CreateObjectByRecord; that index is built on first need and
 * dropped before the data file closes.
 */
#include "cartography/carto_factory.h"

#include <QCoreApplication>

#include <atomic>
#include <exception>
#include <vector>

#include "cartography/carto_objects.h"
#include "core/IDataFile.h"
#include "core/QueryCache.h"
#include "database/uid_registry.h"
#include "directory/objects/DirectoryManager.h"
#include "directory/objects/TarnDataActiveObject.h"

namespace Cartography {

namespace {

// The counter starts at the metatype id that Qt hands out for the group pointer. fetch_add returns
// the old value, so the first group gets that id itself and later groups the numbers after it.
// Being atomic, it gives no number twice when groups are made on several threads.
std::atomic<int>& addressGroupIdCounter()
{
    static std::atomic<int> counter(
        qRegisterMetaType<Cartography::AddressObjectsGroupPtr>("Cartography::AddressObjectsGroupPtr"));
    return counter;
}

// Makes each map object of an enumeration through the factory, carrying the
// place the enumeration found it at.
class ObjectEnumerateInserter : public IMapObjectCallback {
public:
    // Holds references only, so the list and the factory must outlive the inserter; the callers
    // here keep it on the stack for a single enumeration.
    ObjectEnumerateInserter(QList<System::IActiveObjectPtr>& out, ICartoObjectFactory& factory)
        : out_(out), factory_(factory)
    {
    }
    bool OnMapObject(const std::string& layerCode, int objectId, const System::ISpatialObjectPtr& object) override
    {
        // An object the factory can't make is left out, so the list never holds a null from here.
        if (System::IActiveObjectPtr made = factory_.CreateMapObject(layerCode.c_str(), objectId, object))
            out_.append(made);
        return true;
    }

private:
    QList<System::IActiveObjectPtr>& out_;
    ICartoObjectFactory& factory_;
};

// Keeps every (map object id, place) pair of an enumeration.
class SpatialObjectsFeatureCallback : public IMapObjectCallback {
public:
    explicit SpatialObjectsFeatureCallback(std::vector<std::pair<int, System::ISpatialObjectPtr>>& out) : out_(out) {}
    bool OnMapObject(const std::string&, int objectId, const System::ISpatialObjectPtr& object) override
    {
        out_.emplace_back(objectId, object);
        return true;
    }

private:
    std::vector<std::pair<int, System::ISpatialObjectPtr>>& out_;
};

} // namespace

const System::ActiveObjectType& SearchHouseType()
{
    static const System::ActiveObjectType id = System::ClassRegistry::GetClassId("inf:building");
    return id;
}

// Group

AddressObjectsGroup::AddressObjectsGroup() : System::ActiveObjectComplexGroup(addressGroupIdCounter().fetch_add(1)) {}

const System::ActiveObjectType& AddressObjectsGroup::StaticType()
{
    static const System::ActiveObjectType id = System::ClassRegistry::GetClassId("AddressObjectsGroup");
    return id;
}

QString AddressObjectsGroup::Kind() const
{
    return QCoreApplication::translate("QObject", "AddressObjectsGroup");
}

QString AddressObjectsGroup::Caption() const
{
    return QCoreApplication::translate("QObject", "Addresses", "AddressObjectsGroup");
}

// Factory

template <class Object>
System::IActiveObjectPtr CartoObjectFactory::MakeByMapObject(int mapId, const System::ISpatialObjectPtr& spatial)
{
    // Only the map id is known on this path, so the record id is passed as UnknownId; the makers
    // by record do the reverse.
    boost::shared_ptr<Object> made = MakeCartoObject<Object>(UnknownId, mapId);
    made->SetSpatialObject(spatial);
    return made;
}

// Registers one object class under two types: the map table's type can only be made from a map id,
// the record table's type only from a record id. Both entries carry the same layer code, so
// GetLayerCode answers for either of them.
template <class Object, class MapTable, class RecordTable>
void CartoObjectFactory::AddHybrid(const char* layerCode)
{
    const System::ActiveObjectType mapType = Core::InfoTypeId<MapTable>();
    const System::ActiveObjectType recordType = Core::InfoTypeId<RecordTable>();
    ObjectTypeEntry byMap;
    byMap.layerCode = layerCode;
    // The table is looked up on each call and not stored, so the entry holds no table pointer that
    // could outlive the data file.
    byMap.table = [] { return static_cast<TarnData::table_base*>(CurrentCityTable<MapTable>()); };
    byMap.byMapObject = &CartoObjectFactory::MakeByMapObject<Object>;
    ObjectTypeEntry byRecord;
    byRecord.layerCode = layerCode;
    byRecord.table = [] { return static_cast<TarnData::table_base*>(CurrentCityTable<RecordTable>()); };
    byRecord.byRecord = [](int id) { return System::IActiveObjectPtr(MakeCartoObject<Object>(id, UnknownId)); };
    types_[mapType] = byMap;
    types_[recordType] = byRecord;
    // The layer must lead to the map type, because CreateMapObject needs an entry with
    // byMapObject. With the record type here, creation from the map would return null for the
    // layer.
    layers_[layerCode] = mapType;
    served_.insert(mapType);
    served_.insert(recordType);
}

// For a class whose single table serves both ways: the one entry makes objects from a map id as
// well as from a record id.
template <class Object, class Table>
void CartoObjectFactory::AddSimple(const char* layerCode)
{
    const System::ActiveObjectType type = Core::InfoTypeId<Table>();
    ObjectTypeEntry entry;
    entry.layerCode = layerCode;
    entry.table = [] { return static_cast<TarnData::table_base*>(CurrentCityTable<Table>()); };
    entry.byMapObject = &CartoObjectFactory::MakeByMapObject<Object>;
    entry.byRecord = [](int id) { return System::IActiveObjectPtr(MakeCartoObject<Object>(id, UnknownId)); };
    types_[type] = entry;
    layers_[layerCode] = type;
    served_.insert(type);
}

// Alias types go into aliases_ and not into types_. They can therefore be made by record, but they
// have no layer code, and Restore turns down a key that names one.
template <class AliasTable>
void CartoObjectFactory::AddAlias()
{
    const System::ActiveObjectType type = Core::InfoTypeId<AliasTable>();
    aliases_[type] = [](int id) { return System::IActiveObjectPtr(new Core::AliasActiveObject<AliasTable>(id)); };
    served_.insert(type);
}

CartoObjectFactory::CartoObjectFactory()
    : System::ActiveObjectFactory<System::IActiveObjectFactory>("CartoObjectFactory")
{
    AddHybrid<CartoObjectCity, TarnData::tbl_geo_umlrcity, TarnData::tbl_city>("UMLRCITY");
    AddSimple<CartoObjectDistrict, TarnData::tbl_district>("UMLRADM0");
    AddSimple<CartoObjectRailroadStation, TarnData::tbl_jdstan>("UMLRJDST");
    AddSimple<CartoObjectLarial, TarnData::tbl_larial>("UMLRLREG");
    AddSimple<CartoObjectStoppingPlatform, TarnData::tbl_geo_umlrostp>("UMLROSTP");
    AddSimple<CartoObjectTerritory, TarnData::tbl_territory>("UMLRPLCS");
    AddSimple<CartoObjectSight, TarnData::tbl_sight>("UMLRPOIS");
    AddHybrid<CartoObjectStreet, TarnData::tbl_geo_umlrulic, TarnData::tbl_street>("UMLRULIC");
    AddHybrid<CartoObjectRoad, TarnData::tbl_geo_umlrroad, TarnData::tbl_road_name>("UMLRROAD");
    AddHybrid<CartoObjectAddress, TarnData::tbl_geo_umlrhous, TarnData::tbl_address_elem>("UMLRHOUS");
    // The search dictionary's house table: its rows are address elements.
    ObjectTypeEntry house;
    // This entry has no table and no map maker, so BuildTableIndex skips it and it serves
    // CreateObjectByRecord only. layers_ is left alone: "UMLRHOUS" still leads to the
    // tbl_geo_umlrhous type set by AddHybrid above.
    house.layerCode = "UMLRHOUS";
    house.byRecord = [](int id) {
        return System::IActiveObjectPtr(MakeCartoObject<CartoObjectAddress>(id, UnknownId));
    };
    types_[SearchHouseType()] = house;
    served_.insert(SearchHouseType());
    AddAlias<TarnData::tbl_address_alias>();
    AddAlias<TarnData::tbl_street_alias>();
    AddAlias<TarnData::tbl_district_alias>();
    AddAlias<TarnData::tbl_jdstan_alias>();
    AddAlias<TarnData::tbl_larial_alias>();
    AddAlias<TarnData::tbl_territory_alias>();
}

CartoObjectFactory::~CartoObjectFactory()
{
    aliases_.clear();
    tableIndex_.reset();
    layers_.clear();
    types_.clear();
    served_.clear();
}

void CartoObjectFactory::Initialize()
{
    System::ActiveObjectFactory<System::IActiveObjectFactory>::Initialize();
    RegisterInterface<ICartoObjectFactory>(this);
}

System::IActiveObjectPtr CartoObjectFactory::CreateObject(const std::string& layer, uint32_t mapId)
{
    // Zero means no object. An id above INT32_MAX, such as 2147483648, would not fit the int that
    // CreateMapObject takes, so it is refused before the cast.
    if (mapId == 0 || mapId > uint32_t(INT32_MAX))
        return System::IActiveObjectPtr();
    return CreateMapObject(layer.c_str(), int(mapId), System::ISpatialObjectPtr());
}

// Goes from layer code to type and from type to maker. An unknown layer, or a type without a map
// maker, gives null and not an error; the place may be null, as CreateObject passes it.
System::IActiveObjectPtr CartoObjectFactory::CreateMapObject(const char* layer, int mapId,
                                                             const System::ISpatialObjectPtr& spatial)
{
    if (!layer)
        return System::IActiveObjectPtr();
    auto code = layers_.find(layer);
    if (code == layers_.end())
        return System::IActiveObjectPtr();
    auto entry = types_.find(code->second);
    if (entry == types_.end() || !entry->second.byMapObject)
        return System::IActiveObjectPtr();
    return entry->second.byMapObject(mapId, spatial);
}

// Aliases are looked up first. The map table's half of a hybrid pair has no byRecord, so asking
// for it by record gives null: tbl_city works here, tbl_geo_umlrcity does not.
System::IActiveObjectPtr CartoObjectFactory::CreateObjectByRecord(const System::ActiveObjectType& type,
                                                                  const int& record)
{
    auto alias = aliases_.find(type);
    if (alias != aliases_.end())
        return alias->second ? alias->second(record) : System::IActiveObjectPtr();
    auto entry = types_.find(type);
    if (entry == types_.end() || !entry->second.byRecord)
        return System::IActiveObjectPtr();
    return entry->second.byRecord(record);
}

// Maps the address of each table that is available now to its type. The addresses hold only for
// the data file that is open, hence the connection that drops the index before the file closes.
void CartoObjectFactory::BuildTableIndex()
{
    if (auto dataFile = Resolve<Core::IDataFile>()) {
        // Once: a second connection would call the slot twice.
        Core::IDataFile::Connect(dataFile.get(), SIGNAL(SignalDataFileAboutToClose()), this,
                                 SLOT(OnDataFileAboutToClose()), Qt::UniqueConnection);
    }
    auto index = std::make_shared<TableIndex>();
    for (const auto& entry : types_) {
        if (!entry.second.table)
            continue;
        if (TarnData::table_base* table = entry.second.table())
            index->insert(std::make_pair(table, entry.first));
    }
    // Assigned last, so an exception thrown while the index is being filled leaves tableIndex_
    // unset and the next Restore builds it again.
    tableIndex_ = index;
}

// The next Restore builds a new index and connects again, perhaps to another data file, so the
// connection to the old one is cut here. sender() is null when the slot is called directly and not
// by a signal.
void CartoObjectFactory::OnDataFileAboutToClose()
{
    tableIndex_.reset();
    if (QObject* from = sender())
        QObject::disconnect(from, SIGNAL(SignalDataFileAboutToClose()), this, SLOT(OnDataFileAboutToClose()));
}

// Reads a type name and then a record reference from the key. The name only has to be a type found
// in types_; the type of the object made comes from the table that the record lies in. A key that
// fits nothing gives null.
System::IActiveObjectPtr CartoObjectFactory::Restore(const QString& key)
{
    QString text = key;
    const QString name = Directory::DirectoryManager::TakeNextField(text);
    const System::ActiveObjectType type = System::ClassRegistry::GetClassId(name.toStdString(), true);
    if (!types_.count(type))
        return System::IActiveObjectPtr();
    const TarnData::TableRecord found = Directory::DirectoryManager::TakeUidRecord(text);
    if (found.record == 0)
        return System::IActiveObjectPtr();
    try {
        if (!tableIndex_)
            BuildTableIndex();
        // A copy of the shared pointer keeps the index alive to the end of this block, even if
        // OnDataFileAboutToClose resets the member meanwhile.
        const std::shared_ptr<TableIndex> index = tableIndex_;
        auto served = index->find(found.table);
        if (served == index->end())
            return System::IActiveObjectPtr();
        return CreateObjectByRecord(served->second, int(found.record));
    } catch (const std::exception&) {
        // A standard exception from the index, the table lookups or the maker counts as a key that
        // can't be restored, so callers need to handle null only.
        return System::IActiveObjectPtr();
    }
}

// Either type of a hybrid pair gives the same result, since both lead to one layer code, and the
// objects are made by map id in both cases. A type without an entry, or no map project, gives an
// empty list. maxCount limits the enumeration, so hits that can't be made may leave fewer objects.
QList<System::IActiveObjectPtr> CartoObjectFactory::GetObjectsInRect(const System::SpatialRect& rect, int maxCount,
                                                                     const System::ActiveObjectType& type)
{
    QList<System::IActiveObjectPtr> out;
    const char* code = GetLayerCode(type);
    auto project = Resolve<IMapProjectComponent>();
    if (!code || !project)
        return out;
    ObjectEnumerateInserter inserter(out, *this);
    project->EnumerateObjectsInRect(code, rect, maxCount, &inserter);
    return out;
}

QList<System::IActiveObjectPtr> CartoObjectFactory::GetObjectsAtPoint(const System::SpatialPoint& point,
                                                                      int maxCount, System::ActiveObjectType type)
{
    QList<System::IActiveObjectPtr> out;
    const char* code = GetLayerCode(type);
    auto project = Resolve<IMapProjectComponent>();
    if (!code || !project)
        return out;
    ObjectEnumerateInserter inserter(out, *this);
    project->EnumerateObjectsAt(code, point, maxCount, &inserter);
    return out;
}

// Works in two passes: first it collects the house layer's map objects in a square around the
// point, then it keeps those whose map id is found in the index from map objects to address
// elements. Without that index the result is empty, whatever the map holds.
QList<System::IActiveObjectPtr> CartoObjectFactory::GetAddressObjectsNear(const System::SpatialPoint& point,
                                                                          int halfSide, int maxCount)
{
    QList<System::IActiveObjectPtr> out;
    // Adds in 64 bits and clamps to the int32_t range, so a square at the edge of the coordinates
    // is cut off and does not wrap round. With x = 2147483600 and halfSide = 100 the right side
    // becomes 2147483647.
    const auto widen = [](int32_t v, int64_t d) {
        return int32_t(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, int64_t(v) + d)));
    };
    const System::SpatialRect square(widen(point.x, -int64_t(halfSide)), widen(point.y, -int64_t(halfSide)),
                                     widen(point.x, halfSide), widen(point.y, halfSide));
    auto project = Resolve<IMapProjectComponent>();
    std::vector<std::pair<int, System::ISpatialObjectPtr>> found;
    found.reserve(1024);
    const char* code = GetLayerCode(Core::InfoTypeId<TarnData::tbl_address_elem>());
    if (project && code) {
        SpatialObjectsFeatureCallback collect(found);
        // maxCount is not passed on here, because the index check below drops some of the hits; a
        // limit at this point could use up the count on houses that are then thrown away.
        project->EnumerateObjectsInRect(code, square, -1, &collect);
    }
    Core::QueryCachePtr cache = Core::GetQueryCache();
    TarnData::index_cursor* cursor = cache ? cache->GetIndexCursor<TarnData::idx_map_to_addrelem>() : nullptr;
    if (!cursor)
        return out;
    for (const auto& pair : found) {
        // The sign is tested before the cast: -1 would turn into 4294967295 and be searched for as
        // a real id.
        if (pair.first <= 0 || !cursor->seek(uint32_t(pair.first)))
            continue;
        if (System::IActiveObjectPtr made = CreateMapObject(code, pair.first, pair.second))
            out.append(made);
        if (out.size() >= maxCount)
            break;
    }
    return out;
}

// Sorts objects into at most three groups, returned in a fixed order: addresses, untyped, public
// transport. Within a group objects are added in input order, nulls are skipped and empty groups
// are left out.
QList<System::IActiveObjectPtr> CartoObjectFactory::GroupObjects(QList<System::IActiveObjectPtr> objects)
{
    QList<System::IActiveObjectPtr> result;
    if (objects.isEmpty())
        return result;
    // Each call with a non-empty list uses up one number of the address group counter, even when
    // this group stays empty and is dropped.
    boost::shared_ptr<AddressObjectsGroup> addresses(new AddressObjectsGroup());
    boost::shared_ptr<System::UntypedObjectsGroup> untyped(new System::UntypedObjectsGroup());
    // The cast gives null if no such group could be made or if it is not a complex group; railway
    // stations then go to the untyped group, so they are not lost.
    boost::shared_ptr<System::IActiveObjectComplexGroup> transport = boost::dynamic_pointer_cast<
        System::IActiveObjectComplexGroup>(
        System::CreateActiveObject(System::ClassRegistry::GetClassId("PublicTransportObjectsGroup"), 0));
    // For the hybrid classes this lists the record types only. An object that reports
    // tbl_geo_umlrhous as its type is therefore grouped as untyped, while one that reports
    // tbl_address_elem goes to the addresses.
    static const std::set<System::ActiveObjectType> addressTypes = {
        Core::InfoTypeId<TarnData::tbl_city>(),      Core::InfoTypeId<TarnData::tbl_district>(),
        Core::InfoTypeId<TarnData::tbl_larial>(),    Core::InfoTypeId<TarnData::tbl_territory>(),
        Core::InfoTypeId<TarnData::tbl_sight>(),     Core::InfoTypeId<TarnData::tbl_street>(),
        Core::InfoTypeId<TarnData::tbl_road_name>(), Core::InfoTypeId<TarnData::tbl_address_elem>(),
    };
    for (const System::IActiveObjectPtr& object : objects) {
        if (!object)
            continue;
        // A search result is grouped by the object it stands for.
        System::IActiveObject* target = object->Target();
        // The target only decides the group; what is added below is the object itself, so a search
        // result stays a search result.
        const System::ActiveObjectType type = target ? target->Type() : object->Type();
        if (addressTypes.count(type))
            addresses->AddObject(object);
        else if (transport && type == Core::InfoTypeId<TarnData::tbl_jdstan>())
            transport->AddObject(object);
        else
            untyped->AddObject(object);
    }
    if (addresses->Count() > 0)
        result.append(addresses);
    if (untyped->Count() > 0)
        result.append(untyped);
    if (transport && transport->Count() > 0)
        result.append(transport);
    return result;
}

// For a hybrid layer this returns the map table's type, so going from type to code and back may
// change the type: tbl_city gives "UMLRCITY", which gives tbl_geo_umlrcity.
System::ActiveObjectType CartoObjectFactory::GetObjectType(const char* layerCode)
{
    if (!layerCode)
        return System::kNoActiveObjectType;
    auto it = layers_.find(layerCode);
    return it == layers_.end() ? System::kNoActiveObjectType : it->second;
}

// The pointer refers to the string inside the types_ entry, so it is not the caller's to free and
// must not be used after the factory is gone. Alias types are not in types_ and give null.
const char* CartoObjectFactory::GetLayerCode(System::ActiveObjectType type)
{
    auto it = types_.find(type);
    return it == types_.end() ? nullptr : it->second.layerCode.c_str();
}

} // namespace Cartography
