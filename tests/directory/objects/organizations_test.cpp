// Organisations, branches, their groups and the directory factory, on the
// demo city and on small hand-made cities.
#include "DirectoryTestSupport.h"
#include "directory/objects/DirectoryGroups.h"
#include "directory/objects/Organization.h"
#include "directory/objects/Rubrics.h"
#include "testkit/table_rows.h"

#include <atomic>
#include <thread>

using namespace Directory;
using namespace DirectoryTest;
using fixtures::city::city_data;
using testkit::Branch;
using testkit::Org;

namespace {

System::ActiveObjectType OrgType() { return Organization::StaticType(); }
System::ActiveObjectType FilType() { return OrganizationFilial::StaticType(); }

// The base fixture is set up before the demo city is opened, so each test body starts with an open
// city. Data() gives the raw rows the city was made from, and the tests compute their expected
// values from these.
class DemoDirectory : public DirectoryFixture {
protected:
    void SetUp() override
    {
        DirectoryFixture::SetUp();
        OpenDemo();
    }
    const city_data& Data() const { return Demo().data; }
};

// Nothing is opened here. Each test fills its own city_data and calls Open before it asks for any
// branch or organisation.
class SmallDirectory : public DirectoryFixture {};

// A city with one rubric tree (rub3 rows 1..5, named "R3-1" ...), warnings
// "W1".."W20" and the organisations and branches the test adds.
city_data SmallCity()
{
    using testkit::Rubric;
    city_data c;
    c.rub1.push_back(Rubric(u"R1"));
    // The 1 ties this row to the single rub1 row, as the 1 below ties the five rub3 rows to this
    // one.
    c.rub2.push_back(Rubric(u"R2", 1));
    for (int i = 1; i <= 5; ++i)
        c.rub3.push_back(Rubric(u"R3-" + QString::number(i).toStdU16String(), 1));
    // Rows are pushed in order, so the text of row n is "W" followed by n, and a wrong lookup
    // shows in the text itself.
    for (int i = 1; i <= 20; ++i)
        c.ad_warnings.push_back(u"W" + QString::number(i).toStdU16String());
    return c;
}

QList<int> Ids(const QList<System::IActiveObjectPtr>& objects)
{
    // A null entry becomes -100 instead of being dropped. It keeps its place in the list and
    // cannot be confused with -1, the id of an unattached branch.
    QList<int> ids;
    for (const auto& o : objects)
        ids.append(o ? o->Id() : -100);
    return ids;
}

} // namespace

TEST_F(DemoDirectory, CacheKeepsObjectsWhileHeldAndReusesIdleOnes)
{
    auto m = Manager();
    ASSERT_TRUE(m);
    System::IActiveObjectPtr a = m->GetObject(OrgType(), 5);
    ASSERT_TRUE(a);
    EXPECT_EQ(m->GetObject(OrgType(), 5), a);
    // Only the address is remembered, for the comparison after the loop. The pointer owns nothing
    // and must not be dereferenced once the reference below is dropped.
    System::IActiveObject* raw = a.get();
    a.reset();
    // 199 other organisations released after it: it is still parked.
    for (int id = 100; id < 299; ++id)
        m->GetObject(OrgType(), id);
    EXPECT_EQ(m->GetObject(OrgType(), 5).get(), raw);

    // Held across a clear: detached, and the next request makes a new one.
    System::IActiveObjectPtr held = m->GetObject(OrgType(), 5);
    // The test still owns the old object here, so its address cannot be reused and the inequality
    // below really means a second object. The detached one must go on answering, hence the caption
    // check.
    m->ClearCache();
    System::IActiveObjectPtr fresh = m->GetObject(OrgType(), 5);
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, held);
    EXPECT_EQ(held->Caption(), fresh->Caption());

    // Row 0 is never kept.
    System::IActiveObjectPtr z1 = m->GetObject(OrgType(), 0), z2 = m->GetObject(OrgType(), 0);
    // Organisations give an object even for row 0, whereas the manager returns null for rubric row
    // 0. Both results stay held here, which for any other row would give the same pointer twice.
    ASSERT_TRUE(z1 && z2);
    EXPECT_NE(z1, z2);
    // Level-1 low-memory releases idle objects; other levels do nothing.
    fresh.reset();
    // The result tells whether anything was released. Level 2 must leave the idle object parked,
    // or the level 1 call after it would have nothing to release and return false; the second
    // level 1 call finds the cache already emptied.
    EXPECT_FALSE(m->OnLowMemory(2));
    EXPECT_TRUE(m->OnLowMemory(1));
    EXPECT_FALSE(m->OnLowMemory(1));
    // Branch groups are found only while held.
    auto group = m->NewFilialGroup();
    ASSERT_TRUE(group);
    EXPECT_EQ(m->GetObject(OrganizationFilialObjectsGroup::StaticType(), group->Id()), group);
    // The id is copied out because the group is gone after the reset. Unlike an organisation, a
    // group has no row from which it could be built again.
    const int groupId = group->Id();
    group.reset();
    EXPECT_FALSE(m->GetObject(OrganizationFilialObjectsGroup::StaticType(), groupId));
}

TEST_F(DemoDirectory, KeysRoundTripAndBadKeysNameNothing)
{
    auto m = Manager();
    System::IActiveObjectPtr org = m->GetObject(OrgType(), 7);
    // For row 7 the number after the bar is 125 * 4294967296 + 1007 = 536870913007. The cast to
    // qint64 in the check is needed because shifting a 32-bit int by 32 is undefined.
    const QString key = org->Key();
    // Demo uids: the table's kind code (125 for organisations) and pk 1000 + row.
    EXPECT_EQ(key, QStringLiteral("inf:org|%1").arg((qint64(125) << 32) | 1007));
    EXPECT_EQ(m->Restore(key), org);
    // Blanks around the prefix and around the number are ignored, and the key still leads to the
    // object that is held.
    EXPECT_EQ(m->Restore(QStringLiteral("  inf:org |  %1 ").arg((qint64(125) << 32) | 1007)), org);
    System::IActiveObjectPtr fil = m->GetObject(FilType(), 11);
    EXPECT_TRUE(fil->Key().startsWith(QStringLiteral("inf:fil|")));
    EXPECT_EQ(m->Restore(fil->Key()), fil);

    // Everything after the first bar, which is the branch's uid without its prefix.
    const QString filUid = fil->Key().section(QLatin1Char('|'), 1);
    // Each key fails in its own way: empty, no bar, uid zero, not a number, a prefix not served
    // here, a real branch uid behind the organisation prefix, an unknown prefix. The branch uid
    // shows that a valid number is not enough: its kind has to agree with the prefix.
    for (const QString& bad : {QString(), QStringLiteral("inf:org"), QStringLiteral("inf:org|0"),
                               QStringLiteral("inf:org|abc"), QStringLiteral("inf:street|123"),
                               QStringLiteral("inf:org|") + filUid, QStringLiteral("nonsense|5")})
        EXPECT_FALSE(m->Restore(bad)) << bad.toStdString();

    // The field is cut at the first bar and trimmed, while the rest keeps its blanks: "a | b|c"
    // gives "a" and leaves " b|c". Without a bar the whole text is the field and nothing remains;
    // a leading bar gives an empty field but is still consumed.
    const struct {
        QString text, field, rest;
    } fields[] = {
        {QStringLiteral("a | b|c"), QStringLiteral("a"), QStringLiteral(" b|c")},
        {QStringLiteral("  alone "), QStringLiteral("alone"), QString()},
        {QString(), QString(), QString()},
        {QStringLiteral("|x"), QString(), QStringLiteral("x")},
    };
    for (const auto& f : fields) {
        // TakeNextField shortens the string it is given, so it works on a copy and the failure
        // messages can still print the original text.
        QString t = f.text;
        EXPECT_EQ(DirectoryManager::TakeNextField(t), f.field) << f.text.toStdString();
        EXPECT_EQ(t, f.rest) << f.text.toStdString();
    }
}

TEST_F(DemoDirectory, OrganisationAndBranchesReadTheirRows)
{
    auto m = Manager();
    // The first organisation of the demo has an article, discounts and an
    // advertising comment.
    auto org = boost::dynamic_pointer_cast<Organization>(m->GetObject(OrgType(), 1));
    ASSERT_TRUE(org);
    // Ids count from 1 and the vector from 0, so organisation 1 is element 0.
    const auto& row = Data().org[0];
    EXPECT_EQ(org->Caption().toStdU16String(), row.name);
    EXPECT_TRUE(org->HasDiscounts());
    ASSERT_TRUE(org->HasAdArticle());
    EXPECT_TRUE(org->AdArticle().contains(org->Caption()));
    EXPECT_EQ(org->AdComment().toStdU16String(), row.ad_comment);
    // The expected ids come from a plain scan of the branch table. This also fixes the order:
    // branches are listed by ascending row.
    QList<int> expected;
    for (std::uint32_t r = 1; r <= Data().fil.size(); ++r)
        if (Data().fil[r - 1].org == 1)
            expected.append(int(r));
    EXPECT_EQ(org->FilialIds(), expected);
    EXPECT_EQ(Ids(org->Objects()), expected);
    // With false the branches actually linked to the organisation are counted; with true the count
    // stored in its row is returned, see OrganisationEdgeCases.
    EXPECT_EQ(org->FilialCount(false), expected.size());

    // A branch of it, made by the factory, shares the record with the
    // organisation's group items.
    OrganizationFilialPtr branch = GetOrganizationFilial(expected.first());
    ASSERT_TRUE(branch && branch->IsAttached());
    EXPECT_EQ(branch->Organization(), org);
    // The group item and the factory's branch need not be the same object. What they must share is
    // the record, so its address is compared and not the pointers.
    auto item = boost::dynamic_pointer_cast<OrganizationFilial>(org->Objects().first());
    EXPECT_EQ(&item->Record(), &branch->Record());
    EXPECT_EQ(branch->Caption(), org->Caption());
    EXPECT_EQ(branch->OrganizationAdLevel(), int(row.ad_level));
    // Guards the check above: two zeros would also be equal and prove nothing.
    EXPECT_GT(branch->OrganizationAdLevel(), 0);
    EXPECT_FALSE(branch->Description().isEmpty());
    EXPECT_FALSE(branch->Contacts().isEmpty());
    EXPECT_FALSE(branch->PaymentNames().isEmpty());
    const auto spatial = branch->SpatialObject();
    ASSERT_TRUE(spatial);
    EXPECT_EQ(spatial->GetRect().x2 - spatial->GetRect().x1, 10000);
    // The second call must hand back the very same spatial object, so it is made once and then
    // kept by the branch.
    EXPECT_EQ(branch->SpatialObject(), spatial);

    // An organisation without article: the article text is empty.
    auto second = boost::dynamic_pointer_cast<Organization>(m->GetObject(OrgType(), 2));
    EXPECT_FALSE(second->HasAdArticle());
    EXPECT_TRUE(second->AdArticle().isEmpty());

    // Unknown branch ids give an unattached branch with empty answers.
    OrganizationFilial lost(100000);
    EXPECT_FALSE(lost.IsAttached());
    // The id asked for is not kept: a branch without a record answers -1, not 100000.
    EXPECT_EQ(lost.Id(), -1);
    EXPECT_TRUE(lost.Caption().isEmpty());
    EXPECT_TRUE(lost.Rubrics().isEmpty());
    EXPECT_FALSE(lost.SpatialObject());
    EXPECT_FALSE(lost.HasAdvertisingInfo());
    // There is no result to check. The call must simply return without a record to show.
    lost.ShowOnMap();
}

// EnsureLazy is first tried alone with a bare flag, then through a real branch whose parts depend
// on it.
TEST_F(DemoDirectory, PartsLoadOnceUnderARace)
{
    std::recursive_mutex mutex;
    for (int round = 0; round < 20; ++round) {
        // A flag runs its loader once for good, so each round needs a new one. The mutex can be
        // shared by all rounds.
        LazyFlag flag;
        std::atomic<int> loads{0}, ready{0};
        // The counter works as a starting gate. Neither thread leaves the loop before both have
        // arrived, so both reach EnsureLazy at nearly the same moment; without it the first could
        // finish before the second starts.
        auto worker = [&] {
            ++ready;
            while (ready.load() < 2) {
            }
            EnsureLazy(flag, mutex, [&] {
                ++loads;
                // The pause keeps the loader running long enough for the other thread to arrive in
                // the middle of it, which is the case under test.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            });
        };
        std::thread a(worker), b(worker);
        a.join();
        b.join();
        EXPECT_EQ(loads.load(), 1);
    }
    // A loader that raises leaves the part unloaded.
    LazyFlag flag;
    // The exception reaches the caller unchanged, and the flag stays unset, so the next call below
    // runs its own loader.
    EXPECT_THROW(EnsureLazy(flag, mutex, [] { throw std::runtime_error("x"); }), std::runtime_error);
    int runs = 0;
    EnsureLazy(flag, mutex, [&] { ++runs; });
    EXPECT_EQ(runs, 1);

    // Two threads on one branch see one record with its parts read once.
    OrganizationFilialPtr branch = GetOrganizationFilial(3);
    ASSERT_TRUE(branch);
    // Each thread writes only its own slot, and the slots are read after both joins, so the
    // results need no lock.
    QList<FilialContactGroup> seen[2];
    QString address[2];
    std::thread t1([&] { seen[0] = branch->Contacts(); address[0] = branch->Description(); });
    std::thread t2([&] { seen[1] = branch->Contacts(); address[1] = branch->Description(); });
    t1.join();
    t2.join();
    ASSERT_EQ(seen[0].size(), seen[1].size());
    EXPECT_EQ(address[0], address[1]);
    EXPECT_TRUE(branch->Record().contacts.IsLoaded());
}

TEST_F(DemoDirectory, RegroupingSortsMixedResults)
{
    auto m = Manager();
    System::IActiveObjectPtr branch = m->GetObject(FilType(), 4);
    System::IActiveObjectPtr rubric = m->GetObject(Rubric3Type(), 2);
    System::IActiveObjectPtr org = m->GetObject(OrgType(), 3);
    // Stations come from a different factory than the other three objects. Group has to accept
    // objects that the directory manager did not make.
    auto transport = System::NVComponentBase::Resolve<PublicTransportFactory>();
    System::IActiveObjectPtr station = transport->GetObject(PublicTransportStation::StaticType(), 1);
    ASSERT_TRUE(branch && rubric && org && station);
    // The input mixes the kinds on purpose. Organisations and branches share the first group,
    // rubrics take the second and what is left the third, whatever the input order; inside a group
    // the input order stays, so the branch comes before the organisation.
    const QList<System::IActiveObjectPtr> groups = m->Group({branch, rubric, station, org});
    ASSERT_EQ(groups.size(), 3);
    auto g0 = boost::dynamic_pointer_cast<System::IActiveObjectGroup>(groups[0]);
    auto g1 = boost::dynamic_pointer_cast<System::IActiveObjectGroup>(groups[1]);
    auto g2 = boost::dynamic_pointer_cast<System::IActiveObjectGroup>(groups[2]);
    EXPECT_EQ(g0->Type(), OrganizationObjectsGroup::StaticType());
    EXPECT_EQ(g0->Objects(), (QList<System::IActiveObjectPtr>{branch, org}));
    EXPECT_EQ(g1->Type(), RubricsObjectsGroup::StaticType());
    EXPECT_EQ(g1->Objects(), QList<System::IActiveObjectPtr>{rubric});
    EXPECT_EQ(g2->Objects(), QList<System::IActiveObjectPtr>{station});
    EXPECT_TRUE(m->Group({}).isEmpty());

    // All rubrics of the first two levels: level 1 first.
    const auto all = m->AllObjects(-1);
    // Third-level rubrics are not part of the answer to -1, so the expected size adds up just two
    // tables.
    ASSERT_EQ(all.size(), int(Data().rub1.size() + Data().rub2.size()));
    EXPECT_EQ(all.first()->Type(), Rubric1Type());
    EXPECT_EQ(all.last()->Type(), Rubric2Type());
    // The demo has organisations, yet asking for all of them gives an empty list.
    EXPECT_TRUE(m->AllObjects(OrgType()).isEmpty());
}

TEST_F(SmallDirectory, ContactsGroupByConsecutiveCaptions)
{
    city_data c = SmallCity();
    c.org.push_back(Org(u"Org"));
    c.fil.push_back(Branch(1));
    c.phone_format = {u"00-00-00"};
    // Phones and faxes keep their value in phone and the extra text in ph_ext; the other types use
    // eaddr and eaddr_name. Filling just the matching pair shows which columns each type is read
    // from.
    auto contact = [&](char16_t type, const std::u16string& group, const std::u16string& value) {
        fixtures::city::contact_row r;
        r.fil = 1;
        r.type = type;
        r.grpname = group;
        if (type == u'p' || type == u'f') {
            r.phone = value;
            r.ph_ext = u"12";
        } else {
            r.eaddr = value;
            r.eaddr_name = u"Name";
        }
        c.fil_contact.push_back(r);
    };
    contact(u'p', u"A", u"+7 (4012) 55-66-77");
    contact(u'w', u"A", u"http://a.ru");
    contact(u'i', u"B", u"123456");
    contact(u'm', u"A", u"a@a.ru");
    Open(c);
    OrganizationFilialPtr branch = GetOrganizationFilial(1);
    ASSERT_TRUE(branch);
    const QList<FilialContactGroup> groups = branch->Contacts();
    // The rows carry the captions A, A, B, A. A new group starts whenever the caption changes, so
    // they give A with two contacts, B with one and A again with one; the last row is not merged
    // into the first group.
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0].caption, QStringLiteral("A"));
    ASSERT_EQ(groups[0].contacts.size(), 2);
    // For a phone the second text is the extension, for the web contact after it the name of the
    // address.
    EXPECT_EQ(groups[0].contacts[0].second, QStringLiteral("12"));
    EXPECT_EQ(groups[0].contacts[1].kind, 'w');
    EXPECT_EQ(groups[0].contacts[1].second, QStringLiteral("Name"));
    EXPECT_EQ(groups[1].caption, QStringLiteral("B"));
    // The row does hold "Name", but for type 'i' it is not passed on.
    EXPECT_TRUE(groups[1].contacts[0].second.isEmpty());
    EXPECT_EQ(groups[2].caption, QStringLiteral("A"));
    EXPECT_EQ(groups[2].contacts[0].value, QStringLiteral("a@a.ru"));
}

TEST_F(SmallDirectory, MergedRubricsAndAdvertisingTexts)
{
    city_data c = SmallCity();
    c.org.push_back(Org(u"Org"));
    c.org.back().ad_comment = u"Об организации";
    c.org.back().ad_comment_warning = 3;
    c.fil.push_back(Branch(1, u"Первый"));          // 1: always shown
    c.fil.back().ad_comment_warning = 4;
    c.fil.push_back(Branch(1));                       // 2: real, no comment
    c.fil.push_back(Branch(1, u"Третий", false));     // 3: not real
    c.org.push_back(Org(u"Plain"));
    c.fil.push_back(Branch(2));                       // 4
    // Branch 1 is the always-shown branch of organisation 1, so its rubrics and its comment also
    // appear on the other real branches of that organisation.
    c.indexes["org_to_alwaysshowfil"][1] = {1};
    // Pairs are organisation and rubric here, branch and rubric in the next table. Rubric 3 is put
    // before 1 so that the ascending order of the result cannot come from the row order.
    c.org_rub = {{1, 3}, {1, 1}};
    c.fil_rub = {{1, 5}, {2, 1}, {2, 2}, {3, 4}};
    Open(c);

    // Branch 2 merges 3 and 1 from the organisation, 5 from branch 1 and its own 1 and 2. Rubric 1
    // occurs twice and is listed once, which gives 1, 2, 3, 5.
    const struct {
        int branch;
        QList<int> rubrics;
    } rubricCases[] = {
        {2, {1, 2, 3, 5}}, // organisation's, the always-shown branch's, its own
        {3, {1, 3, 4}},    // not real: no always-shown branches
        {1, {1, 3, 5}},
        {4, {}},
    };
    for (const auto& rc : rubricCases)
        EXPECT_EQ(Ids(GetOrganizationFilial(rc.branch)->Rubrics()), rc.rubrics) << "branch " << rc.branch;

    // The parts are joined by newlines in the order organisation, always-shown branch, own
    // comment, and an empty part keeps its place. Branch 2 has no comment, so its text ends in a
    // newline; branch 3 has a comment without a warning, so only its warning does. Branch 1 does
    // not repeat itself as the always-shown one. Branch 4 has nothing to show and gives an empty
    // string, not a lone newline.
    const struct {
        int branch;
        bool has;
        QString text, warning;
    } adCases[] = {
        {2, true, QStringLiteral("Об организации\nПервый\n"), QStringLiteral("W3\nW4\n")},
        {1, true, QStringLiteral("Об организации\nПервый"), QStringLiteral("W3\nW4")},
        {3, true, QStringLiteral("Об организации\nТретий"), QStringLiteral("W3\n")},
        {4, false, QString(), QString()},
    };
    for (const auto& ac : adCases) {
        OrganizationFilialPtr b = GetOrganizationFilial(ac.branch);
        EXPECT_EQ(b->HasAdvertisingInfo(), ac.has) << ac.branch;
        EXPECT_EQ(b->AdvertisingText(), ac.text) << ac.branch;
        EXPECT_EQ(b->AdvertisingWarning(), ac.warning) << ac.branch;
    }
    // A branch whose comment is empty has no warning, whatever its field holds.
    EXPECT_TRUE(GetOrganizationFilial(2)->AdCommentWarning().isEmpty());
}

TEST_F(SmallDirectory, WarningListKeepsFifteen)
{
    city_data c = SmallCity();
    c.org.push_back(Org(u"Org"));
    c.fil.push_back(Branch(1));
    Open(c);
    auto m = Manager();
    // Id 0 stands for "no warning" and gives an empty text.
    EXPECT_EQ(m->GetAdWarning(0), QString());
    for (int id = 1; id <= 16; ++id)
        EXPECT_EQ(m->GetAdWarning(id), QStringLiteral("W%1").arg(id));
    // The list runs from the newest request to the oldest. After ids 1 to 16 it holds 16 down to
    // 2, since the sixteenth request pushed out id 1.
    QList<int> kept = m->KeptWarningIds();
    ASSERT_EQ(kept.size(), 15);
    EXPECT_EQ(kept.first(), 16);
    EXPECT_FALSE(kept.contains(1));
    // Asking for one moves it to the front; a miss is not remembered.
    EXPECT_EQ(m->GetAdWarning(5), QStringLiteral("W5"));
    EXPECT_EQ(m->KeptWarningIds().first(), 5);
    EXPECT_EQ(m->GetAdWarning(500), QString());
    EXPECT_FALSE(m->KeptWarningIds().contains(500));
    // The texts belong to the city: closing it drops them.
    dataFile_->Close();
    // The manager itself outlives the closed city; only its list of texts is emptied.
    EXPECT_TRUE(m->KeptWarningIds().isEmpty());
}

TEST_F(SmallDirectory, OrganisationEdgeCases)
{
    city_data c = SmallCity();
    c.org.push_back(Org(u"Without branches"));
    // The stored count disagrees with the branch table on purpose: this organisation has no branch
    // rows. That separates the two modes of FilialCount, 4 from the row and 0 from the table.
    c.org.back().real_fil_count = 4;
    c.org.push_back(Org(u"With micro"));
    c.org.back().ad_microcomment = u"Своё";
    c.org.back().ad_microcomment_warning = 2;
    c.fil.push_back(Branch(2));
    // The first three values are rubric, organisation and list position, the last one the warning
    // id. Both rows belong to organisation 2, under rubrics 1 and 2.
    c.org_adprop.push_back({1, 2, 1, 0, 0, u"В первой", 7});
    c.org_adprop.push_back({2, 2, 1, 0, 0, u"Во второй", 0});
    Open(c);
    auto m = Manager();
    auto lonely = boost::dynamic_pointer_cast<Organization>(m->GetObject(OrgType(), 1));
    EXPECT_TRUE(lonely->FilialIds().isEmpty());
    EXPECT_EQ(lonely->FilialCount(true), 4);
    EXPECT_EQ(lonely->FilialCount(false), 0);
    EXPECT_TRUE(lonely->Objects().isEmpty());
    lonely->Activate(); // nothing to open

    auto micro = boost::dynamic_pointer_cast<Organization>(m->GetObject(OrgType(), 2));
    // Rubric 0 selects the organisation's own text. Rubric 3 has no row and gives empty texts,
    // without falling back to the own one. Rubric 1 is asked again after rubric 2, so an answer
    // left over from the previous rubric would be noticed.
    const struct {
        int rubric;
        QString first, second;
    } texts[] = {
        {0, QStringLiteral("Своё"), QStringLiteral("W2")},
        {1, QStringLiteral("В первой"), QStringLiteral("W7")},
        {2, QStringLiteral("Во второй"), QString()},
        {1, QStringLiteral("В первой"), QStringLiteral("W7")},
        {3, QString(), QString()},
    };
    for (const auto& t : texts) {
        EXPECT_EQ(micro->TextForRubric(t.rubric), t.first) << t.rubric;
        EXPECT_EQ(micro->SecondTextForRubric(t.rubric), t.second) << t.rubric;
    }
}

TEST_F(SmallDirectory, BranchGroups)
{
    city_data c = SmallCity();
    c.org.push_back(Org(u"Первая"));
    c.org.push_back(Org(u"Вторая"));
    // Branches 1 to 3 belong to the first organisation and 4 to 8 to the second, which is why
    // branch 7 below gives the caption "Вторая".
    for (int i = 0; i < 3; ++i)
        c.fil.push_back(Branch(1));
    for (int i = 0; i < 5; ++i)
        c.fil.push_back(Branch(2));
    c.fil_rub = {{7, 2}};
    Open(c);
    auto m = Manager();
    auto group = m->NewFilialGroup();
    // Ids 0 and 500 name no branch. The caption, the valid count, FirstFilial and Rubrics skip
    // over them to branch 7, while Objects stops at the first of them.
    for (int id : {0, 500, 7})
        group->AddItem(OrganizationFilialObjectsGroup::FilialItem(id));
    EXPECT_EQ(group->Caption(), QStringLiteral("Вторая"));
    EXPECT_EQ(group->ValidItemCount(), 1);
    EXPECT_EQ(group->FirstFilial()->Id(), 7);
    EXPECT_TRUE(group->Objects().isEmpty()); // the list ends before the first unusable item
    EXPECT_EQ(Ids(group->Rubrics()), QList<int>{2});

    auto second = m->NewFilialGroup();
    // With the unusable item in the middle, Objects returns just branch 2, yet the valid count
    // still includes branch 3 behind the gap.
    for (int id : {2, 500, 3})
        second->AddItem(OrganizationFilialObjectsGroup::FilialItem(id));
    EXPECT_EQ(Ids(second->Objects()), QList<int>{2});
    EXPECT_EQ(second->ValidItemCount(), 2);
    // A name that was set takes precedence over the caption derived from the first usable branch.
    second->SetName(QStringLiteral("Своё имя"));
    EXPECT_EQ(second->Caption(), QStringLiteral("Своё имя"));

    auto twelve = m->NewFilialGroup();
    // The same branch is added twelve times and counted twelve times: a group does not remove
    // duplicates.
    for (int i = 0; i < 12; ++i)
        twelve->AddItem(OrganizationFilialObjectsGroup::FilialItem(1));
    EXPECT_EQ(twelve->Summary(), QStringLiteral("Total filials: 12"));
    twelve->SetSummary(QStringLiteral("x"));
    EXPECT_EQ(twelve->Summary(), QStringLiteral("x"));
    // Objects other than branches are not added.
    twelve->AddObject(m->GetObject(OrgType(), 1));
    EXPECT_EQ(twelve->ItemCount(), 12);
}

TEST_F(SmallDirectory, ScreensOpenedWithTheirParameters)
{
    city_data c = SmallCity();
    c.org.push_back(Org(u"One branch"));
    c.fil.push_back(Branch(1));
    c.org.push_back(Org(u"Two branches"));
    c.fil.push_back(Branch(2));
    c.fil.push_back(Branch(2));
    Open(c);
    auto m = Manager();
    // Without a screen manager nothing is switched.
    EXPECT_FALSE(m->OpenFilial(1));

    // The test keeps the raw pointers of the fakes to read afterwards what each of them was asked
    // to do.
    FakeScreenManager* screens = Add(new FakeScreenManager());
    Add(new FakeScreen<IRubric1r3Frame>("Rubric1r3Frame"));
    Add(new FakeScreen<IOrganizationFilialFrame>("OrganizationFilialFrame"));
    FakeListScreen* list = Add(new FakeListScreen());
    FakeFilialListScreen* filials = Add(new FakeFilialListScreen());

    // None of these ids has a row in this small city. The openers pass the id on to the screen
    // without looking it up.
    ASSERT_TRUE(m->OpenRubric1(11));
    ASSERT_TRUE(m->OpenRubric2(12));
    ASSERT_TRUE(m->OpenRubric3(13));
    ASSERT_TRUE(m->OpenFilial(14));
    ASSERT_EQ(screens->switches.size(), 4u);
    // This refers to the live vector, so it must not be indexed any more once the switches are
    // cleared below.
    const auto& s = screens->switches;
    EXPECT_EQ(s[0].screen, "Rubric1r3Frame");
    EXPECT_EQ(s[0].state.Get<int>("rubric1_id"), 11);
    EXPECT_EQ(s[1].screen, "OrganizationListFrame");
    EXPECT_EQ(s[1].state.Get<int>("rubric_id"), 12);
    EXPECT_EQ(s[1].state.Get<int>("rubric_type"), Rubric2Type());
    EXPECT_EQ(s[1].state.Get<QString>("hash"), QStringLiteral("rub12"));
    // Rubrics of the second and third level share one screen. The type tells them apart, and a
    // behavior value is set only for the third level.
    EXPECT_FALSE(s[1].state.Has<int>("behavior"));
    EXPECT_EQ(s[2].state.Get<int>("rubric_type"), Rubric3Type());
    EXPECT_EQ(s[2].state.Get<int>("behavior"), 64);
    EXPECT_EQ(s[3].screen, "OrganizationFilialFrame");
    EXPECT_EQ(s[3].state.Get<int>("filial_id"), 14);
    for (const auto& sw : s)
        EXPECT_EQ(sw.mode, 1);

    // One branch: activation opens its card; several: the branch list.
    screens->switches.clear();
    m->GetObject(OrgType(), 1)->Activate();
    ASSERT_EQ(screens->switches.size(), 1u);
    EXPECT_EQ(screens->switches[0].state.Get<int>("filial_id"), 1);
    // Branches 2 and 3 belong to this organisation, so the list screen receives them as a group,
    // in row order.
    m->GetObject(OrgType(), 2)->Activate();
    ASSERT_EQ(filials->groups.size(), 1u);
    EXPECT_EQ(Ids(filials->groups[0]->Objects()), (QList<int>{2, 3}));

    // Rubric activation goes through the manager too.
    screens->switches.clear();
    m->GetObject(Rubric3Type(), 2)->Activate();
    ASSERT_EQ(screens->switches.size(), 1u);
    EXPECT_EQ(screens->switches[0].state.Get<int>("rubric_id"), 2);

    // Organisation groups open the list over their members, mixed ones the
    // group screen.
    auto groups = m->Group({m->GetObject(OrgType(), 2), m->GetObject(OrgType(), 1)});
    groups[0]->Activate();
    ASSERT_EQ(list->calls.size(), 1u);
    EXPECT_EQ(list->calls[0].what, "organizations");
    // The ids keep the order given to Group, 2 before 1, and are not sorted.
    EXPECT_EQ(list->calls[0].ids, (QList<int>{2, 1}));
    EXPECT_EQ(list->calls[0].behavior, 48);
    groups = m->Group({m->GetObject(OrgType(), 2), m->GetObject(FilType(), 1)});
    groups[0]->Activate();
    // The count is still 1 from the group before, so the mixed group did not go to the
    // organisation list.
    EXPECT_EQ(list->calls.size(), 1u);
}

TEST_F(SmallDirectory, MessageTextDialsPhones)
{
    city_data c = SmallCity();
    c.org.push_back(Org(u"Аптека"));
    c.fil.push_back(Branch(1));
    // Phones and faxes go into the phone column, other contacts into the electronic address.
    auto contact = [&](char16_t type, const std::u16string& group, const std::u16string& value) {
        fixtures::city::contact_row r;
        r.fil = 1;
        r.type = type;
        r.grpname = group;
        (type == u'p' || type == u'f' ? r.phone : r.eaddr) = value;
        c.fil_contact.push_back(r);
    };
    contact(u'p', u"", u"8 (4012) 55-66-77");
    contact(u'f', u"Факс", u"8 (4012) 55-66-78");
    contact(u'w', u"Факс", u"http://a.ru");
    fixtures::datafile::options_values options;
    // A pair maps a leading "8" to "+7" when a number is made dialable: "8 (4012) 55-66-77" loses
    // its punctuation and becomes "+74012556677".
    options.dphcr = std::vector<std::pair<std::u16string, std::u16string>>{{u"8", u"+7"}};
    Open(c, options);
    OrganizationFilialPtr branch = GetOrganizationFilial(1);
    // Lines end in CR LF. The contact with an empty group gets no heading, "Факс" is written once
    // above both of its contacts, and the web address is left as it is.
    EXPECT_EQ(branch->SendText(), QStringLiteral("Аптека\r\n\r\n+74012556677\r\nФакс\r\n+74012556678\r\nhttp://a.ru"));
}
