#pragma once
// The web opener hands a web address to the desktop, which opens it in the
// program registered for it (as a rule the web browser). Only http and https
// addresses are opened; a bare host ("www.example.org") gets "http://" in
// front. Empty addresses and addresses beginning with "-" are refused, so no
// address can pass for an option of the program that opens it.
#include "System/ComponentBase.h"

#include <QString>

namespace System {

class IWebOpener {
public:
    virtual ~IWebOpener() = default;
    // True when the desktop accepted the request.
    virtual bool OpenUrl(QString address) = 0;
    // "file://" followed by the path.
    virtual bool OpenFile(const QString& path) { return OpenUrl(QStringLiteral("file://") + path); }
    virtual bool OpenText(const QString& address) { return OpenUrl(address); }
};

class WebOpenerWin : public NVComponentBase, public IWebOpener {
    Q_OBJECT

public:
    WebOpenerWin();
    void Initialize() override;
    void Activate() override {}
    bool OpenUrl(QString address) override;

    // The address that OpenUrl hands on, or the empty text when it refuses it.
    static QString Target(const QString& address);
};

} // namespace System
