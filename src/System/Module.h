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

    // Components that a module enters besides those it knows itself: a
    // component built in a folder above the module's adds its creator here
    // at static initialisation, under the module's name, and the module's
    // Init calls RegisterAddedComponents. Creators run in ascending order.
    typedef NVComponentBase* (*Creator)();
    static void AddComponentCreator(const std::string& module, int order, Creator creator);
    // Drops every creator added under the module's name.
    static void ClearComponentCreators(const std::string& module);

protected:
    // Enters a component (created with new) and keeps its holder; returns the holder.
    ComponentHolderPtr RegisterAndKeep(NVComponentBase* component);
    // Enters and keeps the components of the creators added under this
    // module's name, in their order.
    void RegisterAddedComponents();

    std::string name_;
    std::list<ComponentHolderPtr> components_;
};

} // namespace System
