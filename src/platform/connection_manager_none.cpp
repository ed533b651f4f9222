// Without a connection manager: "not available", at once.
#include "platform/connection_manager.h"

namespace platform {
namespace {

class NoConnectionManager : public IConnectionManager {
public:
    // The answer does not depend on the URL and no state is kept.
    bool EnsureConnection(const QString&) override { return false; }
};

ServiceSlot<IConnectionManager>& Slot()
{
    // Allocated once and deliberately not deleted: a static object with a destructor could be gone
    // while other static destructors still ask for the service.
    static ServiceSlot<IConnectionManager>* const slot = new ServiceSlot<IConnectionManager>(
        []() -> std::shared_ptr<IConnectionManager> { return std::make_shared<NoConnectionManager>(); });
    return *slot;
}

} // namespace

std::shared_ptr<IConnectionManager> ConnectionManager()
{
    return Slot().Get();
}

std::shared_ptr<IConnectionManager> InstallConnectionManager(std::shared_ptr<IConnectionManager> manager)
{
    return Slot().Install(std::move(manager));
}

} // namespace platform
