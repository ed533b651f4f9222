/*
 * Decides when HTTP requests may go out and hands the allowed ones to a transport object. A
 * submitted request joins a queue, then the stored permission is read: the whole queue is started,
 * refused with an error, or left waiting behind a dialog. The internal signals are connected
 * directly, so that decision falls within the submitting call, while the transport does its
 * sending on a later turn. Started requests are held in a map until they finish or fail. A timer
 * and the device's activity signal turn temporary permissions back into asking. Submissions have
 * an effect only between activation and the application's quit signal, as the connection that
 * receives them exists only then.
 */
#include "network/HttpClient.h"

#include "System/DeviceInterfaces.h"
#include "System/ScreenInterfaces.h"
#include "core/Settings.h"

#include <QCoreApplication>

namespace Network {
namespace http_client_detail {

Core::ISettingEntryPtr NetworkGroup()
{
    return Core::Settings::GetSettingEntry(QStringLiteral("Network"), Core::ISettings::EntryUser);
}

const QString kPermissionKey = QStringLiteral("ConnectionPermission");

} // namespace http_client_detail


HttpClient::HttpClient() : System::NVComponentBase("HttpClient")
{
    // Qt must know these types by name before it can copy them as signal arguments through queued
    // connections.
    RegisterMetaTypeOnce<ConnectionType>("Network::ConnectionType");
    RegisterMetaTypeOnce<HttpRequestPtr>("Network::HttpRequestPtr");
    RegisterMetaTypeOnce<HttpResultPtr>("Network::HttpResultPtr");
    RegisterMetaTypeOnce<QNetworkReply::NetworkError>("QNetworkReply::NetworkError");
    RegisterMetaTypeOnce<HttpRequestPrivate*>("Network::HttpRequestPrivate*");
    RegisterMetaTypeOnce<HttpRequestPrivatePtr>("Network::HttpRequestPrivatePtr");
    RegisterMetaTypeOnce<NetworkError>("Network::NetworkError");
    RegisterMetaTypeOnce<ConnectionPermission>("ConnectionPermission");
    permissionTimer_ = Clock()->CreateTimer(this);
    permissionTimer_->SetInterval(kSessionMs);
}

HttpClient::~HttpClient()
{
    delete transport_;
}

void HttpClient::Initialize()
{
    RegisterComponent();
    RegisterInterface<IHttpClient>(this);
    RegisterInterfaceAndNames<Mine::ISettingsMember>(this, {"general_settings"});
}

void HttpClient::Activate()
{
    // Direct connections empty the queue before the emit returns, so a decision covers exactly the
    // requests waiting when it was made.
    connect(this, &HttpClient::SignalConnectionAllowed, this, &HttpClient::OnConnectionAllowed, Qt::DirectConnection);
    connect(this, &HttpClient::SignalConnectionForbidden, this, &HttpClient::OnConnectionForbidden,
            Qt::DirectConnection);
    connect(this, &HttpClient::SignalProcess, this, &HttpClient::OnSignalProcess, Qt::DirectConnection);
    connect(permissionTimer_, &ITimer::timeout, this, &HttpClient::OnSessionTimer);
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &HttpClient::OnApplicationAboutToClose);
    // A temporary permission left by an earlier run has no timer behind it any more, so it falls
    // back to asking. Reading without the default leaves a setting that was never stored unstored.
    int stored = 0;
    if (ReadPermission(&stored, false) && (stored == PermissionLater || stored == PermissionSession))
        WritePermission(PermissionAsk);
    // The interface itself may not be a QObject, hence the cast and the connection by signal name;
    // a device manager that is no QObject is simply not listened to.
    if (boost::shared_ptr<Mobility::IDeviceManager> device = Resolve<Mobility::IDeviceManager>())
        if (QObject* object = dynamic_cast<QObject*>(device.get()))
            connect(object, SIGNAL(SignalActivate(bool)), this, SLOT(OnActivate(bool)));
}

void HttpClient::Deactivate()
{
    permissionTimer_->Stop();
    // The pointer is cleared after the delete so that the destructor does not delete the transport
    // again and a later request creates a new one.
    if (transport_) {
        emit transport_->SignalAbort();
        emit transport_->SignalStop();
        delete transport_;
        transport_ = nullptr;
    }
}

Core::ISettingEntryPtr HttpClient::Entry()
{
    // Kept once found: every request reads the permission, and settings
    // objects of one process see each other's writes at once.
    if (!entry_)
        entry_ = http_client_detail::NetworkGroup();
    return entry_;
}

// With nothing stored, the default form yields 40 and true, while withDefault = false yields 0 and
// false. Without a settings entry the result is false and value stays untouched, which is why
// callers preset it.
bool HttpClient::ReadPermission(int* value, bool withDefault)
{
    Core::ISettingEntryPtr entry = Entry();
    if (!entry)
        return false;
    bool exists = false;
    *value = entry->IntValue(http_client_detail::kPermissionKey, withDefault ? PermissionAuto : 0, &exists);
    return withDefault || exists;
}

void HttpClient::WritePermission(int value)
{
    if (Core::ISettingEntryPtr entry = Entry())
        entry->SetInt(http_client_detail::kPermissionKey, value);
}

Mine::ISettingsWidgetPtr HttpClient::CreateSettingsWidget(const std::string&)
{
    return Mine::MakeSettingsPage(new NetworkSettingsWidget(nullptr));
}

IHttpRequestPtr HttpClient::CreateRequest(const HttpRequestTarget& target, const QIODevicePtr& output)
{
    return IHttpRequestPtr(new HttpRequestPrivate(target, output));
}

// A request of a foreign type, or one already aborted, is dropped without a signal. The method is
// set before the emit because queueing, the permission check and the start can all run inside it.
void HttpClient::Submit(const IHttpRequestPtr& request, int method)
{
    HttpRequestPrivatePtr object = boost::dynamic_pointer_cast<HttpRequestPrivate>(request);
    if (!object || object->IsAborted())
        return;
    object->SetMethod(method);
    emit SignalProcess(object);
}

void HttpClient::PostData(const IHttpRequestPtr& request, const QByteArrayPtr& body)
{
    if (HttpRequestPrivatePtr object = boost::dynamic_pointer_cast<HttpRequestPrivate>(request))
        object->SetBody(body);
    Submit(request, HttpRequestPrivate::MethodPost);
}

void HttpClient::PostDevice(const IHttpRequestPtr& request, const QIODevicePtr& body)
{
    if (HttpRequestPrivatePtr object = boost::dynamic_pointer_cast<HttpRequestPrivate>(request))
        object->SetBody(body);
    Submit(request, HttpRequestPrivate::MethodPost);
}

void HttpClient::Get(const IHttpRequestPtr& request)
{
    Submit(request, HttpRequestPrivate::MethodGet);
}

void HttpClient::Head(const IHttpRequestPtr& request)
{
    Submit(request, HttpRequestPrivate::MethodHead);
}

void HttpClient::AbortAll()
{
    if (!transport_)
        return;
    // The order matters: the stop marks itself pending at once but removes the access manager on a
    // later turn, and the restart, seeing that mark, postpones itself until the old manager is
    // gone. Requests still in the queue are not touched.
    emit transport_->SignalAbort();
    emit transport_->SignalStop();
    emit transport_->SignalReStart();
}

void HttpClient::SetConnectionPermission(int value, bool onlyRaise)
{
    int stored = PermissionAuto;
    ReadPermission(&stored);
    // With onlyRaise a stored 30 survives a call with 20, while a stored 20 is replaced by 30.
    if (onlyRaise && stored >= value)
        return;
    WritePermission(value);
    // Started whatever the value is; when it fires, only 10 and 30 are changed.
    permissionTimer_->Start(kSessionMs);
}

void HttpClient::OnSignalProcess(HttpRequestPrivatePtr request)
{
    // Queued before the check, since the check may empty the queue at once.
    queue_.append(request);
    CheckPermission(request->Target().reason);
}

void HttpClient::CheckPermission(const QString& reason)
{
    int permission = PermissionAuto;
    if (!ReadPermission(&permission))
        return;
    switch (permission) {
    case PermissionAuto:
    case PermissionSession:
        emit SignalConnectionAllowed();
        break;
    case PermissionLater:
    case PermissionNever:
        emit SignalConnectionForbidden(ConnectionForbidden);
        break;
    case PermissionAsk: {
        // One dialog serves all waiting requests; those arriving while it is open just stay queued
        // for its answer.
        if (dialog_)
            break;
        boost::shared_ptr<System::IScreenManager> screens = Resolve<System::IScreenManager>();
        if (!screens) {
            emit SignalConnectionForbidden(ConnectionForbidden);
            break;
        }
        // The last reference may be dropped while the dialog is still emitting its button signal,
        // so it is deleted on a later turn.
        boost::shared_ptr<InternetConnectionRequest> dialog(new InternetConnectionRequest(reason),
                                                            [](InternetConnectionRequest* d) { d->deleteLater(); });
        dialog_ = dialog.get();
        connect(dialog.get(), &ModalDialogBase::RightBtn, this, &HttpClient::OnCheckConnectionPermission);
        connect(dialog.get(), &ModalDialogBase::LeftBtn, this, &HttpClient::OnConnectionLater);
        screens->ShowModalDialog(dialog);
        break;
    }
    default:
        break;
    }
}

void HttpClient::OnCheckConnectionPermission()
{
    InternetConnectionRequest* dialog = qobject_cast<InternetConnectionRequest*>(sender());
    // The dialog has answered: it no longer holds the queue back.
    if (dialog && dialog == dialog_.data())
        dialog_.clear();
    // The permission is read afresh rather than assumed: if it is still 20, a new dialog opens
    // with the same reason.
    CheckPermission(dialog ? dialog->Reason() : QString());
}

void HttpClient::OnConnectionLater()
{
    if (sender() && sender() == dialog_.data())
        dialog_.clear();
    SetConnectionPermission(PermissionLater, false);
    emit SignalConnectionForbidden(ConnectionForbidden);
}

void HttpClient::OnConnectionAllowed()
{
    // The queue is copied and cleared first, because a request's signals may lead a caller to
    // submit another one, which appends to the queue during this loop.
    const QList<HttpRequestPrivatePtr> queue = queue_;
    queue_.clear();
    for (const HttpRequestPrivatePtr& request : queue)
        Start(request);
}

void HttpClient::Start(const HttpRequestPrivatePtr& request)
{
    if (!transport_) {
        transport_ = new HttpClientPrivate;
        connect(transport_, &HttpClientPrivate::SignalDataReadProgress, this, &HttpClient::OnDataReadProgress);
    }
    if (request->IsProcessed()) {
        request->OnError(AlreadyProcessed);
        return;
    }
    request->SetProcessed();
    // This reference keeps the request alive while it runs, even if the caller drops its own.
    running_[request.get()] = request;
    connect(request.get(), &HttpRequestPrivate::SignalFinished, this, &HttpClient::OnSignalFinished);
    connect(request.get(), &HttpRequestPrivate::SignalError, this, &HttpClient::OnSignalError);
    // Comes last, so the end of the request finds its map entry and connections in place.
    transport_->Process(request);
}

void HttpClient::OnConnectionForbidden(NetworkError error)
{
    // Emptied before the errors go out: a caller that submits again from its error handler must
    // not have its new request refused by this loop or an old one refused twice.
    const QList<HttpRequestPrivatePtr> queue = queue_;
    queue_.clear();
    for (const HttpRequestPrivatePtr& request : queue)
        request->OnError(error);
}

// Ends the client's hold on a request; a second call for the same one finds no entry and does
// nothing.
void HttpClient::Release(HttpRequestPrivate* request)
{
    auto it = running_.find(request);
    if (it == running_.end())
        return;
    // Taken before the erase, as the map may hold the last reference and the request would be
    // destroyed there and then.
    HttpRequestPrivatePtr keep = it->second;
    running_.erase(it);
    request->disconnect(this);
    // Released on a later turn: the request is still inside its own signal.
    QMetaObject::invokeMethod(
        this, [keep]() {}, Qt::QueuedConnection);
}

void HttpClient::OnSignalFinished(HttpRequestPrivate* request)
{
    Release(request);
}

void HttpClient::OnSignalError(NetworkError error, HttpRequestPrivate* request)
{
    // This error is stored as a lasting "never", so later requests are refused without reaching
    // the transport. The timer has no temporary value left to end.
    if (error == ConnectionRefused) {
        WritePermission(PermissionNever);
        permissionTimer_->Stop();
    }
    Release(request);
}

// Also run when the device becomes inactive, so it may come well before the three hours are over.
// A permission of 1, 20 or 40 is left as it is.
void HttpClient::OnSessionTimer()
{
    int permission = PermissionAuto;
    if (ReadPermission(&permission) && (permission == PermissionLater || permission == PermissionSession))
        WritePermission(PermissionAsk);
    permissionTimer_->Stop();
}

void HttpClient::OnActivate(bool active)
{
    if (!active)
        OnSessionTimer();
}

void HttpClient::OnApplicationAboutToClose()
{
    // Disconnected first so that nothing submitted during shutdown enters the queue; requests
    // still waiting are dropped without an error signal.
    disconnect(this, &HttpClient::SignalProcess, nullptr, nullptr);
    queue_.clear();
    permissionTimer_->Stop();
}

void HttpClient::OnDataReadProgress(qint64 bytes)
{
    emit SignalDataReadProgress(bytes);
}

void HttpClient::ForceConnect()
{
    int permission = PermissionAuto;
    if (!ReadPermission(&permission))
        return;
    if (permission == PermissionAuto) {
        // Already allowed for good, so neither the setting nor the timer is touched.
        emit ForcedConnectDecided(true);
    } else if (permission >= PermissionLater && permission <= PermissionSession) {
        // Anything from 10 to 30 becomes 30 for a fresh three hours, so a refusal "until later" or
        // a pending question gives way without asking.
        WritePermission(PermissionSession);
        permissionTimer_->Start(kSessionMs);
        emit ForcedConnectDecided(true);
    } else if (permission == PermissionNever) {
        boost::shared_ptr<System::IScreenManager> screens = Resolve<System::IScreenManager>();
        if (!screens) {
            // Nobody can be asked: "Never" stays never.
            emit ForcedConnectDecided(false);
            return;
        }
        emit SignalAboutToShowConnectDlg();
        boost::shared_ptr<ForcedConnectDlg> dialog(new ForcedConnectDlg, [](ForcedConnectDlg* d) { d->deleteLater(); });
        // The answer arrives in OnForcedDecisionMade, so ForcedConnectDecided may come long after
        // this call has returned.
        connect(dialog.get(), &ForcedConnectDlg::DecisionMade, this, &HttpClient::OnForcedDecisionMade);
        screens->ShowModalDialog(dialog);
    }
}

void HttpClient::OnForcedDecisionMade(ConnectionPermission cp)
{
    switch (cp) {
    case PermissionSession:
        permissionTimer_->Start(kSessionMs);
        WritePermission(PermissionSession);
        emit ForcedConnectDecided(true);
        break;
    case PermissionAuto:
        WritePermission(PermissionAuto);
        emit ForcedConnectDecided(true);
        break;
    default:
        // Any other choice leaves the stored permission unchanged.
        emit ForcedConnectDecided(false);
        break;
    }
}

} // namespace Network
