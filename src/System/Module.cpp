#include "System/Module.h"

#include <algorithm>
#include <climits>
#include <map>

namespace System {
namespace {

int ModuleRank(const std::string& name)
{
    static const char* const kOrder[] = {"TarnMobile", "System", "Core",  "Cartography", "Directory",
                                         "Network",    "Mobility", "Mine", "Location",    "Search"};
    for (int i = 0; i < int(sizeof kOrder / sizeof kOrder[0]); ++i)
        if (name == kOrder[i])
            return i;
    return INT_MAX;
}

std::map<std::string, std::multimap<int, Module::Creator>>& AddedCreators()
{
    static auto* const creators = new std::map<std::string, std::multimap<int, Module::Creator>>;
    return *creators;
}

// The holders of modules that went while they still held them.
std::list<ComponentHolderPtr>& KeptAtExit()
{
    static auto* const holders = new std::list<ComponentHolderPtr>;
    return *holders;
}

} // namespace

Module::Module(const std::string& name)
    : name_(name)
{
    std::list<Module*>& modules = GetModules();
    const int rank = ModuleRank(name_);
    auto at = std::find_if(modules.begin(), modules.end(),
                           [rank](const Module* m) { return ModuleRank(m->name_) > rank; });
    modules.insert(at, this);
}

Module::~Module()
{
    // The module objects go with the process's static objects, after the
    // start function has released what they hold. Holders still here mean
    // that the process ends without that release (exit() from inside the
    // event loop, a fatal message): the components may still be in use by
    // threads that run on until the process is gone, so they are kept, not
    // taken down.
    KeptAtExit().splice(KeptAtExit().end(), components_);
    // No dangling entry stays behind in the list.
    GetModules().remove(this);
}

void Module::ReleaseComponents()
{
    while (!components_.empty())
        components_.pop_front();
}

std::list<Module*>& Module::GetModules()
{
    // Never destroyed: module objects of other files go after it at exit.
    static auto* const modules = new std::list<Module*>;
    return *modules;
}

ComponentHolderPtr Module::RegisterAndKeep(NVComponentBase* component)
{
    ComponentHolderPtr holder = NVComponentBase::Register(component);
    components_.push_back(holder);
    return holder;
}

void Module::AddComponentCreator(const std::string& module, int order, Creator creator)
{
    if (creator)
        AddedCreators()[module].emplace(order, creator);
}

void Module::ClearComponentCreators(const std::string& module)
{
    AddedCreators().erase(module);
}

void Module::RegisterAddedComponents()
{
    const auto found = AddedCreators().find(name_);
    if (found == AddedCreators().end())
        return;
    // A copy: a creator may add creators of its own.
    const std::multimap<int, Creator> creators = found->second;
    for (const auto& entry : creators)
        if (NVComponentBase* component = entry.second())
            RegisterAndKeep(component);
}

} // namespace System
