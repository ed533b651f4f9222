/*
 * Checks how a FilterList creates filters, learns their options from objects, accepts or narrows
 * by the selected ones and turns the selection into a key. T() registers two small filters once,
 * one by id modulo 3 and one by parity, and each test calls it before it builds a list.
 * UpdateFromObject creates the filters that apply to an object's class, so it has to come before a
 * test selects options through GetFilters().at().
 */
#include "System/FilterList.h"
#include "TestActiveObject.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

using namespace System;

namespace {

using system_test::Obj;

// Both filters' NarrowIds add to this counter, so a test must zero it just before the call it
// measures.
int g_narrowCalls = 0;

// Learns its options from objects: option id = object id % 3.
class FilterMod3 : public SimpleFilter<FilterMod3> {
public:
    QString Caption() const override { return "mod3"; }
    bool UpdateFromObject(IActiveObject* o) override
    {
        const int k = o->Id() % 3;
        // An option already known is left as it is, so a repeated object neither clears its
        // selection nor counts as a change: ids 4 and 7 both give option 1.
        if (items_.count(k))
            return false;
        items_[k] = FilterItem(k, QString::number(k), false);
        return true;
    }
    bool Accepts(IActiveObject* o) const override
    {
        // An id whose option was never learned is rejected just like one whose option is known but
        // not selected.
        auto it = items_.find(o->Id() % 3);
        return it != items_.end() && it->second.value;
    }
    void NarrowIds(ActiveObjectType, QList<int>& ids) override
    {
        ++g_narrowCalls;
        QList<int> keep;
        for (int id : ids) {
            auto it = items_.find(id % 3);
            if (it != items_.end() && it->second.value)
                keep << id;
        }
        ids = keep;
    }
    QString ShortKey() const override { return "d"; }
    bool LearnsFromObjects() const override { return true; }
};

// Fixed options: 1 even, 2 odd.
class FilterParity : public SimpleFilter<FilterParity> {
public:
    FilterParity()
    {
        items_[1] = FilterItem(1, "even", false);
        items_[2] = FilterItem(2, "odd", false);
    }
    QString Caption() const override { return "parity"; }
    bool UpdateFromObject(IActiveObject*) override { return false; }
    bool Accepts(IActiveObject* o) const override
    {
        return items_.at(o->Id() % 2 == 0 ? 1 : 2).value;
    }
    void NarrowIds(ActiveObjectType, QList<int>& ids) override
    {
        ++g_narrowCalls;
        QList<int> keep;
        for (int id : ids)
            if (items_.at(id % 2 == 0 ? 1 : 2).value)
                keep << id;
        ids = keep;
    }
    QString ShortKey() const override { return "a"; }
    bool LearnsFromObjects() const override { return false; }
};

// Members are initialised in the order they are declared, so mod3 asks for its type id before
// parity. The tests rely on mod3 < parity: the count of narrowing calls and the byte order of the
// state key follow from it.
struct Types {
    ActiveObjectType both = ClassRegistry::GetClassId("test:filter-both");   // mod3 and parity
    ActiveObjectType parityOnly = ClassRegistry::GetClassId("test:filter-parity");
    ActiveObjectType none = ClassRegistry::GetClassId("test:filter-none");   // no filter types
    int mod3 = FilterMod3::StaticTypeId();
    int parity = FilterParity::StaticTypeId();
    int noCreator = NextFilterTypeId();
    Types()
    {
        FilterTypeRegistry::RegisterCreator(mod3, [] { return new FilterMod3; });
        FilterTypeRegistry::RegisterCreator(parity, [] { return new FilterParity; });
        FilterTypeRegistry::AddApplicability(both, mod3);
        FilterTypeRegistry::AddApplicability(both, parity);
        // This type applies to the class but has no creator. The list has to skip it, so an update
        // for this class creates two filters, not three.
        FilterTypeRegistry::AddApplicability(both, noCreator);
        FilterTypeRegistry::AddApplicability(parityOnly, parity);
    }
};

const Types& T()
{
    static Types t;
    return t;
}

QString Md4Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md4).toHex());
}

// Takes the bytes out by shifts, lowest first, so the expected key does not depend on the
// machine's byte order: 2 gives 02 00 00 00.
QByteArray Le(int v)
{
    const uint32_t u = uint32_t(v);
    const char bytes[4] = {char(u & 0xff), char(u >> 8 & 0xff), char(u >> 16 & 0xff), char(u >> 24 & 0xff)};
    return QByteArray(bytes, 4);
}

} // namespace

TEST(FilterList, FiltersAreCreatedOncePerClassAndLearnFromObjects)
{
    const Types& t = T();
    EXPECT_LT(t.mod3, t.parity);
    FilterList list;
    Obj a(t.both, 4);
    std::set<int> changed = list.UpdateFromObject(&a);
    // Both created (the one without a creator skipped); parity is new even
    // though its own update answered false.
    EXPECT_EQ(changed, (std::set<int>{t.mod3, t.parity}));
    EXPECT_EQ(list.GetFilters().size(), 2u);

    Obj b(t.both, 7); // 7 % 3 == 1 == 4 % 3: nothing new
    EXPECT_TRUE(list.UpdateFromObject(&b).empty());
    // 5 % 3 is 2, a new option for mod3. Parity already exists and its own update answers false,
    // so it is not in the set this time.
    Obj c(t.both, 5);
    EXPECT_EQ(list.UpdateFromObject(&c), std::set<int>{t.mod3});

    Obj unknown(t.none, 1);
    EXPECT_TRUE(list.UpdateFromObject(&unknown).empty());
    EXPECT_EQ(list.GetFilters().size(), 2u);
    EXPECT_TRUE(list.UpdateFromObject(nullptr).empty());
}

TEST(FilterList, AcceptAndNarrowTables)
{
    const Types& t = T();
    FilterList list;
    for (int id : {0, 1, 2}) {
        Obj o(t.both, id);
        list.UpdateFromObject(&o);
    }
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> select; // (type, option) selected
        ActiveObjectType type;
        int id;
        bool accepts;
        QList<int> narrowed; // from {0..5}
    };
    const QList<int> all{0, 1, 2, 3, 4, 5};
    // With nothing selected, a class that has filter types passes whole and one without them is
    // rejected whole. An active filter that does not apply to the class also rejects it whole, as
    // mod3 does for the parity-only class. With both active, mod3 leaves 0 and 3 of the six ids
    // and parity then leaves 0.
    const std::vector<Case> cases = {
        {"nothing active, known class", {}, t.both, 1, true, all},
        {"nothing active, class without filter types", {}, t.none, 1, false, {}},
        {"parity even", {{t.parity, 1}}, t.both, 2, true, {0, 2, 4}},
        {"parity even rejects odd", {{t.parity, 1}}, t.both, 3, false, {0, 2, 4}},
        {"parity applies to parity-only class", {{t.parity, 2}}, t.parityOnly, 3, true, {1, 3, 5}},
        {"mod3 active, not applicable to parity-only class", {{t.mod3, 0}}, t.parityOnly, 3, false, {}},
        {"both active", {{t.mod3, 0}, {t.parity, 1}}, t.both, 0, true, {0}},
        {"both active, rejected by mod3", {{t.mod3, 0}, {t.parity, 1}}, t.both, 4, false, {0}},
    };
    for (const Case& c : cases) {
        list.ResetAll();
        for (auto& s : c.select)
            list.GetFilters().at(s.first)->SetItem(s.second, true);
        Obj o(c.type, c.id);
        EXPECT_EQ(list.Accepts(&o), c.accepts) << c.what;
        QList<int> ids = all;
        list.NarrowIds(c.type, ids);
        EXPECT_EQ(ids, c.narrowed) << c.what;
    }
    list.ResetAll();
    EXPECT_FALSE(list.IsAnyActive());

    // Narrowing stops at the first filter that empties the list.
    list.GetFilters().at(t.mod3)->SetItem(2, true);
    list.GetFilters().at(t.parity)->SetItem(1, true);
    g_narrowCalls = 0;
    // Only option 2 of mod3 is selected, and the remainders here are 0, 1 and 0, so mod3 drops all
    // three ids and parity is not called. In the other order parity would leave 0 first and the
    // count would be 2.
    QList<int> ids{0, 1, 3};
    list.NarrowIds(t.both, ids);
    EXPECT_TRUE(ids.isEmpty());
    EXPECT_EQ(g_narrowCalls, 1);
}

TEST(FilterList, ExcludeBeforeAndAfterCreation)
{
    const Types& t = T();
    FilterList before;
    before.Exclude(t.parity);
    Obj o(t.both, 1);
    EXPECT_EQ(before.UpdateFromObject(&o), std::set<int>{t.mod3});
    EXPECT_EQ(before.GetFilters().count(t.parity), 0u);

    FilterList after;
    after.UpdateFromObject(&o);
    // Excluding a type that already has a filter keeps the filter. It stops learning, so id 2 adds
    // no option, but it can still be selected and still rejects objects.
    after.Exclude(t.mod3);
    Obj o2(t.both, 2);
    EXPECT_TRUE(after.UpdateFromObject(&o2).empty()); // mod3 no longer learns
    EXPECT_EQ(after.GetFilters().at(t.mod3)->Items().size(), 1);
    after.GetFilters().at(t.mod3)->SetItem(1, true);
    EXPECT_TRUE(after.IsAnyActive());
    EXPECT_FALSE(after.Accepts(&o2));
}

TEST(FilterList, CopiesAreIndependentAndDropExclusions)
{
    const Types& t = T();
    FilterList src;
    src.Exclude(t.mod3);
    Obj o(t.both, 1);
    src.UpdateFromObject(&o);
    FilterList copy(src);
    copy.GetFilters().at(t.parity)->SetItem(1, true);
    EXPECT_FALSE(src.IsAnyActive());
    EXPECT_TRUE(copy.IsAnyActive());
    // The copy has no exclusions, but it has seen the class already.
    EXPECT_TRUE(copy.UpdateFromObject(&o).empty());
    Obj other(t.parityOnly, 3);
    copy.UpdateFromObject(&other);
    // Clear also forgets which classes were seen, so the same object creates the filters again,
    // mod3 among them although src had excluded it.
    copy.Clear();
    EXPECT_TRUE(copy.GetFilters().empty());
    EXPECT_EQ(copy.UpdateFromObject(&o), (std::set<int>{t.mod3, t.parity}));
}

TEST(FilterList, StateKeyIsDigestOfSelectedOptions)
{
    const Types& t = T();
    FilterList a, b;
    for (int id : {0, 1, 2}) {
        Obj o(t.both, id);
        a.UpdateFromObject(&o);
        b.UpdateFromObject(&o);
    }
    const QString empty = FilterList::StateKey(a);
    EXPECT_EQ(empty.size(), 32);
    EXPECT_EQ(empty, FilterList::StateKey(FilterList()));
    // The class value: first four bytes of the MD5 of the class name.
    const QByteArray tag = QCryptographicHash::hash("System::FilterList", QCryptographicHash::Md5).left(4);
    EXPECT_EQ(empty, Md4Hex(tag));

    a.GetFilters().at(t.mod3)->SetItem(2, true);
    a.GetFilters().at(t.parity)->SetItem(1, true);
    // After the four-byte tag each selected option adds nine bytes: type id, option id and a 1.
    // That makes 4 + 9 + 9 = 22 here. Types go in ascending order, and options not selected add
    // nothing.
    const QByteArray expected = tag + Le(t.mod3) + Le(2) + QByteArray(1, '\1') + Le(t.parity) + Le(1) + QByteArray(1, '\1');
    EXPECT_EQ(FilterList::StateKey(a), Md4Hex(expected));
    EXPECT_NE(FilterList::StateKey(a), FilterList::StateKey(b));
    // Selecting in the reverse order must give the same key, as the bytes follow the type ids and
    // not the order of the calls.
    b.GetFilters().at(t.parity)->SetItem(1, true);
    b.GetFilters().at(t.mod3)->SetItem(2, true);
    EXPECT_EQ(FilterList::StateKey(a), FilterList::StateKey(b));
    // Literal digest for one fixed input, so the key stays stable.
    EXPECT_EQ(Md4Hex(QByteArray("abc")), QStringLiteral("a448017aaf21d8525fc10ae87aa6729d"));
}
