#pragma once
// What the handheld offers to other applications' data: dialling a number,
// composing an e-mail or a short message for the user to send. Each is a
// component that may be missing. Each answers whether the device took the
// request; when it is missing or answers false, the caller tells the user
// that the action is not available (gui/Dialogs/NotAvailable.h).
#include <QString>
#include <boost/shared_ptr.hpp>

namespace Mobility {

class IPhoneDialer {
public:
    virtual ~IPhoneDialer() = default;
    // number: digits and '+', '*', '#' only.
    virtual bool Dial(const QString& number, const QString& name) = 0;
};

class IMailSender {
public:
    virtual ~IMailSender() = default;
    // Opens a mail composer; nothing is sent until the user sends it.
    virtual bool ComposeMail(const QString& to, const QString& subject, const QString& body) = 0;
};

class ISmsSender {
public:
    virtual ~ISmsSender() = default;
    // Opens a message composer; nothing is sent until the user sends it.
    virtual bool ComposeSms(const QString& to, const QString& text) = 0;
};

} // namespace Mobility

namespace System {
class IActiveObject;
}

namespace Mine {

class IBookmarkManager {
public:
    virtual ~IBookmarkManager() = default;
    // Opens the object's bookmark for editing, making one first when needed.
    virtual void AddAndEditBookmark(const boost::shared_ptr<System::IActiveObject>& object) = 0;
};

} // namespace Mine
