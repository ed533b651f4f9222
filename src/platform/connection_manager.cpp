/*
 * Decides through a connection library whether a connection is up. EnsureConnection asks
 * QueryStatus first, stops on a failure status and otherwise has Establish connect. The handle of
 * a successful connect is kept in connection_ and means something only while hasConnection_ is
 * true.
 */
#include "platform/connection_manager.h"

namespace platform {

ConnectionBinding::ConnectionBinding(std::shared_ptr<IConnectionLibrary> library) : library_(std::move(library)) {}

bool ConnectionBinding::Bind()
{
    // A failed load is tried again by the next operation.
    if (!loaded_ && library_)
        loaded_ = library_->Load();
    return loaded_;
}

bool ConnectionBinding::IsFailure(qint64 status)
{
    // Values not listed, among them 0 and -1, do not count as failures, so EnsureConnection still
    // tries to connect after them.
    switch (status) {
    case ConnectionFailed:
    case NoPathToDestination:
    case PhoneOff:
    case ExclusiveConflict:
    case NoResources:
    case AuthenticationFailed:
    case WaitingForResource:
    case WaitingForNetwork:
        return true;
    default:
        return false;
    }
}

qint64 ConnectionBinding::Establish(bool probe, const QString& url)
{
    if (!Bind())
        return -1;
    // The kept handle is given up before mapping, so an early return cannot leave it marked as
    // current; a probe does not touch it.
    if (!probe)
        hasConnection_ = false;
    quint64 destination = 0;
    if (library_->MapUrl(url, &destination) == IConnectionLibrary::kFail)
        return -1;
    quint64 connection = 0;
    uint32_t status = 0;
    const uint32_t result = library_->EstablishSync(destination, probe, kTimeoutMs, &connection, &status);
    if (result == 0 && !probe) {
        connection_ = connection;
        hasConnection_ = true;
    }
    return status;
}

qint64 ConnectionBinding::QueryStatus(const QString& url)
{
    if (!Bind())
        return -1;
    if (!hasConnection_)
        return Establish(true, url);
    uint32_t status = 0;
    // A failed status call leaves the status unknown (0): neither connected
    // nor failed, so a connecting attempt follows.
    if (library_->ConnectionStatus(connection_, &status) != 0)
        status = 0;
    return status;
}

bool ConnectionBinding::EnsureConnection(const QString& url)
{
    if (!Bind())
        return false;
    qint64 status = QueryStatus(url);
    // A probe can answer Connected while no handle is kept; that case goes on to Establish.
    if (hasConnection_ && status == Connected)
        return true;
    if (IsFailure(status))
        return false;
    status = Establish(false, url);
    return hasConnection_ && status == Connected;
}

} // namespace platform
