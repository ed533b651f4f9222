#include "System/ComponentBase.h"

#include <atomic>
#include <utility>

namespace System {
namespace {

// Set once the registry's statics are being destroyed at exit: holders that go
// after that (module lists, children of deleted components) have nothing left
// to take their components out of.
std::atomic<bool> g_registryGone{false};

struct Registry {
    std::map<int, NVComponentBase::Record> table;
    int counter = 0;

    ~Registry()
    {
        g_registryGone = true;
        // Dropping the owners deactivates and deletes the components still active.
        std::map<int, NVComponentBase::Record> records;
        records.swap(table);
        records.clear();
    }
};

QReadWriteLockEx& LockAStorage()
{
    static QReadWriteLockEx lock(QReadWriteLockEx::Recursive);
    return lock;
}

QReadWriteLockEx& LockBStorage()
{
    static QReadWriteLockEx lock(QReadWriteLockEx::Recursive);
    return lock;
}

Registry& RegistryStorage()
{
    static Registry registry;
    return registry;
}

// Built during static initialisation, the locks before the table, so that the
// table goes first at exit.
const bool kRegistryBuilt = (LockAStorage(), LockBStorage(), RegistryStorage(), true);

} // namespace

QReadWriteLockEx& NVComponentBase::LockA()
{
    (void)kRegistryBuilt;
    return LockAStorage();
}

QReadWriteLockEx& NVComponentBase::LockB()
{
    return LockBStorage();
}

std::map<int, NVComponentBase::Record>& NVComponentBase::ComponentTable()
{
    return RegistryStorage().table;
}

NVComponentBase::NVComponentBase(const std::string& name)
    : QObject(nullptr)
    , name_(name)
{
}

NVComponentBase::~NVComponentBase()
{
    while (!children_.empty())
        children_.pop_front();
}

void NVComponentBase::RegisterComponent()
{
    RegisterInterface<INVComponent>(this);
    registered_ = true;
}

void NVComponentBase::UnregisterComponent()
{
    if (id_ != 0) {
        QWriteLocker lockA(&LockA());
        std::map<int, int>& map = InterfaceMap<INVComponent>();
        auto it = map.find(id_);
        if (it != map.end() && --it->second <= 0)
            map.erase(it);
    }
    registered_ = false;
    while (!children_.empty())
        children_.pop_front();
}

int NVComponentBase::AddComponent(NVComponentBase* child)
{
    ComponentHolderPtr holder = Register(child);
    children_.push_back(holder);
    return child ? child->GetId() : 0;
}

ComponentHolderPtr NVComponentBase::Register(NVComponentBase* component)
{
    if (!component || component->id_ != 0)
        return ComponentHolderPtr();
    ComponentHolderPtr holder;
    {
        QWriteLocker lockB(&LockB());
        Registry& registry = RegistryStorage();
        const int id = ++registry.counter;
        registry.table[id].component = component;
        component->id_ = id;
        holder.reset(new ComponentHolder(id));
    }
    // Should either step throw, the holder goes with the exception and takes
    // the new component out of the registry again.
    component->Initialize();
    Q_EMIT component->SignalRegisterComponent(component->id_);
    return holder;
}

void NVComponentBase::RegisterNames(NVComponentBase* component, const std::set<std::string>& names)
{
    if (!component)
        return;
    QWriteLocker lockB(&LockB());
    auto it = ComponentTable().find(component->GetId());
    if (it == ComponentTable().end())
        return;
    for (const std::string& name : names)
        ++it->second.names[name];
}

bool NVComponentBase::HasAnyName(const Record& record, const std::set<std::string>& names)
{
    for (const std::string& name : names)
        if (record.names.find(name) != record.names.end())
            return true;
    return false;
}

void NVComponentBase::LogActivationFailure(const char* what)
{
    NVLOG(LogFatal, "System::NVComponentBase::ResolveList",
          QStringLiteral("Unhandled exception: %1").arg(QString::fromLocal8Bit(what)));
}

void NVComponentBase::DeleteInstance(NVComponentBase* component)
{
    try {
        component->Deactivate();
        delete component;
    } catch (...) {
    }
}

ComponentHolder::~ComponentHolder()
{
    if (g_registryGone)
        return;
    boost::shared_ptr<NVComponentBase> local;
    {
        QWriteLocker lockB(&NVComponentBase::LockB());
        std::map<int, NVComponentBase::Record>& table = NVComponentBase::ComponentTable();
        auto it = table.find(id_);
        if (it == table.end())
            return;
        NVComponentBase::Record& record = it->second;
        if (record.state == NVComponentBase::StateActive)
            local = record.owner;
        else if (record.state == NVComponentBase::StateRegistered)
            local.reset(record.component); // never activated: plain deletion, no Deactivate
        record.state = NVComponentBase::StateLeaving;
    }
    if (local) {
        try {
            local->UnregisterComponent();
            Q_EMIT local->SignalUnregisterComponent(local->GetId());
        } catch (...) {
        }
    }
    {
        QWriteLocker lockB(&NVComponentBase::LockB());
        NVComponentBase::ComponentTable().erase(id_);
    }
    local.reset();
}

} // namespace System
