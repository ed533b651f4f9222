/*
 * Merges the fixes of several providers into one current position and turns the user's follow mode
 * into notices, a search timer and a signal. Providers report through listener calls; the service
 * keeps the better fix and passes it on as Qt signals, which the follow mode driver receives.
 * Initialize must run before Activate, because Activate connects signals to the driver that
 * Initialize creates. Screen and application activity meet in one timer, whose evaluation suspends
 * the running providers and later resumes them.
 */
#include "location/LocationService.h"

#include "System/DeviceInterfaces.h"
#include "System/Logger.h"
#include "System/NotificationInterfaces.h"
#include "gui/Buttons/SimpleButton.h"
#include "location/LocationSettings.h"
#include "location/LocationSettingsWidget.h"
#include "location/gps/GpsProvider.h"
#include "location/network/HttpLocationService.h"

#include <QCoreApplication>
#include <QPointer>

#include <exception>

namespace Location {
namespace location_service_detail {

// The context is fixed here, so each text has to be marked with QT_TRANSLATE_NOOP under the same
// context; otherwise Qt finds no translation and shows the source text.
QString DriverText(const char* text)
{
    return QCoreApplication::translate("Location::FollowModeDriver", text);
}

// Looked up on each call instead of being kept, so callers must check for null each time.
boost::shared_ptr<INotificationConsole> Console()
{
    return System::NVComponentBase::Resolve<INotificationConsole>();
}

boost::shared_ptr<Mobility::IDeviceManager> DeviceManager()
{
    return System::NVComponentBase::Resolve<Mobility::IDeviceManager>();
}

// The map's "Where am I?" button: checked while follow mode is on.
class WhereAmISimpleButton : public System::SimpleButton {
public:
    // The base class gets the driver as a plain pointer for its slot; the shared pointer kept here
    // makes sure the driver lives as long as the button.
    WhereAmISimpleButton(const std::shared_ptr<FollowModeDriver>& driver, const System::ComponentEntry& entry)
        : System::SimpleButton(driver.get(), SLOT(OnFollowModeChanged()), entry), driver_(driver)
    {
    }
    int CheckState() const override { return driver_->IsFollowMode() ? 1 : 2; }

private:
    std::shared_ptr<FollowModeDriver> driver_;
};

} // namespace location_service_detail

using location_service_detail::Console;
using location_service_detail::DriverText;

FollowModeDriver::FollowModeDriver()
{
    // Single shot: one search ends in at most one timeout. The setting is in seconds and QTimer
    // wants milliseconds, so 30 would become 30000.
    determinationTimer_.setSingleShot(true);
    determinationTimer_.setInterval(GetLocationParams().followTimeout * 1000);
    connect(&determinationTimer_, SIGNAL(timeout()), this, SLOT(OnLocationDeterminationTimeout()));
}

// Returns the console's id, or -1 without a console, which is also the value noticeId_ uses for
// "no notice". Callers keep the id only for the "Trying positioning..." notice, because that one
// has to be removed later.
int FollowModeDriver::AddNotice(const char* text, int seconds, int hold)
{
    boost::shared_ptr<INotificationConsole> console = Console();
    if (!console)
        return -1;
    INotificationConsole::Notification notice;
    notice.text = DriverText(text);
    notice.seconds = seconds;
    notice.hold = hold;
    return console->AddNotification(notice);
}

// May be called with no notice up. The id is forgotten even if the console has gone, so that the
// next search can post a new notice.
void FollowModeDriver::RemoveNotice()
{
    if (noticeId_ == -1)
        return;
    if (boost::shared_ptr<INotificationConsole> console = Console())
        console->RemoveNotification(noticeId_);
    noticeId_ = -1;
}

// Resolves the concrete class, registered in Initialize beside the interface, to reach
// CurrentProvider. Without a service or before the first fix the answer is false.
bool FollowModeDriver::CurrentIsNetwork()
{
    auto service = System::NVComponentBase::Resolve<LocationService>();
    return service && service->CurrentProvider() && service->CurrentProvider()->GetName() == "DerEzodu";
}

// Call this after followMode_ has its new value: the signal is the same for on and off, and
// carries the full length of the search timeout, not the time left.
void FollowModeDriver::Announce()
{
    if (boost::shared_ptr<Mobility::IDeviceManager> manager = location_service_detail::DeviceManager())
        manager->UpdateBacklightRequirement();
    Q_EMIT SignalButtonWhereIPressed(determinationTimer_.interval());
}

// Toggles the mode. The flag changes before the service is started because Start can emit
// SignalServiceStateChanged at once, and OnSignalServiceStateChanged starts the search timer only
// if follow mode is already on.
void FollowModeDriver::OnFollowModeChanged()
{
    followMode_ = !followMode_;
    if (!Console())
        return;
    if (!followMode_) {
        determinationTimer_.stop();
        RemoveNotice();
        Announce();
        return;
    }
    boost::shared_ptr<ILocationService> service = System::NVComponentBase::Resolve<ILocationService>();
    // Without a service there is nothing to follow, so the mode is taken back and announced as
    // off.
    if (!service) {
        followMode_ = false;
        Announce();
        return;
    }
    if (!service->IsAnyServiceRunning())
        service->Start();
    else
        service->Refresh();
    // Skipped if a search notice is already up. Without both coordinates the search notice is
    // posted and its id kept; a position already known from the network provider gets a passing
    // notice, and one from GPS gets none.
    if (noticeId_ == -1) {
        const nvLocation::Data::Location location = service->GetLocation();
        if (!location.latitude || !location.longitude) {
            noticeId_ = AddNotice(QT_TRANSLATE_NOOP("Location::FollowModeDriver", "Trying positioning..."), 3, -1);
            determinationTimer_.start();
        } else if (CurrentIsNetwork()) {
            AddNotice(QT_TRANSLATE_NOOP("Location::FollowModeDriver", "Location found by cell towers or WiFi."), 3, 0);
        }
    }
    Announce();
}

// Repeats the signal without changing the mode, the notices or the backlight requirement.
void FollowModeDriver::OnSignalMoveToLocation()
{
    Q_EMIT SignalButtonWhereIPressed(determinationTimer_.interval());
}

void FollowModeDriver::OnSignalLocationChanged(nvLocation::Data::Location location)
{
    if (!Console() || !location.IsValid())
        return;
    // Has to be read before RemoveNotice resets the id. "Location found" appears only for the fix
    // that ends a search, while the timer runs and the search notice is up; later fixes find the
    // timer stopped and pass silently.
    const bool hadNotice = noticeId_ != -1;
    RemoveNotice();
    if (determinationTimer_.isActive()) {
        determinationTimer_.stop();
        if (hadNotice && System::NVComponentBase::Resolve<ILocationService>())
            AddNotice(CurrentIsNetwork() ? QT_TRANSLATE_NOOP("Location::FollowModeDriver", "Location found by cell towers or WiFi.")
                                      : QT_TRANSLATE_NOOP("Location::FollowModeDriver", "Location found."),
                  3, 0);
    }
}

// Losing the position while following opens a new search. A timer that is already running is not
// restarted, so repeated losses cannot push the timeout further away. The return of data is
// ignored here, since the next fix ends the search.
void FollowModeDriver::OnSignalLocationDataStateChanged(bool available)
{
    if (!followMode_ || available)
        return;
    if (noticeId_ == -1)
        noticeId_ = AddNotice(QT_TRANSLATE_NOOP("Location::FollowModeDriver", "Trying positioning..."), 3, -1);
    if (!determinationTimer_.isActive())
        determinationTimer_.start();
}

// A service that starts while following gets a limited time to find a position. When it stops, the
// device manager decides: if active, follow mode ends; if not, the mode stays on and only the
// backlight is reconsidered, so following goes on once the service resumes.
void FollowModeDriver::OnSignalServiceStateChanged(bool enabled)
{
    if (!followMode_)
        return;
    if (enabled) {
        if (!determinationTimer_.isActive())
            determinationTimer_.start();
        return;
    }
    determinationTimer_.stop();
    RemoveNotice();
    boost::shared_ptr<Mobility::IDeviceManager> manager = location_service_detail::DeviceManager();
    if (manager && manager->IsActive()) {
        followMode_ = false;
        Announce();
    } else if (manager) {
        manager->UpdateBacklightRequirement();
    }
}

// Only a GPS failure with manual tuning is reported. Follow mode stays on, since another provider
// may still deliver a position.
void FollowModeDriver::OnSignalStartServiceError(std::string serviceName)
{
    if (followMode_ && serviceName == "GPS" && !GetAutoTuneMode())
        AddNotice(QT_TRANSLATE_NOOP("Location::FollowModeDriver", "Could not start GPS reciever. Please check program settings, Navigation section."), 5, 0);
}

void FollowModeDriver::OnLocationDeterminationTimeout()
{
    if (!Console())
        return;
    RemoveNotice();
    // The flag is cleared before Announce so that receivers asking IsFollowMode already see it
    // off.
    if (followMode_) {
        AddNotice(QT_TRANSLATE_NOOP("Location::FollowModeDriver", "Could not find your location."), 3, 0);
        followMode_ = false;
        Announce();
    }
}

LocationService::LocationService() : System::NVComponentBase("LocationService")
{
    // Queued connections copy their arguments by type name, so the names registered here must
    // match those in the SIGNAL and SLOT strings.
    qRegisterMetaType<nvLocation::Data::Location>("nvLocation::Data::Location");
    qRegisterMetaType<nvLocation::Data::SignalSourcesSharedPtr>("nvLocation::Data::SignalSourcesSharedPtr");
    qRegisterMetaType<std::string>("std::string");
}

// Providers are shared and may outlive the service, so it must be taken off their listener lists.
// After OnApplicationQuit the list is empty and nothing is left to do.
LocationService::~LocationService()
{
    for (const auto& provider : providers_)
        provider->RemoveListener(this);
}

void LocationService::Initialize()
{
    RegisterComponent();
    RegisterInterface<ILocationService>(this);
    RegisterInterface<LocationService>(this);
    RegisterInterfaceAndNames<Mine::ISettingsMember>(this, {"map_and_navigation_settings"});
    // Must exist before the button, which uses it as the receiver of its slot.
    driver_ = std::make_shared<FollowModeDriver>();
    System::ComponentEntry entry;
    entry.id = "whereami";
    entry.caption = QCoreApplication::translate("Location::LocationService", "Where am I?", "caption");
    entry.shortCaption = QCoreApplication::translate("Location::LocationService", "WHERE AM I?", "short caption");
    entry.key = "300";
    entry.contextNames = {"carto_context"};
    auto* button = new location_service_detail::WhereAmISimpleButton(driver_, entry);
    button->setObjectName(QStringLiteral("whereami"));
    AddComponent(button);
    // Chains signal to signal, so receivers can connect to the service without knowing the driver.
    connect(driver_.get(), SIGNAL(SignalButtonWhereIPressed(int)), this, SIGNAL(SignalButtonWhereIPressed(int)));
}

// The order is also the start order. The network provider is given a plain pointer to the GPS
// provider, so both are returned, and then kept, together.
std::vector<std::shared_ptr<nvLocation::ILocationService>> LocationService::CreateProviders()
{
    auto gps = std::make_shared<GpsLocationService>();
    auto network = std::make_shared<CorvaleLocationService>();
    network->SetGpsService(gps.get());
    return {gps, network};
}

// Prepares the providers but starts none; that takes a call to Start. A provider with no stored
// flag counts as enabled.
void LocationService::Activate()
{
    providers_ = CreateProviders();
    for (const auto& provider : providers_)
        provider->AddListener(this);
    // Read once, so a value stored later takes effect only at the next activation.
    minimumSpeed_ = GetMinSpeed();
    const QString backend = GetLocationProvider();
    for (const auto& provider : providers_)
        if (provider->GetName() == "DerEzodu")
            provider->SetOption(backend);
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), SIGNAL(aboutToQuit()), this, SLOT(OnApplicationQuit()));
    for (const auto& provider : providers_)
        provider->SetEnabled(GetServiceEnabled(QString::fromStdString(provider->GetName()), true));
    // The interface need not be a QObject, hence the cast. If it fails, no screen or activation
    // signals arrive and both flags keep their initial true.
    if (boost::shared_ptr<Mobility::IDeviceManager> manager = location_service_detail::DeviceManager())
        if (QObject* object = dynamic_cast<QObject*>(manager.get())) {
            connect(object, SIGNAL(SignalScreenStatus(bool)), this, SLOT(OnScreenStatus(bool)));
            connect(object, SIGNAL(SignalActivate(bool)), this, SLOT(OnApplicationActivation(bool)));
        }
    connect(this, SIGNAL(SignalLocationChanged(nvLocation::Data::Location)), driver_.get(),
            SLOT(OnSignalLocationChanged(nvLocation::Data::Location)));
    connect(this, SIGNAL(SignalLocationDataStateChanged(bool)), driver_.get(),
            SLOT(OnSignalLocationDataStateChanged(bool)));
    connect(this, SIGNAL(SignalServiceStateChanged(bool)), driver_.get(), SLOT(OnSignalServiceStateChanged(bool)));
    connect(this, SIGNAL(SignalStartServiceError(std::string)), driver_.get(),
            SLOT(OnSignalStartServiceError(std::string)));
    activityTimer_.setSingleShot(true);
    activityTimer_.setInterval(GetLocationParams().activityTimeout * 1000);
    connect(&activityTimer_, SIGNAL(timeout()), this, SLOT(OnApplicationActivityStatusChanged()));
}

// The result belongs to providers_ and must not be kept beyond it. An unknown name gives null,
// which callers treat as "no".
nvLocation::ILocationService* LocationService::Find(const std::string& name) const
{
    for (const auto& provider : providers_)
        if (provider->GetName() == name)
            return provider.get();
    return nullptr;
}

// Exceptions are logged and go no further, so one failing provider does not keep the next from
// starting. Success is read from IsRunning, so a Start that returns quietly without running counts
// as a failure too.
bool LocationService::StartProvider(nvLocation::ILocationService& provider)
{
    try {
        provider.Start();
    } catch (const std::exception& e) {
        NVLOG(System::LogError, "Location::LocationService::Start", QString::fromLocal8Bit(e.what()));
    } catch (...) {
        NVLOG(System::LogError, "Location::LocationService::Start", QStringLiteral("unknown exception"));
    }
    return provider.IsRunning();
}

void LocationService::Start()
{
    (void)System::NVComponentBase::ResolveList<System::INVComponent>("location_service_depend");
    bool started = false;
    // Loops over a copy, because a provider may call back into the service while starting; the
    // copied pointers keep the providers alive even if providers_ is cleared meanwhile.
    for (const auto& provider : std::vector<std::shared_ptr<nvLocation::ILocationService>>(providers_)) {
        if (!provider->IsEnabled() || provider->IsRunning())
            continue;
        if (!StartProvider(*provider))
            Q_EMIT SignalStartServiceError(provider->GetName());
        else
            started = true;
    }
    // Done once after the loop, so several started providers give one state signal.
    if (started)
        UpdateServiceState();
}

void LocationService::Stop()
{
    for (const auto& provider : std::vector<std::shared_ptr<nvLocation::ILocationService>>(providers_))
        if (provider->IsRunning())
            provider->Stop();
    // The fix and its provider are cleared before the state signal, so a slot that asks for the
    // position finds none.
    current_ = nvLocation::Data::Location();
    currentProvider_ = nullptr;
    UpdateServiceState();
}

// Stores the flag and applies it to the live provider. An unknown name stores nothing.
void LocationService::SetServiceEnabled(const std::string& name, bool enabled)
{
    nvLocation::ILocationService* provider = Find(name);
    if (!provider)
        return;
    // Read before SetEnabled, which may itself change whether the provider runs.
    const bool wasRunning = provider->IsRunning();
    provider->SetEnabled(enabled);
    // Qualified to reach the settings function; the plain name would find this method.
    Location::SetServiceEnabled(QString::fromStdString(name), enabled);
    // While the service is stopped the flag is only recorded, and the next Start obeys it.
    if (!serviceRunning_)
        return;
    if (enabled && !wasRunning) {
        if (!StartProvider(*provider))
            Q_EMIT SignalStartServiceError(name);
        else
            UpdateServiceState();
    } else if (!enabled && wasRunning) {
        // Turning off the provider in use is handled as a loss of its data: the fix is dropped and
        // the others are asked for a position. That path updates the service state itself.
        if (provider == currentProvider_)
            OnDataStateChanged(false, provider);
        else
            UpdateServiceState();
    }
}

bool LocationService::IsServiceEnabled(const std::string& name)
{
    nvLocation::ILocationService* provider = Find(name);
    return provider && provider->IsEnabled();
}

bool LocationService::IsAnyServiceEnabled()
{
    for (const auto& provider : providers_)
        if (provider->IsEnabled())
            return true;
    return false;
}

bool LocationService::IsServiceRunning(const std::string& name)
{
    nvLocation::ILocationService* provider = Find(name);
    return provider && provider->IsRunning();
}

// Asks the providers directly, while serviceRunning_ holds the state last announced; the two can
// differ until UpdateServiceState runs.
bool LocationService::IsAnyServiceRunning()
{
    for (const auto& provider : providers_)
        if (provider->IsRunning())
            return true;
    return false;
}

bool LocationService::IsFollowMode()
{
    return driver_ && driver_->IsFollowMode();
}

bool LocationService::SetServiceOption(const std::string& name, const QString& value)
{
    nvLocation::ILocationService* provider = Find(name);
    return provider && provider->SetOption(value);
}

// Once a provider has been chosen only that one is refreshed; before that, all in the list are
// asked.
void LocationService::Refresh()
{
    if (!IsAnyServiceRunning())
        return;
    if (currentProvider_) {
        currentProvider_->Refresh();
        return;
    }
    for (const auto& provider : providers_)
        provider->Refresh();
}

Mine::ISettingsWidgetPtr LocationService::CreateSettingsWidget(const std::string&)
{
    return Mine::MakeSettingsPage(new LocationSettingsWidget());
}

// Null while no provider is current, so callers must check.
nvLocation::Data::SignalSourcesSharedPtr LocationService::GetSignalSources()
{
    return currentProvider_ ? currentProvider_->GetSignalSources() : nvLocation::Data::SignalSourcesSharedPtr();
}

// Signals changes only: a second provider starting beside a running one emits nothing. The new
// state is stored before the signal, so a slot calling back in does not trigger it again.
void LocationService::UpdateServiceState()
{
    const bool running = IsAnyServiceRunning();
    if (running == serviceRunning_)
        return;
    serviceRunning_ = running;
    Q_EMIT SignalServiceStateChanged(running);
}

void LocationService::OnLocationChanged(const nvLocation::Data::Location& location,
                                        nvLocation::ILocationService* source)
{
    if (!source || !location.IsValid() || !source->IsEnabled())
        return;
    // Another provider takes over only with a strictly smaller accuracy value: against a current
    // 20, a 10 wins, while 20 or 50 is dropped. The current provider's own fixes pass even when
    // worse, so the position keeps moving. Both accuracies are read unchecked, so a valid location
    // must carry one.
    if (current_.IsValid() && source != currentProvider_ && !(*location.accuracy < *current_.accuracy))
        return;
    current_ = location;
    // Below the minimum speed the course is removed: with a limit of 2, a speed of 1.5 loses it
    // and exactly 2 keeps it. A missing speed removes it too.
    if (!current_.speed || *current_.speed < minimumSpeed_)
        current_.course = boost::none;
    // The provider is switched before the signals, because the driver asks CurrentProvider to word
    // its notice for this very fix.
    if (source != currentProvider_) {
        currentProvider_ = source;
        Q_EMIT SignalLocationSignalSourcesChanged(source->GetSignalSources());
    }
    currentProvider_->OnLocationAccepted();
    Q_EMIT SignalLocationChanged(current_);
}

void LocationService::OnSignalSourcesChanged(const nvLocation::Data::SignalSources& sources,
                                             nvLocation::ILocationService* source)
{
    if (source != currentProvider_ || !source)
        return;
    // Copied to the heap because receivers share the object and may hold it after the caller's
    // reference has ended.
    Q_EMIT SignalLocationSignalSourcesChanged(
        nvLocation::Data::SignalSourcesSharedPtr(new nvLocation::Data::SignalSources(sources)));
}

void LocationService::OnDataStateChanged(bool available, nvLocation::ILocationService* source)
{
    if (source != currentProvider_ || !source)
        return;
    // The provider and fix are cleared before the others are asked, so that an answer arriving
    // within RequestLocation is not measured against the lost fix.
    if (!available) {
        currentProvider_ = nullptr;
        current_.Reset();
        for (const auto& provider : std::vector<std::shared_ptr<nvLocation::ILocationService>>(providers_))
            if (provider.get() != source)
                provider->RequestLocation();
    }
    // Comes first, because the data signal is sent only if the service still runs; if it has
    // stopped, the state signal has already told the driver.
    UpdateServiceState();
    if (serviceRunning_)
        Q_EMIT SignalLocationDataStateChanged(available);
}

// Each change restarts the delay. Turning the screen off and on again within it therefore stops
// nothing: the evaluation finds the position needed and merely refreshes. Only a return with no
// provider running is evaluated at once, so the user need not wait for the position.
void LocationService::ActivityChanged(bool value)
{
    if (activityTimer_.isActive())
        activityTimer_.stop();
    if (value && !IsAnyServiceRunning())
        OnApplicationActivityStatusChanged();
    else
        activityTimer_.start();
}

void LocationService::OnScreenStatus(bool on)
{
    screenOn_ = on;
    ActivityChanged(on);
}

void LocationService::OnApplicationActivation(bool active)
{
    applicationActive_ = active;
    ActivityChanged(active);
}

// The position is needed while the screen is on and the application active, or while tracking
// runs.
void LocationService::OnApplicationActivityStatusChanged()
{
    bool needed = screenOn_ && applicationActive_;
    if (!needed)
        if (boost::shared_ptr<ITracking> tracking = System::NVComponentBase::Resolve<ITracking>())
            needed = tracking->IsTracking();
    if (!needed) {
        // Marks only a running service as suspended, so that one nobody had started is not started
        // when the user returns.
        if (serviceRunning_) {
            suspended_ = true;
            Stop();
        }
        return;
    }
    if (suspended_) {
        suspended_ = false;
        Start();
    }
    Refresh();
}

void LocationService::OnApplicationQuit()
{
    // Disconnected first, so that the signals from Stop no longer reach other components during
    // shutdown. The listeners go before the list is cleared, as providers may be held elsewhere.
    disconnect(this, nullptr, nullptr, nullptr);
    Stop();
    for (const auto& provider : providers_)
        provider->RemoveListener(this);
    providers_.clear();
    currentProvider_ = nullptr;
}

} // namespace Location
