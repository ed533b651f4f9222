/*
 * Hands addresses to the desktop through QDesktopServices; an invalid address is refused before
 * that, and the result is otherwise openUrl's own.
 */
#include "platform/messaging.h"

#include <QDesktopServices>

namespace platform {
namespace {

class DesktopMessaging : public IMessaging {
public:
    bool HandOver(const QUrl& address) override { return address.isValid() && QDesktopServices::openUrl(address); }
};

} // namespace

std::shared_ptr<IMessaging> MakeSystemMessaging()
{
    return std::make_shared<DesktopMessaging>();
}

} // namespace platform
