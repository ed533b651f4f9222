/*
 * Feeds each non-null object that the loader delivers to UpdateFromObject and announces the set of
 * changes when it is not empty.
 */
#include "System/ASyncLoader.h"
#include "System/FilterList.h"

namespace System {

ASyncFilterList::ASyncFilterList(ASyncActiveObjectLoader* source)
    : source_(source)
{
    // Comes before the connect, because a queued delivery needs the argument's meta-type.
    RegisterActiveObjectMetaType();
    if (source_)
        connect(source_, SIGNAL(SignalNewObject(System::IActiveObjectPtr)), this,
                SLOT(OnNewObject(System::IActiveObjectPtr)), Qt::AutoConnection);
}

void ASyncFilterList::OnNewObject(System::IActiveObjectPtr object)
{
    if (!object)
        return;
    const std::set<int> changed = UpdateFromObject(object.get());
    if (!changed.empty())
        Q_EMIT SignalFilterListChanged(changed);
}

} // namespace System
