/*
 * Makes directory objects, hands them out and opens their screens. Create builds an object from a
 * type and a record number, and GetObject reaches it through the base class, turning exceptions
 * into null. Restore starts instead from a saved text key, resolves its uid to a table and record,
 * and then joins the same path. Initialize fills the type set that Activate and Restore rely on,
 * so it has to run first. Since ids are record numbers of the open data file, ClearCache is tied
 * to that file's closing.
 */
#include "directory/objects/DirectoryManager.h"

#include "core/IDataFile.h"
#include "core/QueryCache.h"
#include "directory/objects/DirectoryFrames.h"
#include "directory/objects/DirectoryGroups.h"
#include "directory/objects/Filters.h"
#include "directory/objects/Organization.h"
#include "directory/objects/Rubrics.h"
#include "directory/objects/WorkSchedule.h"
#include "unicore/exception.h"

#include <climits>

namespace Directory {

namespace {

// Bound on the list of recent warnings. GetAdWarning inserts first and trims afterwards, so the
// list briefly holds 16.
const std::size_t kWarningsKept = 15;

// The table whose records carry uids of a class, to check a key against.
bool TableOfClass(System::ActiveObjectType type, TarnData::table_base* table)
{
    if (!table)
        return false;
    if (type == Organization::StaticType())
        return dynamic_cast<TarnData::tbl_org*>(table) != nullptr;
    if (type == OrganizationFilial::StaticType())
        return dynamic_cast<TarnData::tbl_fil*>(table) != nullptr;
    if (type == Rubric1Type())
        return dynamic_cast<TarnData::tbl_rub1*>(table) != nullptr;
    if (type == Rubric2Type())
        return dynamic_cast<TarnData::tbl_rub2*>(table) != nullptr;
    if (type == Rubric3Type())
        return dynamic_cast<TarnData::tbl_rub3*>(table) != nullptr;
    if (type == RubAdvertisement::StaticType())
        return dynamic_cast<TarnData::tbl_rub3_advertisement*>(table) != nullptr;
    // Types without a branch above, such as groups and Rubric3AliasType, match no table. Restore
    // therefore answers null for them although they are in types_.
    return false;
}

} // namespace

DirectoryManagerPtr GetDirectoryManager()
{
    return System::NVComponentBase::Resolve<DirectoryManager>();
}

// For callers that cannot go on without the manager: absence becomes an exception instead of a
// null pointer.
DirectoryManagerPtr RequireDirectoryManager()
{
    DirectoryManagerPtr manager = GetDirectoryManager();
    if (!manager)
        throw unicore::exception("DirectoryManager is absent");
    return manager;
}

DirectoryManager::DirectoryManager() : System::ActiveObjectFactory<IDirectoryObjectFactory>("DirectoryManager") {}

DirectoryManager::~DirectoryManager()
{
    // Repeated from Deactivate, so that a manager destroyed without it does not leave its raw
    // pointer registered.
    System::IMemoryManagment::UnregisterHandler(this, 1);
    Clear();
}

void DirectoryManager::Initialize()
{
    RegisterFilters();
    // Restore refuses any class not in this set, and the factory names below are derived from it,
    // so a new type must be inserted before that loop.
    types_.insert(Rubric1Type());
    types_.insert(Rubric2Type());
    types_.insert(Rubric3Type());
    types_.insert(Rubric3AliasType());
    types_.insert(Organization::StaticType());
    types_.insert(OrganizationFilial::StaticType());
    types_.insert(OrganizationFilialObjectsGroup::StaticType());
    types_.insert(RubAdvertisement::StaticType());
    std::set<std::string> names;
    for (System::ActiveObjectType type : types_)
        names.insert(System::ActiveObjectFactoryName(type));
    names.insert("directory");
    RegisterComponent();
    RegisterInterfaceAndNames<System::IActiveObjectFactory>(this, names);
    RegisterInterface<IDirectoryObjectFactory>(this);
    RegisterInterface<DirectoryManager>(this);
}

void DirectoryManager::Activate()
{
    SetClasses(types_);
    SetLimit(Rubric1Type(), INT32_MIN);
    SetLimit(Rubric2Type(), INT32_MIN);
    SetLimit(OrganizationFilialObjectsGroup::StaticType(), 0);
    // Cached objects are identified by record numbers, which mean nothing in another data file, so
    // they are dropped before the current one closes.
    ConnectToInterface<Core::IDataFile>(std::set<std::string>(), SIGNAL(SignalDataFileAboutToClose()), this,
                                        SLOT(ClearCache()));
    System::IMemoryManagment::RegisterHandler(this, 1);
}

void DirectoryManager::Deactivate()
{
    System::IMemoryManagment::UnregisterHandler(this, 1);
}

QList<System::IActiveObjectPtr> DirectoryManager::Query(intptr_t, intptr_t, const System::ActiveObjectType&)
{
    return QList<System::IActiveObjectPtr>();
}

// Answers a new object, or null for an unknown type or a failed constructor; when a constructor
// throws, the new expression frees the memory itself. Branch groups are in types_ but are not made
// here: they have no record to be built from and come from NewFilialGroup.
System::IActiveObject* DirectoryManager::Create(const System::ActiveObjectType& type, const System::ActiveObjectId& id)
{
    try {
        if (type == Rubric1Type())
            return new Rubric1(id);
        if (type == Rubric2Type())
            return new Rubric2(id);
        if (type == Rubric3Type())
            return new Rubric3(id);
        if (type == Rubric3AliasType())
            return new Rubric3Alias(id);
        if (type == Organization::StaticType())
            return new Organization(id, true);
        if (type == OrganizationFilial::StaticType())
            return new OrganizationFilial(id, true);
        if (type == RubAdvertisement::StaticType())
            return new RubAdvertisement(id, true);
    } catch (const std::exception&) {
        // A row without a name, a missing table or a missing factory: no object.
    }
    return nullptr;
}

// Any standard exception from Get ends here, so callers need to test only the pointer.
System::IActiveObjectPtr DirectoryManager::GetObject(const System::ActiveObjectType& type,
                                                    const System::ActiveObjectId& id)
{
    try {
        return Get(type, id);
    } catch (const std::exception&) {
        return System::IActiveObjectPtr();
    }
}

// Lists the rubrics of the first level, the second level, or both for type -1, with the first
// level in front. Any other type gives an empty list, as does a missing cache or table directory.
QList<System::IActiveObjectPtr> DirectoryManager::AllObjects(const System::ActiveObjectType& type)
{
    QList<System::IActiveObjectPtr> result;
    const bool both = type == -1;
    if (!both && type != Rubric1Type() && type != Rubric2Type())
        return result;
    Core::QueryCachePtr cache = Core::GetQueryCache();
    TarnData::table_directory* directory = cache ? cache->Directory() : nullptr;
    if (!directory)
        return result;
    auto scan = [this, &result](TarnData::srv_dictionary_impl* table, System::ActiveObjectType t) {
        if (!table)
            return;
        // Row numbers are collected first and objects made afterwards, so that no object is
        // constructed, with whatever table reads that takes, inside the scan's callback. Rows
        // above INT32_MAX are skipped because object ids are ints.
        std::vector<int> rows;
        table->open_name_scan(
            [&rows](std::uint32_t row, const char16_t*) {
                if (row <= std::uint32_t(INT32_MAX))
                    rows.push_back(int(row));
                return true;
            },
            std::u16string());
        for (int row : rows)
            if (System::IActiveObjectPtr object = GetObject(t, row))
                result.append(object);
    };
    if (both || type == Rubric1Type())
        scan(directory->get_table<TarnData::tbl_rub1>(), Rubric1Type());
    if (both || type == Rubric2Type())
        scan(directory->get_table<TarnData::tbl_rub2>(), Rubric2Type());
    return result;
}

// Cuts the text up to the next bar off its front and answers it trimmed. "A| 42 |x" yields "A" and
// leaves " 42 |x"; the next call yields "42" and leaves "x", and the last one empties the text. An
// empty answer does not prove the end: "|x" gives an empty field and leaves "x".
QString DirectoryManager::TakeNextField(QString& text)
{
    if (text.isEmpty())
        return text;
    const int p = text.indexOf(QLatin1Char('|'));
    if (p < 0) {
        const QString field = text.trimmed();
        text.clear();
        return field;
    }
    const QString field = text.left(p).trimmed();
    text.remove(0, p + 1);
    return field;
}

// Expects a class name and a decimal uid, parted by a bar; fields after these are not read. The
// key is copied because taking fields consumes the text. The class is checked before the uid, so a
// class this manager does not serve costs no lookup.
System::IActiveObjectPtr DirectoryManager::Restore(const QString& key)
{
    QString text = key;
    const QString name = TakeNextField(text);
    if (name.isEmpty())
        return System::IActiveObjectPtr();
    const System::ActiveObjectType type = System::ClassRegistry::GetClassId(name.toStdString(), true);
    if (!types_.count(type))
        return System::IActiveObjectPtr();
    const TarnData::TableRecord found = TakeUidRecord(text);
    // A uid of another table under this class name names nothing.
    if (found.record == 0 || !TableOfClass(type, found.table))
        return System::IActiveObjectPtr();
    try {
        return GetObject(type, int(found.record));
    } catch (const std::exception&) {
        return System::IActiveObjectPtr();
    }
}

// Takes one field off the text and resolves it as a uid. Every failure, whether a malformed
// number, zero, no cache or an exception, gives the same empty record. The field is consumed even
// then.
TarnData::TableRecord DirectoryManager::TakeUidRecord(QString& text)
{
    bool ok = false;
    const qlonglong uid = TakeNextField(text).toLongLong(&ok, 10);
    if (!ok || uid == 0)
        return TarnData::TableRecord();
    Core::QueryCachePtr cache = Core::GetQueryCache();
    if (!cache)
        return TarnData::TableRecord();
    try {
        TarnData::i_query_uid_to_record_ref* query = cache->GetLazyObject();
        if (!query)
            return TarnData::TableRecord();
        // The high 32 bits are the gtk and the low 32 the pk: 120259084295 is 28 times 2^32 plus
        // 7, so gtk 28 and pk 7. Going unsigned first keeps the sign of a negative number from
        // being shifted into the gtk.
        const uint64_t u = uint64_t(uid);
        const TarnData::TableRecord found =
            query->resolve(TarnData::RecordRef(uint32_t(u >> 32), int32_t(uint32_t(u & 0xffffffffu))));
        // Record 0 means not found, and a number above INT32_MAX would not survive the cast to an
        // int id in Restore.
        if (found.record == 0 || found.record > std::uint32_t(INT32_MAX) || !found.table)
            return TarnData::TableRecord();
        return found;
    } catch (const std::exception&) {
        return TarnData::TableRecord();
    }
}

// Sorts mixed objects into at most three groups, in the fixed order organisations and branches,
// third-level rubrics, everything else. Nulls are skipped and empty groups left out. First- and
// second-level rubrics count as everything else.
QList<System::IActiveObjectPtr> DirectoryManager::Group(QList<System::IActiveObjectPtr> objects)
{
    boost::shared_ptr<OrganizationObjectsGroup> organizations(new OrganizationObjectsGroup());
    boost::shared_ptr<RubricsObjectsGroup> rubrics(new RubricsObjectsGroup());
    boost::shared_ptr<System::UntypedObjectsGroup> others(new System::UntypedObjectsGroup());
    for (const System::IActiveObjectPtr& object : objects) {
        if (!object)
            continue;
        // The target's type decides the group, but the object itself is added, so a wrapper stays
        // in the list.
        System::IActiveObject* target = object->Target();
        const System::ActiveObjectType type = target ? target->Type() : object->Type();
        if (type == OrganizationFilial::StaticType() || type == Organization::StaticType())
            organizations->AddObject(object);
        else if (type == Rubric3Type())
            rubrics->AddObject(object);
        else
            others->AddObject(object);
    }
    QList<System::IActiveObjectPtr> result;
    if (organizations->Count() > 0)
        result.append(organizations);
    if (rubrics->Count() > 0)
        result.append(rubrics);
    if (others->Count() > 0)
        result.append(others);
    return result;
}

bool DirectoryManager::OnLowMemory(int level)
{
    // At other levels the short circuit keeps ReleaseAll from running, and the answer is false.
    return level == 1 && ReleaseAll();
}

// Empties the three caches filled from the data file: objects, warning texts and work schedules.
// warningLock_ is held only for the warnings.
void DirectoryManager::ClearCache()
{
    Clear();
    {
        std::lock_guard<std::recursive_mutex> lock(warningLock_);
        warnings_.clear();
    }
    WorkScheduleCache::Instance().Clear();
}

// Answers a warning text through a small list ordered by last use, newest in front. An id that
// cannot be found gives an empty string and is not remembered, so the next request searches again.
QString DirectoryManager::GetAdWarning(int id)
{
    if (id == 0)
        return QString();
    std::lock_guard<std::recursive_mutex> lock(warningLock_);
    for (auto it = warnings_.begin(); it != warnings_.end(); ++it) {
        if (it->first == id) {
            // Splicing relinks the node without copying the text, and makes this warning the last
            // to be dropped.
            warnings_.splice(warnings_.begin(), warnings_, it);
            return warnings_.front().second;
        }
    }
    Core::QueryCachePtr cache = Core::GetQueryCache();
    // A negative id must stop here, because seek takes an unsigned number and -1 would turn into
    // 4294967295.
    if (!cache || id < 0)
        return QString();
    auto* query = cache->GetAnyQuery<TarnData::tbl_ad_warnings, TarnData::tbl_ad_warnings::i_query>(
        [](TarnData::tbl_ad_warnings& table) {
            TarnData::tbl_ad_warnings::i_query* q = nullptr;
            TarnData::tbl_ad_warnings::create_query(table, &q);
            return q;
        });
    if (!query || !query->seek(std::uint32_t(id)))
        return QString();
    // With 15 warnings kept, the new one makes 16 and the entry at the back, unused for longest,
    // goes. The front is never the one removed, so returning it below is sound.
    warnings_.emplace_front(id, WideText(query->warning()));
    if (warnings_.size() > kWarningsKept)
        warnings_.pop_back();
    return warnings_.front().second;
}

QList<int> DirectoryManager::KeptWarningIds()
{
    std::lock_guard<std::recursive_mutex> lock(warningLock_);
    QList<int> ids;
    for (const auto& w : warnings_)
        ids.append(w.first);
    return ids;
}

QString DirectoryManager::WarningText(int id)
{
    if (id == 0)
        return QString();
    DirectoryManagerPtr manager = GetDirectoryManager();
    return manager ? manager->GetAdWarning(id) : QString();
}

// Makes the organisation's branches, or only those flagged alwaysShown. Branches that cannot be
// made are left out, so the list may be shorter than the records.
QList<OrganizationFilialPtr> DirectoryManager::GetFilials(Organization& organization, bool onlyAlwaysShown)
{
    QList<OrganizationFilialPtr> list;
    organization.EnsureCard();
    for (const auto& kv : organization.FilialRecords()) {
        // The card has to be ensured before the flag is read on the next line, otherwise the
        // filter could judge a record that is not yet filled.
        OrganizationFilial::EnsureCard(*kv.second);
        if (onlyAlwaysShown && !kv.second->alwaysShown)
            continue;
        if (auto filial = boost::dynamic_pointer_cast<OrganizationFilial>(GetObject(OrganizationFilial::StaticType(), kv.first)))
            list.append(filial);
    }
    return list;
}

boost::shared_ptr<OrganizationFilialObjectsGroup> DirectoryManager::NewFilialGroup()
{
    OrganizationFilialObjectsGroup* group = new OrganizationFilialObjectsGroup();
    // A null answer means the group was not taken over, so it is still ours to delete. Once
    // adopted it belongs to the shared pointer and must not be deleted here.
    System::IActiveObjectPtr adopted = Adopt(group);
    if (!adopted) {
        delete group;
        return boost::shared_ptr<OrganizationFilialObjectsGroup>();
    }
    return boost::dynamic_pointer_cast<OrganizationFilialObjectsGroup>(adopted);
}

void DirectoryManager::OpenOrganizationFilials(int organizationId)
{
    auto organization = boost::dynamic_pointer_cast<Organization>(GetObject(Organization::StaticType(), organizationId));
    if (!organization)
        return;
    // A plainly constructed group would not do: Activate below finds the group through the
    // manager, which must have adopted it.
    boost::shared_ptr<OrganizationFilialObjectsGroup> group = NewFilialGroup();
    if (!group)
        return;
    // Only ids are stored, so opening a large organisation builds no branch objects at this point.
    for (int id : organization->FilialIds())
        group->AddItem(OrganizationFilialObjectsGroup::FilialItem(id));
    group->Activate();
}

bool DirectoryManager::OpenRubric1(int id)
{
    System::PropertyList parameters;
    parameters.Set<int>("rubric1_id", id);
    return SwitchToScreen<IRubric1r3Frame>(parameters, 1);
}

bool DirectoryManager::OpenRubric2(int id)
{
    System::PropertyList parameters;
    parameters.Set<int>("rubric_id", id);
    // Ids are record numbers within one table, so the same number can occur at both rubric levels;
    // the type tells the screen which is meant. The hash for id 12 is "rub12".
    parameters.Set<int>("rubric_type", Rubric2Type());
    parameters.Set<QString>("hash", QStringLiteral("rub%1").arg(id));
    return SwitchToScreen<IOrganizationListFrame>(parameters, 1);
}

bool DirectoryManager::OpenRubric3(int id)
{
    System::PropertyList parameters;
    parameters.Set<int>("rubric_id", id);
    parameters.Set<int>("rubric_type", Rubric3Type());
    parameters.Set<QString>("hash", QStringLiteral("rub%1").arg(id));
    // Set for third-level rubrics only; OpenRubric2 leaves the property out of its list.
    parameters.Set<int>("behavior", 64);
    return SwitchToScreen<IOrganizationListFrame>(parameters, 1);
}

bool DirectoryManager::OpenFilial(int id)
{
    System::PropertyList parameters;
    // The id is passed on unchecked: the answer tells whether the screen was switched to, not
    // whether such a branch exists.
    parameters.Set<int>("filial_id", id);
    return SwitchToScreen<IOrganizationFilialFrame>(parameters, 1);
}

} // namespace Directory
