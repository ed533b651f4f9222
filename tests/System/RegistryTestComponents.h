/*
 * Gives tests a component that writes its life cycle into one process-wide event list, which a
 * test empties with Events::Take() and compares. Behaviour is added through hooks passed to the
 * constructor, which run inside Initialize() and Activate(). ServesA() and ServesANamed() build
 * Initialize hooks that register the component and then its ITestA interface.
 */
#pragma once
// Components for the registry and module tests: each records what happens to
// it (initialise, activate, deactivate, leave, delete) in one shared event list.
#include "System/ActiveObject.h"
#include "System/ComponentBase.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace RegistryTest {

// Function-local statics hold the lock and the list, so both exist at the first Add(), whichever
// source file it comes from. List() must be used only with Mutex() held.
class Events {
public:
    static void Add(const std::string& e)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        List().push_back(e);
    }
    static std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(Mutex());
        std::vector<std::string> out;
        // The swap leaves the shared list empty, so the next Take() returns only later events.
        out.swap(List());
        return out;
    }

private:
    static std::mutex& Mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& List()
    {
        static std::vector<std::string> list;
        return list;
    }
};

class ITestA {
public:
    virtual ~ITestA() = default;
    virtual std::string Who() const = 0;
};

// Implemented by nobody: a component registered under it fails the cast.
class ITestB {
public:
    virtual ~ITestB() = default;
    virtual void Nothing() = 0;
};

// NVComponentBase must stay the first base, because Qt's moc expects the QObject side there.
class TestComponent : public System::NVComponentBase, public ITestA {
    Q_OBJECT

public:
    typedef std::function<void(TestComponent*)> Hook;

    explicit TestComponent(const std::string& name, Hook onInitialize = Hook(), Hook onActivate = Hook())
        : System::NVComponentBase(name)
        , onInitialize_(std::move(onInitialize))
        , onActivate_(std::move(onActivate))
    {
    }
    // The base part is still alive in this body, so GetName() can be used.
    ~TestComponent() override { Events::Add("delete:" + GetName()); }

    void Initialize() override
    {
        // Logged before the hook runs, so events the hook causes come after "init:".
        Events::Add("init:" + GetName());
        if (onInitialize_)
            onInitialize_(this);
    }
    void Activate() override
    {
        ++activations;
        Events::Add("activate:" + GetName());
        if (onActivate_)
            onActivate_(this);
    }
    void Deactivate() override { Events::Add("deactivate:" + GetName()); }
    void UnregisterComponent() override
    {
        // Logged before the base class acts, so the entry appears even if that call throws.
        Events::Add("unregister:" + GetName());
        System::NVComponentBase::UnregisterComponent();
    }
    std::string Who() const override { return GetName(); }

    std::atomic<int> activations{0};
    std::vector<int> heard;

public Q_SLOTS:
    void OnPing(int value)
    {
        heard.push_back(value);
        // A value of 7 sent to a component named "a" is logged as "ping:a:7".
        Events::Add("ping:" + GetName() + ":" + std::to_string(value));
    }
    // Adds no event, unlike OnPing; tests look at objects instead.
    void OnObject(System::IActiveObjectPtr object) { objects.push_back(object); }

Q_SIGNALS:
    void SignalPing(int value);

public:
    std::vector<System::IActiveObjectPtr> objects;

private:
    Hook onInitialize_;
    Hook onActivate_;
};

// Initialize hooks used by most tests.
inline TestComponent::Hook ServesA()
{
    return [](TestComponent* c) {
        c->RegisterComponent();
        System::NVComponentBase::RegisterInterface<ITestA>(c);
    };
}

inline TestComponent::Hook ServesANamed(std::set<std::string> names)
{
    // The names are captured by value, since the hook runs after this function has returned.
    return [names](TestComponent* c) {
        c->RegisterComponent();
        System::NVComponentBase::RegisterInterfaceAndNames<ITestA>(c, names);
    };
}

} // namespace RegistryTest
