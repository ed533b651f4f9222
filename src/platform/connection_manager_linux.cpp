// Linux has no connection manager library: the binding finds none and every
// transfer starts at once.
#include "platform/connection_manager.h"

namespace platform {
namespace {

class NoConnectionLibrary : public IConnectionLibrary {
public:
    // False here makes Bind fail, so EnsureConnection returns false before it reaches any of the
    // calls below.
    bool Load() override { return false; }
    uint32_t MapUrl(const QString&, quint64*) override { return kFail; }
    uint32_t EstablishSync(quint64, bool, int, quint64*, uint32_t*) override { return kFail; }
    uint32_t ConnectionStatus(quint64, uint32_t*) override { return kFail; }
};

ServiceSlot<IConnectionManager>& Slot()
{
    // The slot is created on the first call, under the language's thread-safe initialization of
    // local statics. It is never deleted, so code running during static destruction can still use
    // it.
    static ServiceSlot<IConnectionManager>* const slot = new ServiceSlot<IConnectionManager>([]() -> std::shared_ptr<IConnectionManager> {
        return std::make_shared<ConnectionBinding>(std::make_shared<NoConnectionLibrary>());
    });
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
