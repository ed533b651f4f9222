#pragma once
// Bringing up a data connection before a transfer.
//
// On the handheld a connection manager library brings up the data
// connection (radio, wireless, desktop pass-through) for a URL before the
// first byte goes out. Where there is no such library the service answers
// "not available" at once and the transfer simply starts: a missing
// connection then shows as an error of the transfer itself.
//
// ConnectionBinding holds the decision logic over the three calls of such a
// library (map a URL to a destination network, establish a connection
// synchronously, query a connection's status); a form of the service that
// has the library hands it the calls.
#include "platform/service.h"

#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <memory>

namespace platform {

class IConnectionManager {
public:
    virtual ~IConnectionManager() = default;
    // True when a connection to the network of url is up. The caller goes on
    // either way; false also means "no connection manager here".
    virtual bool EnsureConnection(const QString& url) = 0;
};

std::shared_ptr<IConnectionManager> ConnectionManager();
std::shared_ptr<IConnectionManager> InstallConnectionManager(std::shared_ptr<IConnectionManager> manager);
using ScopedConnectionManager = ScopedService<IConnectionManager, InstallConnectionManager>;

// The three calls of a connection manager library. Load answers whether the
// library and its calls are present; a missing call counts as a failed one.
class IConnectionLibrary {
public:
    virtual ~IConnectionLibrary() = default;
    virtual bool Load() = 0;
    // Result code (0 success, kFail for a URL that cannot be mapped); sets
    // the destination network's identifier.
    virtual uint32_t MapUrl(const QString& url, quint64* destination) = 0;
    // Result code; on success sets the connection handle and the status.
    // probe: only evaluate, do not connect.
    virtual uint32_t EstablishSync(quint64 destination, bool probe, int timeoutMs, quint64* connection,
                                   uint32_t* status) = 0;
    // Result code; sets the status of an established connection.
    virtual uint32_t ConnectionStatus(quint64 connection, uint32_t* status) = 0;

    static constexpr uint32_t kFail = 0x80004005u;
};

class ConnectionBinding : public IConnectionManager {
public:
    enum Status : uint32_t {
        Connected = 0x10,
        ConnectionFailed = 0x21,
        NoPathToDestination = 0x24,
        PhoneOff = 0x27,
        ExclusiveConflict = 0x28,
        NoResources = 0x29,
        AuthenticationFailed = 0x2B,
        WaitingForResource = 0x41,
        WaitingForNetwork = 0x42,
    };
    static constexpr int kTimeoutMs = 30000;

    explicit ConnectionBinding(std::shared_ptr<IConnectionLibrary> library);

    bool EnsureConnection(const QString& url) override;
    // Status of an establish (or -1 without the library or the URL's network).
    qint64 Establish(bool probe, const QString& url);
    // Status of the kept connection, or of a probe when none is kept.
    qint64 QueryStatus(const QString& url);
    bool HasConnection() const { return hasConnection_; }

    static bool IsFailure(qint64 status);

private:
    bool Bind();

    std::shared_ptr<IConnectionLibrary> library_;
    bool loaded_ = false;
    bool hasConnection_ = false;
    quint64 connection_ = 0;
};

} // namespace platform
