#pragma once
// The component base and the process-wide component registry.
//
// Every service and screen is a component: an NVComponentBase (a QObject that
// implements INVComponent). A module creates its components with new and
// enters each with NVComponentBase::Register, keeping the returned
// ComponentHolder; entering gives the component the next id (1, 2, 3, ...) and
// runs its Initialize, which declares the types it is found by
// (RegisterComponent, RegisterInterface<I>) and its names (RegisterNames).
// The first lookup that selects a component runs its Activate; from then on
// the registry owns it and runs Deactivate before deleting it. Releasing the
// last pointer to the holder takes the component out of the registry (a
// component never activated is deleted at once, without Deactivate).
//
// Lookups are by type: ResolveList<I>, Resolve<I>, ResolveFirst<I>,
// ResolveAll<I>. A component may ask for a signal of every present and later
// server of I (ConnectToInterface<I>).
//
// Locks: A guards the interface maps and pending connections, B the
// component table and the id counter; always A before B.
//
// The registry lives as long as the process: its tables and locks are never
// destroyed, and it tears nothing down by itself. A component leaves only
// when its last holder goes while the program runs; what is still held when
// the process ends (through exit(), say, with threads still running) stays
// as it is.
#include "System/Logger.h"
#include "System/qreadwritelock/qreadwritelock_ex.h"
#include "unicore/exception.h"

#include <QObject>

#include <boost/shared_ptr.hpp>

#include <exception>
#include <list>
#include <map>
#include <set>
#include <string>

namespace System {

class IScreenFrame;
class NVComponentBase;

// The component interface, in slot order.
class INVComponent {
public:
    virtual ~INVComponent() = default;
    // Run once, by the first registry lookup that selects the component.
    virtual void Activate() = 0;
    // Run just before an activated component is deleted.
    virtual void Deactivate() = 0;
    // Run right after the component has entered the registry: declares the
    // types it serves and its names; may add child components.
    virtual void Initialize() = 0;
    // Run when the component leaves the registry.
    virtual void UnregisterComponent() = 0;
    virtual int GetId() const = 0;
    virtual std::string GetName() const = 0;
};

// The registry token of one component: whoever keeps a shared pointer to it
// keeps the component registered; the last one going takes it out.
class ComponentHolder {
public:
    explicit ComponentHolder(int id) : id_(id) {}
    ~ComponentHolder();
    ComponentHolder(const ComponentHolder&) = delete;
    ComponentHolder& operator=(const ComponentHolder&) = delete;

    int GetId() const { return id_; }

private:
    int id_;
};

typedef boost::shared_ptr<ComponentHolder> ComponentHolderPtr;

} // namespace System

Q_DECLARE_INTERFACE(System::INVComponent, "INVComponent")

namespace System {

class NVComponentBase : public QObject, public INVComponent {
    Q_OBJECT
    Q_INTERFACES(System::INVComponent)

public:
    explicit NVComponentBase(const std::string& name);
    ~NVComponentBase() override;

    void Deactivate() override {}
    void UnregisterComponent() override;
    int GetId() const override { return id_; }
    std::string GetName() const override { return name_; }

    bool IsRegistered() const { return registered_; }

    // Registers the component under INVComponent; every Initialize calls it first.
    void RegisterComponent();

    // Enters a child component and keeps its holder; returns the child's id.
    int AddComponent(NVComponentBase* child);

    // Enters a component (allocated with new; the registry deletes it when it
    // leaves). A component that already has an id gets an empty holder.
    static ComponentHolderPtr Register(NVComponentBase* component);

    // Adds names under which the component may be looked up.
    static void RegisterNames(NVComponentBase* component, const std::set<std::string>& names);

    // The components serving I that pass the filters (name: empty = any;
    // maxCount: 0 = no limit, otherwise at most that many; id: 0 = any),
    // activating those not yet active. With found given, only tests for a
    // match: sets it and returns an empty list, activating nothing.
    template <class I>
    static std::list<boost::shared_ptr<I>> ResolveList(const std::string& name = std::string(), int maxCount = 0,
                                                      int id = 0, bool* found = nullptr);

    template <class I>
    static boost::shared_ptr<I> Resolve(const std::string& name = std::string());

    template <class I>
    static boost::shared_ptr<I> ResolveFirst(int id);

    template <class I>
    static std::list<boost::shared_ptr<I>> ResolveAll(const std::string& name);

    // A screen looked up by type and name, handed out as its screen interface.
    template <class I>
    static boost::shared_ptr<IScreenFrame> ResolveScreenFrame(const std::string& name);

    // The interface map of I: component id -> times registered under I.
    template <class I>
    static std::map<int, int>& InterfaceMap();

    // One request to connect a signal of every server of an interface.
    struct PendingConnection {
        std::string signal; // with its SIGNAL() prefix
        std::string method; // with its SLOT() or SIGNAL() prefix
        std::set<std::string> names; // empty: any server
        int type = Qt::AutoConnection;
    };

    // Receiver id -> its requests for I, in the order they were made.
    template <class I>
    static std::map<int, std::list<PendingConnection>>& PendingConnections();

    // Enters the component under I and carries out the requests waiting for I.
    template <class I>
    static void RegisterInterface(NVComponentBase* component);

    // Connects signal of every present and later server of I to method of receiver.
    template <class I>
    static void ConnectToInterface(const std::set<std::string>& names, const char* signal,
                                   NVComponentBase* receiver, const char* method,
                                   Qt::ConnectionType type = Qt::AutoConnection);

    template <class I>
    static void RegisterInterfaceAndNames(NVComponentBase* component, const std::set<std::string>& names);

    template <class I>
    static void AddReadyEntries(NVComponentBase* component, const std::string& n1,
                                const std::string& n2 = std::string(), const std::string& n3 = std::string(),
                                const std::string& n4 = std::string(), const std::string& n5 = std::string());

Q_SIGNALS:
    void SignalRegisterComponent(int id);
    void SignalUnregisterComponent(int id);

public:
    // The registry's records and locks; used by the templates above.
    enum RecordState { StateRegistered = 0, StateActive = 1, StateActivating = 2, StateLeaving = 3, StateFailed = 100 };
    struct Record {
        NVComponentBase* component = nullptr;
        int state = StateRegistered;
        boost::shared_ptr<NVComponentBase> owner;
        std::map<std::string, int> names;
    };
    static std::map<int, Record>& ComponentTable();
    static QReadWriteLockEx& LockA();
    static QReadWriteLockEx& LockB();
    // Deleter of the registry's owner: Deactivate, then delete; nothing escapes.
    static void DeleteInstance(NVComponentBase* component);

private:
    // Phase 2 of a lookup: activates the selected components in ascending id
    // order. add() receives each component for the result and answers whether
    // the result is full.
    template <class Add>
    static void ActivateSelected(const std::set<int>& ids, std::set<int>& stale, Add add);
    static bool HasAnyName(const Record& record, const std::set<std::string>& names);
    static void LogActivationFailure(const char* what);

    int id_ = 0;
    bool registered_ = false;
    std::string name_;
    std::list<ComponentHolderPtr> children_;

    friend class ComponentHolder;
};

// Connects a signal of an object known by one of its interfaces (or to it).
template <class I>
bool ConnectInterface(I* sender, const char* signal, const QObject* receiver, const char* method,
                      Qt::ConnectionType type = Qt::AutoConnection)
{
    return QObject::connect(dynamic_cast<QObject*>(sender), signal, receiver, method, type);
}

template <class I>
bool ConnectInterface(const QObject* sender, const char* signal, I* receiver, const char* method,
                      Qt::ConnectionType type = Qt::AutoConnection)
{
    return QObject::connect(sender, signal, dynamic_cast<QObject*>(receiver), method, type);
}

// ---------------------------------------------------------------------------

// Made at the first registration under I and never destroyed, as the rest
// of the registry: a holder that goes while the process exits still finds them.
template <class I>
std::map<int, int>& NVComponentBase::InterfaceMap()
{
    static std::map<int, int>* const map = new std::map<int, int>;
    return *map;
}

template <class I>
std::map<int, std::list<NVComponentBase::PendingConnection>>& NVComponentBase::PendingConnections()
{
    static std::map<int, std::list<PendingConnection>>* const map = new std::map<int, std::list<PendingConnection>>;
    return *map;
}

template <class Add>
void NVComponentBase::ActivateSelected(const std::set<int>& ids, std::set<int>& stale, Add add)
{
    QWriteLocker lockA(&LockA());
    QWriteLocker lockB(&LockB());
    std::map<int, Record>& table = ComponentTable();
    for (int id : ids) {
        auto it = table.find(id);
        if (it == table.end()) {
            stale.insert(id);
            continue;
        }
        if (it->second.state >= StateLeaving) {
            // Failed or leaving since it was collected (an earlier activation of
            // this phase, or another thread, got there first): invisible from now
            // on, and never activated again.
            continue;
        }
        if (it->second.owner) {
            // Activated meanwhile by another lookup: it is found all the same.
            if (add(it->second.owner))
                break;
            continue;
        }
        NVComponentBase* component = it->second.component;
        try {
            if (it->second.state == StateActivating)
                throw unicore::exception("Cyclic component initialization");
            it->second.state = StateActivating;
            component->Activate();
            // Activate may have entered or released components: find the record again.
            it = table.find(id);
            if (it == table.end())
                continue;
            it->second.owner = boost::shared_ptr<NVComponentBase>(component, &NVComponentBase::DeleteInstance);
            it->second.state = StateActive;
            if (add(it->second.owner))
                break;
        } catch (const std::exception& e) {
            LogActivationFailure(e.what());
            it = table.find(id);
            if (it != table.end())
                it->second.state = StateFailed;
        }
    }
}

template <class I>
std::list<boost::shared_ptr<I>> NVComponentBase::ResolveList(const std::string& name, int maxCount, int id,
                                                            bool* found)
{
    std::list<boost::shared_ptr<I>> result;
    std::set<int> activate, stale;
    if (found)
        *found = false;
    const size_t limit = maxCount > 0 ? size_t(maxCount) : 0;
    // A candidate whose conversion to I fails is not put in the result.
    auto add = [&result, limit](const boost::shared_ptr<NVComponentBase>& owner) {
        boost::shared_ptr<I> converted = boost::dynamic_pointer_cast<I>(owner);
        if (converted)
            result.push_back(converted);
        return limit != 0 && result.size() >= limit;
    };
    {
        QReadLocker lockA(&LockA());
        const std::map<int, int>& map = InterfaceMap<I>();
        if (map.empty())
            return result;
        QReadLocker lockB(&LockB());
        const std::map<int, Record>& table = ComponentTable();
        for (const auto& entry : map) {
            if (id != 0 && id != entry.first)
                continue;
            auto it = table.find(entry.first);
            if (it == table.end()) {
                stale.insert(entry.first);
                continue;
            }
            const Record& record = it->second;
            if (record.state >= StateLeaving)
                continue;
            if (!name.empty() && record.names.find(name) == record.names.end())
                continue;
            if (found) {
                *found = true;
                return std::list<boost::shared_ptr<I>>();
            }
            if (!record.owner) {
                activate.insert(entry.first);
                continue;
            }
            if (add(record.owner))
                break;
        }
    }
    if (!activate.empty() && (limit == 0 || result.size() < limit))
        ActivateSelected(activate, stale, add);
    if (!stale.empty()) {
        QWriteLocker lockA(&LockA());
        std::map<int, int>& map = InterfaceMap<I>();
        for (int staleId : stale)
            map.erase(staleId);
    }
    return result;
}

template <class I>
boost::shared_ptr<I> NVComponentBase::Resolve(const std::string& name)
{
    std::list<boost::shared_ptr<I>> list = ResolveList<I>(name, 1, 0, nullptr);
    return list.empty() ? boost::shared_ptr<I>() : list.front();
}

template <class I>
boost::shared_ptr<I> NVComponentBase::ResolveFirst(int id)
{
    std::list<boost::shared_ptr<I>> list = ResolveList<I>(std::string(), 1, id, nullptr);
    return list.empty() ? boost::shared_ptr<I>() : list.front();
}

template <class I>
std::list<boost::shared_ptr<I>> NVComponentBase::ResolveAll(const std::string& name)
{
    return ResolveList<I>(name, 0, 0, nullptr);
}

template <class I>
boost::shared_ptr<IScreenFrame> NVComponentBase::ResolveScreenFrame(const std::string& name)
{
    return boost::dynamic_pointer_cast<IScreenFrame>(Resolve<I>(name));
}

template <class I>
void NVComponentBase::RegisterInterface(NVComponentBase* component)
{
    if (!component || component->GetId() == 0)
        return;
    QWriteLocker lockA(&LockA());
    ++InterfaceMap<I>()[component->GetId()];
    std::map<int, std::list<PendingConnection>>& pending = PendingConnections<I>();
    if (pending.empty())
        return;
    QWriteLocker lockB(&LockB());
    std::map<int, Record>& table = ComponentTable();
    const auto self = table.find(component->GetId());
    for (auto it = pending.begin(); it != pending.end();) {
        if (it->second.empty()) {
            ++it;
            continue;
        }
        auto receiver = table.find(it->first);
        if (receiver == table.end()) {
            it = pending.erase(it); // the receiver has left the registry
            continue;
        }
        for (const PendingConnection& request : it->second) {
            // A name filter is tested against the names of the registering component.
            if (!request.names.empty() && (self == table.end() || !HasAnyName(self->second, request.names)))
                continue;
            QObject::connect(component, request.signal.c_str(), receiver->second.component,
                             request.method.c_str(), Qt::ConnectionType(request.type));
        }
        ++it;
    }
}

template <class I>
void NVComponentBase::ConnectToInterface(const std::set<std::string>& names, const char* signal,
                                         NVComponentBase* receiver, const char* method, Qt::ConnectionType type)
{
    if (!receiver || !signal || !method)
        return;
    PendingConnection request;
    request.names = names;
    request.signal = signal;
    request.method = method;
    request.type = type;
    QWriteLocker lockA(&LockA());
    PendingConnections<I>()[receiver->GetId()].push_back(request);
    QWriteLocker lockB(&LockB());
    const std::map<int, Record>& table = ComponentTable();
    for (const auto& entry : InterfaceMap<I>()) {
        auto it = table.find(entry.first);
        if (it == table.end())
            continue;
        if (!names.empty() && !HasAnyName(it->second, names))
            continue;
        QObject::connect(it->second.component, signal, receiver, method, type);
    }
}

template <class I>
void NVComponentBase::RegisterInterfaceAndNames(NVComponentBase* component, const std::set<std::string>& names)
{
    QWriteLocker lockA(&LockA());
    RegisterInterface<I>(component);
    RegisterNames(component, names);
}

template <class I>
void NVComponentBase::AddReadyEntries(NVComponentBase* component, const std::string& n1, const std::string& n2,
                                      const std::string& n3, const std::string& n4, const std::string& n5)
{
    std::set<std::string> names;
    for (const std::string* n : {&n1, &n2, &n3, &n4, &n5})
        if (!n->empty())
            names.insert(*n);
    RegisterInterfaceAndNames<I>(component, names);
}

} // namespace System
