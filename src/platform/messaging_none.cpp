#include "platform/messaging.h"

namespace platform {
namespace {

// No composer and no dialer: nothing is handed over.
class NoMessaging : public IMessaging {
public:
    bool HandOver(const QUrl&) override { return false; }
};

} // namespace

std::shared_ptr<IMessaging> MakeSystemMessaging()
{
    return std::make_shared<NoMessaging>();
}

} // namespace platform
