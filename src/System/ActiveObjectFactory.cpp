/*
 * Turns a class id into a registry name, resolves the factory components registered under it and
 * asks the first one for the object. An optional filter narrows the list to factories that also
 * carry a second name. Without a matching factory the result is an empty pointer, and nothing is
 * kept here between calls but the name prefix.
 */
#include "System/ActiveObjectFactory.h"

namespace System {

namespace {
// Builds the prefix during static initialisation at the latest, not at the first lookup.
[[maybe_unused]] const std::string& g_prefixAtStart = ActiveObjectFactoryPrefix();
} // namespace

const std::string& ActiveObjectFactoryPrefix()
{
    static const std::string prefix = "ActiveObjectFactory:";
    return prefix;
}

std::string ActiveObjectFactoryName(ActiveObjectType type)
{
    return ActiveObjectFactoryPrefix() + std::to_string(type);
}

bool IsRegisteredUnderAny(const QObject* component, const std::set<std::string>& names)
{
    // An empty set matches nothing, whereas an empty filter in GetActiveObjectFactories accepts
    // every factory.
    if (names.empty() || !component)
        return false;
    const INVComponent* c = dynamic_cast<const INVComponent*>(component);
    if (!c)
        return false;
    // The record found below may be read only under this lock, as a leaving component's record is
    // erased under the write lock.
    QReadLocker lock(&NVComponentBase::LockB());
    const auto& table = NVComponentBase::ComponentTable();
    auto it = table.find(c->GetId());
    if (it == table.end())
        return false;
    for (const auto& n : it->second.names)
        if (names.count(n.first))
            return true;
    return false;
}

bool IsRegisteredUnder(const QObject* component, const std::string& name)
{
    return IsRegisteredUnderAny(component, std::set<std::string>{name});
}

QList<IActiveObjectFactoryPtr> GetActiveObjectFactories(ActiveObjectType type, const std::string& filter)
{
    QList<IActiveObjectFactoryPtr> out;
    const std::list<IActiveObjectFactoryPtr> all = NVComponentBase::ResolveList<IActiveObjectFactory>(ActiveObjectFactoryName(type));
    for (const IActiveObjectFactoryPtr& f : all) {
        // The lookup has already activated the factories, so one rejected here stays active.
        if (!filter.empty() && !IsRegisteredUnder(dynamic_cast<const QObject*>(f.get()), filter))
            continue;
        out.append(f);
    }
    return out;
}

IActiveObjectFactoryPtr GetActiveObjectFactory(ActiveObjectType type, const std::string& filter)
{
    const QList<IActiveObjectFactoryPtr> list = GetActiveObjectFactories(type, filter);
    return list.isEmpty() ? IActiveObjectFactoryPtr() : list.first();
}

IActiveObjectPtr CreateActiveObject(ActiveObjectType type, ActiveObjectId id, const std::string& filter)
{
    IActiveObjectFactoryPtr factory = GetActiveObjectFactory(type, filter);
    if (!factory)
        return IActiveObjectPtr();
    return factory->GetObject(type, id);
}

} // namespace System
