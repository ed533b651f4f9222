// The directory's list filters: options, single-object tests, learning
// options from objects, thinning id lists, clones and list state keys.
#include "DirectoryTestSupport.h"
#include "directory/objects/DirectoryGroups.h"
#include "directory/objects/Filters.h"
#include "directory/objects/Organization.h"
#include "directory/objects/Rubrics.h"
#include "directory/objects/WorkSchedule.h"

#include <memory>

using namespace Directory;
using namespace DirectoryTest;

namespace {

// Organisations: 1 "C" (branches 1, 2), 2 "A" in rubric 1 with discounts
// (branches 3, 4, 5), 3 "B" in rubric 2 (branches 6, 7; branch 6 also in
// rubric 1). Branch 1 has phones only, branch 2 an e-mail; branch 3 works
// Mondays 09-18; branch 4 has a discount.
fixtures::city::city_data FilterCity()
{
    using namespace fixtures::city;
    // Ids are row positions counted from 1, while the vectors count from 0: c.org[1] is
    // organisation 2 and c.fil[2] is branch 3. Adding a row anywhere but at the end shifts the ids
    // used throughout the tests.
    city_data c;
    c.rub1.push_back({u"R1", 0, 0, 0, {}});
    c.rub2.push_back({u"R2", 1, 0, 0, {}});
    c.rub3.push_back({u"Кафе", 1, 0, 0, {}});
    c.rub3.push_back({u"Банки", 1, 0, 0, {}});
    for (const char16_t* name : {u"C", u"A", u"B"}) {
        org_row o;
        o.name = name;
        c.org.push_back(o);
    }
    c.org[1].has_discounts = true;
    for (std::uint32_t org : {1u, 1u, 2u, 2u, 2u, 3u, 3u}) {
        fil_row f;
        f.org = org;
        c.fil.push_back(f);
    }
    // Refers to the first schedule row, pushed on the next line. The other branches keep the
    // default and count as having no schedule.
    c.fil[2].wrk_time = 1;
    c.wrk_time.push_back(u"<w><day label=\"Mon\"><working_hours from=\"09:00\" to=\"18:00\"/></day></w>");
    // Pairs of organisation and third-level rubric; the next line does the same for branches.
    // Branch 6 is the telling one: its own rubrics are 1 and 2, but its organisation is only in 2.
    c.org_rub = {{2, 1}, {3, 2}};
    c.fil_rub = {{3, 1}, {4, 1}, {5, 1}, {6, 1}, {6, 2}, {7, 2}};
    contact_row phone;
    phone.fil = 1;
    phone.type = u'p';
    phone.phone = u"556677";
    c.fil_contact.push_back(phone);
    // The pushed row is a copy, so changing this variable leaves branch 1's phone alone. Branch 2
    // thus has a phone as well, and the e-mail is all that sets it apart from branch 1.
    phone.fil = 2;
    c.fil_contact.push_back(phone);
    contact_row mail;
    mail.fil = 2;
    mail.type = u'm';
    mail.eaddr = u"a@b.ru";
    c.fil_contact.push_back(mail);
    discount_row d;
    d.header = u"10%";
    c.ad_discounts.push_back(d);
    // Links branch 4 to discount row 1. The index is filled by hand and is separate from the
    // has_discounts flag of organisation 2, so the two sources can be tested apart.
    c.indexes["fil_to_discounts"][4] = {1};
    return c;
}

class Filters : public DirectoryFixture {
protected:
    void SetUp() override
    {
        // Has to come first: Open works on the data file that the base creates.
        DirectoryFixture::SetUp();
        Open(FilterCity());
        // A Monday at 10:00, inside the 09:00 to 18:00 hours of branch 3. Without a fixed clock
        // the work time results would change with the moment of the run; the base TearDown removes
        // it.
        SetScheduleClock([] { return QDateTime(QDate(2026, 12, 14), QTime(10, 0)); });
    }
    System::IActiveObjectPtr Fil(int id) { return Manager()->GetObject(OrganizationFilial::StaticType(), id); }
    System::IActiveObjectPtr Org(int id) { return Manager()->GetObject(Organization::StaticType(), id); }
};

template <class F>
std::unique_ptr<System::IFilter> Checked(int item = 1)
{
    std::unique_ptr<System::IFilter> f(new F());
    // Takes effect only if the option exists already. The scope filter starts with no options, so
    // the tests check it again after it has learned some.
    f->SetItem(item, true);
    return f;
}

} // namespace

TEST_F(Filters, FixedOptions)
{
    const struct {
        std::unique_ptr<System::IFilter> filter;
        QString caption, option, key;
        // The expected answer of LearnsFromObjects().
        bool grouped;
    } cases[] = {
        {std::make_unique<FilterWorkTime>(), "Work time", "Work now", "a", false},
        {std::make_unique<FilterDiscount>(), "Discount", "Is Discount", "b", false},
        {std::make_unique<FilterOrganizationMisc>(), "Misc", "Has website", "d", true},
    };
    for (const auto& c : cases) {
        System::IFilter& f = *c.filter;
        EXPECT_EQ(f.Caption(), c.caption);
        EXPECT_EQ(f.ShortKey(), c.key);
        EXPECT_EQ(f.LearnsFromObjects(), c.grouped);
        ASSERT_EQ(f.Items().size(), 1);
        EXPECT_EQ(f.Items()[0].id, 1);
        EXPECT_EQ(f.Items()[0].caption, c.option);
        EXPECT_FALSE(f.IsActive());
        // An id without an option is ignored, so the filter stays inactive instead of gaining a
        // new entry.
        f.SetItem(2, true);
        EXPECT_FALSE(f.IsActive());
        f.SetItem(1, true);
        EXPECT_TRUE(f.IsActive());
        // Clones are independent.
        std::unique_ptr<System::IFilter> clone(f.Clone());
        EXPECT_EQ(clone->TypeId(), f.TypeId());
        clone->Reset();
        EXPECT_FALSE(clone->IsActive());
        EXPECT_TRUE(f.IsActive());
        f.Reset();
        EXPECT_FALSE(f.IsActive());
    }
    EXPECT_EQ(FilterOrganizationScope().Caption(), QStringLiteral("Organization scopes"));
    EXPECT_EQ(FilterSubrubrics().Caption(), QStringLiteral("Subrubrics"));
    EXPECT_TRUE(FilterOrganizationScope().Items().isEmpty());
    // The organisation-scope filter comes first in every list.
    for (int other : {FilterSubrubrics::StaticTypeId(), FilterOrganizationMisc::StaticTypeId(),
                      FilterWorkTime::StaticTypeId(), FilterDiscount::StaticTypeId()})
        EXPECT_LT(FilterOrganizationScope::StaticTypeId(), other);
}

TEST_F(Filters, AcceptTable)
{
    // Builds a branch group from bare ids. 500 and 600 match no branch in this city, which gives a
    // group with nothing behind it. In {500, 5} only branch 5 counts: it has no discount row, so
    // the group passes through the flag of its organisation, 2.
    auto group = [this](std::initializer_list<int> ids) {
        auto g = Manager()->NewFilialGroup();
        for (int id : ids)
            g->AddItem(OrganizationFilialObjectsGroup::FilialItem(id));
        return System::IActiveObjectPtr(g);
    };
    auto scope = Checked<FilterOrganizationScope>();
    // Learns rubric 1 from organisation 2, so there is now an option 1 to check.
    scope->UpdateFromObject(Org(2).get());
    scope->SetItem(1, true);
    auto sub = std::make_unique<FilterSubrubrics>();
    // Second-level rubric 1 brings its two children as options, and the next line checks the
    // second one. Branch 7 is in that rubric and passes; branch 3 is only in rubric 1 and fails.
    sub->UpdateFromObject(Manager()->GetObject(Rubric2Type(), 1).get());
    sub->SetItem(2, true);
    // Every row has a filter of its own, released or cloned for it, because the loop below deletes
    // it. Putting scope.get() here would delete that filter twice.
    const struct {
        System::IFilter* filter;
        System::IActiveObjectPtr object;
        bool accepted;
        const char* what;
    } cases[] = {
        {Checked<FilterOrganizationMisc>().release(), Fil(1), false, "misc: phones only"},
        {Checked<FilterOrganizationMisc>().release(), Fil(2), true, "misc: e-mail"},
        {Checked<FilterOrganizationMisc>().release(), Org(1), true, "misc: not a branch"},
        {new FilterOrganizationMisc(), Fil(1), true, "misc: unchecked"},
        {Checked<FilterWorkTime>().release(), Fil(3), true, "work time: open now"},
        {Checked<FilterWorkTime>().release(), Fil(4), false, "work time: no schedule"},
        {Checked<FilterWorkTime>().release(), Org(1), true, "work time: not a branch"},
        {Checked<FilterDiscount>().release(), System::IActiveObjectPtr(), false, "discount: null"},
        {Checked<FilterDiscount>().release(), Fil(4), true, "discount: branch with one"},
        {Checked<FilterDiscount>().release(), Fil(3), false, "discount: branch without"},
        {Checked<FilterDiscount>().release(), Org(2), true, "discount: organisation flag"},
        {Checked<FilterDiscount>().release(), Org(1), false, "discount: organisation without"},
        {Checked<FilterDiscount>().release(), group({500, 600}), false, "discount: group of nothing"},
        {Checked<FilterDiscount>().release(), group({500, 5}), true, "discount: group of A"},
        {scope->Clone(), Fil(6), true, "scope: own rubric"},
        {scope->Clone(), Fil(3), true, "scope: organisation's rubric"},
        {scope->Clone(), Fil(7), false, "scope: other rubric"},
        {scope->Clone(), group({3}), false, "scope: groups fail"},
        {sub->Clone(), Fil(7), true, "subrubrics: branch"},
        {sub->Clone(), Fil(3), false, "subrubrics: branch elsewhere"},
        {sub->Clone(), Manager()->GetObject(Rubric2Type(), 1), true, "subrubrics: rubric 2"},
        {sub->Clone(), Org(3), false, "subrubrics: organisation"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<System::IFilter> owned(c.filter);
        // The object may be null: the "discount: null" row expects a plain refusal.
        EXPECT_EQ(c.filter->Accepts(c.object.get()), c.accepted) << c.what;
    }
}

TEST_F(Filters, CollectLearnsRubricsOnce)
{
    FilterOrganizationScope scope;
    // The result tells whether an option was added. Branch 6 is in rubrics 1 and 2, so two appear
    // at once.
    EXPECT_TRUE(scope.UpdateFromObject(Fil(6).get()));
    ASSERT_EQ(scope.Items().size(), 2);
    EXPECT_EQ(scope.Items()[0].caption, QStringLiteral("Кафе"));
    scope.SetItem(1, true);
    EXPECT_FALSE(scope.UpdateFromObject(Fil(6).get()));
    // Branch 7 is only in rubric 2, which is already known from branch 6.
    EXPECT_FALSE(scope.UpdateFromObject(Fil(7).get()));
    // The check made before the two updates is still there: learning again does not rebuild the
    // options.
    EXPECT_TRUE(scope.Items()[0].value);
    // This filter takes nothing from a rubric object, while the subrubrics filter below learns
    // from rubrics and not from branches.
    EXPECT_FALSE(scope.UpdateFromObject(Manager()->GetObject(Rubric2Type(), 1).get()));

    FilterSubrubrics sub;
    EXPECT_TRUE(sub.UpdateFromObject(Manager()->GetObject(Rubric1Type(), 1).get()));
    EXPECT_EQ(sub.Items().size(), 1); // the second-level rubric
    // Options are keyed by rubric id: third-level rubric 1 meets the option
    // of second-level rubric 1 and is not added again.
    EXPECT_TRUE(sub.UpdateFromObject(Manager()->GetObject(Rubric2Type(), 1).get()));
    EXPECT_EQ(sub.Items().size(), 2);
    EXPECT_FALSE(sub.UpdateFromObject(Fil(1).get()));
    EXPECT_FALSE(FilterDiscount().UpdateFromObject(Fil(4).get()));
}

TEST_F(Filters, NarrowIdsTable)
{
    const System::ActiveObjectType fil = OrganizationFilial::StaticType();
    // Option 0 does not exist, so the filter starts unchecked and is set only after it has learned
    // rubric 1.
    auto scope = Checked<FilterOrganizationScope>(0);
    scope->UpdateFromObject(Org(2).get());
    scope->SetItem(1, true);
    // NarrowIds may be coarser than Accepts. The misc filter leaves branch 1 in the list although
    // it refuses that branch as an object, and the discount filter looks at the index alone:
    // branches 3 and 5 go despite their organisation's flag.
    const struct {
        System::IFilter* filter;
        System::ActiveObjectType type;
        // Lists compare with their order, so these rows fix it too: the scope filter turns {7, 3,
        // 5} into ascending {3, 5}, while an untouched list stays {7, 3}.
        QList<int> in, out;
        const char* what;
    } cases[] = {
        {scope->Clone(), fil, {7, 3, 5}, {3, 5}, "scope: organisation in the rubric"},
        {scope->Clone(), fil, {7, 3, 6, 1, 5}, {3, 5, 6}, "scope: a branch's own rubric"},
        {scope->Clone(), Organization::StaticType(), {7, 3}, {7, 3}, "scope: other types untouched"},
        {Checked<FilterDiscount>().release(), fil, {5, 4, 3}, {4}, "discount: branches in the index"},
        {Checked<FilterDiscount>().release(), Organization::StaticType(), {1, 2}, {}, "discount: other types"},
        {Checked<FilterWorkTime>().release(), fil, {4, 3, 2}, {3}, "work time: open now"},
        {new FilterWorkTime(), fil, {4, 3}, {4, 3}, "work time: unchecked"},
        {Checked<FilterOrganizationMisc>().release(), fil, {2, 1}, {2, 1}, "misc: ids untouched"},
        {Checked<FilterSubrubrics>().release(), fil, {2, 1}, {2, 1}, "subrubrics: ids untouched"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<System::IFilter> owned(c.filter);
        // NarrowIds edits the list in place, so it works on a copy of the row's input.
        QList<int> ids = c.in;
        c.filter->NarrowIds(c.type, ids);
        EXPECT_EQ(ids, c.out) << c.what;
    }
    // Without a city the discount and scope filters keep nothing.
    dataFile_->Close();
    // Branch 4 passed this filter in the table, and branch 3 passed the scope filter, so the empty
    // results come from the closed file alone.
    QList<int> ids = {4};
    Checked<FilterDiscount>()->NarrowIds(fil, ids);
    EXPECT_TRUE(ids.isEmpty());
    ids = {3};
    scope->NarrowIds(fil, ids);
    EXPECT_TRUE(ids.isEmpty());
}

TEST_F(Filters, ListsCreateRegisteredFiltersAndKeyTheirState)
{
    Manager(); // registers the filters
    System::FilterList list;
    // The result holds the type ids of the filters this call created. All five appear, including
    // those with fixed options that learn nothing from the branch.
    const std::set<int> created = list.UpdateFromObject(Fil(6).get());
    EXPECT_EQ(created, (std::set<int>{FilterOrganizationScope::StaticTypeId(), FilterSubrubrics::StaticTypeId(),
                                      FilterOrganizationMisc::StaticTypeId(), FilterWorkTime::StaticTypeId(),
                                      FilterDiscount::StaticTypeId()}));
    EXPECT_EQ(list.GetFilters().begin()->first, FilterOrganizationScope::StaticTypeId());
    const QString empty = System::FilterList::StateKey(list);
    // The key has its full length even when no filter is checked, so an empty state is still a
    // usable key.
    EXPECT_EQ(empty.size(), 32);
    list.GetFilters().at(FilterDiscount::StaticTypeId())->SetItem(1, true);
    const QString discount = System::FilterList::StateKey(list);
    EXPECT_NE(discount, empty);
    // The copy must own its filters: unchecking the discount in it below may not change the key of
    // the original list.
    System::FilterList copy(list);
    EXPECT_EQ(System::FilterList::StateKey(copy), discount);
    copy.GetFilters().at(FilterDiscount::StaticTypeId())->SetItem(1, false);
    // The key depends on what is checked now and not on how it came about: checking and unchecking
    // returns to the first key.
    EXPECT_EQ(System::FilterList::StateKey(copy), empty);
    EXPECT_EQ(System::FilterList::StateKey(list), discount);
    // The list applies its active filters together.
    EXPECT_TRUE(list.Accepts(Fil(4).get()));
    EXPECT_FALSE(list.Accepts(Fil(3).get()));
    // From here no branch can pass: 4 has the discount but no schedule, 3 is open but has no
    // discount, and 5 has neither. The order in which NarrowIds applies the filters therefore does
    // not matter to the result.
    list.GetFilters().at(FilterWorkTime::StaticTypeId())->SetItem(1, true);
    EXPECT_FALSE(list.Accepts(Fil(4).get()));
    QList<int> ids = {3, 4, 5};
    list.NarrowIds(OrganizationFilial::StaticType(), ids);
    EXPECT_TRUE(ids.isEmpty());
}
