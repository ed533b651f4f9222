/*
 * Reads cities, streets, roads, buildings and stopping platforms from the tables and indexes of
 * the current city file, on first use. Accessors call EnsureLoaded; BeginLoad and EndLoad let one
 * thread do the load while others wait, and a LoadScope gives that load its query cache. Map ids
 * of streets and roads, branches and routes are fetched later still, under locks of their own.
 * Each object remembers the file it was bound to, and IsStale reports when another city has taken
 * its place. Memory for the objects comes from free lists kept per thread.
 */
#include "cartography/carto_objects.h"

#include <QCoreApplication>

#include <condition_variable>
#include <cstring>
#include <map>

#include "System/ComponentBase.h"
#include "System/MapInterfaces.h"
#include "System/ActiveObjectFactory.h"
#include "System/PropertyList.h"
#include "System/ScreenInterfaces.h"
#include "core/IDataFile.h"
#include "core/QueryCache.h"
#include "database/tbl_transport.h"
#include "directory/objects/DirectoryFrames.h"
#include "directory/objects/MapElements.h"

namespace Cartography {

namespace {

// The layer codes are function-local statics, so they are ready even when asked for during the
// start-up of another unit, and the returned references stay valid while the program runs.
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
    // The length comes from the string, so no terminating zero is needed. QString copies the
    // characters, and the source may be a temporary.
    return QString::fromUtf16(text.data(), static_cast<int>(text.size()));
}

} // namespace

// One lock serves the whole class, not one object. The locks for map ids, branches and routes are
// separate, so fetching those does not hold up threads that wait here for a load.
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

// The result is a raw pointer into the city file, and the local reference to the file ends on
// return. Use it only while the data file service still holds that city. Null means that no file
// is open or that its data part cannot be read.
TarnData::table_directory* CurrentCityTables()
{
    boost::shared_ptr<TarnData::tarn_data_file> file = currentCityFile();
    if (!file)
        return nullptr;
    try {
        return &file->data_part();
    } catch (const std::exception&) {
        return nullptr;  // a damaged data part: no tables
    }
}

// Head of this thread's chain of running loads, linked through outer_. BeginLoad searches it for
// re-entry and LoadingCache takes the cache from it.
thread_local const CartoObjectBase::LoadScope* CartoObjectBase::innermostLoad_ = nullptr;

CartoObjectBase::LoadScope::LoadScope(const CartoObjectBase* object)
    : object_(object),
      dataFile_(System::NVComponentBase::Resolve<Core::IDataFile>()),
      outer_(innermostLoad_)
{
    // Without the service cache_ stays null, and LoadingCache hands out that null during the load,
    // so each Load has to test for it.
    if (dataFile_)
        cache_ = dataFile_->GetQueryCache();
    innermostLoad_ = this;
}

CartoObjectBase::LoadScope::~LoadScope()
{
    // Restores the enclosing load. This is right only if scopes end in reverse order on the thread
    // that made them, as local variables do.
    innermostLoad_ = outer_;
}

void CartoObjectBase::LoadScope::Bind(const CartoObjectBase& object) const
{
    // The file reference is written before the flag; the release store pairs with the acquire load
    // in IsStale, so a thread that sees bound_ also sees the reference.
    object.loadedFrom_ = dataFile_ ? dataFile_->GetDataFile() : boost::shared_ptr<TarnData::tarn_data_file>();
    object.bound_.store(true, std::memory_order_release);
}

namespace carto_objects_loads {

// The threads waiting for another thread's load, of any class: each waits
// under its class's lock; a finished load wakes them all when there are any.
std::atomic<int> waiting{0};
// The waiters lock a recursive mutex, which a plain std::condition_variable does not accept; hence
// the _any variant.
std::condition_variable_any& wakeUp()
{
    static std::condition_variable_any condition;
    return condition;
}

} // namespace carto_objects_loads

// True tells the caller to load, false that the object is already loaded. Say thread A moves the
// state to kLoading and gets true, while B finds kLoading and waits. If A's load succeeds, B wakes
// to kLoaded and gets false; if it fails, the state is kUnloaded again and B claims the load
// itself.
bool CartoObjectBase::BeginLoad(std::atomic<uint8_t>& state, std::recursive_mutex& handshake) const
{
    using namespace carto_objects_loads;
    uint8_t seen = kUnloaded;
    // The common case takes no lock. On failure the exchange writes the state it found into seen,
    // which the tests below rely on.
    if (state.compare_exchange_strong(seen, kLoading, std::memory_order_acq_rel, std::memory_order_acquire))
        return true;
    if (seen == kLoaded)
        return false;
    // This thread may already be loading the same object further up its stack. Waiting would then
    // block it on its own load, so it is let through.
    for (const LoadScope* scope = innermostLoad_; scope; scope = scope->outer_)
        if (scope->object_ == this)
            return true;
    // Counted before the state is looked at again (both sequentially
    // consistent), so that a load ending meanwhile sees the waiter.
    waiting.fetch_add(1);
    bool claimed = false;
    {
        std::unique_lock<std::recursive_mutex> lock(handshake);
        for (;;) {
            // Has to be reset on each round, because a failed exchange overwrote it.
            seen = kUnloaded;
            if (state.compare_exchange_strong(seen, kLoading)) {
                claimed = true;
                break;
            }
            if (seen == kLoaded)
                break;
            // The wait releases one level of the recursive lock, so the caller must not hold this
            // lock already, or EndLoad on another thread could not get it. Wake-ups may be meant
            // for other objects, which is why the loop looks at the state again.
            wakeUp().wait(lock);
        }
    }
    waiting.fetch_sub(1);
    return claimed;
}

void CartoObjectBase::EndLoad(std::atomic<uint8_t>& state, bool loaded, std::recursive_mutex& handshake)
{
    using namespace carto_objects_loads;
    // The state is stored before the waiters are counted, while BeginLoad counts itself before it
    // looks at the state. So either the waiter sees the new state or this thread sees the waiter.
    // A failed load goes back to kUnloaded, and a later access can try again.
    state.store(loaded ? kLoaded : kUnloaded);
    if (waiting.load() > 0) {
        // A waiter of this class is either before its look at the state or
        // inside its wait once the lock is ours.
        { std::lock_guard<std::recursive_mutex> lock(handshake); }
        // One condition serves the waiters of all classes; waking a single thread might pick one
        // that waits for a different object.
        wakeUp().notify_all();
    }
}

// During a load this is the cache its scope took at the start, so one load reads from one cache
// throughout. Outside a load it is the current global cache.
Core::QueryCachePtr CartoObjectBase::LoadingCache()
{
    if (const LoadScope* scope = innermostLoad_)
        return scope->cache_;
    return Core::GetQueryCache();
}

bool CartoObjectBase::IsStale() const
{
    // An object that was never bound does not count as stale.
    if (!bound_.load(std::memory_order_acquire))
        return false;
    // If the old file is already gone, lock() gives null, which differs from any open file.
    return loadedFrom_.lock() != currentCityFile();
}

namespace carto_objects_blocks {

// Blocks are kept by size in steps of kStep bytes, up to kKeepBytes a thread.
constexpr std::size_t kStep = 16;
// A slot must be below 64, so the largest block kept is 63 * 16 = 1008 bytes; 1009 bytes round up
// to slot 64 and go straight to the heap.
constexpr std::size_t kSizes = 64;  // blocks up to 1 KiB
// 2 MiB, counted in rounded block sizes.
constexpr std::size_t kKeepBytes = std::size_t(2) << 20;

// The link is stored inside the freed block itself, so the lists need no memory of their own; a
// step must therefore be at least as large as a pointer.
struct FreeBlock {
    FreeBlock* next;
};

// Trivially destructible, so it stays usable until the thread ends; closed
// once the thread's drain has handed the blocks back.
struct BlockCache {
    // One list per slot, last in, first out; the blocks in heads[3] are 48 bytes long.
    FreeBlock* heads[kSizes];
    std::size_t keptBytes;
    bool open;
    bool closed;
};
// Used by its own thread alone, so it needs no lock. A block freed on a thread other than the one
// that took it joins the freeing thread's lists.
thread_local BlockCache cache = {};

void drain(BlockCache& blocks)
{
    for (FreeBlock*& head : blocks.heads)
        while (FreeBlock* block = head) {
            // The link lies in the block, so it must be read before the block is deleted.
            head = block->next;
            ::operator delete(block);
        }
    blocks.keptBytes = 0;
}

// Hands the thread's blocks back to the heap when the thread ends.
struct Drain {
    ~Drain()
    {
        // Closed before draining: objects destroyed later in the thread's exit then go directly to
        // the heap instead of into lists that nobody would empty.
        cache.closed = true;
        drain(cache);
    }
};
thread_local Drain drainAtExit;

// The first use on a thread, and the uses after its drain.
BlockCache* openThreadCache()
{
    BlockCache& blocks = cache;
    if (blocks.closed)
        return nullptr;
    (void)&drainAtExit;  // registers the drain for this thread
    blocks.open = true;
    return &blocks;
}

// The cache of this thread, or null once it has ended its drain.
inline BlockCache* threadCache()
{
    // After the first use two flags decide; openThreadCache is needed only to register the drain
    // or to answer null after it.
    BlockCache& blocks = cache;
    if (blocks.open && !blocks.closed)
        return &blocks;
    return openThreadCache();
}

} // namespace carto_objects_blocks

void* CartoObjectBase::operator new(std::size_t size)
{
    return TakeBlock(size);
}

// The size selects the free list, so it must be that of the complete object. Deleting through a
// base pointer passes the right size only when the destructor is virtual.
void CartoObjectBase::operator delete(void* block, std::size_t size) noexcept
{
    GiveBlock(block, size);
}

void* CartoObjectBase::TakeBlock(std::size_t size)
{
    using namespace carto_objects_blocks;
    // Rounds up to whole steps: 40 bytes give (40 + 15) / 16 = 3, a block of 48 bytes.
    const std::size_t slot = (size + kStep - 1) / kStep;
    if (slot >= kSizes)
        return ::operator new(size);
    if (BlockCache* blocks = threadCache())
        if (FreeBlock* block = blocks->heads[slot]) {
            blocks->heads[slot] = block->next;
            blocks->keptBytes -= slot * kStep;
            return block;
        }
    // The full slot size is allocated, not the size asked for, because the block may later serve
    // any request of the slot, here up to slot * 16 bytes.
    return ::operator new(slot * kStep);
}

void CartoObjectBase::GiveBlock(void* block, std::size_t size) noexcept
{
    using namespace carto_objects_blocks;
    if (!block)
        return;
    // Must round exactly as TakeBlock does, or a block would land in a list for larger ones. Once
    // the thread's limit would be exceeded, the block goes to the heap instead.
    const std::size_t slot = (size + kStep - 1) / kStep;
    if (slot < kSizes)
        if (BlockCache* blocks = threadCache())
            if (blocks->keptBytes + slot * kStep <= kKeepBytes) {
                FreeBlock* freed = static_cast<FreeBlock*>(block);
                freed->next = blocks->heads[slot];
                blocks->heads[slot] = freed;
                blocks->keptBytes += slot * kStep;
                return;
            }
    ::operator delete(block);
}

// Guards spatial_ of all objects and is held just long enough to read or set the pointer.
std::mutex& CartoObjectBase::SpatialMutex()
{
    static std::mutex mutex;
    return mutex;
}

boost::shared_ptr<System::ISpatialObject> CartoObjectBase::SpatialObject() const
{
    // The map id belongs to the city the object was loaded from and would mean something else in
    // another one.
    if (IsStale())
        return boost::shared_ptr<System::ISpatialObject>();
    {
        std::lock_guard<std::mutex> lock(SpatialMutex());
        if (spatial_)
            return spatial_;
    }
    // Created without the lock, so a slow creation does not block other objects. Two threads may
    // both create one; the first stored wins and both return it. A null result is not remembered,
    // so the next call tries again.
    boost::shared_ptr<System::ISpatialObject> found;
    if (auto project = System::NVComponentBase::Resolve<IMapProjectComponent>())
        found = project->CreateSpatialObject(LayerCode(), MapOid(), -1);
    std::lock_guard<std::mutex> lock(SpatialMutex());
    if (!spatial_)
        spatial_ = found;
    return spatial_;
}

void CartoObjectBase::SetSpatialObject(const boost::shared_ptr<System::ISpatialObject>& spatial)
{
    // A null argument is ignored; the stored object can be replaced this way but not cleared.
    if (!spatial)
        return;
    std::lock_guard<std::mutex> lock(SpatialMutex());
    spatial_ = spatial;
}

void CartoObjectBase::ShowMapObjects(const QList<MapObject>& objects, bool needScale)
{
    System::PropertyList context;
    context.Set<QList<MapObject>>("carto_view_select_map_objects", objects);
    context.Set<bool>("carto_view_need_scale", needScale);
    // The keys are plain strings and must match the reader's spelling letter for letter.
    context.Set<bool>("carto_view_need_callaut", true);
    Directory::ShowOnMap(context, 1, QVariant());
}

void CartoObjectBase::ShowOnMap()
{
    // Asking for the map id may load the object first. An id of 0 or below means there is nothing
    // to show.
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
    // The third argument is a translation comment: it tells this word apart from the same word
    // used elsewhere and must agree with the translation files.
    return QCoreApplication::translate("QObject", "city", "CartoObjectCity");
}

const std::string& CartoObjectCity::LayerCode() const { return layerCity(); }

TarnData::table_base* CartoObjectCity::MapIndex() const
{
    return IsStale() ? nullptr : CurrentCityTable<TarnData::idx_map_to_city>();
}

void CartoObjectCity::Load()
{
    // The row id has to be settled first, since the queries below are keyed by it; without a row
    // the remaining fields keep their values.
    ResolveIds<TarnData::idx_map_to_city>();
    if (record_.rowId <= 0)
        return;
    Core::QueryCachePtr cache = LoadingCache();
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
    // The base caption is called explicitly; calling Caption() here would recurse. A nameless
    // street shows the translated word for street.
    const QString name = CartoObjectHybrid::Caption();
    return name.isEmpty() ? QCoreApplication::translate("QObject", "Street") : name;
}

const std::string& CartoObjectStreet::LayerCode() const { return layerStreet(); }

TarnData::table_base* CartoObjectStreet::MapIndex() const
{
    return IsStale() ? nullptr : CurrentCityTable<TarnData::idx_map_to_street>();
}

void CartoObjectStreet::Load()
{
    ResolveIds<TarnData::idx_map_to_street>();
    if (record_.rowId > 0) {
        // Key for the street-to-map index, which MapOid reads later; 0 stands for a street without
        // a row.
        record_.oidLookupId = record_.rowId;
        if (Core::QueryCachePtr cache = LoadingCache()) {
            auto* query = cache->GetAnyQuery<TarnData::tbl_street, TarnData::tbl_street::i_query_street_name>(
                [](TarnData::tbl_street& table) {
                    TarnData::tbl_street::i_query_street_name* made = nullptr;
                    TarnData::tbl_street::create_query_street_name(table, &made);
                    return made;
                });
            if (query) {
                record_.streetRecord.reset(
                    new TarnData::name_record(query->street_name(static_cast<uint32_t>(record_.rowId))));
                record_.name = fromWide(record_.streetRecord->name_with_city());
            }
        }
    } else {
        record_.oidLookupId = 0;
    }
    // A street may consist of several map objects, so no single id is recorded; MapOid answers
    // from the id set instead. This must follow ResolveIds, which may still need the id the object
    // was created with.
    record_.mapOid = UnknownId;
}

int32_t CartoObjectStreet::MapOid() const
{
    // Loading comes first because it sets oidLookupId. The smallest id of the set is returned, so
    // the answer does not depend on the order of the index.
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

TarnData::table_base* CartoObjectRoad::MapIndex() const
{
    return IsStale() ? nullptr : CurrentCityTable<TarnData::idx_map_to_road_name>();
}

void CartoObjectRoad::Load()
{
    ResolveIds<TarnData::idx_map_to_road_name>();
    if (record_.rowId > 0) {
        record_.oidLookupId = record_.rowId;
        if (Core::QueryCachePtr cache = LoadingCache()) {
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
    // As for streets, the single id is dropped after ResolveIds, and MapOid works from the set of
    // ids.
    record_.mapOid = UnknownId;
}

int32_t CartoObjectRoad::MapOid() const
{
    EnsureLoaded();
    EnsureOidSet<TarnData::idx_road_name_to_map>(record_.oidLookupId, CartoObjectRoadMapLayer::OidMutex());
    return SmallestOid();
}

// Gives one entry per map object that carries the road's name, all with the road layer's code; the
// list is empty when no id set exists.
QList<MapObject> CartoObjectRoad::MapObjects() const
{
    EnsureLoaded();
    EnsureOidSet<TarnData::idx_road_name_to_map>(record_.oidLookupId, CartoObjectRoadMapLayer::OidMutex());
    QList<MapObject> objects;
    if (!oidSet_)
        return objects;
    for (int32_t oid : *oidSet_) {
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
    // Shows all pieces of the road and scales the view to them; the base method would show just
    // the object with the smallest id.
    ShowMapObjects(MapObjects(), true);
}

// Building

std::recursive_mutex& CartoObjectAddressMapLayer::Mutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}
std::recursive_mutex& CartoObjectAddressMapLayer::BranchMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

// Picks the plural form by the Slavic rule: 1 and 21 give the first form, 3 and 22 the second, and
// 0, 5, 11, 12 and 111 the last. The results are translation comments that FloorsText compares as
// text, not conditions to be read literally.
const char* PluralComment(uint32_t n)
{
    const uint32_t hundred = n % 100, ten = n % 10;
    const bool teen = hundred >= 11 && hundred <= 19;
    if (ten == 1 && !teen)
        return "1";
    if (ten >= 2 && ten <= 4 && !teen)
        return "1<&&<5";
    return ">9";
}

namespace {

const std::string& layerHouse()
{
    static const std::string code("UMLRHOUS");
    return code;
}

// "street, house" of one address element.
QString addressText(const TarnData::tbl_address_elem::address_entry& entry)
{
    // Both texts go into one arg() call, which replaces them in a single pass, so a percent sign
    // with a digit in a street name is not taken for a placeholder.
    return QCoreApplication::translate("QObject", "%1, %2", "CartoObjectAddressMapLayer")
        .arg(fromWide(entry.street.city_with_name()), fromWide(entry.building));
}

} // namespace

QString CartoObjectAddress::Kind() const
{
    return QCoreApplication::translate("QObject", "address", "CartoObjectAddress");
}

const std::string& CartoObjectAddress::LayerCode() const { return layerHouse(); }

TarnData::table_base* CartoObjectAddress::MapIndex() const
{
    return IsStale() ? nullptr : CurrentCityTable<TarnData::idx_map_to_addrelem>();
}

// An id of NoAddressIdBase or more is made up from the map id: map id 500 gives NoAddressIdBase +
// 500. It must not be used to look up a row, and EnsureBranches filters such ids out.
int32_t CartoObjectAddress::RowId() const
{
    EnsureLoaded();
    if (record_.rowId > 0)
        return record_.rowId;
    // A building without an address element: its map id, moved past every
    // row id. The sum is formed wide; a map id that would leave the 32-bit
    // range, or none at all, gives no id rather than one that a real row
    // might have.
    const int32_t oid = MapOid();
    if (oid <= 0)
        return 0;
    const int64_t id = int64_t(oid) + NoAddressIdBase;
    return id > INT32_MAX ? 0 : static_cast<int32_t>(id);
}

// Works from either id: a known row supplies the map id, and the map id then leads to the
// building's other address elements, its name, purpose and floors. Parts that cannot be found
// leave their fields as they are.
void CartoObjectAddress::Load()
{
    record_.infoValue = 0;
    record_.floorCount = 0;
    Core::QueryCachePtr cache = LoadingCache();
    if (!cache)
        return;
    ResolveIds<TarnData::idx_map_to_addrelem>();
    auto* query = cache->GetAnyQuery<TarnData::tbl_address_elem, TarnData::tbl_address_elem::i_query_address>(
        [](TarnData::tbl_address_elem& table) { return new TarnData::tbl_address_elem::query_address(table); });
    // Ordered by row id, which is what makes the first entry the smallest below. A query may
    // return null, so entries can be empty until they are erased.
    std::map<int32_t, std::unique_ptr<TarnData::tbl_address_elem::address_entry>> addresses;
    if (record_.rowId > 0 && query) {
        addresses[record_.rowId] = query->address(static_cast<uint32_t>(record_.rowId));
        if (record_.mapOid <= 0)
            record_.mapOid = static_cast<int32_t>(query->map_oid(static_cast<uint32_t>(record_.rowId)));
    }
    if (record_.mapOid > 0 && query) {
        // One map id can have several address elements. A successful seek already stands on the
        // first, hence the do loop; the row fetched above is not read twice.
        if (TarnData::index_cursor* cursor = cache->GetIndexCursor<TarnData::idx_map_to_addrelem>())
            if (cursor->seek(static_cast<uint32_t>(record_.mapOid)))
                do {
                    const int32_t other = static_cast<int32_t>(cursor->value());
                    if (other != record_.rowId && other > 0)
                        addresses[other] = query->address(static_cast<uint32_t>(other));
                } while (cursor->next());
        if (TarnData::index_cursor* cursor = cache->GetIndexCursor<TarnData::idx_map_to_building>())
            if (cursor->seek(static_cast<uint32_t>(record_.mapOid))) {
                const uint32_t building = cursor->value();
                auto* info = cache->GetAnyQuery<TarnData::tbl_building, TarnData::tbl_building::i_query_building_info>(
                    [](TarnData::tbl_building& table) {
                        TarnData::tbl_building::i_query_building_info* made = nullptr;
                        TarnData::tbl_building::create_query_building_info(table, &made);
                        return made;
                    });
                if (info) {
                    // A building without a name is called by its purpose. buildingPurpose is then
                    // left empty, so that the same text is not given twice.
                    record_.name = fromWide(info->name(building));
                    if (record_.name.isEmpty())
                        record_.name = fromWide(info->purpose(building));
                    else
                        record_.buildingPurpose = fromWide(info->purpose(building));
                    if (const char16_t* text = info->post_index(building))
                        record_.buildingText = QString::fromUtf16(text);
                    auto* floors = cache->GetAnyQuery<TarnData::tbl_bld_info, TarnData::tbl_bld_info::i_query_info>(
                        [](TarnData::tbl_bld_info& table) {
                            TarnData::tbl_bld_info::i_query_info* made = nullptr;
                            TarnData::tbl_bld_info::create_query_info(table, &made);
                            return made;
                        });
                    // Floor data is keyed by the map id, not by the building row used just above.
                    if (floors && floors->find(static_cast<uint32_t>(record_.mapOid))) {
                        record_.infoValue = floors->elev_min();
                        record_.floorCount = floors->elev_top();
                    }
                }
            }
    }
    // The smallest address element stands for the building.
    for (auto it = addresses.begin(); it != addresses.end();)
        it = it->second ? std::next(it) : addresses.erase(it);
    // The row id may change here: a building opened as element 42 that also has elements 17 and 30
    // becomes row 17. Its description is then the address of 17 and the second address that of 30;
    // 42 appears in neither.
    record_.rowId = addresses.empty() ? 0 : addresses.begin()->first;
    if (record_.rowId > 0) {
        auto it = addresses.begin();
        record_.description = addressText(*it->second);
        if (++it != addresses.end())
            record_.secondAddress = addressText(*it->second);
    }
}

QString CartoObjectAddress::AddressText() const
{
    EnsureLoaded();
    if (record_.description.isEmpty())
        return record_.secondAddress;
    return record_.description + QLatin1Char('\n') + record_.secondAddress;
}

QString CartoObjectAddress::FloorsText() const
{
    EnsureLoaded();
    // Both values must be present, though the first serves here only as a condition and is not
    // shown.
    if (record_.infoValue == 0 || record_.floorCount == 0)
        return QString();
    // For 21 floors the comment is "1", so the singular word is used, while 3 and 12 take
    // differently commented plurals. The comments are repeated below as literals because Qt's
    // extraction tool cannot read them from a variable.
    const uint32_t n = record_.floorCount;
    const char* comment = PluralComment(n);
    QString word;
    if (std::strcmp(comment, "1") == 0)
        word = QCoreApplication::translate("QObject", "floor", "1");
    else if (std::strcmp(comment, "1<&&<5") == 0)
        word = QCoreApplication::translate("QObject", "floors", "1<&&<5");
    else
        word = QCoreApplication::translate("QObject", "floors", ">9");
    return QStringLiteral("%1 %2").arg(n).arg(word);
}

QString CartoObjectAddress::BuildingPurpose() const
{
    EnsureLoaded();
    return record_.buildingPurpose;
}

QString CartoObjectAddress::FullAddress() const
{
    EnsureLoaded();
    const QString address = AddressText();
    // buildingText holds what the load got from post_index; it goes in front when there is any.
    if (record_.buildingText.isEmpty())
        return address;
    return record_.buildingText + QStringLiteral(", ") + address;
}

void CartoObjectAddress::EnsureBranches() const
{
    EnsureLoaded();
    // The acquire load pairs with the release store at the end: whoever sees true may read
    // branchIds_ without the lock, so the set must not change after that.
    if (branchesLoaded_.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::recursive_mutex> lock(CartoObjectAddressMapLayer::BranchMutex());
    // Another thread may have filled the set while this one waited for the lock.
    if (branchesLoaded_.load(std::memory_order_relaxed))
        return;
    // Ids from NoAddressIdBase upward have no row, so the index has nothing for them.
    const int32_t id = RowId();
    if (id > 0 && id < NoAddressIdBase)
        if (Core::QueryCachePtr cache = Core::GetQueryCache())
            if (TarnData::index_cursor* cursor = cache->GetIndexCursor<TarnData::idx_addrelem_to_fil>())
                if (cursor->seek(static_cast<uint32_t>(id)))
                    do
                        branchIds_.insert(static_cast<int32_t>(cursor->value()));
                    while (cursor->next());
    // Set even when nothing was found, so an empty answer is final for this object.
    branchesLoaded_.store(true, std::memory_order_release);
}

int CartoObjectAddress::FilialCount() const
{
    EnsureBranches();
    return static_cast<int>(branchIds_.size());
}

QList<int> CartoObjectAddress::FilialIds() const
{
    EnsureBranches();
    QList<int> ids;
    for (int32_t id : branchIds_)
        ids.append(id);
    return ids;
}

void CartoObjectAddress::Activate()
{
    // Reported first, so the activation is noted even when there is no list frame to show the
    // branches.
    System::ReportActiveObjectActivation(this);
    auto list = System::NVComponentBase::Resolve<Directory::IOrganizationListFrame>();
    if (!list)
        return;
    list->ShowFilials(Description(), FilialIds(), 133, 0, false);
}

// Stopping platforms

std::recursive_mutex& CartoObjectStoppingPlatformMapLayer::Mutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}
std::recursive_mutex& CartoObjectStoppingPlatformMapLayer::RouteMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

QString CartoObjectStoppingPlatform::Kind() const
{
    // Unlike the other kinds this one depends on the data, so the object must be loaded before it
    // can answer.
    EnsureLoaded();
    return record_.isMetro ? QCoreApplication::translate("CartoObjectStoppingPlatform", "metro")
                           : QCoreApplication::translate("CartoObjectStoppingPlatform", "stop");
}

const std::string& CartoObjectStoppingPlatform::LayerCode() const
{
    static const std::string code("UMLROSTP");
    return code;
}

// Platforms are found by their map id itself: no index.
TarnData::table_base* CartoObjectStoppingPlatform::MapIndex() const { return nullptr; }

QString CartoObjectStoppingPlatform::ShortTypeName() const
{
    EnsureLoaded();
    return record_.isMetro ? QString() : QCoreApplication::translate("CartoObjectStoppingPlatform", "st.");
}

float CartoObjectStoppingPlatform::DistanceWeight() const
{
    EnsureLoaded();
    return record_.isMetro ? 2.0f : 1.0f;
}

void CartoObjectStoppingPlatform::Load()
{
    record_.isMetro = false;
    // With neither id known nothing can be looked up, and the name stays empty rather than
    // becoming the default below.
    if (record_.rowId == UnknownId && record_.mapOid == UnknownId)
        return;
    // Row id and map id are the same number for a platform: with just map id 812 known, both
    // become 812. If both are known, the row id wins.
    if (record_.rowId == UnknownId)
        record_.rowId = record_.mapOid.load();
    else
        record_.mapOid = record_.rowId.load();
    if (Core::QueryCachePtr cache = LoadingCache())
        if (TarnData::index_cursor* cursor = cache->GetIndexCursor<TarnData::idx_map_to_station>())
            if (record_.mapOid > 0 && cursor->seek(static_cast<uint32_t>(record_.mapOid))) {
                record_.stationId = static_cast<int32_t>(cursor->value());
                auto* query = cache->GetAnyQuery<TarnData::tbl_station_name, TarnData::tbl_station_name::i_query_station>(
                    [](TarnData::tbl_station_name& table) {
                        TarnData::tbl_station_name::i_query_station* made = nullptr;
                        TarnData::tbl_station_name::create_query_station(table, &made);
                        return made;
                    });
                if (query) {
                    if (const char16_t* name = query->name(static_cast<uint32_t>(record_.stationId)))
                        record_.name = QString::fromUtf16(name);
                    record_.isMetro = query->is_metro(static_cast<uint32_t>(record_.stationId));
                }
            }
    // Covers a missing index entry, a missing query and a station without a name alike.
    if (record_.name.isEmpty())
        record_.name = QCoreApplication::translate("QObject", "Unknown platform");
    // Kept as the key for EnsureRoutes, which looks up the routes later.
    record_.routeKey = record_.mapOid;
}

void CartoObjectStoppingPlatform::EnsureRoutes() const
{
    EnsureLoaded();
    // Same scheme as EnsureBranches: a test without the lock, a second one under it, and a release
    // store once routes_ is complete. The list must stay unchanged afterwards, because readers
    // take no lock.
    if (routesLoaded_.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::recursive_mutex> lock(CartoObjectStoppingPlatformMapLayer::RouteMutex());
    if (routesLoaded_.load(std::memory_order_relaxed))
        return;
    if (record_.routeKey > 0)
        if (Core::QueryCachePtr cache = Core::GetQueryCache())
            if (TarnData::index_cursor* cursor = cache->GetIndexCursor<TarnData::idx_mapbay_to_route>())
                if (cursor->seek(static_cast<uint32_t>(record_.routeKey))) {
                    // The class id is the same for all the routes, so it is looked up once before
                    // the loop. Routes whose object cannot be created are left out.
                    const System::ActiveObjectType route = System::ClassRegistry::GetClassId("inf:tr_route");
                    do
                        if (System::IActiveObjectPtr object =
                                System::CreateActiveObject(route, static_cast<int32_t>(cursor->value())))
                            routes_.append(object);
                    while (cursor->next());
                }
    routesLoaded_.store(true, std::memory_order_release);
}

int CartoObjectStoppingPlatform::RouteCount() const
{
    // Counting builds the whole list, so the number is that of the objects created, which can be
    // lower than the number of index entries.
    EnsureRoutes();
    return routes_.size();
}

QList<System::IActiveObjectPtr> CartoObjectStoppingPlatform::Routes() const
{
    EnsureRoutes();
    return routes_;
}

void CartoObjectStoppingPlatform::Activate()
{
    auto frame = System::NVComponentBase::ResolveScreenFrame<IPublicTransportPlatformFrame>(std::string());
    auto screens = System::NVComponentBase::Resolve<System::IScreenManager>();
    // Nothing happens unless both the platform screen and the screen manager are there.
    if (!frame || !screens)
        return;
    System::PropertyList context;
    // The screen receives just the platform's id; the key must be spelled as the screen reads it.
    context.Set<int>("rout_index", Id());
    screens->SwitchToFrame(frame, context, 1, QVariant());
}

// Simple geo tables

template <>
const SimpleGeoNames& SimpleGeoNamesOf<TarnData::tbl_jdstan>()
{
    // The macro only marks the text for extraction and yields the source text with its comment. It
    // does not translate, so whoever shows the name has to do that, and the language may still
    // change after this static is made.
    static const SimpleGeoNames n{"UMLRJDST", QT_TRANSLATE_NOOP3("QObject", "raildroad station",
                                                               "CartoObjectSimpleGeoMapLayer_tbl_jdstan")};
    return n;
}
// Each table type needs a specialisation like this one to supply its layer code and kind text.
template <>
const SimpleGeoNames& SimpleGeoNamesOf<TarnData::tbl_district>()
{
    // The source text is the table's own name, so that is what appears when a translation is
    // missing.
    static const SimpleGeoNames n{"UMLRADM0", QT_TRANSLATE_NOOP3("QObject", "tbl_district",
                                                               "CartoObjectSimpleGeoMapLayer_tbl_district")};
    return n;
}
template <>
const SimpleGeoNames& SimpleGeoNamesOf<TarnData::tbl_larial>()
{
    static const SimpleGeoNames n{"UMLRLREG", QT_TRANSLATE_NOOP3("QObject", "tbl_larial",
                                                               "CartoObjectSimpleGeoMapLayer_tbl_larial")};
    return n;
}
template <>
const SimpleGeoNames& SimpleGeoNamesOf<TarnData::tbl_territory>()
{
    static const SimpleGeoNames n{"UMLRPLCS", QT_TRANSLATE_NOOP3("QObject", "tbl_territory",
                                                               "CartoObjectSimpleGeoMapLayer_tbl_territory")};
    return n;
}
template <>
const SimpleGeoNames& SimpleGeoNamesOf<TarnData::tbl_sight>()
{
    // The comment names the table type, which keeps this entry apart from the others in the shared
    // QObject context.
    static const SimpleGeoNames n{"UMLRPOIS", QT_TRANSLATE_NOOP3("QObject", "tbl_sight",
                                                               "CartoObjectSimpleGeoMapLayer_tbl_sight")};
    return n;
}

} // namespace Cartography
