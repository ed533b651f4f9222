// "What nearby?": the nearest branches around a point, nearest first.
#include "SearchTestSupport.h"

#include "core/QueryCache.h"
#include "database/tbl_fil.h"
#include "search/NearbySearch.h"
#include "testkit/reference_point.h"

#include <boost/make_shared.hpp>

#include <map>

using namespace SearchTest;
using System::SpatialPoint;

namespace {

// Checks how the nearest branches are chosen, first on invented points and then on the demo city.
// NearestBranches takes candidate ids, a centre, a limit and a lookup such as the one Points
// makes, and fills a list ordered by squared distance. FindNearbyBranches gets its candidates from
// a registered filter factory, here a fake that also records the radius asked for. Both return
// false when cancelled, which sets that case apart from a finished search with an empty list.
std::function<bool(int, SpatialPoint&)> Points(const std::map<int, SpatialPoint>& points)
{
    // The map is captured by value, so the lookup does not depend on the caller's map. An id
    // without a point answers false and leaves p as it was.
    return [points](int id, SpatialPoint& p) {
        auto it = points.find(id);
        if (it == points.end())
            return false;
        p = it->second;
        return true;
    };
}

} // namespace

TEST(NearestBranches, KeepsTheNearestNotTheFirstFound)
{
    // 600 candidates in the filter's order, the farthest first: the list
    // holds the 500 nearest, nearest first.
    QList<int> candidates;
    std::map<int, SpatialPoint> points;
    for (int i = 0; i < 600; ++i) {
        candidates << i + 1;
        // Id 1 lies at x = 600000 and id 600 at x = 1000. The 500 nearest are therefore ids 600
        // down to 101, the last at x = 500000. Stopping after the first 500 candidates would keep
        // the farthest ones.
        points[i + 1] = SpatialPoint(1000 * (600 - i), 0);
    }
    System::JobCancelFlag go{false};
    QList<int> out;
    ASSERT_TRUE(Search::NearestBranches(candidates, SpatialPoint(0, 0), 500, Points(points), go, out));
    ASSERT_EQ(out.size(), 500);
    EXPECT_EQ(out.front(), 600);
    EXPECT_EQ(out.back(), 101);
    // Strictly less, because no two of these points are equally far from the centre.
    for (int i = 1; i < out.size(); ++i)
        EXPECT_LT(Search::DistanceSquared(SpatialPoint(), points[out[i - 1]]),
                  Search::DistanceSquared(SpatialPoint(), points[out[i]]));
}

TEST(NearestBranches, TiesMissingPointsExtremesAndCancel)
{
    std::map<int, SpatialPoint> points = {
        {1, SpatialPoint(30, 40)},   // 50 away
        {2, SpatialPoint(-50, 0)},   // 50 away, met after 1
        {3, SpatialPoint(INT32_MAX, INT32_MAX)},
        {4, SpatialPoint(INT32_MIN, INT32_MIN)},
        {6, SpatialPoint(0, 10)},
    };
    // Id 5 has no point on purpose. Id 4 comes before 3, yet seen from the origin 3 is nearer, as
    // INT32_MAX is one smaller in size than INT32_MIN.
    const QList<int> candidates{4, 3, 1, 5, 2, 6};
    System::JobCancelFlag go{false};
    QList<int> out;
    // Centre at the far corner: squares beyond 64 bits still order right.
    ASSERT_TRUE(Search::NearestBranches(candidates, SpatialPoint(INT32_MIN, INT32_MIN), 10, Points(points), go, out));
    EXPECT_EQ(out, (QList<int>{4, 2, 6, 1, 3}));
    // out still holds the five ids of the previous call, so this also shows that the list is
    // replaced and not extended.
    ASSERT_TRUE(Search::NearestBranches(candidates, SpatialPoint(0, 0), 10, Points(points), go, out));
    EXPECT_EQ(out, (QList<int>{6, 1, 2, 3, 4})); // 5 has no point; 1 and 2 tie in filter order
    // Each axis differs by UINT32_MAX. Its square still fits 64 bits but twice the square does
    // not, so the cast has to come before the doubling.
    EXPECT_EQ(Search::DistanceSquared(SpatialPoint(INT32_MIN, INT32_MIN), SpatialPoint(INT32_MAX, INT32_MAX)),
              (unsigned __int128)(uint64_t(UINT32_MAX) * UINT32_MAX) * 2);
    System::JobCancelFlag stop{true};
    // A leftover entry, to show that a cancelled call empties the list too.
    out << 99;
    EXPECT_FALSE(Search::NearestBranches(candidates, SpatialPoint(0, 0), 10, Points(points), stop, out));
    EXPECT_TRUE(out.isEmpty());
}

namespace {

class AllBranchesFilter : public Cartography::IProximityFilter {
public:
    explicit AllBranchesFilter(QList<int> ids) : ids_(std::move(ids)) {}
    void Filter(Hits&) override {}
    QList<int> Candidates(int classId, int) override
    {
        // Only the branch class has candidates; asking for another class gives an empty list.
        return classId == System::ClassRegistry::GetClassId("inf:fil") ? ids_ : QList<int>();
    }

private:
    QList<int> ids_;
};

// Registers itself under the factory interface, so the search finds it by resolving that
// interface.
class Filters : public System::NVComponentBase, public Cartography::IProximityFilterFactory {
public:
    Filters() : System::NVComponentBase("ProximityFilterFactory") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Cartography::IProximityFilterFactory>(this);
    }
    void Activate() override {}
    Cartography::IProximityFilterPtr CreateFilter(const System::IActiveObjectPtr&, int r) override
    {
        radius = r;
        // The filter gets a copy of ids, so a change to the list affects only filters created
        // later.
        return boost::make_shared<AllBranchesFilter>(ids);
    }
    QList<int> ids;
    int radius = 0;
};

class NearbySearchTest : public SearchFixture {};

} // namespace

TEST_F(NearbySearchTest, BranchesOfTheDemoCityByDistance)
{
    OpenDemo();
    auto* filters = Add(new Filters());
    auto* reference = Add(new testkit::FakeReferencePoint());
    // Branch ids start at 1, so the range runs up to and including the number of branches.
    for (int i = 1; i <= int(Demo().data.fil.size()); ++i)
        filters->ids << i;
    auto centre = boost::make_shared<testkit::PointObject>(SpatialPoint(0, 0));
    System::JobCancelFlag go{false};
    QList<int> out;
    ASSERT_TRUE(Search::FindNearbyBranches(centre, go, out));
    EXPECT_EQ(filters->radius, 150000);
    // The search hands the centre to the reference point, and the fake keeps what it was given.
    EXPECT_EQ(reference->data.object, centre);
    EXPECT_EQ(reference->data.value, 0);
    EXPECT_EQ(reference->data.kind, 1);
    ASSERT_FALSE(out.isEmpty());
    // Ascending distance, by the branch records' own points.
    auto* card = dataFile_->GetQueryCache()->GetQuery<Core::QuerySlot::FilCardscan>();
    unsigned __int128 previous = 0;
    for (int id : out) {
        ASSERT_TRUE(card->select(uint32_t(id)));
        // A branch without a map point has no distance and must not be in the list.
        ASSERT_TRUE(card->has_map_point());
        const auto d = Search::DistanceSquared(SpatialPoint(), SpatialPoint(card->map_x(), card->map_y()));
        // Equal distances are allowed, as branches may share a point.
        EXPECT_GE(d, previous);
        previous = d;
    }
    // Without filters: an empty list, finished normally.
    filters->ids.clear();
    ASSERT_TRUE(Search::FindNearbyBranches(centre, go, out));
    EXPECT_TRUE(out.isEmpty());
}
