/*
 * Keeps process-wide tables of filter types and runs the lists built from them. Registration fills
 * the tables; UpdateFromObject then creates a list's filters as object classes first appear and
 * lets them learn from each object. Accepts and NarrowIds apply the active filters, and StateKey
 * condenses the selection into a digest.
 */
#include "System/FilterList.h"

#include <QCryptographicHash>
#include <QMetaObject>

namespace System {

namespace {

std::atomic<int> g_filterTypeCounter{1};

struct FilterTables {
    std::map<int, FilterTypeRegistry::Creator> creators;
    std::map<ActiveObjectType, std::set<int>> applicability;
};

FilterTables& FilterTablesOf()
{
    static FilterTables tables;
    return tables;
}

// Builds the tables during static initialisation instead of at the first registration or lookup.
[[maybe_unused]] FilterTables& g_tablesAtStart = FilterTablesOf();

// Feeds the low byte first whatever the machine's byte order, so 258 goes in as 02 01 00 00.
void FeedInt(QCryptographicHash& hash, int32_t value)
{
    const uint32_t v = uint32_t(value);
    const char bytes[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char((v >> 24) & 0xff)};
    hash.addData(bytes, 4);
}

// A per-class constant: the first four bytes of the MD5 of the class name.
int32_t ClassTag(const QMetaObject* meta)
{
    const QByteArray d = QCryptographicHash::hash(QByteArray(meta->className()), QCryptographicHash::Md5);
    // Without the uchar casts a byte of 0x80 or more could sign-extend and overwrite the higher
    // bytes.
    return int32_t(uint32_t(uchar(d[0])) | uint32_t(uchar(d[1])) << 8 | uint32_t(uchar(d[2])) << 16
                   | uint32_t(uchar(d[3])) << 24);
}

} // namespace

int NextFilterTypeId()
{
    return g_filterTypeCounter.fetch_add(1);
}

void FilterTypeRegistry::RegisterCreator(int typeId, const Creator& creator)
{
    FilterTablesOf().creators[typeId] = creator;
}

void FilterTypeRegistry::AddApplicability(ActiveObjectType type, int typeId)
{
    FilterTablesOf().applicability[type].insert(typeId);
}

const std::set<int>* FilterTypeRegistry::Applicable(ActiveObjectType type)
{
    const auto& a = FilterTablesOf().applicability;
    auto it = a.find(type);
    // Null means nothing was registered for the class. The pointer refers into the map itself, and
    // adding other classes does not invalidate it.
    return it == a.end() ? nullptr : &it->second;
}

IFilter* CreateFilter(int typeId)
{
    const auto& c = FilterTablesOf().creators;
    auto it = c.find(typeId);
    // Calling an empty boost::function throws, so an empty creator counts as a missing one.
    if (it == c.end() || !it->second)
        return nullptr;
    return it->second();
}

// ---------------------------------------------------------------- FilterList

FilterList::FilterList()
    : QObject(nullptr)
{
    // Queued signal connections need the type registered by name to carry a set as an argument;
    // the static does this once.
    static const int setType = qRegisterMetaType<std::set<int>>("std::set<int>");
    (void)setType;
}

FilterList::FilterList(const FilterList& other)
    : QObject(nullptr)
{
    Assign(other);
}

FilterList::~FilterList()
{
    filters_.clear();
    excluded_.clear();
    seenClasses_.clear();
}

void FilterList::Assign(const FilterList& other)
{
    if (&other == this)
        return;
    seenClasses_ = other.seenClasses_;
    filters_.clear();
    // Cloning gives each list its own selection; shared pointers would let a change in one list
    // show in the other.
    for (const auto& kv : other.filters_)
        filters_[kv.first] = IFilterPtr(kv.second->Clone());
}

bool FilterList::IsAnyActive() const
{
    for (const auto& kv : filters_)
        if (kv.second->IsActive())
            return true;
    return false;
}

std::set<int> FilterList::UpdateFromObject(IActiveObject* object)
{
    std::set<int> changed;
    if (!object)
        return changed;
    const ActiveObjectType type = object->Type();
    const std::set<int>* applicable = FilterTypeRegistry::Applicable(type);
    if (!applicable)
        return changed;
    // The insert succeeds only for the first object of a class, so its filters are created once. A
    // type already present through another class keeps its filter and selection.
    if (seenClasses_.insert(type).second) {
        for (int t : *applicable) {
            if (excluded_.count(t) || filters_.count(t))
                continue;
            IFilter* f = CreateFilter(t);
            if (!f)
                continue;
            filters_[t] = IFilterPtr(f);
            changed.insert(t);
        }
    }
    // Runs for the first object too, so filters just created also learn from it.
    for (int t : *applicable) {
        if (excluded_.count(t))
            continue;
        auto it = filters_.find(t);
        if (it == filters_.end())
            continue;
        if (it->second->UpdateFromObject(object))
            changed.insert(t);
    }
    return changed;
}

bool FilterList::Accepts(IActiveObject* object) const
{
    if (!object)
        return false;
    const std::set<int>* applicable = FilterTypeRegistry::Applicable(object->Type());
    if (!applicable)
        return false;
    // Active filters combine with AND, and one that does not apply to the class rejects the
    // object. With none active, any object of a registered class passes.
    for (const auto& kv : filters_) {
        if (!kv.second->IsActive())
            continue;
        if (!applicable->count(kv.first))
            return false;
        if (!kv.second->Accepts(object))
            return false;
    }
    return true;
}

void FilterList::NarrowIds(ActiveObjectType type, QList<int>& ids) const
{
    const std::set<int>* applicable = FilterTypeRegistry::Applicable(type);
    if (!applicable) {
        ids.clear();
        return;
    }
    for (const auto& kv : filters_) {
        if (!kv.second->IsActive())
            continue;
        if (!applicable->count(kv.first)) {
            ids.clear();
            return;
        }
        kv.second->NarrowIds(type, ids);
        // No later filter needs asking once the ids are used up.
        if (ids.isEmpty())
            return;
    }
}

const FilterList::Filters& FilterList::GetFilters() const
{
    return filters_;
}

void FilterList::Clear()
{
    FilterList empty;
    // Forgetting the seen classes lets the next object of each class create its filters again;
    // exclusions stay.
    seenClasses_ = empty.seenClasses_;
    filters_.clear();
}

void FilterList::ResetAll()
{
    for (auto& kv : filters_)
        kv.second->Reset();
}

void FilterList::Exclude(int typeId)
{
    excluded_.insert(typeId);
}

QString FilterList::StateKey(const FilterList& list)
{
    QCryptographicHash hash(QCryptographicHash::Md4);
    FeedInt(hash, ClassTag(list.metaObject()));
    // Only chosen options are hashed, so a filter with none chosen gives the same key as no
    // filter. The ordered map keeps the type order stable.
    for (const auto& kv : list.filters_) {
        const int typeId = kv.second->TypeId();
        for (const FilterItem& item : kv.second->Items()) {
            if (!item.value)
                continue;
            FeedInt(hash, typeId);
            FeedInt(hash, item.id);
            const char one = 1;
            hash.addData(&one, 1);
        }
    }
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace System
