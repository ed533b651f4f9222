/*
 * Numbers groups, sorts their members and opens the group screen. Activate runs the base
 * activation, then packs members, subject and caption into a state and hands it with the frame to
 * the screen manager; if the frame or the manager is missing, no screen opens. Untyped groups draw
 * their ids from a counter of their own.
 */
#include "System/ActiveObjectGroups.h"

#include "System/ComponentBase.h"

#include <QObject>
#include <algorithm>
#include <atomic>

namespace System {

const char* const kComplexGroupFrameId = "complex_group_frame";

namespace {

// Static initialisation, in this order: the groups' counter, the meta-type
// registration that starts the untyped groups' counter, the class id.
std::atomic<int> g_groupCounter{1};
const int g_untypedMetaType = qRegisterMetaType<UntypedObjectsGroup>("System::UntypedObjectsGroup");
// Must stay below the registration: statics of one file are initialised from top to bottom, and
// read earlier the meta-type id would still be zero.
std::atomic<int> g_untypedCounter{g_untypedMetaType};
ActiveObjectType g_untypedClassId = ClassRegistry::GetClassId("UntypedObjectsGroup");

} // namespace

// fetch_add returns the value before the increment, so successive groups made with -2 get 1, 2, 3.
ActiveObjectComplexGroup::ActiveObjectComplexGroup(int id)
    : id_(id == -2 ? g_groupCounter.fetch_add(1) : id)
{
}

ActiveObjectComplexGroup::~ActiveObjectComplexGroup() = default;

void ActiveObjectComplexGroup::Sort(ActiveObjectLess less)
{
    // Calling an empty boost::function throws, so without a comparison the members keep their
    // order.
    if (!less)
        return;
    // std::sort is not stable: members that compare equal may swap places.
    std::sort(objects_.begin(), objects_.end(),
              [&less](const IActiveObjectPtr& a, const IActiveObjectPtr& b) { return less(a, b); });
}

IScreenFramePtr ActiveObjectComplexGroup::Frame() const
{
    return NVComponentBase::Resolve<IScreenFrame>(kComplexGroupFrameId);
}

void ActiveObjectComplexGroup::Activate()
{
    ActiveObject<IActiveObjectComplexGroup>::Activate();
    IScreenFramePtr frame = Frame();
    if (!frame)
        return;
    PropertyList state;
    state.Set<QList<IActiveObjectPtr>>("complex_group", Objects());
    state.Set<QString>("subject", Subject());
    state.Set<QString>("caption", Caption());
    boost::shared_ptr<IScreenManager> manager = NVComponentBase::Resolve<IScreenManager>();
    if (manager)
        manager->SwitchToFrame(frame, state, 1, QVariant());
}

// Passing an id bypasses the base's counter, so an untyped group can have the same number as
// another group.
UntypedObjectsGroup::UntypedObjectsGroup()
    : ActiveObjectComplexGroup(g_untypedCounter.fetch_add(1))
{
}

QString UntypedObjectsGroup::Kind() const
{
    return QObject::tr("Untyped objects");
}

QString UntypedObjectsGroup::Caption() const
{
    return QObject::tr("Untyped objects");
}

const ActiveObjectType& UntypedObjectsGroup::GetClassIdRef()
{
    return g_untypedClassId;
}

} // namespace System
