// The rubric catalogue, rubric adverts and the record lookups behind them.
#include "DirectoryTestSupport.h"
#include "directory/objects/DirectoryGroups.h"
#include "directory/objects/Organization.h"
#include "directory/objects/Rubrics.h"

#include <stdexcept>
#include <thread>

using namespace Directory;
using namespace DirectoryTest;

namespace {

// rub1: 1 "Еда" (rub2 1 "Кафе": rub3 1 "Пиццерии", 2 "Бары"; rub2 2
// "Рестораны": rub3 3 "Бары", 4 "Суши"), 2 "Пусто" without sub-rubrics.
// Organisations 1..4 with branches 1-2, 3, none, 4. Rubric 1 lists
// organisations 3, 3, 1, 2, 1; organisations 2 and 3 have list positions
// 5 and 1 there; rubric 1 has three adverts.
fixtures::city::city_data RubricCity()
{
    using namespace fixtures::city;
    city_data c;
    c.rub1.push_back({u"Еда", 0, 0, 0, {}});
    c.rub1.push_back({u"Пусто", 0, 0, 0, {}});
    c.rub2.push_back({u"Кафе", 1, 0, 0, {}});
    c.rub2.push_back({u"Рестораны", 1, 0, 0, {}});
    c.rub3.push_back({u"Пиццерии", 1, 0, 0, {}});
    c.rub3.push_back({u"Бары", 1, 0, 0, {}});
    c.rub3.push_back({u"Бары", 2, 0, 0, {}});
    c.rub3.push_back({u"Суши", 2, 0, 0, {}});
    // An alias is a name of its own attached to rub3 row 1.
    c.rub3_alias.push_back({1, u"Пицца"});
    for (const char16_t* name : {u"Первая", u"Вторая", u"Третья", u"Четвёртая"}) {
        org_row o;
        o.name = name;
        c.org.push_back(o);
    }
    for (std::uint32_t org : {1u, 1u, 2u, 4u}) {
        fil_row f;
        f.org = org;
        c.fil.push_back(f);
    }
    c.indexes["rub_to_org"][1] = {3, 3, 1, 2, 1};
    // Organisation 2 comes first in the table but has the later position, 5 against 1, so a list
    // ordered by position differs from one in row order.
    c.org_adprop.push_back({1, 2, 5, 0, 0, u"", 0});
    c.org_adprop.push_back({1, 3, 1, 0, 0, u"", 0});
    c.ad_warnings = {u"Реклама"};
    // Advert ids follow this order: 1 is for organisation 2, 2 for organisation 4 and 3 for
    // organisation 3, which has no branch. Only the first carries a warning.
    for (std::uint32_t org : {2u, 4u, 3u}) {
        advert_row a;
        a.rub = 1;
        a.org = org;
        a.caption = u"Заголовок " + QString::number(org).toStdU16String();
        a.text = u"Текст";
        a.warning = org == 2 ? 1 : 0;
        c.rub3_advertisement.push_back(a);
    }
    return c;
}

class Rubrics : public DirectoryFixture {
protected:
    void SetUp() override
    {
        DirectoryFixture::SetUp();
        Open(RubricCity());
    }
    // The result is null both when the manager has no such object and when the object is of
    // another class.
    template <class T>
    boost::shared_ptr<T> Get(System::ActiveObjectType type, int id)
    {
        return boost::dynamic_pointer_cast<T>(Manager()->GetObject(type, id));
    }
};

template <class List>
QList<int> Ids(const List& list)
{
    QList<int> ids;
    for (const auto& o : list)
        ids.append(o ? o->Id() : -100);
    return ids;
}

} // namespace

TEST_F(Rubrics, CatalogueLevels)
{
    auto food = Get<Rubric1>(Rubric1Type(), 1);
    ASSERT_TRUE(food);
    EXPECT_EQ(food->Caption(), QStringLiteral("Еда"));
    EXPECT_EQ(food->Kind(), QStringLiteral("rubric1"));
    // The third-level ids checked next are gathered from both of these rubrics: "Бары" 2 and 3,
    // then "Пиццерии" 1 and "Суши" 4.
    EXPECT_EQ(Ids(food->Rubric2List()), (QList<int>{1, 2}));
    // Ordered by name; equal names both kept.
    EXPECT_EQ(food->Rubric3Ids(), (QList<int>{2, 3, 1, 4}));
    auto empty = Get<Rubric1>(Rubric1Type(), 2);
    EXPECT_TRUE(empty->Rubric2List().isEmpty());
    EXPECT_TRUE(empty->Rubric3Ids().isEmpty());
    EXPECT_EQ(Ids(Get<Rubric2>(Rubric2Type(), 2)->Rubric3List()), (QList<int>{3, 4}));

    // Rows without a name make no object.
    EXPECT_FALSE(Manager()->GetObject(Rubric1Type(), 99));
    EXPECT_FALSE(Manager()->GetObject(Rubric3Type(), 0));
    // Constructed directly, a rubric without a row raises, whereas the manager answers with null
    // for it.
    EXPECT_THROW(Rubric2(99), std::invalid_argument);

    auto alias = Manager()->GetObject(Rubric3AliasType(), 1);
    ASSERT_TRUE(alias);
    EXPECT_EQ(alias->Caption(), QStringLiteral("Пицца"));
    // Without a key an alias cannot be restored later, since an empty key names nothing.
    EXPECT_TRUE(alias->Key().isEmpty());
    EXPECT_EQ(RubricsObjectsGroup().Caption(), QStringLiteral("Rubrics"));
}

TEST_F(Rubrics, OrganisationsOfARubricAdvertisedFirst)
{
    auto rubric = Get<Rubric3>(Rubric3Type(), 1);
    const std::vector<OrgInfo>& orgs = rubric->Organizations();
    ASSERT_EQ(orgs.size(), 4u);
    // The index lists 3, 3, 1, 2, 1. Organisations with a position come first and once each, 3 at
    // position 1 and then 2 at position 5; the others follow in index order and keep their
    // duplicates, so 1 appears twice. Each entry has the first branch and the number of branches,
    // both 0 for organisation 3.
    const struct {
        int org, fil, count;
    } expected[] = {{3, 0, 0}, {2, 3, 1}, {1, 1, 2}, {1, 1, 2}};
    for (std::size_t i = 0; i < orgs.size(); ++i) {
        EXPECT_EQ(orgs[i].org, expected[i].org) << i;
        EXPECT_EQ(orgs[i].fil, expected[i].fil) << i;
        EXPECT_EQ(orgs[i].count, expected[i].count) << i;
    }
    // The same address means the list is built once and kept by the rubric, so the reference taken
    // above is still good.
    EXPECT_EQ(&rubric->Organizations(), &orgs);
    EXPECT_TRUE(Get<Rubric3>(Rubric3Type(), 2)->Organizations().empty());

    // The argument is an upper limit: 2 cuts the three adverts short, 10 returns them all.
    EXPECT_EQ(rubric->AdvertisementIds(2), (std::vector<int>{1, 2}));
    EXPECT_EQ(rubric->AdvertisementIds(10), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(Get<Rubric3>(Rubric3Type(), 4)->AdvertisementIds(2).empty());

    // The lookups append.
    std::vector<std::pair<int, int>> positions;
    // Rubric 1 has two positions, so loading it twice without clearing gives 4. Rubrics 3 and 0
    // have none and leave the vector as it is.
    LoadRubricAdPositions(1, positions);
    LoadRubricAdPositions(1, positions);
    EXPECT_EQ(positions.size(), 4u);
    LoadRubricAdPositions(3, positions);
    LoadRubricAdPositions(0, positions);
    EXPECT_EQ(positions.size(), 4u);
    // Both records start with branch -1 and count 0. Organisation 2 gets its branch 3, while
    // organisation 3 has none and keeps the values it came with.
    std::vector<OrgInfo> records = {OrgInfo(2, -1, 0), OrgInfo(3, -1, 0)};
    FillOrganizationFilials(records);
    EXPECT_EQ(records[0].fil, 3);
    EXPECT_EQ(records[0].count, 1);
    EXPECT_EQ(records[1].fil, -1);
    EXPECT_EQ(records[1].count, 0);
}

TEST_F(Rubrics, AdvertsReadTheirRowOnce)
{
    auto advert = Get<RubAdvertisement>(RubAdvertisement::StaticType(), 1);
    ASSERT_TRUE(advert);
    QString captions[2];
    // Both threads may be the first to need the row. Each writes its own slot, which is read after
    // the joins.
    std::thread a([&] { captions[0] = advert->Caption(); });
    std::thread b([&] { captions[1] = advert->Caption(); });
    a.join();
    b.join();
    EXPECT_EQ(captions[0], QStringLiteral("Заголовок 2"));
    EXPECT_EQ(captions[1], captions[0]);
    EXPECT_EQ(advert->Text(), QStringLiteral("Текст"));
    EXPECT_EQ(advert->Warning(), QStringLiteral("Реклама"));
    // A warning id of 0 in the row gives an empty text.
    EXPECT_TRUE(Get<RubAdvertisement>(RubAdvertisement::StaticType(), 2)->Warning().isEmpty());
    EXPECT_EQ(advert->Kind(), QStringLiteral("rubAdvertisement"));
    ASSERT_TRUE(advert->Organization());
    EXPECT_EQ(advert->Organization()->Id(), 2);
    // An advert has no description of its own and repeats the one of its organisation.
    EXPECT_EQ(advert->Description(), advert->Organization()->Description());
    EXPECT_TRUE(advert->Key().startsWith(QStringLiteral("inf:rub3_advertisement|")));

    // Activation opens the organisation as the organisation itself does.
    FakeScreenManager* screens = Add(new FakeScreenManager());
    Add(new FakeScreen<IOrganizationFilialFrame>("OrganizationFilialFrame"));
    advert->Activate();
    ASSERT_EQ(screens->switches.size(), 1u);
    // Organisation 2 has the single branch 3, so its card opens and not a list.
    EXPECT_EQ(screens->switches[0].state.Get<int>("filial_id"), 3);
    // An advert whose organisation has no branch opens nothing.
    Get<RubAdvertisement>(RubAdvertisement::StaticType(), 3)->Activate();
    EXPECT_EQ(screens->switches.size(), 1u);

    // A row that is not there: the read fails, and is tried again next time.
    RubAdvertisement missing(50);
    // Constructing an advert for a missing row does not raise, unlike a rubric, because the row is
    // read on first use. The failure is not remembered as loaded, so the second getter raises as
    // well instead of returning an empty text.
    EXPECT_THROW(missing.Caption(), unicore::exception);
    EXPECT_THROW(missing.Text(), unicore::exception);
}
