/*
 * Finds a GPS source in a background job, starts the reader on it and passes the reader's news to
 * listeners on the GUI thread. Start launches the job, and OnGpsDetectionFinished stops the
 * service again unless the job started the reader. Reader callbacks only emit signals; the slots
 * behind them call the listeners. When data stops, a one-second timer goes on reporting the last
 * fix, aged by AgeLocation, until it is too old. The job's cancel flag, in-flight flag and
 * generation number settle who stops the reader.
 */
#include "location/gps/GpsProvider.h"

#include "System/Logger.h"
#include "location/LocationSettings.h"
#include "location/gps/GpsClock.h"
#include "location/gps/SerialGps.h"
#include "platform/serial_port.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace Location {
namespace gps_provider_detail {

// Kind 1 is the platform driver and 2 a serial port. The value is atomic because the constructor
// writes it while a detection job may read it on another thread.
std::atomic<std::int32_t>& DefaultKind()
{
    static std::atomic<std::int32_t> kind{2};
    return kind;
}

// Whole seconds since 1970 of a variant date taken as it stands.
long long VariantSeconds(double variant)
{
    // Day 25569 is 1970-01-01, so 25569.5 gives 43,200,000 ms and then 43,200 seconds. Rounding to
    // milliseconds first absorbs the error of the day fraction. Negative values round down: -1 ms
    // gives second -1, where plain division would give 0.
    const long long ms = std::llround((variant - 25569.0) * 86400000.0);
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

long long LocalNowSeconds()
{
    return VariantSeconds(nvLocation::LocalNowVariant());
}

// Auto-detection's progress: only its cancellation matters.
class Canceller : public nvLocation::GPS_COM::GpsCom::auto_com_progress {
public:
    // Only a reference is kept, so the flag must outlive this object.
    explicit Canceller(const System::JobCancelFlag& cancelled) : cancelled_(cancelled) {}
    void SetPosition(int) override {}
    void SetRange(int, int) override {}
    void SetText(const std::u16string&) override {}
    bool IsCancelled() override { return cancelled_.load(); }

private:
    const System::JobCancelFlag& cancelled_;
};

} // namespace gps_provider_detail

using gps_provider_detail::DefaultKind;

GpsLocationService::GpsLocationService(QObject* parent)
    : QObject(parent),
      reader_(std::make_shared<nvLocation::GpsLocationService>()),
      jobInFlight_(std::make_shared<std::atomic<bool>>(false)),
      generation_(std::make_shared<std::atomic<int>>(0))
{
    reader_->AddListener(this);
    // The object connects its signals to its own slots: a signal emitted on another thread is
    // queued to this object's thread, so the listeners are not called on the reader's thread.
    connect(this, SIGNAL(SignalLocationChanged()), this, SLOT(OnLocationChanged()));
    connect(this, SIGNAL(SignalLocationSignalSourcesChanged()), this, SLOT(OnLocationSignalSourcesChanged()));
    connect(this, SIGNAL(SignalLocationDataStateChanged(bool)), this, SLOT(OnLocationDataStateChanged(bool)));
    connect(this, SIGNAL(SignalServiceStateChanged(bool)), this, SLOT(OnServiceStateChanged(bool)));
    connect(&accuracyTimer_, SIGNAL(timeout()), this, SLOT(OnAccuracyFallingTimeout()));
    accuracyTimer_.setInterval(1000);
    nvLocation::GpsSourceConfig driver;
    driver.kind = 1;
    // The answer is stored for the whole process, not for this object.
    DefaultKind().store(nvLocation::IsGpsSourceUsable(driver) ? 1 : 2);
}

GpsLocationService::~GpsLocationService()
{
    accuracyTimer_.stop();
    job_.CancelCurrent();
    // No reader news reaches this object any more; a job still working
    // keeps the reader alive and stops what it started.
    reader_->RemoveListener(this);
    if (!jobInFlight_->load())
        reader_->Stop();
    listeners_.clear();
}

std::int32_t GpsLocationService::DefaultSourceKind()
{
    return DefaultKind().load();
}

void GpsLocationService::AddListener(nvLocation::ILocationServiceListener* listener)
{
    // Listeners are not owned. One added twice is called twice, and a single RemoveListener takes
    // out both entries.
    listeners_.push_back(listener);
}

void GpsLocationService::RemoveListener(nvLocation::ILocationServiceListener* listener)
{
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void GpsLocationService::Start()
{
    if (!IsEnabled() || running_)
        return;
    // Set before detection has found anything: IsRunning answers true and the listeners hear of
    // the start while the job is still searching.
    running_ = true;
    StartDetection();
    // The loop runs over a copy because a listener may add or remove listeners from within its
    // call. One removed meanwhile is still called in this round and must live until it ends.
    const auto listeners = listeners_;
    for (nvLocation::ILocationServiceListener* listener : listeners)
        listener->OnServiceStateChanged(true, this);
}

void GpsLocationService::StartDetection()
{
    job_.CancelCurrent();
    // Each job gets its own flag, so an earlier job that ends late does not clear the flag of its
    // successor.
    jobInFlight_ = std::make_shared<std::atomic<bool>>(false);
    // After Start, Stop and Start again the current number is 2. The first job, which holds 1,
    // then leaves the reader alone even though it was cancelled.
    const int generation = ++*generation_;
    std::shared_ptr<nvLocation::GpsLocationService> reader = reader_;
    std::shared_ptr<std::atomic<bool>> inFlight = jobInFlight_;
    std::shared_ptr<std::atomic<int>> current = generation_;
    // The work captures shared pointers and not this, so it can finish after the service object is
    // gone.
    auto work = [reader, inFlight, current, generation](int id, const System::JobCancelFlag& cancelled,
                                                         GpsParameters& p) {
        inFlight->store(true);
        if (!cancelled.load()) {
            GpsDetectorJob(id, cancelled, p);
            // The reader's start probes the port again: it runs here, not on
            // the GUI thread.
            if (p.found && !cancelled.load()) {
                nvLocation::GpsSourceConfig config;
                config.kind = p.kind;
                config.portName = p.portName;
                config.baudRate = p.baudRate;
                try {
                    reader->Configure(config);
                    reader->Start();
                    p.started = true;
                } catch (const std::exception& e) {
                    // The source stays marked as found; OnGpsDetectionFinished logs this text and
                    // stops the service.
                    p.startError = e.what();
                }
            }
        }
        // The flag falls before the cancellation is tested, while Stop cancels before it reads the
        // flag. So at least one of the two sides stops the reader; in the reverse order a
        // cancellation in between could be missed by both.
        inFlight->store(false);
        if (cancelled.load() && p.started && current->load() == generation) {
            reader->Stop();
            p.started = false;
        }
        return true;
    };
    jobId_ = job_.Start(work, this, SLOT(OnGpsDetectionFinished(int)));
}

void GpsLocationService::Stop()
{
    if (!IsEnabled() || !running_)
        return;
    running_ = false;
    job_.CancelCurrent();
    if (accuracyTimer_.isActive())
        accuracyTimer_.stop();
    // While a job is starting the reader, the job stops it when it ends.
    if (!jobInFlight_->load())
        reader_->Stop();
    const auto listeners = listeners_;
    for (nvLocation::ILocationServiceListener* listener : listeners)
        listener->OnServiceStateChanged(false, this);
}

bool GpsLocationService::IsRunning()
{
    return IsEnabled() && running_;
}

void GpsLocationService::OnLocationAccepted()
{
    if (IsEnabled())
        reader_->OnLocationAccepted();
}

void GpsLocationService::RequestLocation()
{
    if (IsEnabled())
        reader_->RequestLocation();
}

void GpsLocationService::SetEnabled(bool enabled)
{
    // Stop has to come first, since it returns at once when the reader is already disabled.
    if (!enabled)
        Stop();
    reader_->SetEnabled(enabled);
}

bool GpsLocationService::IsEnabled()
{
    return reader_->IsEnabled();
}

nvLocation::Data::Location GpsLocationService::GetLocation()
{
    if (!IsEnabled())
        return nvLocation::Data::Location();
    return AgeLocation(reader_->GetLocation());
}

nvLocation::Data::SignalSourcesSharedPtr GpsLocationService::GetSignalSources()
{
    if (!IsEnabled())
        return nvLocation::Data::SignalSourcesSharedPtr();
    return reader_->GetSignalSources();
}

std::string GpsLocationService::GetName()
{
    return reader_->GetName();
}

std::u16string GpsLocationService::GetDescription()
{
    return reader_->GetDescription();
}

// The reader's news is merged: one hop to the GUI thread is in flight at a
// time, and the GUI thread reads the latest state when the hop arrives. A
// GUI thread that falls behind the receiver thus never works off a backlog.
void GpsLocationService::OnLocationChanged(const nvLocation::Data::Location&, nvLocation::ILocationService*)
{
    if (!locationQueued_.exchange(true))
        Q_EMIT SignalLocationChanged();
}

void GpsLocationService::OnSignalSourcesChanged(const nvLocation::Data::SignalSources&, nvLocation::ILocationService*)
{
    if (!satellitesQueued_.exchange(true))
        Q_EMIT SignalLocationSignalSourcesChanged();
}

void GpsLocationService::OnDataStateChanged(bool available, nvLocation::ILocationService*)
{
    // These changes are not merged like the fixes: the slot starts or stops the ageing timer by
    // each value, so it needs them one by one.
    Q_EMIT SignalLocationDataStateChanged(available);
}

void GpsLocationService::OnServiceStateChanged(bool enabled, nvLocation::ILocationService*)
{
    Q_EMIT SignalServiceStateChanged(enabled);
}

void GpsLocationService::OnLocationChanged()
{
    // Cleared before the record is read: a fix that comes later sends a
    // hop of its own.
    locationQueued_.store(false);
    // A hop sent before the service was disabled can still arrive afterwards and is dropped here.
    if (!IsEnabled())
        return;
    const nvLocation::Data::Location location = GetLocation();
    const auto listeners = listeners_;
    for (nvLocation::ILocationServiceListener* listener : listeners)
        listener->OnLocationChanged(location, this);
}

void GpsLocationService::OnLocationSignalSourcesChanged()
{
    satellitesQueued_.store(false);
    if (!IsEnabled())
        return;
    const nvLocation::Data::SignalSourcesSharedPtr sources = GetSignalSources();
    // Without a list from the reader the listeners get an empty one.
    const nvLocation::Data::SignalSources list = sources ? *sources : nvLocation::Data::SignalSources();
    const auto listeners = listeners_;
    for (nvLocation::ILocationServiceListener* listener : listeners)
        listener->OnSignalSourcesChanged(list, this);
}

void GpsLocationService::OnLocationDataStateChanged(bool available)
{
    if (!IsEnabled())
        return;
    if (available) {
        // Data that came back while the fix was ageing: nobody was told it
        // was lost.
        if (accuracyTimer_.isActive()) {
            accuracyTimer_.stop();
            return;
        }
        const auto listeners = listeners_;
        for (nvLocation::ILocationServiceListener* listener : listeners)
            listener->OnDataStateChanged(true, this);
    } else {
        // The loss is not announced yet. OnAccuracyFallingTimeout tells the listeners once the
        // last fix is too old.
        accuracyTimer_.start();
    }
}

void GpsLocationService::OnAccuracyFallingTimeout()
{
    // The reader's own record is used here, not GetLocation(), because ageing may renew receivedAt
    // and the age would then never reach the limit.
    const nvLocation::Data::Location raw = reader_->GetLocation();
    if (raw.IsValid()) {
        const long long age = gps_provider_detail::LocalNowSeconds() - gps_provider_detail::VariantSeconds(raw.receivedAt);
        if (age <= GetLocationParams().maxExtrapolationAge) {
            Q_EMIT SignalLocationChanged();
            return;
        }
    }
    // Stopping the timer first means the loss is announced once, not at each tick.
    accuracyTimer_.stop();
    const auto listeners = listeners_;
    for (nvLocation::ILocationServiceListener* listener : listeners)
        listener->OnDataStateChanged(false, this);
}

void GpsLocationService::OnServiceStateChanged(bool enabled)
{
    // News that matches running_ is the echo of our own Start or Stop, which have told the
    // listeners already. What passes is a reader that changed state by itself.
    if (!IsEnabled() || enabled == running_)
        return;
    if (accuracyTimer_.isActive())
        accuracyTimer_.stop();
    const auto listeners = listeners_;
    for (nvLocation::ILocationServiceListener* listener : listeners)
        listener->OnServiceStateChanged(enabled, this);
}

void GpsLocationService::OnGpsDetectionFinished(int id)
{
    // The result of an earlier job, or one that arrives after Stop, is ignored.
    if (id != jobId_ || !running_)
        return;
    GpsParameters* p = job_.Result(id);
    if (!p)
        return;
    if (p->found && p->started)
        return;
    if (p->found)
        NVLOG(1, "Location::GpsLocationService::OnGpsDetectionFinished",
              QString::fromStdString(p->startError));
    // Start has already announced the service as running, so a failed search is taken back through
    // Stop, which tells the listeners.
    Stop();
}

QStringList GpsLocationService::EnumerateComPorts()
{
    QStringList names = platform::ComPortNames();
    // The order is by text: COM10 comes before COM2.
    names.sort();
    names.removeDuplicates();
    return names;
}

// The outcome is in p.found; the return value is true even when nothing was found or an exception
// was caught.
bool GpsLocationService::GpsDetectorJob(int, const System::JobCancelFlag& cancelled, GpsParameters& p)
{
    try {
        gps_provider_detail::Canceller progress(cancelled);
        if (GetAutoTuneMode()) {
            p.kind = DefaultSourceKind();
            if (p.kind == 1) {
                p.found = true;
                return true;
            }
            const QString name = GetComPortName();
            const int speed = GetComPortSpeed();
            // The remembered port is tried first, which spares the scan of all ports when the
            // receiver is still there.
            if (speed > 0 && !name.isEmpty() && nvLocation::GPS_COM::ProbePort(name, speed, &progress)) {
                p.portName = name.toStdU16String();
                p.baudRate = speed;
                p.found = true;
            }
            if (cancelled.load() || p.found)
                return true;
            const QStringList ports = EnumerateComPorts();
            const int index = nvLocation::GPS_COM::DetectPort(ports, speed, &progress);
            if (index >= 0) {
                p.portName = ports[index].toStdU16String();
                p.baudRate = speed;
                p.found = true;
                // The port is saved so that the next detection tries it first.
                SetComPortName(ports[index]);
                SetComPortSpeed(speed);
            }
        } else {
            // With auto-tuning off only the configured port is probed; no other port is searched
            // and no setting is changed.
            p.kind = 2;
            const QString name = GetComPortName();
            const int speed = GetComPortSpeed();
            if (speed > 0 && !name.isEmpty()) {
                p.portName = name.toStdU16String();
                p.baudRate = speed;
                p.found = nvLocation::GPS_COM::ProbePort(name, speed, &progress);
            }
        }
    } catch (const std::exception&) {
        // The exception may come after found was set, for example while the port is being saved.
        p.found = false;
    }
    return true;
}

nvLocation::Data::Location GpsLocationService::AgeLocation(const nvLocation::Data::Location& location)
{
    const LocationParams& params = GetLocationParams();
    // A step of 0 switches ageing off, which also protects the division by it below.
    if (params.accuracyDecayStep == 0 || !location.IsValid())
        return location;
    // Ageing works on a copy, so each call starts again from the fix as received and the shifts do
    // not add up.
    nvLocation::Data::Location aged = location;
    const long long now = gps_provider_detail::LocalNowSeconds();
    long long age = now - gps_provider_detail::VariantSeconds(location.receivedAt);
    // A negative age, as after the clock was set back, or one over the limit counts as 0: the
    // times are renewed, and position and accuracy stay as they are.
    if (age < 0 || age > params.maxExtrapolationAge) {
        age = 0;
        aged.time = nvLocation::UtcNowVariant();
        aged.receivedAt = nvLocation::LocalNowVariant();
    }
    if (age != 0 && aged.speed && aged.course && aged.latitude && aged.longitude) {
        // Seconds times km/h over 3600 gives kilometres, and the last two factors make about
        // 0.008983 degrees of each. At 72 km/h, 10 seconds are 0.2 km or about 0.0018 degrees.
        const double d = double(age) * *aged.speed * 0.0002777777777777778 * 180.0 * 4.9906694185382896e-05;
        const double c = *aged.course * 0.017453292519943295;
        // The course counts from north: 0 moves only the latitude, 90 only the longitude.
        double latitude = d * std::cos(c) + *aged.latitude;
        double longitude = d * std::sin(c) + *aged.longitude;
        // A latitude beyond the pole is folded back: 90.5 becomes 89.5.
        if (latitude > 90)
            latitude = 180 - latitude;
        else if (latitude < -90)
            latitude = -180 - latitude;
        // Across the date line the longitude comes round from the other side.
        if (longitude > 180)
            longitude -= 360;
        else if (longitude < -180)
            longitude += 360;
        // The corrections above are made once, so an extreme shift can still lie outside: a
        // longitude of 560 becomes 200 and is cut to 180 here.
        aged.latitude = std::max(-90.0, std::min(90.0, latitude));
        aged.longitude = std::max(-180.0, std::min(180.0, longitude));
    }
    // Only whole steps count: with a step of 5, an age of 12 gives 2.
    const long long steps = age / params.accuracyDecayStep;
    double factor = 1.0;
    // Above the decay speed the growth rises in proportion: twice that speed doubles it.
    if (aged.speed && *aged.speed > params.accuracyDecaySpeed)
        factor = *aged.speed / params.accuracyDecaySpeed;
    if (steps != 0) {
        // Whole metres, kept as a real: a speed far beyond any receiver's
        // would not fit an integer (and then widens past every bound).
        const double growth = std::trunc(double(params.accuracyDecayAmount * steps) * factor);
        if (growth != 0) {
            const double widened = growth + *aged.accuracy;
            // With an amount of 10, 2 steps and a factor of 2, an accuracy of 20 widens to 60.
            // Past the bound the accuracy is cleared, so it reads as unknown.
            if (widened <= params.maxNetworkAccuracy)
                aged.accuracy = widened;
            else
                aged.accuracy = boost::none;
            aged.time = nvLocation::UtcNowVariant();
            aged.receivedAt = nvLocation::LocalNowVariant();
        }
    }
    return aged;
}

} // namespace Location
