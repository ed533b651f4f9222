#pragma once
// Messages and calls are handed to the desktop's composer or dialer as
// "sms:", "mailto:" and "tel:" addresses; the user completes, confirms and
// sends there. Nothing is ever sent or dialled without the user. The
// addresses are built here, every part percent-encoded, so that a text from
// a city file cannot add fields (a second recipient, an attachment) to them.
#include "platform/service.h"

#include <QString>
#include <QUrl>

namespace platform {

class IMessaging {
public:
    virtual ~IMessaging() = default;
    // Hands the address to the program that handles its scheme; true when
    // it was handed over.
    virtual bool HandOver(const QUrl& address) = 0;
};

std::shared_ptr<IMessaging> Messaging();
std::shared_ptr<IMessaging> InstallMessaging(std::shared_ptr<IMessaging> messaging);
using ScopedMessaging = ScopedService<IMessaging, InstallMessaging>;

// The desktop's handlers (messaging_linux.cpp) or none (messaging_none.cpp).
std::shared_ptr<IMessaging> MakeSystemMessaging();

// "sms:NUMBER?body=TEXT" (no body when empty).
QUrl SmsAddress(const QString& number, const QString& text);
// "mailto:ADDRESS?subject=...&body=..." (empty fields left out).
QUrl MailAddress(const QString& address, const QString& subject, const QString& body);
// "tel:NUMBER"; only digits, "+", "*", "#" and "," are kept of the number.
QUrl PhoneAddress(const QString& number);

} // namespace platform
