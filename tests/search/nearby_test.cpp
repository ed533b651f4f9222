// Restricting the hits of a text search to the surroundings of the
// reference point, on the demo city's organisations, branches and rubrics.
#include "SearchTestSupport.h"

#include "search/Nearby.h"
#include "search/SearchJob.h"
#include "testkit/reference_point.h"

#include <boost/make_shared.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

using namespace SearchTest;
using UniSearch::Structural::SearchResult;

namespace {

const NamedTable kOrg("inf:org"), kFil("inf:fil"), kRub3("inf:rub3"), kStreet("inf:street"),
    kAddress("inf:address_elem");

// Keeps the objects listed as near, per class, in the order of the list.
class FakeFilter : public Cartography::IProximityFilter {
public:
    explicit FakeFilter(std::map<int, std::vector<int>> n) : near(std::move(n)) {}
    void Filter(Hits& hits) override
    {
        ++calls;
        for (auto it = hits.begin(); it != hits.end();) {
            std::vector<std::pair<int, uint32_t>> kept;
            for (int id : near[it->first])
                for (const auto& pair : it->second)
                    if (pair.first == id) {
                        kept.push_back(pair);
                        break;
                    }
            it->second = kept;
            it = kept.empty() ? hits.erase(it) : std::next(it);
        }
    }
    QList<int> Candidates(int classId, int) override
    {
        QList<int> ids;
        for (int id : near[classId])
            ids << id;
        return ids;
    }
    std::map<int, std::vector<int>> near;
    int calls = 0;
};

class FakeFilterFactory : public System::NVComponentBase, public Cartography::IProximityFilterFactory {
public:
    FakeFilterFactory() : System::NVComponentBase("ProximityFilterFactory") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Cartography::IProximityFilterFactory>(this);
    }
    void Activate() override {}
    Cartography::IProximityFilterPtr CreateFilter(const System::IActiveObjectPtr&, int radius) override
    {
        radii.push_back(radius);
        if (onCreate) {
            onCreate();
            return Cartography::IProximityFilterPtr();
        }
        return boost::make_shared<FakeFilter>(near);
    }
    std::map<int, std::vector<int>> near;
    std::vector<int> radii;
    // When set: called on the asking thread, and no filter is made.
    std::function<void()> onCreate;
};

int Class(const char* name)
{
    return System::ClassRegistry::GetClassId(name);
}

// The demo city's branches of an organisation.
std::vector<int> Branches(uint32_t org)
{
    std::vector<int> ids;
    const auto& fil = Demo().data.fil;
    for (size_t i = 0; i < fil.size(); ++i)
        if (fil[i].org == org)
            ids.push_back(int(i + 1));
    return ids;
}

class NearbyTest : public SearchFixture {
protected:
    void SetUp() override
    {
        SearchFixture::SetUp();
        point_ = Add(new testkit::FakeReferencePoint());
        filters_ = Add(new FakeFilterFactory());
        point_->SetPoint(boost::make_shared<testkit::PointObject>(System::SpatialPoint(0, 0)), 100000, 2);
        OpenDemo();
    }
    Search::SearchRequest Request(std::vector<SearchResult> hits)
    {
        Search::SearchRequest r;
        r.rawHits.reset(new Search::RawHits(std::move(hits)));
        return r;
    }
    // An organisation of the demo city with at least `n` branches.
    uint32_t OrgWithBranches(size_t n)
    {
        for (uint32_t org = 1; org <= Demo().data.org.size(); ++org)
            if (Branches(org).size() >= n)
                return org;
        return 0;
    }
    testkit::FakeReferencePoint* point_ = nullptr;
    FakeFilterFactory* filters_ = nullptr;
};

} // namespace

TEST_F(NearbyTest, OrganisationBecomesItsNearbyBranches)
{
    const uint32_t org = OrgWithBranches(3);
    ASSERT_NE(org, 0u);
    const std::vector<int> branches = Branches(org);
    filters_->near[Class("inf:org")] = {int(org)};
    filters_->near[Class("inf:fil")] = {branches[2], branches[0]};
    auto r = Request({Hit(&kOrg, org, 77)});
    Search::RestrictToReferencePoint(r);
    ASSERT_EQ(r.rawHits->size(), 2u);
    std::set<uint32_t> rows;
    for (const SearchResult& h : *r.rawHits) {
        EXPECT_EQ(h.table->GetName(), "inf:fil");
        EXPECT_EQ(Search::TableClassId(h.table), Class("inf:fil"));
        EXPECT_EQ(h.elementTable, &kOrg);
        EXPECT_EQ(h.elementRow, org);
        EXPECT_EQ(h.relevance.current.weight, 77u);
        rows.insert(h.row);
    }
    EXPECT_EQ(rows, (std::set<uint32_t>{uint32_t(branches[0]), uint32_t(branches[2])}));
}

TEST_F(NearbyTest, AddressOfAnOrganisationStaysLinked)
{
    const uint32_t org = OrgWithBranches(1);
    const int branch = Branches(org).front();
    filters_->near[Class("inf:org")] = {int(org)};
    filters_->near[Class("inf:fil")] = {branch};
    SearchResult hit = Hit(&kOrg, org, 50);
    hit.elementTable = &kAddress;
    hit.elementRow = 7;
    auto r = Request({hit});
    Search::RestrictToReferencePoint(r);
    ASSERT_EQ(r.rawHits->size(), 1u);
    EXPECT_EQ(r.rawHits->front().row, uint32_t(branch));
    EXPECT_EQ(r.rawHits->front().elementTable, &kAddress);
    EXPECT_EQ(r.rawHits->front().elementRow, 7u);
}

TEST_F(NearbyTest, WhatIsDroppedAndWhatIsKept)
{
    const uint32_t org = OrgWithBranches(1);
    const int branch = Branches(org).front();
    filters_->near[Class("inf:org")] = {int(org)};
    filters_->near[Class("inf:fil")] = {branch};
    // Only streets: nothing is left.
    auto streets = Request({Hit(&kStreet, 1, 90), Hit(&kStreet, 2, 80)});
    Search::RestrictToReferencePoint(streets);
    EXPECT_TRUE(streets.rawHits->empty());
    // A far branch goes, a near one stays, the street goes; order by relevance.
    auto mixed = Request({Hit(&kStreet, 1, 90), Hit(&kFil, uint32_t(branch), 10), Hit(&kFil, 9999, 95)});
    Search::RestrictToReferencePoint(mixed);
    ASSERT_EQ(mixed.rawHits->size(), 1u);
    EXPECT_EQ(mixed.rawHits->front().row, uint32_t(branch));
}

TEST_F(NearbyTest, RubricReachesItsOrganisationsOnce)
{
    // A rubric of the demo city with organisations.
    const auto& index = Demo().data.indexes.at("rub_to_org");
    ASSERT_FALSE(index.empty());
    const uint32_t rubric = index.begin()->first;
    const uint32_t org = index.begin()->second.front();
    const std::vector<int> branches = Branches(org);
    ASSERT_FALSE(branches.empty());
    filters_->near[Class("inf:org")] = {int(org)};
    filters_->near[Class("inf:fil")] = branches;
    // The organisation is also hit directly, with a lower relevance: the
    // rubric's (more relevant) hit is the one kept.
    auto r = Request({Hit(&kRub3, rubric, 90), Hit(&kOrg, org, 40)});
    Search::RestrictToReferencePoint(r);
    ASSERT_EQ(r.rawHits->size(), branches.size());
    for (const SearchResult& h : *r.rawHits) {
        EXPECT_EQ(h.relevance.current.weight, 90u);
        EXPECT_EQ(h.elementTable, &kRub3);
    }
    // All its organisations far away: nothing.
    filters_->near.clear();
    auto far = Request({Hit(&kRub3, rubric, 90)});
    Search::RestrictToReferencePoint(far);
    EXPECT_TRUE(far.rawHits->empty());
}

TEST_F(NearbyTest, RadiusIsClampedAndMissingPiecesLeaveTheHits)
{
    struct Case {
        int radius;
        int used;
    };
    for (const Case& c : {Case{0, 50000}, Case{100000, 100000}, Case{1000000, 500000}}) {
        point_->data.value = c.radius;
        auto r = Request({Hit(&kStreet, 1, 1)});
        Search::RestrictToReferencePoint(r);
        ASSERT_FALSE(filters_->radii.empty());
        EXPECT_EQ(filters_->radii.back(), c.used) << c.radius;
    }
    // A reference point without spatial object, or none at all: unchanged.
    point_->SetPoint(boost::make_shared<testkit::PointObject>(std::nullopt), 100000, 2);
    auto flat = Request({Hit(&kStreet, 1, 1)});
    Search::RestrictToReferencePoint(flat);
    EXPECT_EQ(flat.rawHits->size(), 1u);
    point_->Set(System::IActiveObjectPtr());
    auto r = Request({Hit(&kStreet, 1, 1)});
    Search::RestrictToReferencePoint(r);
    EXPECT_EQ(r.rawHits->size(), 1u);
}

// A city switch while a search job works on its hits, between the search
// and the results made from its hits: the hits name tables of the
// dictionary the job searched, which the search engine lets go at the
// switch. The job ends with every hit's table whole, and the results it made
// keep theirs after the job's request has gone.
TEST_F(NearbyTest, ASearchJobsHitsKeepTheirDictionaryAcrossACitySwitch)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false, switched = false;
    filters_->onCreate = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        inside = true;
        changed.notify_all();
        changed.wait(lock, [&] { return switched; });
    };
    auto request = std::make_unique<Search::SearchRequest>();
    const System::JobCancelFlag cancel(false);
    Search::SearchProperties properties;
    properties.topRelevantSize = 1000;
    std::thread job([&] {
        Search::RunSearchRequest(1, cancel, QStringLiteral("стоматология"), properties, *request);
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::minutes(1), [&] { return inside; }));
    }
    dataFile_->Close();
    OpenDemo();
    {
        std::lock_guard<std::mutex> lock(mutex);
        switched = true;
        changed.notify_all();
    }
    job.join();
    ASSERT_TRUE(request->succeeded);
    ASSERT_TRUE(request->rawHits);
    ASSERT_FALSE(request->rawHits->empty());
    ASSERT_EQ(size_t(request->results.size()), request->rawHits->size());
    const QVector<Search::SearchResultPtr> results = request->results;
    request.reset();
    std::set<std::string> tables;
    for (const Search::SearchResultPtr& result : results) {
        ASSERT_TRUE(result->RawRecord().table);
        tables.insert(result->RawRecord().table->GetName());
        EXPECT_EQ(result->ClassId(), Search::TableClassId(result->RawRecord().table));
    }
    EXPECT_FALSE(tables.empty());
    EXPECT_EQ(tables.count(""), 0u);
}
