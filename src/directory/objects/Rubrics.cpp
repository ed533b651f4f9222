/*
 * Serves a three-level rubric tree, with its organisation lists and adverts, from the query cache
 * of the current data file. A rubric reads its name in its constructor and refuses to exist
 * without one, while child rows, organisations and adverts are read at first request and then
 * kept. Children of one parent are consecutive rows, so a single lookup of the parent yields the
 * whole range. Child rubric objects come from the directory manager or a factory instead of being
 * constructed here. The rubric lists share one mutex; alias captions and advert fields use two
 * others.
 */
#include "directory/objects/Rubrics.h"

#include "database/tbl_indexes.h"
#include "directory/objects/DirectoryManager.h"
#include "unicore/exception.h"

#include <QCoreApplication>

#include <algorithm>
#include <climits>
#include <map>
#include <stdexcept>

namespace Directory {

namespace {

// Guards the lazy lists of all rubric objects. It is recursive, so a thread building one list can
// read another without blocking itself.
std::recursive_mutex& ListMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

std::recursive_mutex& AdvertMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

std::recursive_mutex& AliasMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

// Null when no data file is registered, so callers test the result.
Core::QueryCachePtr CurrentCache()
{
    auto dataFile = System::NVComponentBase::Resolve<Core::IDataFile>();
    return dataFile ? dataFile->GetQueryCache() : Core::QueryCachePtr();
}

// A missing cache and a non-positive id both give an empty name, which the rubric constructors
// turn into an exception.
template <class Slot>
QString ReadName(int id)
{
    Core::QueryCachePtr cache = CurrentCache();
    if (!cache || id <= 0)
        return QString();
    return WideText(cache->GetQuery<Slot>()->name(std::uint32_t(id)));
}

// The rows first .. first + count - 1 of a parent range; empty when none.
template <class Slot>
std::vector<int> ChildRange(Core::QueryCache& cache, int parent)
{
    std::vector<int> rows;
    if (parent <= 0)
        return rows;
    TarnData::i_query_parent* query = cache.GetQuery<Slot>();
    // find() gives the first child row, or 0 for none; count() then refers to this lookup, so the
    // two calls must stay in this order.
    const std::uint32_t first = query->find(std::uint32_t(parent));
    if (first == 0)
        return rows;
    const std::uint32_t count = query->count();
    // With first 10 and count 3 the rows are 10, 11 and 12. The second bound ends the loop before
    // a row number could turn negative as an int.
    for (std::uint32_t i = 0; i < count && first + i <= std::uint32_t(INT32_MAX); ++i)
        rows.push_back(int(first + i));
    return rows;
}

// Texts shown to the user, in the translation context they are looked up in.
struct RubricText {
    Q_DECLARE_TR_FUNCTIONS(QObject)
};

} // namespace

const System::ActiveObjectType& Rubric1Type()
{
    static const System::ActiveObjectType type = System::ClassRegistry::GetClassId("inf:rub1");
    return type;
}

const System::ActiveObjectType& Rubric2Type()
{
    static const System::ActiveObjectType type = System::ClassRegistry::GetClassId("inf:rub2");
    return type;
}

const System::ActiveObjectType& Rubric3Type()
{
    static const System::ActiveObjectType type = System::ClassRegistry::GetClassId("inf:rub3");
    return type;
}

const System::ActiveObjectType& Rubric3AliasType()
{
    static const System::ActiveObjectType type =
        System::ClassRegistry::GetClassId(Core::InfTypePrefix() + TarnData::tbl_rub3_alias::table_name());
    return type;
}

// ------------------------------------------------------------ record lookups

void FillOrganizationFilials(std::vector<OrgInfo>& records)
{
    if (records.empty())
        return;
    Core::QueryCachePtr cache = CurrentCache();
    if (!cache)
        return;
    TarnData::tbl_fil::i_query_org* query = cache->GetQuery<Core::QuerySlot::FilOrg>();
    for (OrgInfo& r : records) {
        if (r.org <= 0)
            continue;
        const std::uint32_t first = query->find(std::uint32_t(r.org));
        if (first == 0 || first > std::uint32_t(INT32_MAX))
            continue;
        r.fil = int32_t(first);
        // count() belongs to the latest find(), so it is read before the loop looks up the next
        // organisation. The cap keeps a large unsigned count from turning negative.
        r.count = int32_t(std::min<std::uint32_t>(query->count(), INT32_MAX));
    }
}

void LoadRubricAdPositions(int rubric, std::vector<std::pair<int, int>>& out)
{
    if (rubric <= 0)
        return;
    Core::QueryCachePtr cache = CurrentCache();
    if (!cache)
        return;
    auto* query = cache->GetAnyQuery<TarnData::tbl_adprop, TarnData::tbl_adprop::i_query_adpropscan>(
        [](TarnData::tbl_adprop& table) {
            TarnData::tbl_adprop::i_query_adpropscan* q = nullptr;
            TarnData::tbl_adprop::create_query_adpropscan(table, &q);
            return q;
        });
    if (!query || !query->first(std::uint32_t(rubric)))
        return;
    // first() has already placed the query on a matching row, so the body runs before next();
    // looping on next() alone would lose the first pair.
    do {
        out.emplace_back(int(query->org()), int(query->ad_listpos()));
    } while (query->next());
}

void LoadRubricAdvertisementIds(int rubric, std::vector<int>& out)
{
    if (rubric <= 0)
        return;
    Core::QueryCachePtr cache = CurrentCache();
    if (!cache)
        return;
    auto* query = cache->GetAnyQuery<TarnData::tbl_rub3_advertisement,
                                     TarnData::tbl_rub3_advertisement::i_query_rub_advertisement>(
        [](TarnData::tbl_rub3_advertisement& table) {
            TarnData::tbl_rub3_advertisement::i_query_rub_advertisement* q = nullptr;
            TarnData::tbl_rub3_advertisement::create_query_rub_advertisement(table, &q);
            return q;
        });
    if (!query || !query->first(std::uint32_t(rubric)))
        return;
    do {
        out.push_back(int(query->record()));
    } while (query->next());
}

// ---------------------------------------------------------------- rubrics

Rubric1::Rubric1(int id) : id_(id)
{
    name_ = ReadName<Core::QuerySlot::Rub1Name>(id);
    // Reached for a missing cache as well as for a bad id, since ReadName returns an empty string
    // for both.
    if (name_.isEmpty())
        throw std::invalid_argument("invalid rubric1 object id");
}

QString Rubric1::Kind() const
{
    return RubricText::tr("rubric1");
}

void Rubric1::Activate()
{
    System::ReportActiveObjectActivation(this);
    if (DirectoryManagerPtr manager = GetDirectoryManager())
        manager->OpenRubric1(id_);
}

// The objects are fetched with ListMutex held, and rubric2_ is set only after the loop, so an
// exception on the way leaves it unset and the next call starts again.
QList<boost::shared_ptr<Rubric2>> Rubric1::Rubric2List() const
{
    std::lock_guard<std::recursive_mutex> lock(ListMutex());
    if (rubric2_)
        return *rubric2_;
    QList<boost::shared_ptr<Rubric2>> list;
    if (Core::QueryCachePtr cache = CurrentCache()) {
        const std::vector<int> rows = ChildRange<Core::QuerySlot::Rub2Rub1>(*cache, id_);
        if (!rows.empty()) {
            // The manager is required only when there are child rows, so a rubric without children
            // can be listed without one.
            DirectoryManagerPtr manager = RequireDirectoryManager();
            for (int row : rows)
                if (auto r = boost::dynamic_pointer_cast<Rubric2>(manager->GetObject(Rubric2Type(), row)))
                    list.append(r);
        }
    }
    rubric2_.reset(new QList<boost::shared_ptr<Rubric2>>(list));
    return list;
}

// Walks two levels of ranges: if second-level rows 4 and 5 have the children 20 to 21 and 22, the
// ids start as 20, 21, 22 and are then reordered by name.
QList<int> Rubric1::Rubric3Ids() const
{
    std::lock_guard<std::recursive_mutex> lock(ListMutex());
    if (rubric3_)
        return *rubric3_;
    QList<int> ids;
    if (Core::QueryCachePtr cache = CurrentCache()) {
        for (int r2 : ChildRange<Core::QuerySlot::Rub2Rub1>(*cache, id_))
            for (int r3 : ChildRange<Core::QuerySlot::Rub3Rub2>(*cache, r2))
                ids.append(r3);
        TarnData::srv_dictionary_impl::i_query* names = nullptr;
        // Names serve only the ordering here, so if opening their query throws, the ids are still
        // returned, in table order.
        try {
            names = cache->GetQuery<Core::QuerySlot::Rub3Name>();
        } catch (const std::exception&) {
            names = nullptr;
        }
        if (names) {
            // Each name is fetched once before sorting, so comparisons need no lookups. The order
            // follows character codes, not the locale, and ids with equal names keep their table
            // order.
            std::vector<std::pair<QString, int>> named;
            for (int id : ids)
                named.emplace_back(WideText(names->name(std::uint32_t(id))), id);
            std::stable_sort(named.begin(), named.end(),
                             [](const std::pair<QString, int>& a, const std::pair<QString, int>& b) {
                                 return QString::compare(a.first, b.first, Qt::CaseSensitive) < 0;
                             });
            ids.clear();
            for (const auto& n : named)
                ids.append(n.second);
        }
    }
    rubric3_.reset(new QList<int>(ids));
    return ids;
}

Rubric2::Rubric2(int id) : id_(id)
{
    name_ = ReadName<Core::QuerySlot::Rub2Name>(id);
    if (name_.isEmpty())
        throw std::invalid_argument("invalid rubric2 object id");
}

QString Rubric2::Kind() const
{
    return RubricText::tr("rubric2");
}

void Rubric2::Activate()
{
    System::ReportActiveObjectActivation(this);
    if (DirectoryManagerPtr manager = GetDirectoryManager())
        manager->OpenRubric2(id_);
}

// Only the ids are kept; the objects are requested anew on each call. The ids are copied under the
// lock and the factory is called after its release, so object creation does not run under this
// method's lock. The set makes the order ascending by id.
QList<boost::shared_ptr<Rubric3>> Rubric2::Rubric3List() const
{
    std::set<int> ids;
    {
        std::lock_guard<std::recursive_mutex> lock(ListMutex());
        if (!loaded_) {
            if (Core::QueryCachePtr cache = CurrentCache())
                for (int r3 : ChildRange<Core::QuerySlot::Rub3Rub2>(*cache, id_))
                    rubric3_.insert(r3);
            loaded_ = true;
        }
        ids = rubric3_;
    }
    QList<boost::shared_ptr<Rubric3>> list;
    System::IActiveObjectFactoryPtr factory = System::GetActiveObjectFactory(Rubric3Type());
    for (int id : ids)
        list.append(factory ? boost::dynamic_pointer_cast<Rubric3>(factory->GetObject(Rubric3Type(), id))
                            : boost::shared_ptr<Rubric3>());
    return list;
}

Rubric3::Rubric3(int id) : id_(id)
{
    name_ = ReadName<Core::QuerySlot::Rub3Name>(id);
    if (name_.isEmpty())
        throw std::invalid_argument("invalid rubric3 object id");
}

QString Rubric3::Kind() const
{
    return RubricText::tr("rubric3");
}

void Rubric3::Activate()
{
    System::ReportActiveObjectActivation(this);
    if (DirectoryManagerPtr manager = GetDirectoryManager())
        manager->OpenRubric3(id_);
}

// The returned reference points into this object and stays valid as long as the rubric lives,
// because organizations_ is set once under the lock and not replaced afterwards.
const std::vector<OrgInfo>& Rubric3::Organizations() const
{
    std::lock_guard<std::recursive_mutex> lock(ListMutex());
    if (organizations_)
        return *organizations_;
    std::vector<OrgInfo> list;
    if (Core::QueryCachePtr cache = CurrentCache()) {
        if (TarnData::index_cursor* cursor = cache->GetIndexCursor<TarnData::idx_rub_to_org>()) {
            if (cursor->seek(std::uint32_t(id_))) {
                // Drops repeats that follow each other: index values 5, 5, 8 give 5 and 8. The
                // 64-bit start value of -1 cannot equal any unsigned 32-bit organisation, so the
                // first row is not mistaken for a repeat.
                int64_t previous = -1;
                do {
                    const std::uint32_t org = cursor->value();
                    if (int64_t(org) != previous && org <= std::uint32_t(INT32_MAX))
                        list.emplace_back(int32_t(org), 0, 0);
                    previous = org;
                } while (cursor->next());
            }
        }
        FillOrganizationFilials(list);
        std::vector<std::pair<int, int>> positions;
        LoadRubricAdPositions(id_, positions);
        if (!positions.empty()) {
            std::map<int, int> priority;
            for (const auto& p : positions)
                priority.emplace(p.first, p.second); // the first pair of an organisation counts
            // With organisations 4, 7, 9, 2 and positions 2 for 7 and 1 for 9, the result is 9, 7,
            // 4, 2. Organisations without a position compare as equal, so the stable sort keeps
            // their index order; equal positions fall back to the lower organisation id.
            std::stable_sort(list.begin(), list.end(), [&priority](const OrgInfo& a, const OrgInfo& b) {
                auto pa = priority.find(a.org), pb = priority.find(b.org);
                if (pa == priority.end())
                    return false;
                if (pb == priority.end())
                    return true;
                if (pa->second != pb->second)
                    return pa->second < pb->second;
                return a.org < b.org;
            });
        }
    }
    organizations_.reset(new std::vector<OrgInfo>(std::move(list)));
    return *organizations_;
}

// A negative limit returns all adverts, 0 returns none, and 2 returns the first two of five. The
// full list is cached whatever the limit, so a later call may ask for more.
std::vector<int> Rubric3::AdvertisementIds(int limit) const
{
    std::lock_guard<std::recursive_mutex> lock(ListMutex());
    // A separate flag is needed because an empty ads_ is also a valid loaded result, and the
    // loader appends, so a second run would double the rows.
    if (!adsLoaded_) {
        LoadRubricAdvertisementIds(id_, ads_);
        adsLoaded_ = true;
    }
    if (limit >= 0 && ads_.size() > std::size_t(limit))
        return std::vector<int>(ads_.begin(), ads_.begin() + limit);
    return ads_;
}

// Unlike the rubrics, an alias reads its text on demand, so its constructor accepts any id; a
// non-positive id or a missing cache gives an empty caption.
QString Rubric3Alias::Caption() const
{
    EnsureLazy(nameFlag_, AliasMutex(), [this] {
        name_ = QStringLiteral("");
        Core::QueryCachePtr cache = CurrentCache();
        if (!cache || id_ <= 0)
            return;
        auto* query = cache->GetAnyQuery<TarnData::tbl_rub3_alias, TarnData::srv_alias_table_impl::i_query_alias>(
            [](TarnData::tbl_rub3_alias& table) { return table.create_query_alias(); });
        if (query)
            name_ = WideText(query->alias_text(std::uint32_t(id_)));
    });
    return name_;
}

// ---------------------------------------------------------------- adverts

RubAdvertisement::RubAdvertisement(int id, bool) : id_(id) {}

// A non-positive id or a missing cache leaves the defaults, organisation 0 and empty texts,
// whereas a row that cannot be found raises an exception. The getters call this before touching
// the fields.
void RubAdvertisement::EnsureLoaded() const
{
    EnsureLazy(loaded_, AdvertMutex(), [this] {
        if (id_ <= 0)
            return;
        Core::QueryCachePtr cache = Core::GetQueryCache();
        if (!cache)
            return;
        auto* query = cache->GetAnyQuery<TarnData::tbl_rub3_advertisement, TarnData::tbl_rub3_advertisement::i_query>(
            [](TarnData::tbl_rub3_advertisement& table) {
                TarnData::tbl_rub3_advertisement::i_query* q = nullptr;
                TarnData::tbl_rub3_advertisement::create_query(table, &q);
                return q;
            });
        if (!query)
            return;
        if (!query->seek(std::uint32_t(id_)))
            throw unicore::exception("can't seek to article data");
        // The cap keeps a large unsigned value from turning negative, which Organization() would
        // take for no organisation.
        org_ = int(std::min<std::uint32_t>(query->org(), INT32_MAX));
        caption_ = WideText(query->caption());
        text_ = WideText(query->text());
        warning_ = DirectoryManager::WarningText(int(query->warning()));
    });
}

System::ActiveObjectId RubAdvertisement::Id() const
{
    return id_;
}

QString RubAdvertisement::Kind() const
{
    return RubricText::tr("rubAdvertisement");
}

QString RubAdvertisement::Caption() const
{
    EnsureLoaded();
    return caption_;
}

QString RubAdvertisement::Text() const
{
    EnsureLoaded();
    return text_;
}

QString RubAdvertisement::Warning() const
{
    EnsureLoaded();
    return warning_;
}

int RubAdvertisement::OrganizationId() const
{
    EnsureLoaded();
    return org_;
}

// org_ must be loaded before it is tested, hence the order of the first two steps. A null result
// is not remembered as final, so creation is tried again next time. orgMutex_ is not recursive, so
// creating the organisation must not call back into this method on the same advert.
System::IActiveObjectPtr RubAdvertisement::Organization() const
{
    EnsureLoaded();
    std::lock_guard<std::mutex> lock(orgMutex_);
    if (!organization_ && org_ > 0)
        organization_ = System::CreateActiveObject(System::ClassRegistry::GetClassId("inf:org"), org_);
    return organization_;
}

// An advert has no description of its own and shows that of its organisation, or an empty string
// without one.
QString RubAdvertisement::Description() const
{
    System::IActiveObjectPtr org = Organization();
    return org ? org->Description() : QString();
}

void RubAdvertisement::Activate()
{
    if (System::IActiveObjectPtr org = Organization())
        org->Activate();
}

void RubAdvertisement::ShowOnMap()
{
    if (System::IActiveObjectPtr org = Organization())
        org->ShowOnMap();
}

} // namespace Directory
