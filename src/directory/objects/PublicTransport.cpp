/*
 * Supplies the stations and routes of public transport as active objects that read their data in
 * parts, on first use. Getters first call the Ensure method of the part they need; a route goes
 * from its record to its stops and then to its geometry, each step building on the one before.
 * Parts are filled through EnsureLazy under a mutex per part kind, which all objects of a class
 * share. SplitRouteStops turns the stored stop sequence of a route into its two directions. The
 * factory creates and groups these objects, and drops its cache when the data file is about to
 * close or memory runs low.
 */
#include "directory/objects/PublicTransport.h"

#include "System/MapInterfaces.h"
#include "database/tbl_indexes.h"
#include "directory/objects/DirectoryFrames.h"
#include "directory/objects/DirectoryGroups.h"
#include "directory/objects/MapElements.h"

#include <QCoreApplication>

#include <algorithm>
#include <climits>

namespace Directory {

namespace {

// The last enumerator is the count that sizes the mutex array, so new kinds go before it.
enum TransportPartKind {
    StationRecord, StationPlatforms, StationRoutes, StationExtent, RouteRecord, RouteStops, RouteGeometry, TransportPartKinds
};

// Gives one mutex per part kind, not per object, so two routes loading the same part share a lock.
// The mutexes are recursive, so a thread may lock again one it already holds. The Ensure methods
// load the parts they depend on before they take their own mutex.
std::recursive_mutex& TransportPartMutex(TransportPartKind kind)
{
    static std::recursive_mutex mutexes[TransportPartKinds];
    return mutexes[kind];
}

// Looks the class id up on the first call and keeps it for the rest of the run.
const System::ActiveObjectType& PlatformType()
{
    static const System::ActiveObjectType type = System::ClassRegistry::GetClassId("inf:geo_umlrostp");
    return type;
}

const char* const kPlatformLayer = "UMLROSTP";

// The names of the route kinds 1 to 5 as the user reads them.
const struct {
    // The source text and the disambiguation, in the order QT_TRANSLATE_NOOP3 expands to. The
    // macro just marks the texts for translation; TypeAsString translates them at run time and
    // must pass the same context, "QObject", to find them.
    const char* source;
    const char* comment;
} kKindNames[5] = {
    QT_TRANSLATE_NOOP3("QObject", "Bus", "PublicTransportRoute::TypeAsString"),
    QT_TRANSLATE_NOOP3("QObject", "Trolleybus", "PublicTransportRoute::TypeAsString"),
    QT_TRANSLATE_NOOP3("QObject", "Tramway", "PublicTransportRoute::TypeAsString"),
    QT_TRANSLATE_NOOP3("QObject", "RouteTaxi", "PublicTransportRoute::TypeAsString"),
    QT_TRANSLATE_NOOP3("QObject", "Metro", "PublicTransportRoute::TypeAsString"),
};

// The positions of a terminal station in the raw sequence: the first
// occurrence, moved to the next one when that is not adjacent; the second
// position is the adjacent occurrence when there is one.
bool FindTerminal(const std::vector<RouteStop>& s, uint32_t station, std::size_t& t1, std::size_t& t2)
{
    // For stations 7 8 9 9 8, station 9 gives positions 2 and 3, station 8 gives 4 and 4 because
    // its occurrences at 1 and 4 are not adjacent, and station 7 gives 0 and 0. When the station
    // is absent, t1 and t2 stay as the caller set them.
    std::size_t i = 0;
    while (i < s.size() && s[i].station != station)
        ++i;
    if (i == s.size())
        return false;
    t1 = t2 = i;
    std::size_t n = i + 1;
    while (n < s.size() && s[n].station != station)
        ++n;
    if (n < s.size()) {
        if (n > i + 1)
            t1 = t2 = n;
        else
            t2 = n;
    }
    return true;
}

// Appends s[from..to] (inclusive); nothing when from > to.
void AppendRange(std::vector<RouteStop>& out, const std::vector<RouteStop>& s, std::size_t from, std::size_t to)
{
    // The size test also bounds a too large end position, so the loop never reads past the
    // sequence.
    for (std::size_t i = from; i <= to && i < s.size(); ++i)
        out.push_back(s[i]);
}

// Returns the smallest rectangle that covers both: (0, 0, 2, 2) and (1, -1, 5, 1) give (0, -1, 5,
// 2). Both must hold real coordinates, as an unset value would take part in the minimum and
// maximum.
System::SpatialRect Widen(const System::SpatialRect& a, const System::SpatialRect& b)
{
    return System::SpatialRect(std::min(a.x1, b.x1), std::min(a.y1, b.y1), std::max(a.x2, b.x2), std::max(a.y2, b.y2));
}

} // namespace

// Gives the untranslated name, unlike TypeAsString, and an empty string for a kind outside 1 to 5.
QString RouteKindName(int kind)
{
    static const QString names[5] = {QStringLiteral("Bus"), QStringLiteral("Trolleybus"), QStringLiteral("Tramway"),
                                     QStringLiteral("RouteTaxi"), QStringLiteral("Metro")};
    return kind >= 1 && kind <= 5 ? names[kind - 1] : QString();
}

// Treats the raw sequence as a closed round trip that may begin at any stop, and cuts it at the
// two terminals. Both lists stay empty when the sequence is empty or lacks either terminal.
void SplitRouteStops(const std::vector<RouteStop>& s, uint32_t firstStation, uint32_t lastStation,
                     std::vector<RouteStop>& forward, std::vector<RouteStop>& back, bool& circular)
{
    forward.clear();
    back.clear();
    // Decided by the two station ids alone, before the stops are looked at, so it can be true
    // while forward stays empty. EnsureStops allows for this.
    circular = firstStation == lastStation;
    if (s.empty())
        return;
    std::size_t f1 = 0, f2 = 0, b1 = 0, b2 = 0;
    if (!FindTerminal(s, firstStation, f1, f2) || !FindTerminal(s, lastStation, b1, b2))
        return;
    if (circular) {
        // Turns the ring so that it begins at the terminal. With two adjacent terminal stops it
        // begins at the second, and the first then falls at the end and closes the ring: 7 7 8 9
        // becomes 7 8 9 7.
        const std::size_t start = f2 != f1 ? f2 : f1;
        AppendRange(forward, s, start, s.size() - 1);
        // At start 0 there is nothing to wrap round, and start - 1 would overflow to the largest
        // size_t and append the whole sequence again.
        if (start > 0)
            AppendRange(forward, s, 0, start - 1);
        if (f2 == f1) {
            // With a single terminal stop the ring is closed by a copy of it: 7 8 9 becomes 7 8 9
            // 7. The copy carries no pieces, since the first stop of the list already holds them
            // and they would otherwise be collected twice.
            RouteStop closing = s[f1];
            closing.pieces.clear();
            forward.push_back(closing);
        }
        return;
    }
    // The first terminal comes before the last one, so the way back wraps round the end. For 7 8 9
    // 9 8 between 7 and 9, f1 is 0, b1 is 2 and b2 is 3: forward is 7 8 9, and back is 9 8
    // followed by the 7 from position 0.
    if (f1 < b1) {
        AppendRange(forward, s, f1, b1);
        AppendRange(back, s, b2, s.size() - 1);
        AppendRange(back, s, 0, f1);
    } else {
        // Here the way forward wraps round the end. For 9 9 8 7 8 from 7 to 9, f1 and f2 are 3, b1
        // is 0 and b2 is 1: forward takes positions 3, 4 and 0, which is 7 8 9, and back takes 1
        // to 3, which is 9 8 7.
        AppendRange(forward, s, f2, s.size() - 1);
        AppendRange(forward, s, 0, b1);
        if (b2 <= f1)
            AppendRange(back, s, b2, f1);
    }
    // A stop holds the pieces of the segment that ends at it, so those of the first stop belong to
    // the stretch before this direction starts. A circular route returns earlier and keeps them,
    // as they close its ring.
    if (!forward.empty())
        forward.front().pieces.clear();
    if (!back.empty())
        back.front().pieces.clear();
}

// ------------------------------------------------------------------- route

PublicTransportRoute::PublicTransportRoute(int id, bool) : id_(id)
{
    info_.id = id;
}

QString PublicTransportRoute::TypeAsString(int kind)
{
    if (kind >= 1 && kind <= 5)
        return QCoreApplication::translate("QObject", kKindNames[kind - 1].source, kKindNames[kind - 1].comment);
    return QCoreApplication::translate("QObject", "unknown", "PublicTransportRoute::TypeAsString");
}

// Fills info_ from the route's record. For an id of 0 or less, a missing cache or an unknown
// route, info_ keeps what the constructor gave it, the id included.
void PublicTransportRoute::EnsureInfo() const
{
    EnsureLazy(infoFlag_, TransportPartMutex(RouteRecord), [this] {
        if (id_ <= 0)
            return;
        Core::QueryCachePtr cache = Core::GetQueryCache();
        if (!cache)
            return;
        TarnData::tbl_tr_route::i_query_route_info* query = nullptr;
        try {
            query = cache->GetQuery<Core::QuerySlot::RouteInfo>();
        } catch (const std::exception&) {
            return; // a city without routes: the record stays empty
        }
        if (!query || !query->seek(std::uint32_t(id_)))
            return;
        // Built aside and assigned in one go at the end, so an exception on the way leaves info_
        // untouched.
        RouteInfo info;
        info.id = id_;
        // The values are unsigned 32-bit and the fields are int, so anything larger is cut to
        // INT32_MAX instead of turning negative: 3000000000 becomes 2147483647.
        info.kind = int(std::min<std::uint32_t>(query->type(), INT32_MAX));
        const QString name = WideText(query->name());
        const QString kindText = TypeAsString(info.kind);
        // Kind 5 puts the kind first and the name in quotes, as in Metro "Name"; the others read
        // like "12, Bus". Each arg() call fills the lowest numbered marker left, so the name lands
        // in %3 although there is no %2.
        if (info.kind == 5)
            info.caption = QStringLiteral("%1 \"%3\"").arg(kindText).arg(name);
        else
            info.caption = QStringLiteral("%1, %2").arg(name, kindText);
        info.firstName = WideText(query->first_station_name());
        info.firstStation = int(std::min<std::uint32_t>(query->first_station(), INT32_MAX));
        info.lastName = WideText(query->last_station_name());
        info.lastStation = int(std::min<std::uint32_t>(query->last_station(), INT32_MAX));
        info_ = info;
    });
}

void PublicTransportRoute::EnsureStops() const
{
    // Must come first: the split needs the terminal ids, and EnsureInfo assigns the whole of
    // info_, which would overwrite the circular flag set below.
    EnsureInfo();
    EnsureLazy(stopsFlag_, TransportPartMutex(RouteStops), [this] {
        if (id_ <= 0)
            return;
        Core::QueryCachePtr cache = Core::GetQueryCache();
        if (!cache)
            return;
        TarnData::index_cursor* stations = cache->GetIndexCursor<TarnData::idx_map_to_station>();
        auto* segments = cache->GetAnyQuery<TarnData::tbl_tr_segment, TarnData::tbl_tr_segment::i_query_route_segments>(
            [](TarnData::tbl_tr_segment& table) {
                TarnData::tbl_tr_segment::i_query_route_segments* q = nullptr;
                TarnData::tbl_tr_segment::create_query_route_segments(table, &q);
                return q;
            });
        if (!stations || !segments)
            return;
        std::vector<RouteStop> raw;
        if (segments->first(std::uint32_t(id_))) {
            do {
                const std::uint32_t bay = segments->endbay();
                // A stop whose platform has no station is left out together with its pieces. In a
                // do-while loop, continue goes on to the condition, so the cursor still advances.
                if (!stations->seek(bay))
                    continue;
                RouteStop stop;
                stop.platform = bay;
                stop.station = stations->value();
                if (segments->map_first()) {
                    do {
                        stop.pieces.append(segments->map_value());
                    } while (segments->map_next());
                }
                raw.push_back(stop);
            } while (segments->next());
        }
        bool circular = false;
        SplitRouteStops(raw, std::uint32_t(info_.firstStation), std::uint32_t(info_.lastStation), forward_, back_,
                        circular);
        // A route without usable stops is not reported as circular, even when its two terminal ids
        // are equal.
        info_.circular = circular && !forward_.empty();
    });
}

void PublicTransportRoute::EnsureGeometry() const
{
    EnsureStops();
    EnsureLazy(geometryFlag_, TransportPartMutex(RouteGeometry), [this] {
        // Both start as empty objects, so the getters have something to return when the map
        // project is absent or creates no line.
        line_.reset(new System::SpatialObject());
        platformsSpatial_.reset(new System::SpatialObject());
        QList<uint32_t> pieces;
        QVector<uint32_t> platforms;
        // Collects the forward direction and then the back one; the removal of repeats below
        // relies on this order.
        for (const std::vector<RouteStop>* direction : {&forward_, &back_})
            for (const RouteStop& stop : *direction) {
                pieces += QList<uint32_t>::fromVector(stop.pieces);
                platforms.append(stop.platform);
            }
        // Drops a platform that repeats the one just before it, such as the turning point where
        // back starts at the platform forward ended at. Repeats further apart stay: 1 2 3 3 2 1
        // becomes 1 2 3 2 1 here.
        QVector<uint32_t> distinct;
        for (uint32_t p : platforms)
            if (distinct.isEmpty() || distinct.last() != p)
                distinct.append(p);
        // The list is read as a ring, so a last entry equal to the first goes too: 1 2 3 2 1 ends
        // as 1 2 3 2. The size test keeps a lone platform, which is its own first and last entry.
        if (distinct.size() > 2 && distinct.first() == distinct.last())
            distinct.removeLast();
        platforms_ = distinct;
        if (auto project = System::NVComponentBase::Resolve<Cartography::IMapProjectComponent>()) {
            const char* layer = info_.kind == 3 ? "UMLRZVEN" : "UMLAZVEN";
            if (System::ISpatialObjectPtr line = project->CreateSpatialObjects(layer, pieces, id_))
                line_ = line;
        }
    });
}

QString PublicTransportRoute::Kind() const
{
    return QCoreApplication::translate("QObject", "route", "PublicTransportRoute");
}

QString PublicTransportRoute::Caption() const
{
    EnsureInfo();
    return info_.caption;
}

QString PublicTransportRoute::Description() const
{
    EnsureInfo();
    // EnsureInfo has run before this lock is taken, so lateMutex_, which is not recursive, is held
    // just while the text is made and copied.
    std::lock_guard<std::mutex> lock(lateMutex_);
    if (!descriptionMade_) {
        description_ = QStringLiteral("%1 - %2").arg(info_.firstName, info_.lastName);
        descriptionMade_ = true;
    }
    return description_;
}

int PublicTransportRoute::RouteKind() const
{
    EnsureInfo();
    return info_.kind;
}

// Loads the stops as well as the record, because the circular flag is known only after the split.
RouteInfo PublicTransportRoute::Info() const
{
    EnsureStops();
    return info_;
}

bool PublicTransportRoute::IsCircular() const
{
    EnsureStops();
    return info_.circular;
}

// Returns a reference into this object, so the caller must keep the route alive while using it.
const std::vector<RouteStop>& PublicTransportRoute::Stops(bool back) const
{
    EnsureStops();
    return back ? back_ : forward_;
}

System::ISpatialObjectPtr PublicTransportRoute::SpatialObject() const
{
    EnsureGeometry();
    return line_;
}

System::ISpatialObjectPtr PublicTransportRoute::PlatformsSpatialObject() const
{
    EnsureGeometry();
    return platformsSpatial_;
}

QVector<uint32_t> PublicTransportRoute::PlatformIds() const
{
    EnsureGeometry();
    return platforms_;
}

int PublicTransportRoute::PlatformCount() const
{
    EnsureGeometry();
    return platforms_.size();
}

// Gives the first position of a platform that occurs more than once, and -1 for one that is not on
// the route.
int PublicTransportRoute::PlatformIndex(uint32_t platformMapId) const
{
    EnsureGeometry();
    return platforms_.indexOf(platformMapId);
}

// The index counts through PlatformIds(), which joins both directions without adjacent repeats,
// and not through Platforms(). An index out of range or a missing factory gives null.
System::IActiveObjectPtr PublicTransportRoute::PlatformAt(int index) const
{
    EnsureGeometry();
    if (index < 0 || index >= platforms_.size())
        return System::IActiveObjectPtr();
    auto factory = System::NVComponentBase::Resolve<Cartography::ICartoObjectFactory>();
    return factory ? factory->CreateObject(kPlatformLayer, platforms_[index]) : System::IActiveObjectPtr();
}

// Builds the list of a direction on first request and keeps it. Platforms whose object cannot be
// created are skipped, so positions here need not match those in Stops().
QList<System::IActiveObjectPtr> PublicTransportRoute::Platforms(bool back) const
{
    EnsureStops();
    const int d = back ? 1 : 0;
    {
        // The lock is released before the objects are created, so no factory code runs under
        // lateMutex_. Two threads may therefore both build a list.
        std::lock_guard<std::mutex> lock(lateMutex_);
        if (platformListsMade_[d])
            return platformLists_[d];
    }
    QList<System::IActiveObjectPtr> list;
    for (const RouteStop& stop : back ? back_ : forward_)
        if (stop.platform <= uint32_t(INT32_MAX))
            if (System::IActiveObjectPtr object = System::CreateActiveObject(PlatformType(), int(stop.platform)))
                list.append(object);
    std::lock_guard<std::mutex> lock(lateMutex_);
    // The first list stored wins; a thread that finishes later drops its own and returns the
    // stored one, so callers get the same objects.
    if (!platformListsMade_[d]) {
        platformLists_[d] = list;
        platformListsMade_[d] = true;
    }
    return platformLists_[d];
}

void PublicTransportRoute::Activate()
{
    System::ReportActiveObjectActivation(this);
    System::PropertyList state;
    state.Set<int>("route_index", id_);
    state.Set<bool>("forward_route", true);
    SwitchToScreen<IPublicTransportRouteFrame>(state, 1);
}

void PublicTransportRoute::ShowOnMap()
{
    auto element = System::NVComponentBase::Resolve<MapElementRoute>();
    auto factory = System::NVComponentBase::Resolve<PublicTransportFactory>();
    if (!element || !factory)
        return;
    // The map element takes a shared pointer, which this method does not have for itself, so it
    // asks the factory for the route by type and id. If that gives no route, the map is left as it
    // is.
    auto self = boost::dynamic_pointer_cast<PublicTransportRoute>(factory->GetObject(Type(), id_));
    if (self)
        element->SetRoute(self, true);
}

// ----------------------------------------------------------------- station

PublicTransportStation::PublicTransportStation(int id, bool) : id_(id) {}

void PublicTransportStation::EnsureRecord() const
{
    EnsureLazy(recordFlag_, TransportPartMutex(StationRecord), [this] {
        if (id_ <= 0)
            return;
        Core::QueryCachePtr cache = Core::GetQueryCache();
        if (!cache)
            return;
        auto* query = cache->GetAnyQuery<TarnData::tbl_station_name, TarnData::tbl_station_name::i_query_station>(
            [](TarnData::tbl_station_name& table) {
                TarnData::tbl_station_name::i_query_station* q = nullptr;
                TarnData::tbl_station_name::create_query_station(table, &q);
                return q;
            });
        if (!query)
            return;
        name_ = WideText(query->name(std::uint32_t(id_)));
        metro_ = query->is_metro(std::uint32_t(id_));
        weight_ = int(std::min<std::uint32_t>(query->av_weight(std::uint32_t(id_)), INT32_MAX));
        importance_ = int(std::min<std::uint32_t>(query->importance(std::uint32_t(id_)), INT32_MAX));
    });
}

// Goes from the station to its platforms and from each platform to the routes that stop there. The
// route objects are created here, but their constructor reads no data.
void PublicTransportStation::EnsureRoutes() const
{
    EnsureLazy(routesFlag_, TransportPartMutex(StationRoutes), [this] {
        if (id_ <= 0)
            return;
        Core::QueryCachePtr cache = Core::GetQueryCache();
        if (!cache)
            return;
        TarnData::index_cursor* toMap = cache->GetIndexCursor<TarnData::idx_station_to_map>();
        TarnData::index_cursor* toRoute = cache->GetIndexCursor<TarnData::idx_mapbay_to_route>();
        if (!toMap || !toRoute || !toMap->seek(std::uint32_t(id_)))
            return;
        std::set<std::uint32_t> bays;
        do {
            bays.insert(toMap->value());
        } while (toMap->next());
        std::set<std::uint32_t> seen;
        for (std::uint32_t bay : bays) {
            if (!toRoute->seek(bay))
                continue;
            do {
                const std::uint32_t route = toRoute->value();
                // Skips ids that do not fit a positive int and routes already met: if platforms 10
                // and 11 both serve route 7, the second insert fails and the route is created
                // once. As above, continue still moves the cursor on.
                if (route == 0 || route > std::uint32_t(INT32_MAX) || !seen.insert(route).second)
                    continue;
                if (System::IActiveObjectPtr object =
                        System::CreateActiveObject(PublicTransportRoute::StaticType(), int(route)))
                    routes_[object->Id()] = object;
            } while (toRoute->next());
        }
    });
}

void PublicTransportStation::EnsurePlatforms() const
{
    EnsureLazy(platformsFlag_, TransportPartMutex(StationPlatforms), [this] {
        if (id_ <= 0)
            return;
        auto factory = System::NVComponentBase::Resolve<Cartography::ICartoObjectFactory>();
        Core::QueryCachePtr cache = Core::GetQueryCache();
        if (!factory || !cache)
            return;
        TarnData::index_cursor* toMap = cache->GetIndexCursor<TarnData::idx_station_to_map>();
        if (!toMap || !toMap->seek(std::uint32_t(id_)))
            return;
        // The ids are copied out first, so the walk over the cursor is finished before the factory
        // creates any object.
        std::vector<std::uint32_t> bays;
        do {
            bays.push_back(toMap->value());
        } while (toMap->next());
        for (std::uint32_t bay : bays)
            if (System::IActiveObjectPtr object = factory->CreateObject(kPlatformLayer, bay))
                platforms_[object->Id()] = object;
    });
}

QString PublicTransportStation::Kind() const
{
    return QCoreApplication::translate("QObject", "station", "PublicTransportStation");
}

QString PublicTransportStation::Caption() const
{
    EnsureRecord();
    return name_;
}

bool PublicTransportStation::IsMetro() const
{
    EnsureRecord();
    return metro_;
}

QList<System::IActiveObjectPtr> PublicTransportStation::Routes() const
{
    EnsureRoutes();
    QList<System::IActiveObjectPtr> list;
    for (const auto& kv : routes_)
        list.append(kv.second);
    return list;
}

QList<System::IActiveObjectPtr> PublicTransportStation::Platforms() const
{
    EnsurePlatforms();
    QList<System::IActiveObjectPtr> list;
    for (const auto& kv : platforms_)
        list.append(kv.second);
    return list;
}

System::ISpatialObjectPtr PublicTransportStation::Extent() const
{
    EnsureRecord();
    // The rectangle is computed from platforms_, so they must be loaded before it.
    EnsurePlatforms();
    EnsureLazy(extentFlag_, TransportPartMutex(StationExtent), [this] {
        bool any = false;
        System::SpatialRect extent(System::kSpatialUnset, System::kSpatialUnset, System::kSpatialUnset,
                                   System::kSpatialUnset);
        for (const auto& kv : platforms_) {
            System::ISpatialObjectPtr position = kv.second ? kv.second->SpatialObject() : System::ISpatialObjectPtr();
            if (!position)
                continue;
            // The first position is taken as it is, because the initial rectangle holds unset
            // markers that must not enter the minimum and maximum. If no platform has a position,
            // the result is an object with an unset rectangle, not null.
            extent = any ? Widen(extent, position->GetRect()) : position->GetRect();
            any = true;
        }
        extent_.reset(new System::SpatialObject(extent));
    });
    return extent_;
}

void PublicTransportStation::Activate()
{
    System::ReportActiveObjectActivation(this);
    System::PropertyList state;
    state.Set<int>("station_index", id_);
    SwitchToScreen<IPublicTransportStationFrame>(state, 1);
}

void PublicTransportStation::ShowOnMap()
{
    // Without a map view there is nothing to select in, so the platforms are not loaded either.
    if (!System::NVComponentBase::Resolve<Cartography::ICartoView>())
        return;
    System::PropertyList state;
    state.Set<QList<System::IActiveObjectPtr>>("carto_view_select_objects", Platforms());
    state.Set<bool>("carto_view_need_scale", true);
    state.Set<bool>("carto_view_need_callaut", true);
    // The qualification is needed: inside this method the plain name would find the member
    // ShowOnMap, which takes no arguments.
    Directory::ShowOnMap(state, 1, QVariant());
}

// ----------------------------------------------------------------- factory

PublicTransportFactory::PublicTransportFactory()
    : System::ActiveObjectFactory<System::IActiveObjectFactory>("PublicTransportFactory")
{
}

// Unregisters the low memory handler here as well as in Deactivate, so that no call can reach a
// destroyed factory when Deactivate was not run.
PublicTransportFactory::~PublicTransportFactory()
{
    System::IMemoryManagment::UnregisterHandler(this, 1);
    Clear();
}

// Fills types_, from which the registered names are derived and which Activate passes to
// SetClasses, so it has to run before Activate.
void PublicTransportFactory::Initialize()
{
    types_.insert(PublicTransportStation::StaticType());
    types_.insert(PublicTransportRoute::StaticType());
    types_.insert(PublicTransportObjectsGroup::StaticType());
    std::set<std::string> names;
    for (System::ActiveObjectType type : types_)
        names.insert(System::ActiveObjectFactoryName(type));
    RegisterComponent();
    RegisterInterfaceAndNames<System::IActiveObjectFactory>(this, names);
    RegisterInterface<PublicTransportFactory>(this);
}

void PublicTransportFactory::Activate()
{
    SetClasses(types_);
    // Cached objects hold data read from the file, so they are dropped before it closes. The slot
    // is matched by its name in text: renaming ClearCache without changing this line still
    // compiles but breaks the connection.
    ConnectToInterface<Core::IDataFile>(std::set<std::string>(), SIGNAL(SignalDataFileAboutToClose()), this,
                                        SLOT(ClearCache()));
    System::IMemoryManagment::RegisterHandler(this, 1);
}

void PublicTransportFactory::Deactivate()
{
    System::IMemoryManagment::UnregisterHandler(this, 1);
}

System::IActiveObjectPtr PublicTransportFactory::GetObject(const System::ActiveObjectType& type,
                                                          const System::ActiveObjectId& id)
{
    return Get(type, id);
}

System::IActiveObject* PublicTransportFactory::Create(const System::ActiveObjectType& type,
                                                     const System::ActiveObjectId& id)
{
    try {
        // Tested before the id, because a group is created without one and must not be turned away
        // for an id of 0.
        if (type == PublicTransportObjectsGroup::StaticType())
            return new PublicTransportObjectsGroup();
        // Stations and routes need a positive id. Null is also the answer for an unknown type and
        // when allocation fails.
        if (id <= 0)
            return nullptr;
        if (type == PublicTransportStation::StaticType())
            return new PublicTransportStation(id, true);
        if (type == PublicTransportRoute::StaticType())
            return new PublicTransportRoute(id, true);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return nullptr;
}

// Gathers the stations and routes into one group and leaves out nulls and other types. The result
// holds that group alone, or nothing when no object fitted.
QList<System::IActiveObjectPtr> PublicTransportFactory::Group(QList<System::IActiveObjectPtr> objects)
{
    boost::shared_ptr<PublicTransportObjectsGroup> group(new PublicTransportObjectsGroup());
    for (const System::IActiveObjectPtr& object : objects) {
        if (!object)
            continue;
        // An object may stand for another one; the type of its target then decides, but the object
        // itself is what joins the group.
        System::IActiveObject* target = object->Target();
        const System::ActiveObjectType type = target ? target->Type() : object->Type();
        if (type == PublicTransportStation::StaticType() || type == PublicTransportRoute::StaticType())
            group->AddObject(object);
    }
    QList<System::IActiveObjectPtr> result;
    if (group->Count() > 0)
        result.append(group);
    return result;
}

bool PublicTransportFactory::OnLowMemory(int level)
{
    // Level 1 is the level the handler is registered for; at another level nothing is released and
    // the answer is false.
    return level == 1 && ReleaseAll();
}

void PublicTransportFactory::ClearCache()
{
    Clear();
}

} // namespace Directory
