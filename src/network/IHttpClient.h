#pragma once
// The HTTP client: every HTTP request of the system is made and sent
// through it, under the user's connection permission. Its implementation,
// a Qt object, emits SignalDataReadProgress(qint64) and
// ForcedConnectDecided(bool), and SignalAboutToShowConnectDlg() before it
// shows the forced-connection dialog.
#include "network/HttpRequest.h"

namespace Network {

class IHttpClient {
public:
    // A new request for target; data goes to output when given, else into memory.
    virtual IHttpRequestPtr CreateRequest(const HttpRequestTarget& target, const QIODevicePtr& output) = 0;
    virtual void PostData(const IHttpRequestPtr& request, const QByteArrayPtr& body) = 0;
    virtual void PostDevice(const IHttpRequestPtr& request, const QIODevicePtr& body) = 0;
    virtual void Get(const IHttpRequestPtr& request) = 0;
    virtual void Head(const IHttpRequestPtr& request) = 0;
    // Aborts every running transfer and restarts the transport.
    virtual void AbortAll() = 0;
    virtual void SetConnectionPermission(int value, bool onlyRaise) = 0;
    // The user wants a connection now; answered by ForcedConnectDecided(bool).
    virtual void ForceConnect() = 0;
    virtual ~IHttpClient() = default;
};

} // namespace Network
