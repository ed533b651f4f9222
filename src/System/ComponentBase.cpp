#include "System/ComponentBase.h"

#include <utility>

namespace System {
namespace {

// The registry's statics are made once and never destroyed. A program may
// end through exit() (its display going away, a fatal message) while its
// modules still hold their components and its threads still look components
// up: what the exit handlers would destroy, a holder or a thread could still
// reach. What the registry holds at that moment is left as it is.
struct Registry {
    std::map<int, NVComponentBase::Record> table;
    int counter = 0;
};

QReadWriteLockEx& LockAStorage()
{
    static QReadWriteLockEx* const lock = new QReadWriteLockEx(QReadWriteLockEx::Recursive);
    return *lock;
}

QReadWriteLockEx& LockBStorage()
{
    static QReadWriteLockEx* const lock = new QReadWriteLockEx(QReadWriteLockEx::Recursive);
    return *lock;
}

Registry& RegistryStorage()
{
    static Registry* const registry = new Registry;
    return *registry;
}

} // namespace

QReadWriteLockEx& NVComponentBase::LockA()
{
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
