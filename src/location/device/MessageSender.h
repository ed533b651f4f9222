#pragma once
// SMS, e-mail and phone calls for the directory screens. Each is handed to
// the platform's composer or dialer, where the user confirms it: nothing is
// sent or dialled without the user, and an answer of true means only that
// it was handed over.
#include "System/ComponentBase.h"
#include "System/DeviceInterfaces.h"

namespace Mobility {

class MessageSenderCE : public System::NVComponentBase, public ISmsSender, public IMailSender {
    Q_OBJECT
public:
    MessageSenderCE();
    void Initialize() override;
    void Activate() override {}

    bool SendSms(const QString& number, const QString& text) override;
    bool SendMail(const QString& address, const QString& subject, const QString& body) override;
};

class PhoneDialerCE : public System::NVComponentBase, public IPhoneDialer {
    Q_OBJECT
public:
    PhoneDialerCE();
    void Initialize() override;
    void Activate() override {}

    bool Dial(const QString& number, const QString& name) override;
};

} // namespace Mobility
