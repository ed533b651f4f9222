/*
 * Checks in what order the program's module list keeps, initialises and releases its modules.
 * Constructing a Module enters it in the list behind Module::GetModules() and destroying it takes
 * it out, so the global test modules are present for both tests. Modules and components report
 * what happens to them as strings in a shared event log, which the first test drains with
 * Events::Take() and filters by prefix. That test has to set the System module's creators before
 * it calls Init(), and it clears them at the end because they outlive it.
 */
#include "RegistryTestComponents.h"

#include "System/Module.h"
#include "System/SystemModule.h"

#include <QCoreApplication>

#include <gmock/gmock.h>

#include <algorithm>

using namespace RegistryTest;
using System::Module;
using System::NVComponentBase;
using ::testing::ElementsAre;

namespace {

// Two modules after the ten of the program, as the list keeps unknown names
// after the known ones in construction order.
class TestModule : public Module {
public:
    TestModule(const std::string& name, std::vector<std::string> components)
        : Module(name)
        , names_(std::move(components))
    {
    }
    // The module's own event goes in before its first component, so the log reads
    // "init-module:TestModuleA", "init:a1", "init:a2". The module keeps what it registers here,
    // which is what ReleaseComponents() later unregisters.
    void Init() override
    {
        Events::Add("init-module:" + GetName());
        for (const std::string& n : names_)
            RegisterAndKeep(new TestComponent(n, ServesA()));
    }

private:
    // Names only: the components are created in Init(), so constructing a global module registers
    // none of them.
    std::vector<std::string> names_;
};

// Globals of one source file are constructed in the order they are defined, and the tests rely on
// that for A, B, Empty. The empty one shows that a module without components is still initialised
// but adds no "unregister:" event.
TestModule g_moduleA("TestModuleA", {"a1", "a2"});
TestModule g_moduleB("TestModuleB", {"b1"});
TestModule g_moduleEmpty("TestModuleEmpty", {});

// Fakes of the four UI services that the System module enters.
class IFakeImageManager {
public:
    // Each service gets an interface type of its own, so that the test can resolve and count them
    // separately.
    virtual ~IFakeImageManager() = default;
};
class IFakeBackgroundManager {
public:
    virtual ~IFakeBackgroundManager() = default;
};
class IFakeFontManager {
public:
    virtual ~IFakeFontManager() = default;
};
class IFakeWebOpener {
public:
    virtual ~IFakeWebOpener() = default;
};

template <class I>
class FakeService : public TestComponent, public I {
public:
    explicit FakeService(const std::string& name)
        : TestComponent(name, [](TestComponent* c) {
            c->RegisterComponent();
            NVComponentBase::RegisterInterface<I>(c);
        })
    {
    }
};

// Copies the names in list order, so the result stays usable after a module has gone.
std::vector<std::string> ModuleNames()
{
    std::vector<std::string> names;
    for (Module* m : Module::GetModules())
        names.push_back(m->GetName());
    return names;
}

// The start function's walk: initialise first to last, release last to first.
TEST(Modules, InitialiseInListOrderAndReleaseInReverse)
{
    // The creators must be in place before the System module's Init(), which is where the services
    // are made. Events carry the component's name, not the slot's: the WebOpener slot reports
    // "WebOpenerWin".
    Modules::MSystem::SetCreator(Modules::MSystem::ImageManager,
                                 [] { return static_cast<NVComponentBase*>(new FakeService<IFakeImageManager>("ImageManager")); });
    Modules::MSystem::SetCreator(Modules::MSystem::BackgroundManager, [] {
        return static_cast<NVComponentBase*>(new FakeService<IFakeBackgroundManager>("BackgroundManager"));
    });
    Modules::MSystem::SetCreator(Modules::MSystem::FontManager,
                                 [] { return static_cast<NVComponentBase*>(new FakeService<IFakeFontManager>("FontManager")); });
    Modules::MSystem::SetCreator(Modules::MSystem::WebOpener,
                                 [] { return static_cast<NVComponentBase*>(new FakeService<IFakeWebOpener>("WebOpenerWin")); });

    EXPECT_THAT(ModuleNames(), ElementsAre("System", "TestModuleA", "TestModuleB", "TestModuleEmpty"));
    EXPECT_EQ(Module::GetModules().front(), &Modules::MSystem::Instance());

    // Drops whatever was logged earlier, so that the first event kept below comes from this walk.
    Events::Take();
    std::list<Module*>& modules = Module::GetModules();
    for (Module* m : modules)
        m->Init();
    std::vector<std::string> events = Events::Take();
    // rfind(prefix, 0) can match only at position 0, which makes it a "starts with" test. Both
    // prefixes are needed, as "init-module:b" does not start with "init:".
    events.erase(std::remove_if(events.begin(), events.end(),
                                [](const std::string& e) { return e.rfind("init:", 0) != 0 && e.rfind("init-module:", 0) != 0; }),
                 events.end());
    EXPECT_THAT(events, ElementsAre("init:ImageManager", "init:BackgroundManager", "init:FontManager",
                                    "init:WebOpenerWin", "init-module:TestModuleA", "init:a1", "init:a2",
                                    "init-module:TestModuleB", "init:b1", "init-module:TestModuleEmpty"));

    // The System module: one of each service, entered in order with rising ids.
    const auto& held = Modules::MSystem::Instance().Components();
    ASSERT_EQ(held.size(), 4u);
    // Starting from 0 also requires the first id to be positive, and the strict comparison rules
    // out duplicates.
    int previous = 0;
    for (const auto& h : held) {
        EXPECT_GT(h->GetId(), previous);
        previous = h->GetId();
    }
    EXPECT_EQ(NVComponentBase::ResolveAll<IFakeImageManager>(std::string()).size(), 1u);
    EXPECT_EQ(NVComponentBase::ResolveAll<IFakeBackgroundManager>(std::string()).size(), 1u);
    EXPECT_EQ(NVComponentBase::ResolveAll<IFakeFontManager>(std::string()).size(), 1u);
    EXPECT_EQ(NVComponentBase::ResolveAll<IFakeWebOpener>(std::string()).size(), 1u);

    // Active objects travel in queued signals once the System module has initialised.
    ASSERT_NE(QMetaType::type("System::IActiveObjectPtr"), int(QMetaType::UnknownType));
    TestComponent receiver("receiver");
    // This only posts the call; processEvents() delivers it. The default-constructed pointer still
    // counts as one received object.
    ASSERT_TRUE(QMetaObject::invokeMethod(&receiver, "OnObject", Qt::QueuedConnection,
                                          Q_ARG(System::IActiveObjectPtr, System::IActiveObjectPtr())));
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.objects.size(), 1u);

    Events::Take();
    // Only the modules are walked backwards. Within a module the components leave in the order
    // they came, so a1 goes before a2 although TestModuleB goes before TestModuleA.
    for (auto it = modules.rbegin(); it != modules.rend(); ++it)
        (*it)->ReleaseComponents();
    events = Events::Take();
    events.erase(std::remove_if(events.begin(), events.end(),
                                [](const std::string& e) { return e.rfind("unregister:", 0) != 0; }),
                 events.end());
    EXPECT_THAT(events, ElementsAre("unregister:b1", "unregister:a1", "unregister:a2", "unregister:ImageManager",
                                    "unregister:BackgroundManager", "unregister:FontManager",
                                    "unregister:WebOpenerWin"));
    EXPECT_TRUE(Modules::MSystem::Instance().Components().empty());
    EXPECT_TRUE(NVComponentBase::ResolveAll<IFakeFontManager>(std::string()).empty());
    // Takes the fakes out of every slot, from 0 to ServiceCount - 1.
    for (int s = 0; s < Modules::MSystem::ServiceCount; ++s)
        Modules::MSystem::SetCreator(Modules::MSystem::Service(s), nullptr);
}

// The four modules are built as Search, Core, TarnMobile, Other, yet three of them land at fixed
// places around System whatever their construction order. "Other" is not a known name and goes
// behind TestModuleEmpty.
TEST(Modules, ListFollowsTheFixedModuleOrder)
{
    struct Named : Module {
        explicit Named(const std::string& n) : Module(n) {}
        void Init() override {}
    };
    // The size is compared with its earlier value, so this check needs no fixed number of modules.
    // The inner scope destroys the four before the second count.
    const size_t before = Module::GetModules().size();
    {
        Named search("Search"), core("Core"), tarn("TarnMobile"), other("Other");
        std::vector<std::string> names = ModuleNames();
        EXPECT_THAT(names, ElementsAre("TarnMobile", "System", "Core", "Search", "TestModuleA", "TestModuleB",
                                       "TestModuleEmpty", "Other"));
    }
    EXPECT_EQ(Module::GetModules().size(), before) << "a destroyed module leaves the list";
}

} // namespace
