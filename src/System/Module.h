#pragma once
// Modules: the ten static objects that cut the application library into parts.
// Each creates its components in Init and keeps their holders; the start
// function initialises the modules in list order and releases their components
// in reverse list order ("Search" first, "TarnMobile" last).
#include "System/ComponentBase.h"

#include <list>
#include <string>

namespace System {

class Module {
public:
    // Enters the module into the module list. The list follows the fixed
    // module order ("TarnMobile", "System", "Core", "Cartography", "Directory",
    // "Network", "Mobility", "Mine", "Location", "Search") whatever the order
    // in which the linker runs the static constructors; other names follow in
    // construction order.
    explicit Module(const std::string& name);
    virtual ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    virtual void Init() = 0;

    // Releases the module's holders, first registered first.
    void ReleaseComponents();

    const std::string& GetName() const { return name_; }
    const std::list<ComponentHolderPtr>& Components() const { return components_; }

    // The process-wide module list, created on first use.
    static std::list<Module*>& GetModules();

protected:
    // Enters a component (created with new) and keeps its holder; returns the holder.
    ComponentHolderPtr RegisterAndKeep(NVComponentBase* component);

    std::string name_;
    std::list<ComponentHolderPtr> components_;
};

} // namespace System
