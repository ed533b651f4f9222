// The organisation and branch lists: what the loaders request (groups,
// filters, adverts, names in the Russian collation, distances), their page
// rule, the content hashes, and the list screens on the demo city with their
// header, filters button, adverts, first page and the list kept on Back.
#include "CardsTestSupport.h"
#include "ScreensTestSupport.h"

#include "directory/objects/Filters.h"
#include "directory/screens/BranchCard.h"
#include "directory/screens/DirectoryIcons.h"
#include "directory/screens/ListFrames.h"
#include "directory/screens/RubricScreens.h"
#include "System/NearbyInterfaces.h"

#include <QCryptographicHash>
#include <gmock/gmock.h>

using namespace Directory;
using namespace DirectoryTest;
using namespace ScreensTest;
using namespace CardsTest;
using fixtures::city::city_data;
typedef System::ASyncLoader::Request Request;

namespace {

// Organisations "Ёлка" (three branches), "Аптека" (one) and "Жук" (two) in
// one rubric.
city_data ListCity()
{
    city_data c;
    c.rub1.push_back({u"R1", 0, 0, 0, {}});
    c.rub2.push_back({u"R2", 1, 0, 0, {}});
    c.rub3.push_back({u"R3", 1, 0, 0, {}});
    const std::u16string names[] = {u"Ёлка", u"Аптека", u"Жук"};
    const int branches[] = {3, 1, 2};
    for (int o = 0; o < 3; ++o) {
        fixtures::city::org_row org;
        org.name = names[o];
        c.org.push_back(org);
        for (int b = 0; b < branches[o]; ++b) {
            fixtures::city::fil_row f;
            f.org = std::uint32_t(o + 1);
            f.office = u"office " + QString::number(b).toStdU16String();
            c.fil.push_back(f);
        }
    }
    return c;
}

std::vector<OrgInfo> ListOrganizations()
{
    return {OrgInfo(1, 1, 3), OrgInfo(2, 4, 1), OrgInfo(3, 5, 2)};
}

// What the requests are: "f<id>" for a branch, "g<ids...>" for a group, "a<id>" for an advert.
QStringList Describe(const QList<Request>& requests)
{
    QStringList out;
    for (const Request& r : requests) {
        if (r.classId == OrganizationFilial::StaticType()) {
            out << QStringLiteral("f%1").arg(r.key);
        } else if (const auto* items = boost::any_cast<QList<OrganizationFilialObjectsGroup::FilialItem>>(&r.value)) {
            QString g = QStringLiteral("g");
            for (const auto& i : *items)
                g += QString::number(i.id);
            out << g;
        } else if (const auto* item = boost::any_cast<OrganizationFilialObjectsGroup::FilialItem>(&r.value)) {
            out << QStringLiteral("m%1").arg(item->id);
        } else {
            out << QStringLiteral("a%1").arg(r.key);
        }
    }
    return out;
}

class PageRule : public ASyncFilialList {
public:
    using ASyncFilialList::ASyncFilialList;
    using ASyncFilialList::ShouldPause;
    void SetLoaded(int n) { loaded_.store(n); }
};

class Lists : public ScreensFixture {
protected:
    // The organisation list of a third-level rubric, restored with
    // behaviour 0x40, shown and drained.
    OrganizationListFrame* ShowRubricList(int rubric)
    {
        OrganizationListFrame* frame = Add(new OrganizationListFrame());
        OrganizationListWidget* list = static_cast<OrganizationListWidget*>(frame->GetWidget());
        scene_.addItem(list);
        list->setGeometry(0, 0, 240, 320);
        System::PropertyList state;
        state.Set<int>("rubric_id", rubric);
        state.Set<int>("rubric_type", Rubric3Type());
        state.Set<QString>("hash", QStringLiteral("rub%1").arg(rubric));
        state.Set<int>("behavior", 0x40);
        frame->RestoreState(state);
        frame->SetState(0, System::SwitchFrameContextPtr());
        frame->SetState(1, System::SwitchFrameContextPtr());
        Drain(list);
        return frame;
    }
};

TEST_F(Lists, RubricRequestsGroupOrExpandBranchesByBehaviour)
{
    Open(ListCity());
    QObject owner;
    ASyncFilialList loader(&owner, boost::shared_ptr<System::FilterList>());
    struct Case {
        int behavior;
        int sort;
        const char* expected;
    } cases[] = {
        {0, 0, "g123 f4 g56"},
        {0x08, 0, "f1 f2 f3 f4 f5 f6"},
        {0x18, 0, "g123 f4 g56"},
        // By name, in the Russian collation: Аптека, Ёлка (with Е), Жук. In
        // code-unit order Ё would come first.
        {0, 1, "f4 g123 g56"},
    };
    for (const Case& c : cases) {
        loader.SetRubricFilials(ListOrganizations(), c.behavior, c.sort, false, {});
        EXPECT_EQ(Describe(loader.LastRequests()).join(' '), QString::fromLatin1(c.expected)) << c.behavior;
        EXPECT_EQ(loader.Ids(), (QList<int>{1, 2, 3, 4, 5, 6}));
    }
    // Adverts go in front, but only of a list that has entries.
    const QList<Request> adverts{Request(System::ClassRegistry::GetClassId("inf:rub3_advertisement"), 9)};
    loader.SetRubricFilials(ListOrganizations(), 0, 0, false, adverts);
    EXPECT_EQ(Describe(loader.LastRequests()).join(' '), QStringLiteral("a9 g123 f4 g56"));
    EXPECT_EQ(loader.AdvertCount(), 1);
    loader.SetRubricFilials({}, 0, 0, false, adverts);
    EXPECT_TRUE(loader.LastRequests().isEmpty());
    EXPECT_EQ(loader.AdvertCount(), 0);
}

TEST_F(Lists, BranchIdsSortedByNameUseTheCollationAndKeepTheGivenOrderWhenSorted)
{
    Open(ListCity());
    QObject owner;
    ASyncFilialList loader(&owner, boost::shared_ptr<System::FilterList>());
    loader.SetFilials({6, 1, 4}, 1, false);
    EXPECT_EQ(Describe(loader.LastRequests()).join(' '), QStringLiteral("f4 f1 f6"));
    loader.SetFilials({6, 1, 4}, 1, true);
    EXPECT_EQ(Describe(loader.LastRequests()).join(' '), QStringLiteral("f6 f1 f4"));
    EXPECT_EQ(loader.Ids(), (QList<int>{6, 1, 4}));
}

TEST_F(Lists, PageRuleNeverLeavesAShortLastPage)
{
    QObject owner;
    PageRule loader(&owner, boost::shared_ptr<System::FilterList>());
    loader.SetPageSize(20);
    const System::IActiveObjectPtr some(new PointObject(System::SpatialPoint(0, 0)));
    auto pausesAt = [&](int total, int adverts) {
        QList<Request> ads;
        for (int i = 0; i < adverts; ++i)
            ads.append(Request(System::ClassRegistry::GetClassId("inf:rub3_advertisement"), i + 1));
        std::vector<OrgInfo> orgs;
        for (int i = 0; i < total; ++i)
            orgs.push_back(OrgInfo(i + 1, i + 1, 1));
        loader.SetRubricFilials(orgs, 0, 0, false, ads);
        // Walk the counted requests as the worker would.
        QList<int> at;
        for (int n = 1; n <= loader.GetTotalCount(); ++n) {
            loader.SetLoaded(n); // n requests processed so far
            if (loader.ShouldPause(some))
                at.append(n);
        }
        return at;
    };
    EXPECT_TRUE(pausesAt(30, 0).isEmpty());
    EXPECT_EQ(pausesAt(31, 0), QList<int>{20});
    // 45 entries after one advert: a pause after the first 20 entries; the
    // last 25 come together (5 would be too short a page).
    EXPECT_EQ(pausesAt(45, 1), QList<int>{21});
}

TEST_F(Lists, RangeSortOrdersBranchesByDistanceFromTheReferencePointOrThePreciseUserPosition)
{
    OpenDemo();
    FakeReferencePoint* point = Add(new FakeReferencePoint());
    // Branches of the demo city that have a place on the map.
    QList<int> placed;
    for (int id = 1; placed.size() < 12 && id < 400; ++id)
        if (OrganizationFilialPtr f = GetOrganizationFilial(id))
            if (f->HasPosition())
                placed.append(id);
    ASSERT_GE(placed.size(), 6);
    auto centreOf = [](int id) { return GetOrganizationFilial(id)->SpatialObject()->GetCenter(); };
    QObject owner;
    ASyncFilialList loader(&owner, boost::shared_ptr<System::FilterList>());
    QStringList given;
    for (int id : placed)
        given << QStringLiteral("f%1").arg(id);
    // Sorted from the centre: the branch there first, then by distance.
    auto expectSortedFrom = [&](System::SpatialPoint centre, int nearest) {
        const QList<Request> sorted = loader.LastRequests();
        ASSERT_EQ(sorted.size(), placed.size());
        EXPECT_EQ(sorted.first().key, nearest);
        double last = -1;
        for (const Request& r : sorted) {
            const System::SpatialPoint p = centreOf(r.key);
            const double d = std::hypot(double(p.x) - centre.x, double(p.y) - centre.y);
            EXPECT_GE(d, last);
            last = d;
        }
    };

    // Without a reference the order stays.
    loader.SetFilials(placed, 3, false);
    EXPECT_EQ(loader.Ids(), placed);
    EXPECT_EQ(Describe(loader.LastRequests()), given);

    // A reference object: sorted from it, and the same reference is set again.
    point->SetPoint(System::IActiveObjectPtr(new PointObject(centreOf(placed[3]))), 500, 2);
    loader.SetFilials(placed, 3, false);
    expectSortedFrom(centreOf(placed[3]), placed[3]);
    EXPECT_EQ(point->points, 2);
    EXPECT_EQ(point->data.value, 500);
    EXPECT_EQ(point->data.kind, 2);

    // No reference object: the user's position, when precise, is put on the
    // map and becomes the reference point (kind 1, no radius).
    point->SetPoint(System::IActiveObjectPtr(), 0, 0);
    FakeLocationService* location = Add(new FakeLocationService());
    FakeGeocoder* geocoder = Add(new FakeGeocoder());
    geocoder->at = centreOf(placed[5]);
    location->SetAccuracy(2500); // too coarse: nothing changes
    loader.SetFilials(placed, 3, false);
    EXPECT_EQ(Describe(loader.LastRequests()), given);
    EXPECT_TRUE(geocoder->asked.empty());
    location->SetAccuracy(2000);
    loader.SetFilials(placed, 3, false);
    expectSortedFrom(centreOf(placed[5]), placed[5]);
    ASSERT_EQ(geocoder->asked.size(), 1u);
    EXPECT_EQ(geocoder->asked[0], (std::array<double, 4>{37.61, 55.75, 2, 1})); // longitude, latitude
    ASSERT_TRUE(point->data.object);
    EXPECT_EQ(point->data.object->SpatialObject()->GetCenter().x, centreOf(placed[5]).x);
    EXPECT_EQ(point->data.kind, 1);
    EXPECT_EQ(point->data.value, 0);
}

TEST(ListHashes, DigestsCoverWindows1251TextAndLittleEndianIds)
{
    // MD4 over the literal bytes: "\xE0\xE1" is "аб" in Windows-1251, then
    // the ids 1 and 258 as little-endian words, then 0 for no reference.
    const QByteArray bytes("\xE0\xE1\x01\x00\x00\x00\x02\x01\x00\x00\x00\x00\x00\x00", 14);
    const QString expected =
        QStringLiteral("f:") + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md4).toHex());
    EXPECT_EQ(ListContentHash(QStringLiteral("аб"), {1, 258}, System::IActiveObjectPtr()), expected);
    EXPECT_EQ(expected.size(), 34);
    const QByteArray group("\xE0\x05\x00\x00\x00", 5);
    EXPECT_EQ(GroupContentHash(QStringLiteral("а"), {5}),
              QStringLiteral("g:") + QString::fromLatin1(QCryptographicHash::hash(group, QCryptographicHash::Md4).toHex()));
    // Two references at different places give different content; the same place the same.
    const System::IActiveObjectPtr a(new PointObject(System::SpatialPoint(10, 20)));
    const System::IActiveObjectPtr b(new PointObject(System::SpatialPoint(10, 21)));
    const System::IActiveObjectPtr a2(new PointObject(System::SpatialPoint(10, 20)));
    EXPECT_NE(ListContentHash(QString(), {1}, a), ListContentHash(QString(), {1}, b));
    EXPECT_EQ(ListContentHash(QString(), {1}, a), ListContentHash(QString(), {1}, a2));
}

// The demo city's third-level rubric with the most organisations and at
// least one advert.
TEST_F(Lists, OrganisationListOfARubricShowsHeaderButtonAdvertsAndAPageAndIsKeptOnBack)
{
    OpenDemo();
    const int rubric = BusyRubric();
    ASSERT_GT(rubric, 0);
    OrganizationListFrame* frame = ShowRubricList(rubric);
    OrganizationListWidget* list = static_cast<OrganizationListWidget*>(frame->GetWidget());

    ASSERT_TRUE(list->Header());
    EXPECT_EQ(list->ItemAt(0), list->Header());
    EXPECT_EQ(list->ItemAt(1), list->FiltersButton());
    EXPECT_EQ(list->FiltersButton()->objectName(), QStringLiteral("organizationListWidget-filtersButton"));
    int adverts = 0;
    for (int i = 0; i < list->Count(); ++i)
        adverts += list->ItemAt(i)->objectName() == QLatin1String("OrganizationListWidget-advertisement");
    EXPECT_GE(adverts, 1);
    EXPECT_LE(adverts, 2);
    const int entries = RowObjects(list).size();
    const int total = list->TotalCount();
    EXPECT_EQ(entries, std::min(total, total > 30 ? 20 : total));
    if (total > 30) {
        EXPECT_TRUE(list->MoreItemsRow());
    }
    EXPECT_EQ(list->Header()->TextItem()->Text(), list->Caption());
    EXPECT_EQ(list->Header()->NumberItem()->Text(), QString::number(total));
    EXPECT_EQ(frame->GetScreenOptions()[6], total ? 1 : 0);
    // Position words: the header and the button stand alone, the spacer
    // keeps its word, the advert opens the block of entries, and the last
    // row closes it.
    QList<int> words;
    for (int i = 0; i < list->Count(); ++i)
        words.append(static_cast<QGraphicsTarnWidget*>(list->ItemAt(i))->ModeWord());
    ASSERT_GE(words.size(), 6);
    EXPECT_EQ(words.mid(0, 2), (QList<int>{3, 3}));
    EXPECT_EQ(words[3], 1);
    for (int i = 4; i + 1 < words.size(); ++i)
        EXPECT_EQ(words[i], 0) << i;
    EXPECT_EQ(words.last() & 2, 2);

    // Back to the same content with the same filters: nothing reloads.
    frame->SetState(2, System::SwitchFrameContextPtr());
    frame->SetState(3, System::SwitchFrameContextPtr());
    System::PropertyList saved;
    frame->SaveState(saved);
    EXPECT_TRUE(saved.Get<bool>("old"));
    const QGraphicsWidget* header = list->Header();
    frame->RestoreState(saved);
    EXPECT_EQ(list->Header(), header);
    EXPECT_EQ(RowObjects(list).size(), entries);
    // Another sort order chosen meanwhile reloads the same content.
    list->SetSort(1);
    frame->RestoreState(saved);
    EXPECT_NE(list->Header(), header);
    EXPECT_EQ(list->Sort(), 1);
    scene_.removeItem(list);
}

// The directory's main road on the demo city: each screen is shown with the
// state its predecessor switched to, and a row of it is activated.
TEST_F(Lists, RubricsLeadThroughTheListsToABranchCardOnTheDemoCity)
{
    OpenDemo();
    const int busy = BusyRubric();
    ASSERT_GT(busy, 0);
    Rubric0Frame* rubrics = Add(new Rubric0Frame());
    Rubric1r3Frame* subRubrics = Add(new Rubric1r3Frame());
    OrganizationListFrame* organizations = Add(new OrganizationListFrame());
    OrganizationFilialListFrame* branches = Add(new OrganizationFilialListFrame());
    OrganizationFilialFrame* card = Add(new OrganizationFilialFrame());
    // Activates the row object and answers the state of the switch it made.
    auto activate = [this](const System::IActiveObjectPtr& object, const char* screen) {
        const size_t before = screens_->switches.size();
        object->Activate();
        EXPECT_EQ(screens_->switches.size(), before + 1) << screen;
        if (screens_->switches.size() != before + 1)
            return System::PropertyList();
        EXPECT_EQ(screens_->switches.back().screen, screen);
        return screens_->switches.back().state;
    };
    auto find = [](const QList<System::IActiveObjectPtr>& objects, System::ActiveObjectType type, int id) {
        for (const System::IActiveObjectPtr& o : objects)
            if (o->Type() == type && (id == 0 || o->Id() == id))
                return o;
        return System::IActiveObjectPtr();
    };

    ShowScreen(rubrics, System::PropertyList());
    int first = 0;
    for (const System::IActiveObjectPtr& o : RowObjects(rubrics->List()))
        if (auto r = boost::dynamic_pointer_cast<Rubric1>(o))
            if (r->Rubric3Ids().contains(busy))
                first = r->Id();
    ASSERT_GT(first, 0);
    ShowScreen(subRubrics, activate(find(RowObjects(rubrics->List()), Rubric1Type(), first), "Rubric1r3Frame"));
    const System::IActiveObjectPtr third = find(RowObjects(subRubrics->List()), Rubric3Type(), busy);
    ASSERT_TRUE(third);
    ShowScreen(organizations, activate(third, "OrganizationListFrame"));
    OrganizationListWidget* list = organizations->List();
    ASSERT_TRUE(list->Header());
    EXPECT_TRUE(list->FiltersButton());
    // An organisation with several branches is a group row that opens its branch list.
    const System::IActiveObjectPtr group =
        find(RowObjects(list), OrganizationFilialObjectsGroup::StaticType(), 0);
    ASSERT_TRUE(group);
    ShowScreen(branches, activate(group, "OrganizationFilialListFrame"));
    FilialWithCornerButton* row = nullptr;
    for (int i = 0; i < branches->List()->Count() && !row; ++i)
        row = dynamic_cast<FilialWithCornerButton*>(branches->List()->ItemAt(i));
    ASSERT_TRUE(row);
    ASSERT_GE(branches->List()->ShownIds().size(), 2);
    const System::IActiveObjectPtr branch = row->GetActiveObject();
    ShowScreen(card, activate(branch, "OrganizationFilialFrame"));
    ASSERT_TRUE(card->Card()->Filial());
    EXPECT_EQ(card->Card()->Filial()->Id(), branch->Id());
    EXPECT_EQ(card->Card()->RowStyles().value(0), QStringLiteral("OrganizationFilialWidget-captionText"));
    for (System::ScreenFrame* frame : {static_cast<System::ScreenFrame*>(rubrics), static_cast<System::ScreenFrame*>(subRubrics),
                                       static_cast<System::ScreenFrame*>(organizations),
                                       static_cast<System::ScreenFrame*>(branches), static_cast<System::ScreenFrame*>(card)})
        scene_.removeItem(frame->GetWidget());
}

// 45 branches of the demo city: a page of 20 under the header with the row
// for more, and the remaining 25 (never a page shorter than half) after it.
TEST_F(Lists, ALongListShowsAPageOfTwentyAndTheRestOnMore)
{
    OpenDemo();
    QList<int> ids;
    for (int id = 1; ids.size() < 45 && id < 2000; ++id)
        if (GetOrganizationFilial(id))
            ids.append(id);
    ASSERT_EQ(ids.size(), 45);
    OrganizationListFrame* frame = Add(new OrganizationListFrame());
    frame->ShowFilials(QStringLiteral("Near"), ids, 0, 0, false);
    ASSERT_EQ(screens_->switches.size(), 1u);
    OrganizationListWidget* list = static_cast<OrganizationListWidget*>(frame->GetWidget());
    scene_.addItem(list);
    list->setGeometry(0, 0, 240, 320);
    frame->RestoreState(screens_->switches[0].state);
    frame->SetState(0, System::SwitchFrameContextPtr());
    frame->SetState(1, System::SwitchFrameContextPtr());
    Drain(list);
    EXPECT_EQ(RowObjects(list).size(), 20);
    ASSERT_TRUE(list->MoreItemsRow());
    EXPECT_EQ(list->Header()->NumberItem()->Text(), QStringLiteral("45"));
    // A tap on the row for more.
    ASSERT_TRUE(QMetaObject::invokeMethod(list->MoreItemsRow(), "SignalClicked"));
    Drain(list);
    EXPECT_EQ(RowObjects(list).size(), 45);
    EXPECT_FALSE(list->MoreItemsRow());
    scene_.removeItem(list);
}

TEST_F(Lists, ShowFilialsOpensTheScreenWithAHashOfItsContent)
{
    OpenDemo();
    OrganizationListFrame* frame = Add(new OrganizationListFrame());
    frame->ShowFilials(QStringLiteral("Near"), {3, 1, 2}, 0x30, 0, false);
    frame->ShowFilials(QStringLiteral("Near"), {3, 1, 2}, 0x30, 0, false);
    ASSERT_EQ(screens_->switches.size(), 2u);
    const System::PropertyList& s = screens_->switches[0].state;
    EXPECT_EQ(screens_->switches[0].screen, "OrganizationListFrame");
    EXPECT_EQ(s.Get<QList<int>>("filials_list"), (QList<int>{3, 1, 2}));
    EXPECT_EQ(s.Get<int>("behavior"), 0x30);
    EXPECT_EQ(s.Get<QString>("hash"), screens_->switches[1].state.Get<QString>("hash"));
    EXPECT_TRUE(s.Get<QString>("hash").startsWith(QStringLiteral("f:")));
}

TEST_F(Lists, BranchListShowsTheGroupUnderItsCaptionWithBranchCaptions)
{
    Open(ListCity());
    OrganizationFilialListFrame* frame = Add(new OrganizationFilialListFrame());
    auto group = Manager()->NewFilialGroup();
    for (int id : {1, 2, 3})
        group->AddItem(OrganizationFilialObjectsGroup::FilialItem(id));
    frame->ShowGroup(group);
    ASSERT_EQ(screens_->switches.size(), 1u);
    const System::PropertyList state = screens_->switches[0].state;
    EXPECT_TRUE(state.Get<QString>("hash").startsWith(QStringLiteral("g:")));
    OrganizationFilialListWidget* list = static_cast<OrganizationFilialListWidget*>(frame->GetWidget());
    scene_.addItem(list);
    list->setGeometry(0, 0, 240, 320);
    frame->RestoreState(state);
    frame->SetState(0, System::SwitchFrameContextPtr());
    frame->SetState(1, System::SwitchFrameContextPtr());
    Drain(list);
    EXPECT_EQ(list->ItemAt(0)->objectName(), QStringLiteral("OrganizationFilialListWidget-captionText"));
    EXPECT_EQ(static_cast<GraphicsTextPrimitive*>(list->ItemAt(0))->Text(), QStringLiteral("Ёлка"));
    EXPECT_EQ(list->ItemAt(1)->objectName(), QStringLiteral("OrganizationFilialListWidget-filtersButton"));
    QList<int> shown;
    for (int i = 2; i < list->Count(); ++i)
        if (auto* row = dynamic_cast<FilialWithCornerButton*>(list->ItemAt(i))) {
            EXPECT_EQ(row->DisplayFlags(), unsigned(FilialPanelBranchCaption));
            shown.append(row->GetActiveObject()->Id());
        }
    EXPECT_EQ(shown, (QList<int>{1, 2, 3}));
    EXPECT_EQ(list->ShownIds(), (QList<int>{1, 2, 3}));
    QList<int> words;
    for (int i = 0; i < list->Count(); ++i)
        words.append(static_cast<QGraphicsTarnWidget*>(list->ItemAt(i))->ModeWord());
    EXPECT_EQ(words, (QList<int>{3, 3, 1, 0, 2}));
    // The same group again through the history keeps the rows.
    System::PropertyList saved;
    frame->SaveState(saved);
    QGraphicsWidget* firstRow = list->ItemAt(2);
    frame->RestoreState(saved);
    EXPECT_EQ(list->ItemAt(2), firstRow);
    scene_.removeItem(list);
}

// What the "Specify result" screen offers: the open-now, discount and
// rubric-scope filters, for the rubric's organisation list (organisations,
// single branches and branch groups) and for a group's branch list alike.
// The sub-rubric filter would be an empty group there, as it learns its
// options only from rubrics.
TEST_F(Lists, BothListsOfferOnlyTheOpenNowDiscountAndScopeFilters)
{
    OpenDemo();
    const std::set<int> offered{FilterWorkTime::StaticTypeId(), FilterDiscount::StaticTypeId(),
                                FilterOrganizationScope::StaticTypeId()};
    auto typesOf = [](const boost::shared_ptr<System::FilterList>& filters) {
        std::set<int> types;
        for (const auto& kv : filters->GetFilters())
            types.insert(kv.first);
        return types;
    };

    const int rubric = BusyRubric();
    ASSERT_GT(rubric, 0);
    OrganizationListFrame* organizations = ShowRubricList(rubric);
    OrganizationListWidget* list = static_cast<OrganizationListWidget*>(organizations->GetWidget());
    std::set<System::ActiveObjectType> kinds;
    for (const System::IActiveObjectPtr& o : RowObjects(list))
        kinds.insert(o->Type());
    EXPECT_TRUE(kinds.count(OrganizationFilial::StaticType()));
    EXPECT_TRUE(kinds.count(OrganizationFilialObjectsGroup::StaticType()));
    EXPECT_EQ(typesOf(list->GetFilterList()), offered);
    // Emptying the list for another content keeps the choice.
    list->Reset(false);
    EXPECT_EQ(typesOf(list->GetFilterList()), offered);
    scene_.removeItem(list);

    OrganizationFilialListFrame* branches = Add(new OrganizationFilialListFrame());
    auto group = Manager()->NewFilialGroup();
    for (int id = 1, n = 0; n < 3 && id < 200; ++id)
        if (GetOrganizationFilial(id)) {
            group->AddItem(OrganizationFilialObjectsGroup::FilialItem(id));
            ++n;
        }
    branches->ShowGroup(group);
    ASSERT_FALSE(screens_->switches.empty());
    OrganizationFilialListWidget* branchList = static_cast<OrganizationFilialListWidget*>(branches->GetWidget());
    scene_.addItem(branchList);
    branchList->setGeometry(0, 0, 240, 320);
    branches->RestoreState(screens_->switches.back().state);
    branches->SetState(0, System::SwitchFrameContextPtr());
    branches->SetState(1, System::SwitchFrameContextPtr());
    Drain(branchList);
    ASSERT_EQ(branchList->ShownIds().size(), 3);
    EXPECT_EQ(typesOf(branchList->GetFilterList()), offered);
    scene_.removeItem(branchList);
}

TEST_F(Lists, PooledBranchButtonGetsItsMapActionBackForAListThatShowsIt)
{
    Open(ListCity());
    auto* button = CreateFilialRowPanel(GetOrganizationFilial(1), QStringLiteral("x"));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->secondaryAction(), ActiveObjectButton::ClickActionShowOnMap);
    button->SetDisplayFlags(0x44);
    EXPECT_EQ(button->secondaryAction(), ActiveObjectButton::ClickActionNoAction);
    auto* inner = dynamic_cast<OrganizationFilialListPanel*>(button->ListPanel());
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->DisplayFlags(), 0x44u);
    button->SetDisplayFlags(0x40);
    EXPECT_EQ(button->secondaryAction(), ActiveObjectButton::ClickActionShowOnMap);
    IGraphicsActiveObject::ReleaseToFactory(button, true);
}

} // namespace
