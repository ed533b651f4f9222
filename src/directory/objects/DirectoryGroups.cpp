/*
 * Implements the groups that gather directory objects in lists and search results. Each group
 * takes its id from a counter of its own class and its type from the class registry. The
 * organisation group hands its members' ids to the list screen, while the branch group stores ids
 * and turns them into branch objects on demand, under its recursive mutex. To open its screen the
 * branch group must already be held by the directory manager, because it fetches itself from
 * there. The rubric and transport groups supply only their type and texts.
 */
#include "directory/objects/DirectoryGroups.h"

#include "directory/objects/DirectoryFrames.h"
#include "directory/objects/DirectoryManager.h"
#include "directory/objects/MapElements.h"
#include "directory/objects/Organization.h"

#include <QCoreApplication>

#include <atomic>

namespace Directory {

namespace {

// One counter per class, so ids may repeat between classes and a group is identified by type and
// id together. fetch_add answers the old value, so the first group of each class gets 1.
std::atomic<int> g_organizationGroupIds{1};
std::atomic<int> g_filialGroupIds{1};
std::atomic<int> g_rubricGroupIds{1};
std::atomic<int> g_transportGroupIds{1};

// Texts shown to the user, in the translation context they are looked up in.
struct DirectoryGroupText {
    Q_DECLARE_TR_FUNCTIONS(QObject)
};

} // namespace

// ------------------------------------------------------ organisation group

OrganizationObjectsGroup::OrganizationObjectsGroup() : System::ActiveObjectComplexGroup(g_organizationGroupIds.fetch_add(1))
{
}

const System::ActiveObjectType& OrganizationObjectsGroup::StaticType()
{
    // The registry is asked once, on the first call; later calls return the same stored id.
    static const System::ActiveObjectType type = System::ClassRegistry::GetClassId("DirectoryObjectsGroup");
    return type;
}

QString OrganizationObjectsGroup::Kind() const
{
    return DirectoryGroupText::tr("DirectoryObjectsGroup");
}

QString OrganizationObjectsGroup::Caption() const
{
    return DirectoryGroupText::tr("Filials names", "OrganizationObjectsGroup");
}

// Opens the list screen only when the members are all organisations or all branches; any mixture,
// or another kind, goes to the base class. Does nothing for an empty group or when the screen is
// absent.
void OrganizationObjectsGroup::Activate()
{
    const QList<System::IActiveObjectPtr> members = Objects();
    if (members.isEmpty())
        return;
    const QString caption = Subject();
    System::ActiveObjectType kind = 0;
    QList<int> ids;
    bool first = true;
    for (const System::IActiveObjectPtr& member : members) {
        // The target is examined, not the member itself, so an object that stands for another
        // counts as what it stands for.
        System::IActiveObject* target = member ? member->Target() : nullptr;
        const System::ActiveObjectType type = target ? target->Type() : System::kNoActiveObjectType;
        if (first) {
            kind = type;
            first = false;
        }
        // The first member is compared with itself, so only the class test can fail for it. With
        // two organisations followed by a branch, the third member differs and the ids gathered so
        // far are dropped.
        if (type != kind || (kind != Organization::StaticType() && kind != OrganizationFilial::StaticType())) {
            System::ActiveObjectComplexGroup::Activate();
            return;
        }
        ids.append(target->Id());
    }
    auto frame = System::NVComponentBase::Resolve<IOrganizationListFrame>();
    if (!frame)
        return;
    if (kind == Organization::StaticType())
        frame->ShowOrganizations(caption, ids, 48, 0, false);
    else
        frame->ShowFilials(caption, ids, 48, 0, false);
}

// ------------------------------------------------------------ branch group

OrganizationFilialObjectsGroup::FilialItem::FilialItem(const boost::shared_ptr<OrganizationFilial>& object)
    : id(object ? object->Id() : 0), filial(object)
{
}

OrganizationFilialObjectsGroup::OrganizationFilialObjectsGroup()
    : System::ActiveObjectComplexGroup(g_filialGroupIds.fetch_add(1))
{
}

const System::ActiveObjectType& OrganizationFilialObjectsGroup::StaticType()
{
    static const System::ActiveObjectType type = System::ClassRegistry::GetClassId("OrganizationFilialObjectsGroup");
    return type;
}

QString OrganizationFilialObjectsGroup::Kind() const
{
    return DirectoryGroupText::tr("Filials");
}

// Makes the item's branch at first need and tells whether the item is usable. The caller must hold
// mutex_, since the item is changed in place inside items_. When no attached branch can be had,
// the id becomes 0, so that later calls fail at the first test and don't repeat the lookup.
bool OrganizationFilialObjectsGroup::MakeItem(FilialItem& item) const
{
    if (item.id <= 0)
        return false;
    if (item.filial)
        return true;
    try {
        item.filial = GetOrganizationFilial(item.id);
    } catch (const std::exception&) {
        item.filial.reset();
    }
    if (item.filial && item.filial->IsAttached())
        return true;
    item.filial.reset();
    item.id = 0;
    return false;
}

// Stops at the first usable item, so the branches behind it are not built just to get a caption or
// rubrics.
boost::shared_ptr<OrganizationFilial> OrganizationFilialObjectsGroup::FirstFilial() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (FilialItem& item : items_)
        if (MakeItem(item))
            return item.filial;
    return boost::shared_ptr<OrganizationFilial>();
}

// Counting has a side effect: it makes the branch of every item that can have one. For ids 7, 0
// and 9 it answers 2 if both branches exist, whereas ItemCount answers 3.
int OrganizationFilialObjectsGroup::ValidItemCount() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    int count = 0;
    for (FilialItem& item : items_)
        if (MakeItem(item))
            ++count;
    return count;
}

int OrganizationFilialObjectsGroup::ItemCount() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return items_.size();
}

QList<OrganizationFilialObjectsGroup::FilialItem> OrganizationFilialObjectsGroup::Items() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Called for its side effect; the count is ignored. It locks mutex_ a second time on this
    // thread, which is why the mutex has to be recursive. The list returned still contains failed
    // items, with id 0 and no branch, so callers must test filial.
    ValidItemCount();
    return items_;
}

QList<System::IActiveObjectPtr> OrganizationFilialObjectsGroup::Objects() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ValidItemCount();
    QList<System::IActiveObjectPtr> list;
    for (const FilialItem& item : items_) {
        if (!item.filial)
            break;
        list.append(item.filial);
    }
    return list;
}

int OrganizationFilialObjectsGroup::Count() const
{
    return Objects().size();
}

QString OrganizationFilialObjectsGroup::Caption() const
{
    {
        // The lock covers only the read of the name and is released before a branch is made and
        // asked for its own caption.
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (!name_.isEmpty())
            return name_;
    }
    boost::shared_ptr<OrganizationFilial> first = FirstFilial();
    return first ? first->Caption() : QString();
}

void OrganizationFilialObjectsGroup::AddObject(System::IActiveObjectPtr object)
{
    // Objects of other classes, and null, fail the cast and are dropped silently.
    if (auto filial = boost::dynamic_pointer_cast<OrganizationFilial>(object))
        AddItem(FilialItem(filial));
}

void OrganizationFilialObjectsGroup::SetName(const QString& name)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    name_ = name;
}

void OrganizationFilialObjectsGroup::SetSummary(const QString& summary)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    summary_ = summary;
}

QString OrganizationFilialObjectsGroup::Summary() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!summary_.isEmpty())
        return summary_;
    // Counts the stored items without making any branch, so ids that turn out to have none are
    // included: three items read as a total of 3.
    return DirectoryGroupText::tr("Total filials: %1").arg(items_.size());
}

void OrganizationFilialObjectsGroup::AddItems(const QList<FilialItem>& items)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    items_ += items;
}

void OrganizationFilialObjectsGroup::AddItem(const FilialItem& item)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    items_.append(item);
}

QList<System::IActiveObjectPtr> OrganizationFilialObjectsGroup::Rubrics() const
{
    boost::shared_ptr<OrganizationFilial> first = FirstFilial();
    return first ? first->Rubrics() : QList<System::IActiveObjectPtr>();
}

void OrganizationFilialObjectsGroup::Activate()
{
    DirectoryManagerPtr manager = GetDirectoryManager();
    if (!manager)
        return;
    // The screen needs a shared pointer to this group, and the manager is where one is found. Its
    // Create makes no groups, so the lookup depends on the group having been adopted, as
    // NewFilialGroup does.
    auto self = boost::dynamic_pointer_cast<OrganizationFilialObjectsGroup>(manager->GetObject(StaticType(), Id()));
    if (!self)
        return;
    if (auto frame = System::NVComponentBase::Resolve<IOrganizationFilialListFrame>())
        frame->ShowGroup(self);
}

void OrganizationFilialObjectsGroup::ShowOnMap()
{
    // The branches that have a place on the map; the others cannot be shown.
    QList<int> ids;
    boost::shared_ptr<OrganizationFilial> only;
    // Items answers a copy, so mutex_ is not held while positions are read and the map is driven.
    for (const FilialItem& item : Items()) {
        if (!item.filial || !item.filial->HasPosition())
            continue;
        ids.append(item.id);
        only = item.filial;
    }
    if (ids.isEmpty())
        return;
    // The choice goes by branches with a position, not by group size: five branches of which one
    // has a position also end up here. In that case the last one remembered is the only one.
    if (ids.size() == 1) {
        only->ShowOnMap();
        return;
    }
    if (auto element = System::NVComponentBase::Resolve<MapElementOrganization>()) {
        element->SetOrganization(ids);
        element->Show();
    }
}

// ------------------------------------------------------------ rubric group

RubricsObjectsGroup::RubricsObjectsGroup() : System::ActiveObjectComplexGroup(g_rubricGroupIds.fetch_add(1)) {}

const System::ActiveObjectType& RubricsObjectsGroup::StaticType()
{
    static const System::ActiveObjectType type = System::ClassRegistry::GetClassId("RubricsObjectsGroup");
    return type;
}

QString RubricsObjectsGroup::Kind() const
{
    return DirectoryGroupText::tr("RubricsObjectsGroup");
}

QString RubricsObjectsGroup::Caption() const
{
    return DirectoryGroupText::tr("Rubrics");
}

// ---------------------------------------------------- public-transport group

PublicTransportObjectsGroup::PublicTransportObjectsGroup()
    : System::ActiveObjectComplexGroup(g_transportGroupIds.fetch_add(1))
{
}

const System::ActiveObjectType& PublicTransportObjectsGroup::StaticType()
{
    static const System::ActiveObjectType type = System::ClassRegistry::GetClassId("PublicTransportObjectsGroup");
    return type;
}

QString PublicTransportObjectsGroup::Kind() const
{
    return DirectoryGroupText::tr("PublicTransportObjectsGroup");
}

QString PublicTransportObjectsGroup::Caption() const
{
    // This spells out the context that DirectoryGroupText uses. The last argument is Qt's
    // disambiguation and is part of the lookup, so changing it loses the translation.
    return QCoreApplication::translate("QObject", "Public transport", "PublicTransportObjectsGroup");
}

} // namespace Directory
