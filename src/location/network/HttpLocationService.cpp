/*
 * Runs the request cycle of a network location provider. Start, a signal change, the two timers,
 * RequestLocation and Refresh all end in SendRequest, which decides whether a request may go and
 * allows one at a time. OnRequestFinished then parses the answer through the derived class, tells
 * the listeners, and either resets the retry delay or schedules a longer one. Listeners that
 * accept a position lower unaccepted_; once it reaches the threshold, the service teaches instead
 * of asking. CorvaleLocationService supplies the address, the body and the parser, and prepares
 * its writer before the base class sends.
 */
#include "location/network/HttpLocationService.h"

#include "System/ComponentBase.h"
#include "System/DeviceInterfaces.h"
#include "System/Logger.h"
#include "location/device/DataProviders.h"
#include "location/network/LocationReply.h"
#include "network/IHttpClient.h"
#include "network/NetworkClock.h"

#include <QCoreApplication>
#include <QHostAddress>

#include <algorithm>

namespace Location {
namespace http_location_detail {

// The mutex has to be recursive: Start and OnRequestFinished hold it while they call SendRequest
// and SetDataState, which lock again, and a listener may call OnLocationAccepted from inside its
// own callback.
typedef std::lock_guard<std::recursive_mutex> Locker;

// The string-based connect in ConnectProviders needs a QObject, which the provider interface does
// not promise, hence the cross cast. A missing provider and one that is no QObject both give null,
// and ConnectProviders skips it.
QObject* CellProvider()
{
    auto provider = System::NVComponentBase::Resolve<System::IDataProvider<Mobility::CellData>>();
    return provider ? dynamic_cast<QObject*>(provider.get()) : nullptr;
}

QObject* WifiProvider()
{
    auto provider = System::NVComponentBase::Resolve<System::IDataProvider<Mobility::WifiDataList>>();
    return provider ? dynamic_cast<QObject*>(provider.get()) : nullptr;
}

// The requests carry the user's identifier (in the User-Agent) and, when
// teaching, GPS fixes: they leave the device only encrypted. Plain HTTP is
// left to a server on this machine itself.
bool KeepsPrivateDataSafe(const QUrl& url)
{
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        return true;
    if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0)
        return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Only address literals are understood and no name is looked up: a host name other than
    // localhost gives a null address and is refused, and a LAN address parses but fails the
    // loopback test.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace http_location_detail

using http_location_detail::Locker;

HTTPLocationService::HTTPLocationService()
{
    // Qt must know the result type by name before a queued signal can carry it to
    // OnRequestFinished.
    Network::RegisterMetaTypeOnce<Network::HttpResultPtr>("Network::HttpResultPtr");
    const LocationParams& params = GetLocationParams();
    std::shared_ptr<Network::IClock> clock = Network::Clock();
    teachingTimer_ = clock->CreateTimer(this);
    teachingTimer_->SetSingleShot(false);
    relocationTimer_ = clock->CreateTimer(this);
    // Single shot, because each failure sets its own, longer delay in ScheduleRetry. The interval
    // set here is the base that gets doubled; parameters are in seconds, timers in milliseconds.
    relocationTimer_->SetSingleShot(true);
    relocationTimer_->SetInterval(params.retryInitialInterval * 1000);
    connect(teachingTimer_, SIGNAL(timeout()), this, SLOT(OnTeachingTimer()));
    connect(relocationTimer_, SIGNAL(timeout()), this, SLOT(OnRelocationTimer()));
}

HTTPLocationService::~HTTPLocationService() = default;

// Listeners are held as plain pointers and not owned. A second registration is ignored: it would
// be called twice, and the size of this list is also what unaccepted_ grows by with each position.
void HTTPLocationService::AddListener(nvLocation::ILocationServiceListener* listener)
{
    Locker lock(lock_);
    if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
        listeners_.push_back(listener);
}

void HTTPLocationService::RemoveListener(nvLocation::ILocationServiceListener* listener)
{
    Locker lock(lock_);
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

// With two listeners and a threshold of 3, one position that nobody accepts gives 2 and the
// service keeps asking; the next gives 4 and it teaches.
bool HTTPLocationService::IsTeaching() const
{
    return unaccepted_ >= GetLocationParams().teachCountThreshold;
}

// Qt adds a further connection on every connect call, and the slot would then run once for each.
// Start therefore calls this only when it leaves the stopped state.
void HTTPLocationService::ConnectProviders(bool connectThem)
{
    const struct {
        QObject* provider;
        const char* slot;
    } pairs[] = {{http_location_detail::WifiProvider(), SLOT(OnWiFiChanged())},
                 {http_location_detail::CellProvider(), SLOT(OnCellChanged())}};
    for (const auto& pair : pairs) {
        if (!pair.provider)
            continue;
        if (connectThem)
            connect(pair.provider, SIGNAL(SignalChanged()), this, pair.slot);
        else
            disconnect(pair.provider, SIGNAL(SignalChanged()), this, pair.slot);
    }
}

// On a running service this only resets the retry delay and the unaccepted count and asks again. A
// restart keeps current_ and lastRequestMs_, so the repeat interval in SendRequest can still hold
// back its first request.
void HTTPLocationService::Start()
{
    if (!enabled_)
        return;
    Locker lock(lock_);
    ResetRetry();
    unaccepted_ = 0;
    if (!running_) {
        cellChanged_ = wifiChanged_ = cellChangedSent_ = wifiChangedSent_ = false;
        SetDataState(false);
        // The loop walks a copy, so a listener may add or remove listeners in its callback without
        // breaking the iteration; the change counts from the next round. IsRunning() still gives
        // the old state during these calls.
        const std::vector<nvLocation::ILocationServiceListener*> listeners(listeners_);
        for (nvLocation::ILocationServiceListener* listener : listeners)
            listener->OnServiceStateChanged(true, this);
        ConnectProviders(true);
        running_ = true;
        const int period = GetLocationParams().teachingPeriod;
        if (IsTeachingSupported() && period > 0)
            teachingTimer_->Start(period * 1000);
    }
    SendRequest(KindLocate);
}

void HTTPLocationService::Stop()
{
    Locker lock(lock_);
    if (!running_)
        return;
    teachingTimer_->Stop();
    relocationTimer_->Stop();
    // Set directly and not through SetDataState: on a stop the listeners get OnServiceStateChanged
    // and no OnDataStateChanged.
    dataState_ = false;
    const std::vector<nvLocation::ILocationServiceListener*> listeners(listeners_);
    for (nvLocation::ILocationServiceListener* listener : listeners)
        listener->OnServiceStateChanged(false, this);
    ConnectProviders(false);
    running_ = false;
}

void HTTPLocationService::OnLocationAccepted()
{
    Locker lock(lock_);
    unaccepted_ = std::max(0, unaccepted_ - 1);
}

void HTTPLocationService::RequestLocation()
{
    Locker lock(lock_);
    unaccepted_ = 0;
    if (enabled_)
        SendRequest(KindLocate);
}

// Disabling stops the service, but enabling does not start it; that takes a call to Start.
void HTTPLocationService::SetEnabled(bool enabled)
{
    enabled_ = enabled;
    if (!enabled)
        Stop();
}

nvLocation::Data::Location HTTPLocationService::GetLocation()
{
    Locker lock(lock_);
    return current_;
}

nvLocation::Data::SignalSourcesSharedPtr HTTPLocationService::GetSignalSources()
{
    return nvLocation::Data::SignalSourcesSharedPtr();
}

// Needs a running service, whereas RequestLocation asks only that it is enabled.
void HTTPLocationService::Refresh()
{
    Locker lock(lock_);
    if (!running_)
        return;
    unaccepted_ = 0;
    SendRequest(KindLocate);
}

void HTTPLocationService::SendRequest(int kind)
{
    Locker lock(lock_);
    // This attempt takes the place of a waiting retry.
    relocationTimer_->Stop();
    // One request at a time. The wish is kept in again_, and OnRequestFinished turns it into a
    // locate request, whatever kind was asked for here.
    if (pending_) {
        again_ = true;
        return;
    }
    // Without a device manager the request goes ahead; only a manager that reports itself inactive
    // holds it back.
    if (auto manager = System::NVComponentBase::Resolve<Mobility::IDeviceManager>())
        if (!manager->IsActive())
            return;
    const LocationParams& params = GetLocationParams();
    std::shared_ptr<Network::IClock> clock = Network::Clock();
    if (cellChanged_ == cellChangedSent_ && wifiChanged_ == wifiChangedSent_ && current_.IsValid()) {
        // With a repeat interval of 60, a request 10 s after the last one is dropped, as 10000 <
        // 60000. The limit needs a valid position, so it does not slow the search for a first one.
        const qint64 least =
            qint64(kind == KindLocate ? params.requestRepeatInterval : params.requestRepeatIntervalSecond) * 1000;
        if (lastRequestMs_ >= 0 && clock->MonotonicMs() - lastRequestMs_ < least)
            return;
    }
    const Network::HttpRequestTarget target = RequestTarget();
    if (!http_location_detail::KeepsPrivateDataSafe(target.url)) {
        // Nothing is sent, now or by a retry: the address stays what it is.
        if (!refusedLogged_)
            NVLOG(System::LogError, "Location::HTTPLocationService",
                  QStringLiteral("Location requests are not sent to %1: only https carries the user's identifier "
                                 "and positions")
                      .arg(target.url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)));
        refusedLogged_ = true;
        SetDataState(false);
        return;
    }
    const QByteArray body = BuildRequest(kind);
    if (body.isEmpty())
        return;
    auto client = System::NVComponentBase::Resolve<Network::IHttpClient>();
    Network::HttpRequestPtr request(new Network::HttpRequest(target));
    if (!client || !request->request) {
        // Nothing can carry the request: it counts as failed, and the retry
        // asks again (a client may have come by then).
        SetDataState(false);
        ScheduleRetry();
        return;
    }
    // Set before PostData, so that an answer arriving during that call finds the flag and clears
    // it. Set afterwards, it would stay on and block later requests.
    pending_ = true;
    again_ = false; // this request carries what was asked for meanwhile
    request_ = request;
    request->Connect(SIGNAL(requestFinished(Network::HttpResultPtr)), this,
                     SLOT(OnRequestFinished(Network::HttpResultPtr)));
    lastRequestMs_ = clock->MonotonicMs();
    cellChangedSent_ = cellChanged_;
    wifiChangedSent_ = wifiChanged_;
    client->PostData(request->request, Network::QByteArrayPtr(new QByteArray(body)));
}

void HTTPLocationService::OnRequestFinished(Network::HttpResultPtr result)
{
    Locker lock(lock_);
    pending_ = false;
    request_.reset();
    if (!result) {
        SetDataState(false);
        ScheduleRetry();
    } else if (result->Error() != Network::NoError || result->StatusCode() != 200) {
        // The again flag stays: the retry (or the next answer) carries it.
        SetDataState(false);
        ScheduleRetry();
        return;
    } else if (running_) {
        // An answer that comes after Stop does not get here: it clears pending_ but is neither
        // parsed nor passed on.
        bool ok = false;
        const Network::QByteArrayPtr data = result->Data();
        // A failed parse replaces the old position with an invalid one, which also lifts the
        // repeat limit in SendRequest for the retry.
        current_ = ParseReply(data ? *data : QByteArray(), ok);
        if (ok) {
            // Counted before the listeners are told, since they may accept within the callback.
            // With two listeners 0 becomes 2, and one acceptance leaves 1; counted afterwards, the
            // acceptance would be lost at the floor of 0.
            unaccepted_ += int(listeners_.size());
            SetDataState(true);
            ResetRetry();
            const nvLocation::Data::Location location = current_;
            const std::vector<nvLocation::ILocationServiceListener*> listeners(listeners_);
            for (nvLocation::ILocationServiceListener* listener : listeners)
                listener->OnLocationChanged(location, this);
        } else {
            SetDataState(false);
            ScheduleRetry();
        }
    }
    if (again_) {
        again_ = false;
        SendRequest(KindLocate);
    }
}

void HTTPLocationService::OnCellChanged()
{
    cellChanged_ = true;
    OnChanged();
}

void HTTPLocationService::OnWiFiChanged()
{
    wifiChanged_ = true;
    OnChanged();
}

// Once the threshold is reached, a service that cannot teach ignores signal changes until the
// unaccepted count falls again.
void HTTPLocationService::OnChanged()
{
    if (!IsTeaching())
        SendRequest(KindLocate);
    else if (IsTeachingSupported())
        SendRequest(KindTeach);
}

void HTTPLocationService::OnTeachingTimer()
{
    // The timer runs from Start on, so most of the work is in this test. Checking pending_ here
    // keeps a periodic tick from setting again_ and causing an extra locate request.
    if (IsTeachingSupported() && IsTeaching() && !pending_)
        SendRequest(KindTeach);
}

void HTTPLocationService::OnRelocationTimer()
{
    // A failure that arrives after Stop can still start this timer; the running_ test ends it
    // here.
    if (running_ && !IsTeaching() && !pending_)
        SendRequest(KindLocate);
}

void HTTPLocationService::ResetRetry()
{
    relocationTimer_->Stop();
    relocationTimer_->SetInterval(GetLocationParams().retryInitialInterval * 1000);
}

// Doubles before waiting, so the first retry comes after twice the initial interval: with 2 s and
// a maximum of 32 s the waits are 4, 8, 16, 32 and 32 s. ResetRetry brings the base back after a
// good answer.
void HTTPLocationService::ScheduleRetry()
{
    relocationTimer_->Stop();
    const int next = std::min(relocationTimer_->Interval() * 2, GetLocationParams().retryMaxInterval * 1000);
    relocationTimer_->Start(next);
}

void HTTPLocationService::SetDataState(bool value)
{
    Locker lock(lock_);
    // Listeners hear of changes only, so repeated failures give one notice. The field is set
    // before the callbacks, and a nested call with the same value returns at once.
    if (dataState_ == value)
        return;
    dataState_ = value;
    const std::vector<nvLocation::ILocationServiceListener*> listeners(listeners_);
    for (nvLocation::ILocationServiceListener* listener : listeners)
        listener->OnDataStateChanged(value, this);
}

// ---------------------------------------------------------------------------

QUrl CorvaleLocationService::DefaultEndpoint()
{
    return QUrl(QStringLiteral("https://location.kelomobile.example/getlocation"));
}

CorvaleLocationService::CorvaleLocationService(const QUrl& endpoint)
{
    target_.url = endpoint;
    target_.reason = QCoreApplication::translate("Location::CorvaleLocationService", "Determine your location");
}

// The writer is prepared first because the base Start can build and send a request before it
// returns. RequestLocation and Refresh keep the same order.
void CorvaleLocationService::Start()
{
    writer_.ForgetRadio();
    HTTPLocationService::Start();
}

void CorvaleLocationService::RequestLocation()
{
    writer_.ForgetRadio();
    HTTPLocationService::RequestLocation();
}

void CorvaleLocationService::Refresh()
{
    writer_.Force();
    HTTPLocationService::Refresh();
}

QByteArray CorvaleLocationService::BuildRequest(int kind)
{
    // The GPS service is null until SetGpsService has been called, and the writer receives it as
    // it is.
    return writer_.Build(kind, IsEnabled(), GpsService(), HasValidLocation());
}

nvLocation::Data::Location CorvaleLocationService::ParseReply(const QByteArray& reply, bool& ok)
{
    return ParseLocationReply(reply, ok);
}

} // namespace Location
