#include "cartography/proximity_filter.h"
#include "cartography/map_project_component.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "System/MapInterfaces.h"
#include "core/QueryCache.h"
#include "database/tbl_map.h"
#include "directory/objects/TarnDataActiveObject.h"

namespace Cartography {

namespace spatial {
double Distance(const System::SpatialPoint& a, const System::SpatialPoint& b)
{
    const double dx = double(int64_t(a.x) - int64_t(b.x));
    const double dy = double(int64_t(a.y) - int64_t(b.y));
    return std::sqrt(dx * dx + dy * dy);
}
} // namespace spatial

namespace {

// Up to this many map objects are collected per layer.
constexpr int proximityMaxMapObjects = 0xFFFFFF;

System::ActiveObjectType proximityFakeBuildingType()
{
    static const System::ActiveObjectType id = System::ClassRegistry::GetClassId("fake:building");
    return id;
}
System::ActiveObjectType proximityOrgType()
{
    static const System::ActiveObjectType id = System::ClassRegistry::GetClassId("inf:org");
    return id;
}
System::ActiveObjectType proximityFilType()
{
    static const System::ActiveObjectType id = System::ClassRegistry::GetClassId("inf:fil");
    return id;
}
System::ActiveObjectType proximityStationType()
{
    static const System::ActiveObjectType id = System::ClassRegistry::GetClassId("inf:station_name");
    return id;
}

// Collects the map objects of an enumeration with their centres.
class ColectMapOIDs : public IMapObjectCallback {
public:
    explicit ColectMapOIDs(ProximityFilter::Entries& out) : out_(out) {}
    bool OnMapObject(const std::string&, int objectId, const System::ISpatialObjectPtr& object) override
    {
        ProximityFilter::Entry e;
        e.id = objectId;
        if (object)
            e.position = object->GetCenter();
        out_.push_back(e);
        return true;
    }

private:
    ProximityFilter::Entries& out_;
};

// The first place at or after `from` whose id is not below `id` in a list
// in ascending id order (galloping on from `from`).
size_t proximityGallopTo(const ProximityFilter::Entries& list, size_t from, int32_t id)
{
    const size_t n = list.size();
    if (from >= n || list[from].id >= id)
        return from;
    size_t low = from, step = 1, high = from + 1;
    while (high < n && list[high].id < id) {
        low = high;
        step *= 2;
        high = low + step;
    }
    if (high > n)
        high = n;
    return size_t(std::lower_bound(list.begin() + std::ptrdiff_t(low) + 1, list.begin() + std::ptrdiff_t(high), id,
                                   [](const ProximityFilter::Entry& e, int32_t v) { return e.id < v; }) -
                  list.begin());
}

// Every value under each source id, with the source's position. The source
// is in ascending id order (map objects are collected so, directory lists
// are made so).
template <class Index>
ProximityFilter::Entries translateMapIds(const ProximityFilter::Entries& source, size_t perObject)
{
    ProximityFilter::Entries out;
    Core::QueryCachePtr cache = Core::GetQueryCache();
    TarnData::table_directory* directory = cache ? cache->Directory() : nullptr;
    Index* index = directory ? directory->get_table<Index>() : nullptr;
    if (!index)
        return out;
    const TarnData::index_table* table = index->table();
    if (table && !table->keys.empty())
        perObject = std::max(perObject, (table->values.size() + table->keys.size() - 1) / table->keys.size());
    out.reserve(perObject * source.size());
    if (table) {
        // The index read once: the source's ids ascend (map objects and
        // directory lists are both in id order), so each key is found
        // galloping on from the last one.
        const std::vector<uint32_t>& keys = table->keys;
        if (keys.size() < source.size() / 2) {
            // Fewer keys than sources (most houses have no address): each
            // key found galloping on through the sources, which ascend.
            size_t from = 0;
            for (size_t k = 0; k < keys.size() && from < source.size(); ++k) {
                if (keys[k] == 0 || keys[k] > uint32_t(INT32_MAX))
                    continue;
                const int32_t key = int32_t(keys[k]);
                from = proximityGallopTo(source, from, key);
                for (size_t j = from; j < source.size() && source[j].id == key; ++j)
                    for (uint32_t v = table->starts[k]; v < table->starts[k + 1]; ++v) {
                        ProximityFilter::Entry t;
                        t.id = int32_t(table->values[v]);
                        t.position = source[j].position;
                        out.push_back(t);
                    }
            }
            ProximityFilter::SortUnique(out);
            return out;
        }
        size_t at = 0;
        uint32_t last = 0;
        for (const ProximityFilter::Entry& e : source) {
            if (e.id <= 0)
                continue;
            const uint32_t id = uint32_t(e.id);
            at = table->find_from(id < last ? 0 : at, id);
            last = id;
            if (at == table->keys.size() || table->keys[at] != id)
                continue;
            for (uint32_t v = table->starts[at]; v < table->starts[at + 1]; ++v) {
                ProximityFilter::Entry t;
                t.id = int32_t(table->values[v]);
                t.position = e.position;
                out.push_back(t);
            }
        }
        ProximityFilter::SortUnique(out);
        return out;
    }
    TarnData::index_cursor* cursor = cache->GetIndexCursor<Index>();
    if (!cursor)
        return out;
    for (const ProximityFilter::Entry& e : source) {
        if (e.id <= 0 || !cursor->seek(uint32_t(e.id)))
            continue;
        do {
            ProximityFilter::Entry t;
            t.id = int32_t(cursor->value());
            t.position = e.position;
            out.push_back(t);
        } while (cursor->next());
    }
    ProximityFilter::SortUnique(out);
    return out;
}

// Every value under the ids of the map objects of a layer in the square,
// with each object's centre, as translateMapIds gives them for the objects
// MapObjects collects, but taken straight from the layer's objects that hold
// a key of the index read into memory (a square over the whole city walks
// only the houses with an address, not every house). False when the map
// project or the index in memory is not at hand.
template <class Index>
bool translateLayer(const std::string& layerCode, const System::SpatialRect& square, size_t perObject,
                    ProximityFilter::Entries& out)
{
    out.clear();
    const auto project = System::NVComponentBase::Resolve<IMapProjectComponent>();
    auto* own = dynamic_cast<MapProjectComponent*>(project.get());
    Core::QueryCachePtr cache = own ? Core::GetQueryCache() : Core::QueryCachePtr();
    TarnData::table_directory* directory = cache ? cache->Directory() : nullptr;
    Index* index = directory ? directory->get_table<Index>() : nullptr;
    const TarnData::index_table* table = index ? index->table() : nullptr;
    if (!table)
        return false;
    own->ForEachKeyedCentreInRect(
        layerCode, square, proximityMaxMapObjects, table->serial, table->keys,
        [&out, perObject](size_t n) { out.reserve(perObject * n); },
        [&out, table](int, uint32_t k, const System::SpatialPoint& centre) {
            for (uint32_t v = table->starts[k]; v < table->starts[k + 1]; ++v) {
                ProximityFilter::Entry& t = out.emplace_back();
                t.id = int32_t(table->values[v]);
                t.position = centre;
            }
        });
    ProximityFilter::SortUnique(out);
    return true;
}

} // namespace

// How a requested class is found: the layer and the source class whose
// map objects lead to it, and the translation of their ids.
struct ProximityFilter::Adaptor {
    std::string layerCode;
    int sourceClass = 0;
    ProximityFilter::Entries (*translate)(const ProximityFilter::Entries&) = nullptr;
    // The same straight from the layer (translateLayer).
    bool (*fromLayer)(const std::string&, const System::SpatialRect&, ProximityFilter::Entries&) = nullptr;
    // For branches: the address elements first, then their branches.
    bool throughAddresses = false;
};

namespace {

// Turns the counts of a radix pass's buckets into each bucket's first
// place in the pass's output, in place.
uint32_t* StartsOfBuckets(uint32_t* counts, size_t buckets)
{
    uint32_t sum = 0;
    for (size_t b = 0; b < buckets; ++b) {
        const uint32_t here = counts[b];
        counts[b] = sum;
        sum += here;
    }
    return counts;
}

ProximityFilter::Entries toAddresses(const ProximityFilter::Entries& s)
{
    return translateMapIds<TarnData::idx_map_to_addrelem>(s, 1);
}
ProximityFilter::Entries toAddressesOfBranches(const ProximityFilter::Entries& s)
{
    return translateMapIds<TarnData::idx_map_to_addrelem>(s, 5);
}
bool layerToAddresses(const std::string& layer, const System::SpatialRect& square, ProximityFilter::Entries& out)
{
    return translateLayer<TarnData::idx_map_to_addrelem>(layer, square, 1, out);
}
ProximityFilter::Entries toStreets(const ProximityFilter::Entries& s)
{
    return translateMapIds<TarnData::idx_map_to_street>(s, 1);
}
bool layerToStreets(const std::string& layer, const System::SpatialRect& square, ProximityFilter::Entries& out)
{
    return translateLayer<TarnData::idx_map_to_street>(layer, square, 1, out);
}
ProximityFilter::Entries toStations(const ProximityFilter::Entries& s)
{
    return translateMapIds<TarnData::idx_map_to_station>(s, 1);
}
bool layerToStations(const std::string& layer, const System::SpatialRect& square, ProximityFilter::Entries& out)
{
    return translateLayer<TarnData::idx_map_to_station>(layer, square, 1, out);
}
ProximityFilter::Entries toOrganizations(const ProximityFilter::Entries& s)
{
    return translateMapIds<TarnData::idx_map_to_org>(s, 1);
}
bool layerToOrganizations(const std::string& layer, const System::SpatialRect& square, ProximityFilter::Entries& out)
{
    return translateLayer<TarnData::idx_map_to_org>(layer, square, 1, out);
}
ProximityFilter::Entries toRailwayStations(const ProximityFilter::Entries& s)
{
    return translateMapIds<TarnData::idx_map_to_jdstan>(s, 1);
}
bool layerToRailwayStations(const std::string& layer, const System::SpatialRect& square, ProximityFilter::Entries& out)
{
    return translateLayer<TarnData::idx_map_to_jdstan>(layer, square, 1, out);
}
ProximityFilter::Entries toBranches(const ProximityFilter::Entries& s)
{
    return translateMapIds<TarnData::idx_addrelem_to_fil>(s, 1);
}

bool proximityAdaptorFor(int classId, ProximityFilter::Adaptor& a)
{
    if (classId == Core::InfoTypeId<TarnData::tbl_address_elem>())
        a = {"UMLRHOUS", proximityFakeBuildingType(), &toAddresses, &layerToAddresses, false};
    else if (classId == Core::InfoTypeId<TarnData::tbl_street>())
        a = {"UMLRULIC", Core::InfoTypeId<TarnData::tbl_street>(), &toStreets, &layerToStreets, false};
    else if (classId == proximityStationType())
        a = {"UMLROSTP", Core::InfoTypeId<TarnData::tbl_geo_umlrostp>(), &toStations, &layerToStations, false};
    else if (classId == proximityOrgType())
        a = {"UMLRHOUS", proximityFakeBuildingType(), &toOrganizations, &layerToOrganizations, false};
    else if (classId == Core::InfoTypeId<TarnData::tbl_jdstan>())
        a = {"UMLRJDST", Core::InfoTypeId<TarnData::tbl_jdstan>(), &toRailwayStations, &layerToRailwayStations,
             false};
    else if (classId == proximityFilType())
        a = {"UMLRHOUS", proximityFakeBuildingType(), &toAddressesOfBranches, &layerToAddresses, true};
    else
        return false;
    return true;
}

} // namespace

// Short lists are sorted by comparison; longer ones by a radix sort over the
// bits in which their distances differ, which keeps equal distances in the
// order they come in (the order of the places, as the comparison has it).
void ProximityFilter::SortByDistance(std::vector<DistanceKey>& keys)
{
    const size_t n = keys.size();
    if (n < 256) {
        std::sort(keys.begin(), keys.end(), [](const DistanceKey& a, const DistanceKey& b) {
            return a.squared < b.squared || (a.squared == b.squared && a.at < b.at);
        });
        return;
    }
    uint64_t all = 0, none = ~uint64_t(0);
    uint32_t places = 0;
    for (const DistanceKey& k : keys) {
        all |= k.squared;
        none &= k.squared;
        places |= k.at;
    }
    const uint64_t differ = all ^ none;
    if (differ == 0)
        return;  // all equal: already in place order
    // Only the bits from the lowest to the highest that differ somewhere,
    // in as few passes of up to 12 bits as they need.
    int low = 0, high = 64;
    while (!((differ >> low) & 1))
        ++low;
    while (!((differ >> (high - 1)) & 1))
        --high;
    const int bits = high - low;
    int placeBits = 0;
    while (placeBits < 32 && (places >> placeBits) != 0)
        ++placeBits;
    const int passes = (bits + 11) / 12;
    const int width = (bits + passes - 1) / passes;
    const uint64_t mask = (uint64_t(1) << width) - 1;
    const size_t buckets = size_t(mask) + 1;
    // Every pass's counts from one reading of the keys.
    std::vector<uint32_t> counts(size_t(passes) * buckets, 0u);
    if (bits + placeBits <= 64) {
        // The differing bits of each distance above its place in one word:
        // half the memory to move per pass; the bits all distances share
        // are put back at the end.
        const uint64_t bitsMask = bits < 64 ? (uint64_t(1) << bits) - 1 : ~uint64_t(0);
        const uint64_t shared = none & ~(bitsMask << low);
        const uint64_t placeMask = (uint64_t(1) << placeBits) - 1;  // placeBits <= 32
        std::unique_ptr<uint64_t[]> words(new uint64_t[n]), other(new uint64_t[n]);
        for (size_t i = 0; i < n; ++i) {
            const uint64_t w = ((keys[i].squared >> low) & bitsMask) << placeBits | keys[i].at;
            words[i] = w;
            for (int p = 0; p < passes; ++p)
                ++counts[size_t(p) * buckets + ((w >> (placeBits + p * width)) & mask)];
        }
        for (int p = 0; p < passes; ++p) {
            uint32_t* c = StartsOfBuckets(counts.data() + size_t(p) * buckets, buckets);
            const int shift = placeBits + p * width;
            for (size_t i = 0; i < n; ++i)
                other[c[(words[i] >> shift) & mask]++] = words[i];
            words.swap(other);
        }
        for (size_t i = 0; i < n; ++i) {
            keys[i].squared = shared | ((words[i] >> placeBits) << low);
            keys[i].at = uint32_t(words[i] & placeMask);
        }
        return;
    }
    for (const DistanceKey& k : keys)
        for (int p = 0; p < passes; ++p)
            ++counts[size_t(p) * buckets + ((k.squared >> (low + p * width)) & mask)];
    std::vector<DistanceKey> other(n);
    for (int p = 0; p < passes; ++p) {
        uint32_t* c = StartsOfBuckets(counts.data() + size_t(p) * buckets, buckets);
        const int shift = low + p * width;
        for (const DistanceKey& k : keys)
            other[c[(k.squared >> shift) & mask]++] = k;
        keys.swap(other);
    }
}

// Ids close together go through a table by id; others are sorted as packed
// keys (id, place in the list), not the entries themselves.
void ProximityFilter::SortUnique(Entries& list)
{
    if (list.empty())
        return;
    const auto bounds = std::minmax_element(list.begin(), list.end(), [](const ProximityFilter::Entry& a,
                                                                         const ProximityFilter::Entry& b) { return a.id < b.id; });
    const int64_t low = bounds.first->id, range = int64_t(bounds.second->id) - low + 1;
    if (range <= 4 * int64_t(list.size()) + 1024) {
        // Ids close together: the first place of each id in a table by id,
        // read in id order.
        // Written from the back, so the first place of each stays; read
        // without a branch per id (many may be missing). The last id is the
        // highest, so no write passes the distinct ids' count.
        std::vector<uint32_t> first(size_t(range), UINT32_MAX);
        for (size_t i = list.size(); i-- > 0;)
            first[size_t(list[i].id - low)] = uint32_t(i);
        ProximityFilter::Entries out(list.size());
        size_t kept = 0;
        for (uint32_t at : first) {
            const bool here = at != UINT32_MAX;
            out[kept] = list[here ? at : 0];
            kept += here ? 1 : 0;
        }
        out.resize(kept);
        list.swap(out);
        return;
    }
    std::vector<uint64_t> keys(list.size());
    for (size_t i = 0; i < list.size(); ++i)
        keys[i] = uint64_t(uint32_t(list[i].id) ^ 0x80000000u) << 32 | uint64_t(i);
    std::sort(keys.begin(), keys.end());
    ProximityFilter::Entries out;
    out.reserve(list.size());
    for (size_t k = 0; k < keys.size(); ++k) {
        if (k > 0 && keys[k] >> 32 == keys[k - 1] >> 32)
            continue;
        out.push_back(list[size_t(keys[k] & 0xFFFFFFFFu)]);
    }
    list.swap(out);
}

ProximityFilter::ProximityFilter(const System::IActiveObjectPtr& reference, const System::SpatialRect& square)
    : reference_(reference), square_(square)
{
}

bool ProximityFilter::HasList(int classId) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return directory_.count(classId) != 0;
}

const ProximityFilter::Entries& ProximityFilter::MapObjects(int sourceClass, const std::string& layerCode)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto known = mapObjects_.find(sourceClass);
        if (known != mapObjects_.end())
            return known->second;
    }
    // Collected without the lock: the map project may wait for the GUI
    // thread, which may be asking this filter too.
    Entries found;
    if (auto project = System::NVComponentBase::Resolve<IMapProjectComponent>()) {
        if (auto* own = dynamic_cast<MapProjectComponent*>(project.get())) {
            // Ids and centres straight from the layer's index, in id order.
            own->ForEachCentreInRect(
                layerCode, square_, proximityMaxMapObjects, [&found](size_t n) { found.reserve(n); },
                [&found](int id, const System::SpatialPoint& centre) {
                    Entry& e = found.emplace_back();
                    e.id = id;
                    e.position = centre;
                });
        } else {
            ColectMapOIDs collect(found);
            project->EnumerateObjectsInRect(layerCode, square_, proximityMaxMapObjects, &collect);
        }
    }
    if (!std::is_sorted(found.begin(), found.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; }))
        std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
    std::lock_guard<std::mutex> lock(mutex_);
    return mapObjects_.emplace(sourceClass, std::move(found)).first->second;
}

ProximityFilter::Entries ProximityFilter::FromMap(const Adaptor& a)
{
    Entries made;
    if (a.fromLayer && a.fromLayer(a.layerCode, square_, made))
        return made;
    return a.translate(MapObjects(a.sourceClass, a.layerCode));
}

bool ProximityFilter::Ensure(int classId)
{
    Adaptor a;
    if (!proximityAdaptorFor(classId, a))
        return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (directory_.count(classId))
            return true;
    }
    const int addresses = Core::InfoTypeId<TarnData::tbl_address_elem>();
    Entries made;
    if (a.throughAddresses) {
        Entries elements;
        bool known = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = directory_.find(addresses);
            if (it != directory_.end()) {
                elements = it->second;
                known = true;
            }
        }
        if (known) {
            made = toBranches(elements);
        } else {
            // The branches from the list just made, which is kept only
            // afterwards (the first list made stays).
            Entries translated = FromMap(a);
            made = toBranches(translated);
            std::lock_guard<std::mutex> lock(mutex_);
            directory_.emplace(addresses, std::move(translated));
        }
    } else {
        made = FromMap(a);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    directory_.emplace(classId, std::move(made));  // the first list made stays
    return true;
}

ProximityFilter::Entries ProximityFilter::GetObjects(int classId, int order)
{
    if (!Ensure(classId))
        return Entries();
    std::lock_guard<std::mutex> lock(mutex_);
    Entries& list = directory_[classId];
    if (order == 1 && !list.empty()) {
        // Each entry's distance is worked out once, then the entries are
        // sorted by it (equal distances keep the order they had).
        const System::SpatialPoint c = System::SpatialCenter(square_);
        std::vector<DistanceKey> keyed(list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            const int64_t dx = int64_t(list[i].position.x) - c.x, dy = int64_t(list[i].position.y) - c.y;
            keyed[i] = {uint64_t(dx * dx + dy * dy), uint32_t(i)};
        }
        SortByDistance(keyed);
        Entries sorted;
        sorted.reserve(list.size());
        for (const DistanceKey& k : keyed)
            sorted.push_back(list[k.at]);
        list.swap(sorted);
    }
    return list;
}

QList<int> ProximityFilter::Candidates(int classId, int flags)
{
    QList<int> ids;
    const Entries list = GetObjects(classId, flags);
    ids.reserve(int(list.size()));
    for (const Entry& e : list)
        ids.append(e.id);
    return ids;
}

void ProximityFilter::Filter(Hits& hits)
{
    for (auto it = hits.begin(); it != hits.end();) {
        const Entries near = GetObjects(it->first, 0);
        if (near.empty()) {
            it = hits.erase(it);
            continue;
        }
        auto& items = it->second;
        std::sort(items.begin(), items.end(),
                  [](const std::pair<int, uint32_t>& a, const std::pair<int, uint32_t>& b) {
                      return uint32_t(a.first) < uint32_t(b.first);
                  });
        std::vector<std::pair<int, uint32_t>> kept;
        for (const Entry& e : near) {
            auto found = std::lower_bound(items.begin(), items.end(), uint32_t(e.id),
                                          [](const std::pair<int, uint32_t>& item, uint32_t id) {
                                              return uint32_t(item.first) < id;
                                          });
            if (found != items.end() && uint32_t(found->first) == uint32_t(e.id))
                kept.push_back(*found);
        }
        if (kept.empty()) {
            it = hits.erase(it);
            continue;
        }
        items.swap(kept);
        ++it;
    }
}

// Factory

ProximityFilterFactory::ProximityFilterFactory() : System::NVComponentBase("ProximityFilterFactory") {}

ProximityFilterFactory::~ProximityFilterFactory() = default;

void ProximityFilterFactory::Initialize()
{
    RegisterComponent();
    RegisterInterface<IProximityFilterFactory>(this);
}

void ProximityFilterFactory::Activate()
{
    if (auto project = Resolve<IMapProjectComponent>()) {
        System::ConnectInterface<IMapProjectComponent>(project.get(), SIGNAL(SiganlMapProjectChanged()), this,
                                                       SLOT(CleanCache()));
        System::ConnectInterface<IMapProjectComponent>(project.get(), SIGNAL(SiganlMapProjectAboutToClose()), this,
                                                       SLOT(CleanCache()));
    }
    System::IMemoryManagment::RegisterHandler(this, 3);
}

void ProximityFilterFactory::Deactivate()
{
    System::IMemoryManagment::UnregisterHandler(this, 3);
}

void ProximityFilterFactory::CleanCache()
{
    boost::shared_ptr<ProximityFilter> old;
    std::lock_guard<std::mutex> lock(mutex_);
    old.swap(filter_);
}

bool ProximityFilterFactory::OnLowMemory(int)
{
    boost::shared_ptr<ProximityFilter> old;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!filter_ || !filter_.unique())
        return false;
    old.swap(filter_);
    return true;
}

IProximityFilterPtr ProximityFilterFactory::CreateFilter(const System::IActiveObjectPtr& reference, int radius)
{
    const System::ISpatialObjectPtr spatial = reference ? reference->SpatialObject() : System::ISpatialObjectPtr();
    if (!spatial)
        return IProximityFilterPtr();
    const System::SpatialPoint p = spatial->GetCenter();
    if (p.x == System::kSpatialUnset && p.y == System::kSpatialUnset)
        return IProximityFilterPtr();  // a place that was never set
    // The cached reference's place is asked outside the lock.
    boost::shared_ptr<ProximityFilter> cached;
    System::IActiveObjectPtr cachedReference;
    int cachedRadius = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cached = filter_;
        cachedReference = reference_;
        cachedRadius = radius_;
    }
    if (cached && cachedRadius == radius) {
        if (cachedReference == reference)
            return cached;
        const System::ISpatialObjectPtr old =
            cachedReference ? cachedReference->SpatialObject() : System::ISpatialObjectPtr();
        if (old) {
            const System::SpatialPoint q = old->GetCenter();
            if (q == p || spatial::Distance(q, p) < double(radius) * 0.1) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (filter_ == cached)
                    reference_ = reference;
                return cached;
            }
        }
    }
    const auto widen = [](int32_t v, int64_t d) {
        return int32_t(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, int64_t(v) + d)));
    };
    boost::shared_ptr<ProximityFilter> made(new ProximityFilter(
        reference, System::SpatialRect(widen(p.x, -int64_t(radius)), widen(p.y, -int64_t(radius)),
                                       widen(p.x, radius), widen(p.y, radius))));
    System::IActiveObjectPtr oldReference;
    boost::shared_ptr<ProximityFilter> oldFilter;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        oldFilter.swap(filter_);
        oldReference.swap(reference_);
        filter_ = made;
        reference_ = reference;
        radius_ = radius;
    }
    return made;
}

} // namespace Cartography
