/*
 * Builds a platform address from each request and passes it to the messaging service, whose answer
 * goes back to the caller unchanged. Each component registers itself and its interfaces in
 * Initialize.
 */
#include "location/device/MessageSender.h"

#include "platform/messaging.h"

namespace Mobility {

MessageSenderCE::MessageSenderCE() : System::NVComponentBase("MessageSenderCE") {}

void MessageSenderCE::Initialize()
{
    RegisterComponent();
    RegisterInterface<ISmsSender>(this);
    RegisterInterface<IMailSender>(this);
}

bool MessageSenderCE::SendSms(const QString& number, const QString& text)
{
    return platform::Messaging()->HandOver(platform::SmsAddress(number, text));
}

bool MessageSenderCE::SendMail(const QString& address, const QString& subject, const QString& body)
{
    return platform::Messaging()->HandOver(platform::MailAddress(address, subject, body));
}

PhoneDialerCE::PhoneDialerCE() : System::NVComponentBase("PhoneDialerCE") {}

void PhoneDialerCE::Initialize()
{
    RegisterComponent();
    RegisterInterface<IPhoneDialer>(this);
}

bool PhoneDialerCE::Dial(const QString& number, const QString&)
{
    const QUrl address = platform::PhoneAddress(number);
    // A number that leaves the address without a path is refused here, before the messaging
    // service is asked.
    if (address.path().isEmpty())
        return false;
    return platform::Messaging()->HandOver(address);
}

} // namespace Mobility
