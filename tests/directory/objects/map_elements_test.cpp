// The directory's map elements: branch markers, the route line and its
// platforms, and how they bring the map screen forward.
#include "DirectoryTestSupport.h"
#include "directory/objects/Organization.h"

#include <QSignalSpy>

#include <map>
#include <string>
#include <vector>

using namespace Directory;
using namespace DirectoryTest;

namespace {

class MapElements : public DirectoryFixture {
protected:
    void SetUp() override
    {
        DirectoryFixture::SetUp();
        OpenDemo();
        element_ = System::NVComponentBase::Resolve<MapElementOrganization>();
        route_ = System::NVComponentBase::Resolve<MapElementRoute>();
    }

    // Branch ids by their map point, as the branch card query gives them.
    std::map<std::pair<int, int>, QList<int>> Points()
    {
        std::map<std::pair<int, int>, QList<int>> points;
        auto* card = Core::GetQueryCache()->GetQuery<Core::QuerySlot::FilCardscan>();
        for (int id = 1; id <= int(Demo().data.fil.size()); ++id)
            if (card->select(std::uint32_t(id)) && card->has_map_point())
                points[{card->map_x(), card->map_y()}].append(id);
        return points;
    }

    boost::shared_ptr<PublicTransportRoute> Route(int id)
    {
        return boost::dynamic_pointer_cast<PublicTransportRoute>(System::NVComponentBase::Resolve<PublicTransportFactory>()->GetObject(
            PublicTransportRoute::StaticType(), id));
    }

    boost::shared_ptr<MapElementOrganization> element_;
    boost::shared_ptr<MapElementRoute> route_;
};

std::string Style(const Cartography::IDynamicGraphicsPtr& g)
{
    auto fake = boost::dynamic_pointer_cast<FakeGraphics>(g);
    return fake ? fake->style : std::string("none");
}

const System::SpatialRect kUnset(System::kSpatialUnset, System::kSpatialUnset, System::kSpatialUnset,
                                 System::kSpatialUnset);

} // namespace

TEST_F(MapElements, BranchMarkersByPoint)
{
    ASSERT_TRUE(element_);
    // Two branches at one point and one elsewhere.
    QList<int> shared, single;
    std::pair<int, int> sharedPoint, singlePoint;
    for (const auto& kv : Points()) {
        if (shared.isEmpty() && kv.second.size() >= 2) {
            shared = kv.second.mid(0, 2);
            sharedPoint = kv.first;
        } else if (single.isEmpty()) {
            single = kv.second.mid(0, 1);
            singlePoint = kv.first;
        }
    }
    ASSERT_EQ(shared.size(), 2);
    ASSERT_EQ(single.size(), 1);
    element_->SetOrganization(QList<int>{shared[1], single[0], shared[0], 999999});
    ASSERT_EQ(element_->MarkerCount(), 2);
    EXPECT_EQ(element_->ObjectCount(), 3);
    const bool sharedFirst = sharedPoint < singlePoint;
    const int sharedMarker = sharedFirst ? 0 : 1;
    EXPECT_EQ(element_->Markers()[sharedMarker].ids, shared);
    EXPECT_EQ(element_->MarkerPosition(sharedMarker)->GetRect(),
              System::SpatialRect(sharedPoint.first, sharedPoint.second, sharedPoint.first, sharedPoint.second));
    const QList<int> flat = sharedFirst ? QList<int>{shared[0], shared[1], single[0]}
                                        : QList<int>{single[0], shared[0], shared[1]};
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(element_->Object(j)->Id(), flat[j]) << j;
        EXPECT_EQ(element_->IndexOfObject(element_->Object(j)), j);
    }
    const QList<int> markerOf = sharedFirst ? QList<int>{0, 0, 1} : QList<int>{0, 1, 1};
    for (int j = 0; j < 3; ++j)
        EXPECT_EQ(element_->MarkerOfObject(j), markerOf[j]) << j;
    EXPECT_EQ(element_->MarkerOfObject(-1), -1);
    EXPECT_EQ(element_->MarkerOfObject(7), 1); // beyond the objects: the last marker
    EXPECT_FALSE(element_->Object(3));
    EXPECT_FALSE(element_->Object(-1));
    EXPECT_EQ(element_->FirstObjectOfMarker(1), sharedFirst ? 2 : 1);
    EXPECT_EQ(element_->FirstObjectOfMarker(2), -1);
    EXPECT_EQ(element_->IndexOfObject(Manager()->GetObject(OrganizationFilial::StaticType(), 999999)), -1);
    const System::SpatialRect extent = element_->Extent()->GetRect();
    EXPECT_EQ(extent.x1, std::min(sharedPoint.first, singlePoint.first));
    EXPECT_EQ(extent.y2, std::max(sharedPoint.second, singlePoint.second));

    // Graphics come from the map's factory: none without one.
    EXPECT_EQ(Style(element_->MarkerGraphics(0)), "none");
    Add(new FakeGraphicsFactory());
    EXPECT_EQ(Style(element_->MarkerGraphics(sharedMarker)), "org_multi_marker");
    EXPECT_EQ(Style(element_->MarkerGraphics(1 - sharedMarker)), "org_single_marker");
    EXPECT_EQ(Style(element_->MarkerGraphics(2)), "none");

    // One branch: the extent is its marker's position.
    element_->SetOrganization(single);
    EXPECT_EQ(element_->Extent(), element_->MarkerPosition(0));
    // No branch: nothing to draw, the unset extent.
    element_->SetOrganization(QList<int>());
    EXPECT_EQ(element_->MarkerCount(), 0);
    EXPECT_EQ(element_->ObjectCount(), 0);
    EXPECT_EQ(element_->MarkerOfObject(0), -1);
    EXPECT_EQ(element_->Extent()->GetRect(), kUnset);
    EXPECT_EQ(element_->LayerTag(), "dyn:inf:fil");
    EXPECT_EQ(element_->LayerName(), QStringLiteral("Organizations"));
}

// A factory that makes the markers of a list as one graphic.
class FakeListFactory : public FakeGraphicsFactory {
public:
    Cartography::IDynamicGraphicsPtr CreateMarkers(const std::string& style, const std::vector<Cartography::ListMarker>& markers,
                                                   int) override
    {
        auto g = boost::make_shared<FakeGraphics>();
        g->style = style;
        for (const Cartography::ListMarker& m : markers)
            g->style += " " + std::to_string(m.index);
        return g;
    }
};

TEST_F(MapElements, TheMarkersOfAListAreDrawnInRunsOfOnePicture)
{
    ASSERT_TRUE(element_);
    // Places of two branches or more, in the markers' order (by point):
    // one branch of some of them, two of the others.
    std::vector<QList<int>> places;
    for (const auto& kv : Points())
        if (kv.second.size() >= 2 && places.size() < 6)
            places.push_back(kv.second.mid(0, 2));
    ASSERT_EQ(places.size(), 6u);
    const int taken[6] = {1, 1, 2, 1, 2, 2};
    QList<int> ids;
    for (int k = 0; k < 6; ++k)
        ids += places[size_t(k)].mid(0, taken[k]);
    element_->SetOrganization(ids);
    ASSERT_EQ(element_->MarkerCount(), 6);

    std::vector<std::string> styles;
    auto all = [&] {
        styles.clear();
        for (const Cartography::IDynamicGraphicsPtr& g : element_->AllMarkerGraphics())
            styles.push_back(Style(g));
        return styles;
    };
    // No factory: nothing.
    EXPECT_TRUE(all().empty());
    // A factory of single markers: one graphic each, in order.
    System::ComponentHolderPtr plain = System::NVComponentBase::Register(new FakeGraphicsFactory());
    EXPECT_EQ(all(), (std::vector<std::string>{"org_single_marker", "org_single_marker", "org_multi_marker", "org_single_marker",
                                               "org_multi_marker", "org_multi_marker"}));
    plain.reset();
    // A factory of lists: one graphic for each run of one picture.
    Add(new FakeListFactory());
    EXPECT_EQ(all(), (std::vector<std::string>{"org_single_marker 0 1", "org_multi_marker 2", "org_single_marker 3",
                                               "org_multi_marker 4 5"}));
    // An empty list has none.
    element_->SetOrganization(QList<int>());
    EXPECT_TRUE(all().empty());
}

TEST_F(MapElements, ShowingBringsTheMapForward)
{
    QSignalSpy updates(element_.get(), SIGNAL(SignalUpdate(int)));
    System::PropertyList none;
    EXPECT_FALSE(ShowOnMap(none, 1, QVariant()));
    element_->SetOrganization(QList<int>{1, 2, 3});
    element_->Show(); // no map screen: only the update
    EXPECT_EQ(updates.count(), 1);

    FakeScreenManager* screens = Add(new FakeScreenManager());
    FakeCartoView* map = Add(new FakeCartoView());
    element_->SetEnabled(false);
    EXPECT_FALSE(element_->IsEnabled());
    EXPECT_EQ(element_->MarkerCount() > 0, true); // switched off, markers kept
    EXPECT_EQ(updates.count(), 2);
    element_->Show();
    EXPECT_TRUE(element_->IsEnabled());
    ASSERT_EQ(screens->switches.size(), 1u);
    EXPECT_EQ(screens->switches[0].screen, "CartoViewFrame");
    const std::string id = std::to_string(element_->GetId());
    EXPECT_EQ(map->calls, std::vector<std::string>{"fit:" + id});
    element_->Hide();
    EXPECT_EQ(map->calls.back(), "redraw:65535");

    // A branch on the map: one marker with its id, then its callout.
    OrganizationFilialPtr branch = GetOrganizationFilial(5);
    ASSERT_TRUE(branch && branch->HasPosition());
    branch->ShowOnMap();
    ASSERT_EQ(element_->MarkerCount(), 1);
    EXPECT_EQ(element_->Markers()[0].ids, QList<int>{5});
    EXPECT_EQ(map->calls.back(), "callout:" + id + ":0");
    // An organisation shows all its branches.
    Manager()->GetObject(Organization::StaticType(), 1)->ShowOnMap();
    EXPECT_EQ(element_->ObjectCount(), boost::dynamic_pointer_cast<Organization>(
                                           Manager()->GetObject(Organization::StaticType(), 1))->FilialIds().size());
    // The markers belong to the city: closing it empties the element.
    dataFile_->Close();
    EXPECT_EQ(element_->MarkerCount(), 0);
}

TEST_F(MapElements, RouteAndPlatformsFollowTheLayerSwitch)
{
    ASSERT_TRUE(route_);
    auto platforms = System::NVComponentBase::Resolve<MapElementStoppingPlatforms>();
    ASSERT_TRUE(platforms);
    Add(new FakeMapObjects());
    Add(new FakeGraphicsFactory());
    QSignalSpy routeUpdates(route_.get(), SIGNAL(SignalUpdate(int)));
    QSignalSpy platformUpdates(platforms.get(), SIGNAL(SignalUpdate(int)));

    // Without a map screen the route is only kept.
    auto metro = Route(5); // the demo's route 5 is a metro line
    ASSERT_EQ(metro->RouteKind(), 5);
    route_->SetRoute(metro, true);
    EXPECT_EQ(route_->Route(), metro);
    EXPECT_EQ(routeUpdates.count(), 0);

    Add(new FakeScreenManager());
    FakeCartoView* map = Add(new FakeCartoView());
    metro->ShowOnMap();
    EXPECT_EQ(routeUpdates.count(), 1);
    EXPECT_GE(platformUpdates.count(), 1);
    EXPECT_EQ(map->calls.back(), "fit:" + std::to_string(route_->GetId()));
    EXPECT_EQ(route_->MarkerCount(), 1);
    EXPECT_EQ(route_->Object(7), metro);
    EXPECT_EQ(route_->IndexOfObject(metro), 0);
    EXPECT_EQ(Style(route_->MarkerGraphics(0)), "public_route");
    ASSERT_GT(platforms->ObjectCount(), 2);
    EXPECT_EQ(Style(platforms->MarkerGraphics(0)), "metro_route");
    EXPECT_EQ(Style(platforms->MarkerGraphics(platforms->ObjectCount())), "none");
    EXPECT_FALSE(platforms->Object(-1));
    EXPECT_FALSE(platforms->Object(platforms->ObjectCount()));
    // Index of a platform: its place in the route's list; others -1.
    System::IActiveObjectPtr third(new FakePlatform(int(metro->PlatformIds()[2])));
    EXPECT_EQ(platforms->IndexOfObject(third), 2);
    EXPECT_EQ(platforms->IndexOfObject(System::IActiveObjectPtr(new FakePlatform(1))), -1);
    EXPECT_EQ(platforms->IndexOfObject(Manager()->GetObject(OrganizationFilial::StaticType(), 1)), -1);

    // Switching the layer off hides both; on draws both again.
    routeUpdates.clear();
    platformUpdates.clear();
    route_->SetLayerEnabled(false);
    EXPECT_FALSE(route_->IsEnabled());
    EXPECT_FALSE(platforms->IsEnabled());
    EXPECT_EQ(routeUpdates.count(), 1);
    EXPECT_EQ(platformUpdates.count(), 1);
    // A route set while the layer is off is stored without drawing.
    auto bus = Route(1);
    route_->SetRoute(bus, false);
    EXPECT_EQ(route_->Route(), bus);
    EXPECT_EQ(routeUpdates.count(), 1);
    route_->SetEnabled(true);
    EXPECT_TRUE(platforms->IsEnabled());
    EXPECT_EQ(routeUpdates.count(), 2);
    EXPECT_GE(platformUpdates.count(), 2);
    EXPECT_EQ(Style(platforms->MarkerGraphics(0)), "bus_route");
    EXPECT_EQ(route_->LayerName(), QStringLiteral("Public transport routes"));
    // The route belongs to the city.
    dataFile_->Close();
    EXPECT_FALSE(route_->Route());
    EXPECT_EQ(route_->MarkerCount(), 0);
    EXPECT_EQ(platforms->ObjectCount(), 0);
}

TEST_F(MapElements, StationShowsItsPlatforms)
{
    auto station = boost::dynamic_pointer_cast<PublicTransportStation>(
        System::NVComponentBase::Resolve<PublicTransportFactory>()->GetObject(PublicTransportStation::StaticType(), 2));
    FakeScreenManager* screens = Add(new FakeScreenManager());
    station->ShowOnMap(); // no map screen: nothing
    EXPECT_TRUE(screens->switches.empty());
    Add(new FakeMapObjects());
    Add(new FakeCartoView());
    station->ShowOnMap();
    ASSERT_EQ(screens->switches.size(), 1u);
    const System::PropertyList& state = screens->switches[0].state;
    EXPECT_EQ(screens->switches[0].screen, "CartoViewFrame");
    EXPECT_EQ(state.Get<QList<System::IActiveObjectPtr>>("carto_view_select_objects").size(),
              int(Demo().data.indexes.at("station_to_map").at(2).size()));
    EXPECT_TRUE(state.Get<bool>("carto_view_need_scale"));
    EXPECT_TRUE(state.Get<bool>("carto_view_need_callaut"));
}
