/*
 * Decides which directory entries stay in a list once the user has checked options of a filter.
 * The options sit in items_ by id: a fixed option 1 for work time, discount and misc, rubric ids
 * for the two rubric filters, which collect them from objects through UpdateFromObject. Accepts
 * then judges one loaded object, while NarrowIds cuts a whole list of branch ids through the
 * city's indexes and caches. A std::exception raised while Accepts reads an object's data means
 * that the object is rejected. RegisterFilters makes the filter classes known to the registry,
 * along with the object types they apply to.
 */
#include "directory/objects/Filters.h"

#include "core/QueryCache.h"
#include "database/tbl_indexes.h"
#include "directory/objects/DirectoryGroups.h"
#include "directory/objects/DirectoryManager.h"
#include "directory/objects/Organization.h"
#include "directory/objects/Rubrics.h"
#include "directory/objects/WorkSchedule.h"

#include <QCoreApplication>

#include <algorithm>
#include <climits>
#include <mutex>
#include <set>

namespace Directory {

namespace {

// The organisation-scope filter draws its type id first, before any other
// filter class, so that lists keep it ahead of the others.
[[maybe_unused]] const int g_scopeTypeId = FilterOrganizationScope::StaticTypeId();

// Texts shown to the user, in the translation context they are looked up in
// (with the filter's class name as disambiguating comment).
struct FilterText {
    Q_DECLARE_TR_FUNCTIONS(QObject)
};

// The type id is compared before the cast, so an object with another type id gives null even if
// its class derives from OrganizationFilial. A null object gives null too, which lets callers pass
// on their argument unchecked.
OrganizationFilial* AsFilial(System::IActiveObject* object)
{
    return object && object->Type() == OrganizationFilial::StaticType() ? dynamic_cast<OrganizationFilial*>(object)
                                                                      : nullptr;
}

Organization* AsOrganization(System::IActiveObject* object)
{
    return object && object->Type() == Organization::StaticType() ? dynamic_cast<Organization*>(object) : nullptr;
}

OrganizationFilialObjectsGroup* AsFilialGroup(System::IActiveObject* object)
{
    return object && object->Type() == OrganizationFilialObjectsGroup::StaticType()
               ? dynamic_cast<OrganizationFilialObjectsGroup*>(object)
               : nullptr;
}

// An id without an option counts as unchecked, and the lookup adds nothing to the map.
bool Checked(const std::map<int, System::FilterItem>& items, int id)
{
    auto it = items.find(id);
    return it != items.end() && it->second.value;
}

// The OR within one filter: a single checked rubric is enough. An empty rubric list gives false,
// and null entries are passed over.
bool AnyChecked(const std::map<int, System::FilterItem>& items, const QList<System::IActiveObjectPtr>& rubrics)
{
    for (const System::IActiveObjectPtr& r : rubrics)
        if (r && Checked(items, r->Id()))
            return true;
    return false;
}

// Adds an unchecked option for each rubric not known yet and tells whether the option list grew.
// With options 4 and 9 and the rubrics 9, 12, 12, only 12 is added, once, and the result is true.
template <class List>
bool AddRubrics(std::map<int, System::FilterItem>& items, const List& rubrics)
{
    bool added = false;
    for (const auto& r : rubrics) {
        // A known id is left alone: assigning it again would reset the user's check mark to false.
        if (!r || items.count(r->Id()))
            continue;
        items[r->Id()] = System::FilterItem(r->Id(), r->Caption(), false);
        added = true;
    }
    return added;
}

// Puts a creator for F into the registry under its type id, then names the object types whose
// lists may use the filter.
template <class F>
void RegisterFilter(const std::initializer_list<System::ActiveObjectType>& types)
{
    const int id = F::StaticTypeId();
    System::FilterTypeRegistry::RegisterCreator(id, [] { return static_cast<System::IFilter*>(new F()); });
    for (System::ActiveObjectType type : types)
        System::FilterTypeRegistry::AddApplicability(type, id);
}

} // namespace

void DirectoryManager::RegisterFilters()
{
    // Registering twice is harmless, so a registration that raised (out of
    // memory) is simply made again by the next call.
    static LazyFlag registered;
    static std::recursive_mutex mutex;
    EnsureLazy(registered, mutex, [] {
        const System::ActiveObjectType org = Organization::StaticType();
        const System::ActiveObjectType fil = OrganizationFilial::StaticType();
        const System::ActiveObjectType group = OrganizationFilialObjectsGroup::StaticType();
        RegisterFilter<FilterOrganizationScope>({org, fil, group});
        // Rubrics are listed beside branches and groups because the options are learnt from rubric
        // objects, while Accepts can judge all four types.
        RegisterFilter<FilterSubrubrics>({Rubric1Type(), Rubric2Type(), fil, group});
        RegisterFilter<FilterOrganizationMisc>({fil});
        RegisterFilter<FilterWorkTime>({org, fil, group});
        RegisterFilter<FilterDiscount>({org, fil, group});
    });
}

// -------------------------------------------------------------- work time

FilterWorkTime::FilterWorkTime()
{
    // Id 1 is the key that Accepts and NarrowIds look up. Changed here alone, the option would
    // read as unchecked and the filter would let everything through.
    items_[1] = System::FilterItem(1, FilterText::tr("Work now", "FilterWorkTime"), false);
}

QString FilterWorkTime::Caption() const
{
    return FilterText::tr("Work time", "FilterWorkTime");
}

// Judges branches only: other objects pass, and so does a branch while the option is unchecked.
// With the option checked, a branch without a schedule, or with one that cannot be read, is
// rejected.
bool FilterWorkTime::Accepts(System::IActiveObject* object) const
{
    OrganizationFilial* filial = AsFilial(object);
    if (!filial || !Checked(items_, 1))
        return true;
    try {
        WorkSchedulePtr schedule = filial->Schedule();
        return schedule && schedule->IsOpenAt(ScheduleNow());
    } catch (const std::exception&) {
        return false;
    }
}

// Cuts the list in place through the schedule cache, with no branch object built here per id. For
// another type or an unchecked option it returns early, and couldNotFilter_ keeps the value of the
// last real run.
void FilterWorkTime::NarrowIds(System::ActiveObjectType type, QList<int>& ids)
{
    if (type != OrganizationFilial::StaticType() || !Checked(items_, 1))
        return;
    bool done = false;
    try {
        done = WorkScheduleCache::Instance().FilterOpenFilials(ids);
    } catch (const std::exception&) {
        done = false;
    }
    // A false result and an exception both arrive here as done == false, so each real run rewrites
    // the flag and a later success resets it.
    couldNotFilter_ = !done;
    if (!done)
        ids.clear();
}

// --------------------------------------------------------------- discount

FilterDiscount::FilterDiscount()
{
    items_[1] = System::FilterItem(1, FilterText::tr("Is Discount", "FilterDiscount"), false);
}

QString FilterDiscount::Caption() const
{
    return FilterText::tr("Discount", "FilterDiscount");
}

// A branch is judged by its own discounts, an organisation by HasDiscounts, and a group by the
// organisation of its first branch. A group with no first branch, or whose first branch has no
// organisation, is therefore rejected.
bool FilterDiscount::Accepts(System::IActiveObject* object) const
{
    if (!object)
        return false;
    try {
        if (OrganizationFilial* filial = AsFilial(object))
            return !filial->Discounts().empty();
        if (OrganizationFilialObjectsGroup* group = AsFilialGroup(object)) {
            OrganizationFilialPtr first = group->FirstFilial();
            return first && first->Organization() && first->Organization()->HasDiscounts();
        }
        if (Organization* organization = AsOrganization(object))
            return organization->HasDiscounts();
    } catch (const std::exception&) {
        return false;
    }
    return false;
}

void FilterDiscount::NarrowIds(System::ActiveObjectType type, QList<int>& ids)
{
    if (type != OrganizationFilial::StaticType() || !Checked(items_, 1)) {
        ids.clear();
        return;
    }
    Core::QueryCachePtr cache = Core::GetQueryCache();
    // The cursor stays null both without a query cache and when opening the index raises. Either
    // way the list is emptied below, since no branch can then be shown to have a discount.
    TarnData::index_cursor* cursor = nullptr;
    try {
        cursor = cache ? cache->GetIndexCursor<TarnData::idx_fil_to_discounts>() : nullptr;
    } catch (const std::exception&) {
        cursor = nullptr;
    }
    if (!cursor) {
        ids.clear();
        return;
    }
    QList<int> kept;
    // Ids of 0 or below are dropped before the cast, which would turn -1 into 4294967295. The kept
    // ids stay in their order.
    for (int id : ids)
        if (id > 0 && cursor->seek(std::uint32_t(id)))
            kept.append(id);
    ids = kept;
}

// ------------------------------------------------------------ sub-rubrics

QString FilterSubrubrics::Caption() const
{
    return FilterText::tr("Subrubrics", "FilterSubrubrics");
}

// Learns one level down: a Rubric1 offers its Rubric2List as options and a Rubric2 its
// Rubric3List. Other objects add nothing.
bool FilterSubrubrics::UpdateFromObject(System::IActiveObject* object)
{
    if (!object)
        return false;
    try {
        if (auto* r1 = dynamic_cast<Rubric1*>(object))
            return AddRubrics(items_, r1->Rubric2List());
        if (auto* r2 = dynamic_cast<Rubric2*>(object))
            return AddRubrics(items_, r2->Rubric3List());
    } catch (const std::exception&) {
        return false;
    }
    return false;
}

// Mirrors UpdateFromObject for rubrics: a rubric passes when one of its direct children is
// checked, not when it is checked itself. Branches and groups pass by a checked rubric in their
// own rubric list.
bool FilterSubrubrics::Accepts(System::IActiveObject* object) const
{
    if (!object)
        return false;
    try {
        if (auto* r1 = dynamic_cast<Rubric1*>(object)) {
            for (const auto& r : r1->Rubric2List())
                if (r && Checked(items_, r->Id()))
                    return true;
            return false;
        }
        if (auto* r2 = dynamic_cast<Rubric2*>(object)) {
            for (const auto& r : r2->Rubric3List())
                if (r && Checked(items_, r->Id()))
                    return true;
            return false;
        }
        if (OrganizationFilial* filial = AsFilial(object))
            return AnyChecked(items_, filial->Rubrics());
        if (OrganizationFilialObjectsGroup* group = AsFilialGroup(object))
            return AnyChecked(items_, group->Rubrics());
    } catch (const std::exception&) {
        return false;
    }
    return false;
}

// ------------------------------------------------------ organisation scope

QString FilterOrganizationScope::Caption() const
{
    return FilterText::tr("Organization scopes", "FilterOrganizationScope");
}

// A group contributes the rubrics of its first branch only, so a rubric found just on a later
// branch is not learnt from it. Null or an object of another type gives false.
bool FilterOrganizationScope::UpdateFromObject(System::IActiveObject* object)
{
    try {
        if (Organization* organization = AsOrganization(object))
            return AddRubrics(items_, organization->Rubrics());
        if (OrganizationFilial* filial = AsFilial(object))
            return AddRubrics(items_, filial->Rubrics());
        if (OrganizationFilialObjectsGroup* group = AsFilialGroup(object)) {
            OrganizationFilialPtr first = group->FirstFilial();
            return first ? AddRubrics(items_, first->Rubrics()) : false;
        }
    } catch (const std::exception&) {
        return false;
    }
    return false;
}

bool FilterOrganizationScope::Accepts(System::IActiveObject* object) const
{
    try {
        if (Organization* organization = AsOrganization(object))
            return AnyChecked(items_, organization->Rubrics());
        if (OrganizationFilial* filial = AsFilial(object))
            return AnyChecked(items_, filial->Rubrics());
    } catch (const std::exception&) {
        return false;
    }
    return false;
}

// Keeps a branch when the branch itself or its organisation lies in a checked rubric. The list
// comes back sorted by id, without ids of 0 or below.
void FilterOrganizationScope::NarrowIds(System::ActiveObjectType type, QList<int>& ids)
{
    if (type != OrganizationFilial::StaticType())
        return;
    std::set<std::uint32_t> chosen;
    for (const auto& kv : items_)
        if (kv.second.value && kv.first > 0)
            chosen.insert(std::uint32_t(kv.first));
    try {
        Core::QueryCachePtr cache = Core::GetQueryCache();
        // Caught at the end of this function, so a closed city leads to the same emptied list as a
        // failing query.
        if (!cache || !cache->DataFile())
            throw std::runtime_error("no city");
        TarnData::itf_rub::i_query_rub* byFilial = cache->GetQuery<Core::QuerySlot::FilRub>();
        TarnData::tbl_fil::i_query_org* orgOf = cache->GetQuery<Core::QuerySlot::FilOrg>();
        TarnData::itf_rub::i_query_rub* byOrganization = cache->GetQuery<Core::QuerySlot::OrgRub>();
        // Walks the rubrics recorded under a key and stops at the first chosen one. Key 0 counts
        // as no record, and first() has to succeed before rub() and next() are used.
        auto anyChosen = [&chosen](TarnData::itf_rub::i_query_rub* q, std::uint32_t key) {
            if (key == 0 || !q->first(key))
                return false;
            do {
                if (chosen.count(q->rub()))
                    return true;
            } while (q->next());
            return false;
        };
        std::sort(ids.begin(), ids.end());
        QList<int> kept;
        // The organisation's answer is kept while neighbouring ids share it. Branches of
        // organisations 5, 5, 8 cause two organisation walks, not three. The start values suit key
        // 0, for which anyChosen gives false anyway.
        std::uint32_t previous = 0;
        bool matched = false;
        for (int id : ids) {
            if (id <= 0)
                continue;
            const std::uint32_t org = orgOf->key_of(std::uint32_t(id));
            if (org != previous) {
                previous = org;
                matched = anyChosen(byOrganization, org);
            }
            // The branch's own rubrics are read only when its organisation has not matched
            // already.
            if (matched || anyChosen(byFilial, std::uint32_t(id)))
                kept.append(id);
        }
        ids = kept;
    } catch (const std::exception&) {
        // Without the rubric tables nothing can be shown to lie in a rubric.
        ids.clear();
    }
}

// ------------------------------------------------------------------- misc

FilterOrganizationMisc::FilterOrganizationMisc()
{
    items_[1] = System::FilterItem(1, FilterText::tr("Has website", "FilterOrganizationMisc"), false);
}

QString FilterOrganizationMisc::Caption() const
{
    return FilterText::tr("Misc", "FilterOrganizationMisc");
}

// Objects other than branches pass, as does a branch while the option is unchecked. Otherwise one
// contact of kind 'w' or 'm' in any contact group is enough, and a branch whose contacts cannot be
// read is rejected.
bool FilterOrganizationMisc::Accepts(System::IActiveObject* object) const
{
    OrganizationFilial* filial = AsFilial(object);
    if (!filial || !Checked(items_, 1))
        return true;
    try {
        for (const FilialContactGroup& group : filial->Contacts())
            for (const FilialContact& contact : group.contacts)
                if (contact.kind == 'w' || contact.kind == 'm')
                    return true;
    } catch (const std::exception&) {
        return false;
    }
    return false;
}

} // namespace Directory
