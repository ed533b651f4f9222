// Regrouping of raw hits into single entries and result groups, and the
// result order.
#include "SearchTestSupport.h"

#include "search/Regroup.h"

#include <boost/make_shared.hpp>

using namespace SearchTest;
using UniSearch::Structural::SearchResult;

namespace regroup_test {
namespace {

// TestFactory serves the classes of the first two tables, and no factory in these tests takes the
// third. Hits of kNoFactory therefore reach the regrouping with a class that nothing can make an
// object for.
const NamedTable kTableA("test:a"), kTableB("test:b"), kNoFactory("test:nofactory");

// Stands for a found object and answers with the class and id it was given, so the ordering test
// can have objects of classes such as "inf:street" without their real factories.
class PlainObject : public System::ActiveObject<System::IActiveObject> {
public:
    PlainObject(System::ActiveObjectType type, int id) : type_(type), id_(id) {}
    System::ActiveObjectType Type() const override { return type_; }
    System::ActiveObjectId Id() const override { return id_; }
    QString Kind() const override { return QString(); }
    QString Caption() const override { return QStringLiteral("object %1").arg(id_); }

private:
    System::ActiveObjectType type_;
    int id_;
};

class TestGroup : public System::ActiveObjectComplexGroup {
public:
    explicit TestGroup(System::ActiveObjectType type) : type_(type) {}
    System::ActiveObjectType Type() const override { return type_; }
    QString Kind() const override { return QString(); }

private:
    System::ActiveObjectType type_;
};

// Objects of "test:a" and "test:b"; groups them into one group per class
// ("TestGroupA", "TestGroupB"), or not at all when told so.
class TestFactory : public System::ActiveObjectFactory<System::IActiveObjectFactory> {
public:
    TestFactory() : ActiveObjectFactory("TestFactory")
    {
        types_ = {A(), B()};
    }
    static System::ActiveObjectType A() { return System::ClassRegistry::GetClassId("test:a"); }
    static System::ActiveObjectType B() { return System::ClassRegistry::GetClassId("test:b"); }
    void Activate() override {}
    const std::set<System::ActiveObjectType>& Types() const override { return types_; }
    QList<System::IActiveObjectPtr> Query(intptr_t, intptr_t, const System::ActiveObjectType&) override { return {}; }
    QList<System::IActiveObjectPtr> AllObjects(const System::ActiveObjectType&) override { return {}; }
    System::IActiveObjectPtr GetObject(const System::ActiveObjectType& type, const System::ActiveObjectId& id) override
    {
        return boost::make_shared<PlainObject>(type, id);
    }
    // Receives search results, not bare objects, so the class is read from o->Target(). Group A is
    // listed before group B, and a group without members is left out: 10 hits of class a and 16 of
    // class b give two groups, 31 hits of class a give one.
    QList<System::IActiveObjectPtr> Group(QList<System::IActiveObjectPtr> objects) override
    {
        ++groupCalls;
        if (!grouping)
            return {};
        auto a = boost::make_shared<TestGroup>(System::ClassRegistry::GetClassId("TestGroupA"));
        auto b = boost::make_shared<TestGroup>(System::ClassRegistry::GetClassId("TestGroupB"));
        for (const auto& o : objects)
            (o->Target()->Type() == A() ? a : b)->AddObject(o);
        QList<System::IActiveObjectPtr> groups;
        if (a->Count())
            groups << a;
        if (b->Count())
            groups << b;
        return groups;
    }
    bool grouping = true;
    int groupCalls = 0;

private:
    std::set<System::ActiveObjectType> types_;
};

class RegroupTest : public SearchFixture {
protected:
    void SetUp() override
    {
        SearchFixture::SetUp();
        factory_ = Add(new TestFactory());
    }
    // a hits of class a then b hits of class b, relevance falling.
    Search::SearchRequest Request(int a, int b, const Search::SearchProperties& p = Search::SearchProperties())
    {
        Search::SearchRequest request;
        request.text = QStringLiteral("текст");
        request.properties = p;
        request.rawHits.reset(new Search::RawHits());
        // Relevance runs on from class a into class b while the ids start again at 1. Request(20,
        // 16) gives class a the ids 1 to 20 with 1000 down to 981, then class b the ids 1 to 16
        // with 980 down to 965, so the ten strongest hits are of class a.
        uint32_t relevance = 1000;
        for (int i = 0; i < a; ++i)
            request.rawHits->push_back(Hit(&kTableA, uint32_t(i + 1), relevance--));
        for (int i = 0; i < b; ++i)
            request.rawHits->push_back(Hit(&kTableB, uint32_t(i + 1), relevance--));
        return request;
    }
    static int Groups(const Search::SearchRequest& r)
    {
        int n = 0;
        for (const auto& result : r.results)
            if (dynamic_cast<System::IActiveObjectComplexGroup*>(result->Target()))
                ++n;
        return n;
    }
    TestFactory* factory_ = nullptr;
};

} // namespace

TEST_F(RegroupTest, GroupThresholds)
{
    struct Case {
        const char* what;
        int a, b;
        int entries, groups;
        bool grouped;
    };
    // The ten strongest hits stay single and the rest go to the factory. One group of 30 is still
    // listed hit by hit (10 + 30 = 40 entries), one of 31 becomes an entry (10 + 1 = 11). Two
    // groups with 10 + 16 = 26 hits become two entries (10 + 2 = 12), with 10 + 15 = 25 hits they
    // are listed (10 + 25 = 35).
    const Case cases[] = {
        {"ten hits: all single, no grouping asked", 10, 0, 10, 0, false},
        {"forty: one group of 30 is listed hit by hit", 40, 0, 40, 0, false},
        {"forty-one: one group of 31 becomes one entry", 41, 0, 11, 1, true},
        {"two groups of 10 and 16: both entries", 20, 16, 12, 2, true},
        {"two groups of 10 and 15: hit by hit", 20, 15, 35, 0, false},
    };
    for (const Case& c : cases) {
        Search::SearchRequest r = Request(c.a, c.b);
        Search::RegroupResults(r);
        EXPECT_EQ(r.results.size(), c.entries) << c.what;
        EXPECT_EQ(Groups(r), c.groups) << c.what;
        EXPECT_EQ(r.grouped, c.grouped) << c.what;
    }
    // The five cases share one factory, so the count is their sum: one call for each case but the
    // first.
    EXPECT_EQ(factory_->groupCalls, 4); // ten hits never reach the factory
}

TEST_F(RegroupTest, GroupEntriesAreNamedAfterTheTextAndCarryTheirRelevance)
{
    for (bool first : {false, true}) {
        Search::SearchProperties p;
        p.showGroupsFirst = first;
        Search::SearchRequest r = Request(41, 0, p);
        // Regrouping fills the results and sorting puts them in order, so the place of the group
        // entry is checked after both. Its relevance of 250 or 0 lies under 960, the weakest hit.
        Search::RegroupResults(r);
        Search::SortResults(r.results);
        ASSERT_EQ(r.results.size(), 11);
        // The hits (relevance 1000 down to 960) come before the group entry
        // either way.
        const auto& group = r.results.last();
        auto* g = dynamic_cast<System::IActiveObjectComplexGroup*>(group->Target());
        ASSERT_TRUE(g);
        EXPECT_EQ(g->Subject(), QStringLiteral("Search by \"текст\""));
        EXPECT_EQ(group->Relevance(), first ? 250u : 0u);
        EXPECT_EQ(g->Count(), 31);
        // Members in the result order: highest relevance first.
        auto members = g->Objects();
        // The ten single entries took the relevances 1000 to 991, so the 31 members run from 990
        // down to 960. The group holds the search results themselves, which is why the cast gives
        // something with a relevance.
        auto m0 = boost::dynamic_pointer_cast<Search::SearchResult>(members.front());
        auto m1 = boost::dynamic_pointer_cast<Search::SearchResult>(members.back());
        ASSERT_TRUE(m0 && m1);
        EXPECT_GT(m0->Relevance(), m1->Relevance());
    }
    // With relevances under 250 the group entry shown first comes first.
    Search::SearchProperties p;
    p.showGroupsFirst = true;
    Search::SearchRequest r;
    r.text = QStringLiteral("x");
    r.properties = p;
    r.rawHits.reset(new Search::RawHits());
    // With equal relevances of 200 the group entry and its 250 outrank the ten single hits; in the
    // loop above 250 was still under 960.
    for (int i = 0; i < 41; ++i)
        r.rawHits->push_back(Hit(&kTableA, uint32_t(i + 1), 200));
    Search::RegroupResults(r);
    Search::SortResults(r.results);
    EXPECT_TRUE(dynamic_cast<System::IActiveObjectComplexGroup*>(r.results.front()->Target()));
}

TEST_F(RegroupTest, HitsWithoutFactoryOrGroupsStayListed)
{
    // No factory for the class: the hits go to the untyped group, listed one by one.
    Search::SearchRequest r = Request(10, 0);
    // The five extra hits have relevance 10 against 991 and more, so the ten of class a fill the
    // single entries and these five are left to group: 10 + 5 = 15 entries.
    for (int i = 0; i < 5; ++i)
        r.rawHits->push_back(Hit(&kNoFactory, uint32_t(100 + i), 10));
    Search::RegroupResults(r);
    EXPECT_EQ(r.results.size(), 15);
    EXPECT_FALSE(r.grouped);
    // A factory that makes no groups: the same.
    factory_->grouping = false;
    Search::SearchRequest s = Request(30, 0);
    Search::RegroupResults(s);
    EXPECT_EQ(s.results.size(), 30);
    // ... and 41 of them form one untyped group entry.
    Search::SearchRequest t = Request(41, 0);
    Search::RegroupResults(t);
    EXPECT_EQ(t.results.size(), 11);
    ASSERT_EQ(Groups(t), 1);
    EXPECT_TRUE(t.grouped);
}

TEST_F(RegroupTest, OrderByRelevanceThenKind)
{
    const auto type = [](const char* name) { return System::ClassRegistry::GetClassId(name); };
    const auto result = [](System::IActiveObjectPtr o, uint32_t relevance) {
        return Search::SearchResultPtr(new Search::SearchResult(QStringLiteral("t"), o, Search::MakeRawRecord(relevance)));
    };
    auto street = result(boost::make_shared<PlainObject>(type("inf:street"), 1), 100);
    auto rubric = result(boost::make_shared<PlainObject>(type("inf:rub1"), 2), 100);
    auto branch = result(boost::make_shared<PlainObject>(type("inf:fil"), 3), 100);
    auto group = result(boost::make_shared<TestGroup>(type("DirectoryObjectsGroup")), 100);
    auto unknown = result(boost::make_shared<PlainObject>(type("test:unknown"), 4), 100);
    // The same class as unknown but one point more relevant: relevance is compared before the
    // class, so even a class ranked last can come first.
    auto best = result(boost::make_shared<PlainObject>(type("test:unknown"), 5), 101);
    // A result whose object cannot be made ranks like an unknown class.
    auto missing = Search::SearchResultPtr(
        new Search::SearchResult(QStringLiteral("t"), type("test:nofactory"), 1, Search::MakeRawRecord(100)));
    // After sorting, unknown and missing share the last two places. Their order between themselves
    // is not checked, as both have relevance 100 and rank as unknown classes.
    QVector<Search::SearchResultPtr> list{unknown, street, missing, branch, rubric, group, best};
    Search::SortResults(list);
    EXPECT_EQ(list[0], best);
    EXPECT_EQ(list[1], group);
    EXPECT_EQ(list[2], rubric);
    EXPECT_EQ(list[3], branch);
    EXPECT_EQ(list[4], street);
    EXPECT_EQ(Search::TypeRank(type("UntypedObjectsGroup")), 500);
    EXPECT_EQ(Search::TypeRank(type("inf:station_name")), 2200);
    EXPECT_EQ(Search::TypeRank(type("test:unknown")), 100000);
    // The comparison is strict, as sorting needs: true one way and false the other. An argument
    // that is not a search result gives false.
    EXPECT_TRUE(Search::CompareGroupMembers(rubric, street));
    EXPECT_FALSE(Search::CompareGroupMembers(street, rubric));
    EXPECT_FALSE(Search::CompareGroupMembers(rubric, boost::make_shared<PlainObject>(type("inf:rub1"), 9)));
}

}  // namespace regroup_test
