/*
 * Puts the chosen branches, one transport route and that route's stopping platforms on the map,
 * and translates between markers and the objects behind them. For branches, markers_ has an entry
 * per place and firstIndexes_ the running object number at which each entry starts, so the two
 * lists must change together. SetOrganization only fills these lists; the map learns of it through
 * Refresh, which Show and ShowFilial call. The route element holds the route, and the platform
 * element asks it for that route on each call and repeats its update signal. Markers and route are
 * dropped when the data file is about to close.
 */
#include "directory/objects/MapElements.h"

#include "core/IDataFile.h"
#include "core/QueryCache.h"
#include "directory/objects/Organization.h"
#include "directory/objects/PublicTransport.h"

#include <QCoreApplication>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace Directory {

namespace {

const int kAll = 0xffff;
const int kTopPriority = 2147483647;

// An extent with all four coordinates unset, for a selection in which no branch has a map point.
// It differs from a null extent_, which Extent() replaces by a default object.
System::ISpatialObjectPtr UnsetExtent()
{
    return System::ISpatialObjectPtr(new System::SpatialObject(System::SpatialRect(
        System::kSpatialUnset, System::kSpatialUnset, System::kSpatialUnset, System::kSpatialUnset)));
}

// The connection is made by signature text, so the slot has to come from the SLOT macro and can
// take no arguments, as the signal has none.
void ConnectToDataFileClose(System::NVComponentBase* receiver, const char* slot)
{
    System::NVComponentBase::ConnectToInterface<Core::IDataFile>(
        std::set<std::string>(), SIGNAL(SignalDataFileAboutToClose()), receiver, slot);
}

// The picture of a place: one branch or several.
const char* MarkerStyle(const OrganizationMarker& m) { return m.ids.size() == 1 ? "org_single_marker" : "org_multi_marker"; }

} // namespace

// Brings the map screen up. This needs a map view that is also a screen frame, and a screen
// manager; if one is absent, nothing is switched and the result is false.
bool ShowOnMap(System::PropertyList& parameters, int transition, const QVariant& data)
{
    auto view = System::NVComponentBase::Resolve<Cartography::ICartoView>();
    auto frame = boost::dynamic_pointer_cast<System::IScreenFrame>(view);
    auto manager = System::NVComponentBase::Resolve<System::IScreenManager>();
    if (!frame || !manager)
        return false;
    manager->SwitchToFrame(frame, parameters, transition, data);
    return true;
}

// ---------------------------------------------------- organisation element

MapElementOrganization::MapElementOrganization() : System::NVComponentBase("MapElementOrganization")
{
    // Qt must know the type by name to copy a marker into a queued call. The static makes the
    // registration run once, however many elements are built.
    static const int markerType = qRegisterMetaType<Directory::OrganizationMarker>("OrganizationMarker");
    (void)markerType;
}

void MapElementOrganization::Initialize()
{
    RegisterComponent();
    RegisterInterface<Cartography::IMapElement>(this);
    RegisterInterface<Cartography::IUserLayer>(this);
    RegisterInterface<MapElementOrganization>(this);
}

void MapElementOrganization::Activate()
{
    // The markers hold branch ids of the open data file, so they are dropped before it closes.
    ConnectToDataFileClose(this, SLOT(ClearMarkers()));
}

QString MapElementOrganization::LayerName() const
{
    return QCoreApplication::translate("Directory::MapElementOrganization", "Organizations");
}

// A single marker answers with its own position, since the overload that takes a ready marker
// computes no box. Otherwise the box of all points is used, or a default object, made on first
// use, when none is set.
System::ISpatialObjectPtr MapElementOrganization::Extent()
{
    if (markers_.size() == 1)
        return markers_.first().position;
    if (!extent_)
        extent_.reset(new System::SpatialObject());
    return extent_;
}

System::ISpatialObjectPtr MapElementOrganization::MarkerPosition(int marker)
{
    if (marker < 0 || marker >= markers_.size())
        return System::ISpatialObjectPtr();
    return markers_[marker].position;
}

// Needs a valid marker number, a graphics factory and a marker with a position; otherwise the
// result is empty.
Cartography::IDynamicGraphicsPtr MapElementOrganization::MarkerGraphics(int marker)
{
    if (marker < 0 || marker >= markers_.size())
        return Cartography::IDynamicGraphicsPtr();
    auto factory = System::NVComponentBase::Resolve<Cartography::IDynamicGraphicsFactory>();
    const OrganizationMarker& m = markers_[marker];
    if (!factory || !m.position)
        return Cartography::IDynamicGraphicsPtr();
    return factory->CreateMarker(MarkerStyle(m), marker, m.position->GetCenter(), kTopPriority);
}

std::vector<Cartography::IDynamicGraphicsPtr> MapElementOrganization::AllMarkerGraphics()
{
    std::vector<Cartography::IDynamicGraphicsPtr> all;
    auto factory = System::NVComponentBase::Resolve<Cartography::IDynamicGraphicsFactory>();
    if (!factory)
        return all;
    // A run of markers of one picture is one graphic; where the picture
    // changes a new one starts, so that overlapping markers keep their order.
    std::vector<Cartography::ListMarker> run;
    std::string style;
    // Turns the collected run into graphics of the current style and empties it. With an empty run
    // it does nothing, which covers the first marker, where style is still blank.
    auto flush = [&] {
        if (run.empty())
            return;
        if (Cartography::IDynamicGraphicsPtr g = factory->CreateMarkers(style, run, kTopPriority)) {
            all.push_back(g);
        } else {
            // A factory without lists: one graphic per marker.
            for (const Cartography::ListMarker& m : run)
                if (Cartography::IDynamicGraphicsPtr one = factory->CreateMarker(style, m.index, m.point, kTopPriority))
                    all.push_back(one);
        }
        run.clear();
    };
    for (int k = 0; k < markers_.size(); ++k) {
        const OrganizationMarker& m = markers_[k];
        if (!m.position)
            continue;
        // The flush has to come before style is overwritten, because it draws with the style of
        // the run just ended. Markers in the styles single, single, multi, single give three
        // graphics.
        if (MarkerStyle(m) != style)
            flush();
        style = MarkerStyle(m);
        Cartography::ListMarker marker;
        // The place in markers_, not in the run, so markers skipped for want of a position do not
        // shift the numbers.
        marker.index = k;
        marker.point = m.position->GetCenter();
        run.push_back(marker);
    }
    // No change of picture follows the last run, so it is flushed here.
    flush();
    return all;
}

// The first object number of the last marker plus its branch count. Markers with 3, 2 and 1
// branches start at 0, 3 and 5, which gives 5 + 1 = 6 objects.
int MapElementOrganization::ObjectCount()
{
    if (markers_.isEmpty())
        return 0;
    return firstIndexes_.last() + markers_.last().ids.size();
}

// Binary search in the ascending firstIndexes_. With the starts 0, 3, 5, index 3 is met exactly
// and gives marker 1; index 4 lands on the 5 and steps back to marker 1. An index beyond the last
// start gives the last marker, even when no such object exists, so Object checks the range first.
int MapElementOrganization::MarkerOfObject(int index)
{
    if (index < 0 || markers_.isEmpty())
        return -1;
    auto it = std::lower_bound(firstIndexes_.begin(), firstIndexes_.end(), index);
    if (it == firstIndexes_.end())
        return markers_.size() - 1;
    const int k = int(it - firstIndexes_.begin());
    // The step back cannot go below 0: the first start is 0 and the index is not negative.
    return *it == index ? k : k - 1;
}

int MapElementOrganization::FirstObjectOfMarker(int marker)
{
    if (marker < 0 || marker >= firstIndexes_.size())
        return -1;
    return firstIndexes_[marker];
}

// Finds the marker, then the branch by its offset in it: with the starts 0, 3, 5, index 4 is
// offset 1 of marker 1. Only ids are kept, so the object is requested anew on each call.
System::IActiveObjectPtr MapElementOrganization::Object(int index)
{
    if (index < 0 || index >= ObjectCount())
        return System::IActiveObjectPtr();
    const int m = MarkerOfObject(index);
    if (m < 0)
        return System::IActiveObjectPtr();
    const int offset = index - firstIndexes_[m];
    if (offset < 0 || offset >= markers_[m].ids.size())
        return System::IActiveObjectPtr();
    return System::CreateActiveObject(OrganizationFilial::StaticType(), markers_[m].ids[offset]);
}

// The way back from Object: the start of the marker that holds the id plus the id's place in it,
// or -1 for null or an id in no marker.
int MapElementOrganization::IndexOfObject(const System::IActiveObjectPtr& object)
{
    if (!object)
        return -1;
    const int id = object->Id();
    for (int m = 0; m < markers_.size(); ++m) {
        const int at = markers_[m].ids.indexOf(id);
        if (at >= 0)
            return firstIndexes_[m] + at;
    }
    return -1;
}

void MapElementOrganization::SetEnabled(bool enable)
{
    enabled_ = enable;
    Q_EMIT SignalUpdate(GetId());
}

// The lists are emptied before the signal, so a listener that queries the element at once finds no
// markers.
void MapElementOrganization::ClearMarkers()
{
    markers_.clear();
    firstIndexes_.clear();
    extent_.reset();
    Q_EMIT SignalUpdate(GetId());
}

// Takes a finished marker, position included, instead of looking points up. It sends no signal, so
// the change reaches the map only with a later Refresh, Show or ShowFilial.
void MapElementOrganization::SetOrganization(Directory::OrganizationMarker marker)
{
    markers_.clear();
    firstIndexes_.clear();
    extent_.reset();
    std::sort(marker.ids.begin(), marker.ids.end());
    markers_.append(marker);
    firstIndexes_.append(0);
}

// Branches with the same map coordinates share one marker. Ids 7, 3, 7, 5, with 3 and 5 at one
// point, give the markers {3, 5} and {7}. Ids that are not positive, have no card or have no map
// point are left out. No signal is sent here either.
void MapElementOrganization::SetOrganization(QList<int> ids)
{
    markers_.clear();
    firstIndexes_.clear();
    extent_.reset();
    // Sorting puts equal ids side by side, so comparing with the previous id is enough to drop
    // repeats.
    std::sort(ids.begin(), ids.end());
    Core::QueryCachePtr cache = Core::GetQueryCache();
    if (!cache || !cache->DataFile())
        return;
    TarnData::tbl_fil::i_query_cardscan* card = cache->GetQuery<Core::QuerySlot::FilCardscan>();
    // Being ordered, the map gives the markers by x and then y, whatever the order of the input.
    std::map<std::pair<int32_t, int32_t>, QList<int>> points;
    int previous = 0;
    for (int id : ids) {
        if (id <= 0 || id == previous)
            continue;
        previous = id;
        if (!card->select(std::uint32_t(id)) || !card->has_map_point())
            continue;
        points[std::make_pair(card->map_x(), card->map_y())].append(id);
    }
    bool first = true;
    System::SpatialRect box;
    int next = 0;
    for (const auto& kv : points) {
        const System::SpatialPoint p(kv.first.first, kv.first.second);
        // The first point sets the box outright; otherwise the corners of the default rectangle
        // would take part in the min and max below.
        if (first)
            box = System::SpatialRect(p.x, p.y, p.x, p.y);
        box = System::SpatialRect(std::min(box.x1, p.x), std::min(box.y1, p.y), std::max(box.x2, p.x),
                                  std::max(box.y2, p.y));
        first = false;
        OrganizationMarker marker;
        marker.ids = kv.second;
        marker.position.reset(new System::SpatialObject(p));
        markers_.append(marker);
        // next is the number of objects in the markers before this one, which is what
        // MarkerOfObject and Object rely on.
        firstIndexes_.append(next);
        next += kv.second.size();
    }
    extent_ = first ? UnsetExtent() : System::ISpatialObjectPtr(new System::SpatialObject(box));
}

// The order matters: the map screen comes up, listeners are told of the change, and only then does
// the view fit or redraw. Without a view, or with showScreen false, only the signal is sent.
void MapElementOrganization::Refresh(bool fit, bool showScreen)
{
    auto view = System::NVComponentBase::Resolve<Cartography::ICartoView>();
    if (view && showScreen) {
        System::PropertyList parameters;
        ShowOnMap(parameters, 1, QVariant());
    }
    Q_EMIT SignalUpdate(GetId());
    if (view && showScreen) {
        if (fit)
            view->ShowMapElementBounds(GetId());
        else
            view->Redraw(kAll);
    }
}

void MapElementOrganization::Show()
{
    enabled_ = true;
    Refresh(true, true);
}

void MapElementOrganization::Hide()
{
    enabled_ = true;
    Refresh(false, true);
}

// Fits the view to the whole element first, then directs it to the given index. Without a view
// only the signal goes out.
void MapElementOrganization::ShowFilial(int index)
{
    enabled_ = true;
    Refresh(true, true);
    if (auto view = System::NVComponentBase::Resolve<Cartography::ICartoView>())
        view->ShowMapElement(GetId(), index);
}

// ----------------------------------------------------------- route element

MapElementRoute::MapElementRoute() : System::NVComponentBase("MapElementRoute") {}

void MapElementRoute::Initialize()
{
    RegisterComponent();
    RegisterInterface<Cartography::IMapElement>(this);
    RegisterInterface<Cartography::IUserLayer>(this);
    RegisterInterface<MapElementRoute>(this);
}

void MapElementRoute::Activate()
{
    AddComponent(new MapElementStoppingPlatforms(this));
    ConnectToDataFileClose(this, SLOT(ClearRoute()));
}

QString MapElementRoute::LayerName() const
{
    return QCoreApplication::translate("Directory::MapElementRoute", "Public transport routes");
}

// Null without a route, which Update takes as nothing to fit.
System::ISpatialObjectPtr MapElementRoute::Extent()
{
    return route_ ? route_->SpatialObject() : System::ISpatialObjectPtr();
}

System::IActiveObjectPtr MapElementRoute::Object(int)
{
    return route_;
}

// Compares identity, not ids: only the very object held here gives 0. The cast makes both sides
// pointers to the same base.
int MapElementRoute::IndexOfObject(const System::IActiveObjectPtr& object)
{
    return object && route_ && object.get() == static_cast<System::IActiveObject*>(route_.get()) ? 0 : -1;
}

Cartography::IDynamicGraphicsPtr MapElementRoute::MarkerGraphics(int marker)
{
    auto factory = System::NVComponentBase::Resolve<Cartography::IDynamicGraphicsFactory>();
    if (!route_ || !factory)
        return Cartography::IDynamicGraphicsPtr();
    return factory->CreateLine("public_route", 0, MarkerPosition(marker));
}

// With show the element is enabled first, and an enabled element brings up the map at once. A
// disabled one given a route without show just keeps it and signals nothing.
void MapElementRoute::SetRoute(const boost::shared_ptr<PublicTransportRoute>& route, bool show)
{
    route_ = route;
    if (show)
        enabled_ = true;
    if (enabled_)
        Update(true, true);
}

void MapElementRoute::EmitBoth()
{
    // The platforms are addressed directly only while the route supplies an extent for them.
    if (auto platforms = System::NVComponentBase::Resolve<MapElementStoppingPlatforms>())
        if (platforms->Extent())
            platforms->EmitUpdate(platforms->GetId());
    Q_EMIT SignalUpdate(GetId());
}

// Without a map view nothing happens, not even a signal. A route without an extent is redrawn
// instead of fitted, as there are no bounds to show.
void MapElementRoute::Update(bool showScreen, bool fit)
{
    auto view = System::NVComponentBase::Resolve<Cartography::ICartoView>();
    if (!view)
        return;
    if (showScreen) {
        System::PropertyList parameters;
        ShowOnMap(parameters, 1, QVariant());
    }
    EmitBoth();
    if (showScreen) {
        if (!fit || !Extent())
            view->Redraw(kAll);
        else
            view->ShowMapElementBounds(GetId());
    }
}

// Enabling signals only when there is a map view, while disabling signals in any case.
void MapElementRoute::SetEnabled(bool enable)
{
    enabled_ = enable;
    if (enable) {
        if (System::NVComponentBase::Resolve<Cartography::ICartoView>())
            EmitBoth();
    } else {
        Q_EMIT SignalUpdate(GetId());
    }
}

void MapElementRoute::ClearRoute()
{
    route_.reset();
    Q_EMIT SignalUpdate(GetId());
}

// ------------------------------------------------------- platforms element

MapElementStoppingPlatforms::MapElementStoppingPlatforms(MapElementRoute* parent)
    : System::NVComponentBase("MapElementStoppingPlatforms"), parent_(parent)
{
    // This relay is how the platforms follow when the route is cleared or disabled, since those
    // paths signal only for the route element.
    if (parent_)
        connect(parent_, SIGNAL(SignalUpdate(int)), this, SLOT(OnSignalParentUpdate(int)));
}

void MapElementStoppingPlatforms::Initialize()
{
    RegisterComponent();
    RegisterInterface<Cartography::IMapElement>(this);
    // EmitBoth looks this element up by its own class, so the interface registration alone would
    // not do.
    RegisterInterface<MapElementStoppingPlatforms>(this);
}

// The route is fetched from the parent each time and not stored, so a cleared route leaves no
// platforms behind. Without a parent the result is empty.
boost::shared_ptr<PublicTransportRoute> MapElementStoppingPlatforms::Route() const
{
    return parent_ ? parent_->Route() : boost::shared_ptr<PublicTransportRoute>();
}

System::ISpatialObjectPtr MapElementStoppingPlatforms::Extent()
{
    auto route = Route();
    return route ? route->PlatformsSpatialObject() : System::ISpatialObjectPtr();
}

int MapElementStoppingPlatforms::ObjectCount()
{
    auto route = Route();
    return route ? route->PlatformCount() : 0;
}

System::IActiveObjectPtr MapElementStoppingPlatforms::Object(int index)
{
    auto route = Route();
    if (!route || index < 0 || index >= route->PlatformCount())
        return System::IActiveObjectPtr();
    return route->PlatformAt(index);
}

// Marker and object numbers are the same here, one platform per marker, so the range check in
// Object covers this call too.
System::ISpatialObjectPtr MapElementStoppingPlatforms::MarkerPosition(int marker)
{
    System::IActiveObjectPtr object = Object(marker);
    return object ? object->SpatialObject() : System::ISpatialObjectPtr();
}

Cartography::IDynamicGraphicsPtr MapElementStoppingPlatforms::MarkerGraphics(int marker)
{
    auto route = Route();
    auto factory = System::NVComponentBase::Resolve<Cartography::IDynamicGraphicsFactory>();
    if (!route || !factory || marker < 0 || marker >= route->PlatformCount())
        return Cartography::IDynamicGraphicsPtr();
    System::ISpatialObjectPtr position = MarkerPosition(marker);
    if (!position)
        return Cartography::IDynamicGraphicsPtr();
    // Kind 5 takes the metro style; other kinds take the bus style.
    const char* style = route->RouteKind() == 5 ? "metro_route" : "bus_route";
    return factory->CreateMarker(style, marker, position->GetCenter(), kTopPriority);
}

// The platform type id is looked up by name once and kept. A negative id is refused before the
// cast to unsigned, which would turn -1 into 4294967295.
int MapElementStoppingPlatforms::IndexOfObject(const System::IActiveObjectPtr& object)
{
    static const System::ActiveObjectType platformType = System::ClassRegistry::GetClassId("inf:geo_umlrostp");
    auto route = Route();
    if (!object || !route || object->Type() != platformType || object->Id() < 0)
        return -1;
    return route->PlatformIndex(uint32_t(object->Id()));
}

void MapElementStoppingPlatforms::OnSignalParentUpdate(int)
{
    Q_EMIT SignalUpdate(GetId());
}

} // namespace Directory
