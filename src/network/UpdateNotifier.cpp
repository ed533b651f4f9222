/*
 * Drives a small state cycle from one timer. State 1 waits; a timeout that passes all the hold-off
 * tests moves on through 2, which clears the last check's outcome, to 0, where the package list is
 * requested. The answer shows the button or notes that there are no updates, and leads back to 1.
 * Two clocks space the checks: the calendar date in nextCheck_ and the monotonic time of the last
 * view.
 */
#include "network/UpdateNotifier.h"

#include "gui/Buttons/SimpleButton.h"
#include "gui/Basic/ScreenFrame.h"
#include "System/DeviceInterfaces.h"
#include "System/ScreenInterfaces.h"
#include "core/Settings.h"
#include "core/Theme.h"
#include "network/HttpTypes.h"

namespace Network {

UpdateNotifier::UpdateNotifier() : System::NVComponentBase("UpdateNotifier")
{
    // The list answer reaches the reminder queued.
    RegisterMetaTypeOnce<int>("Network::IUpdateService::TaskId");
    timer_ = Clock()->CreateTimer(this);
}

UpdateNotifier::~UpdateNotifier() = default;

void UpdateNotifier::Initialize()
{
    RegisterComponent();
    RegisterNames(this, {"start_up"});
    // Queued delivery matters: with a list already loaded, UpdatePkgListToUpdate emits the answer
    // before it returns the id, and OnPkgListToUpdateLoaded needs that id in checkTaskId_ to
    // accept the answer.
    ConnectToInterface<IUpdateService>(
        {}, SIGNAL(SignalPkgListToUpdateLoaded(Network::IUpdateService::TaskId, QString, int)), this,
        SLOT(OnPkgListToUpdateLoaded(Network::IUpdateService::TaskId, QString, int)), Qt::QueuedConnection);
    connect(timer_, &ITimer::timeout, this, &UpdateNotifier::OnTimeout);
    Core::Theme::GetValueFor(this, nullptr, false);

    System::ComponentEntry entry;
    entry.id = "UpdateNotificationButton";
    entry.pictureName = notificationPicture_;
    entry.visible = false;
    buttonId_ = AddComponent(new System::NotificationButton(this, SLOT(OnUserViewsCityUpdates()), entry));

    if (Core::ISettingEntryPtr settings =
            Core::Settings::GetSettingEntry(QStringLiteral("Network"), Core::ISettings::EntryUser)) {
        firstPeriod_ = settings->IntValue(QStringLiteral("FirstAttemptCheckUpdateTimeoutBySession"), 60000, nullptr);
        retryPeriod_ = settings->IntValue(QStringLiteral("AttemptCheckUpdateTimeoutBySession"), 300000, nullptr);
        daysBetweenChecks_ = settings->IntValue(QStringLiteral("CheckUpdateDaysCount"), 1, nullptr);
        quietTime_ = settings->IntValue(QStringLiteral("WarningUpdateTimeout"), 10800000, nullptr);
        bool exists = false;
        const uint seconds =
            settings->Value(QStringLiteral("StartCheckUpdateDate"), 0, &exists).toUInt();
        if (exists && seconds != 0)
            nextCheck_ = QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
    }
    timer_->Start(firstPeriod_);
}

bool UpdateNotifier::ButtonShown() const
{
    auto button = ResolveFirst<System::NotificationButton>(buttonId_);
    return button && button->IsVisible();
}

void UpdateNotifier::ShowButton(bool shown)
{
    if (auto button = ResolveFirst<System::NotificationButton>(buttonId_))
        button->SetVisible(shown);
}

// The city-loading screen tells when it shows the updates.
void UpdateNotifier::ConnectFrame()
{
    // Tried on each timeout until the frame can be connected, then kept to one connection, so that
    // a view is not handled twice.
    if (frameConnected_)
        return;
    auto frame = boost::dynamic_pointer_cast<QObject>(Resolve<System::IScreenFrame>("CityLoadFrame"));
    if (frame && frame->metaObject()->indexOfSignal("SignalShowOfCityUpdates()") >= 0)
        frameConnected_ = static_cast<bool>(
            connect(frame.get(), SIGNAL(SignalShowOfCityUpdates()), this, SLOT(OnShowOfCityUpdates())));
}

void UpdateNotifier::OnTimeout()
{
    ConnectFrame();
    if (auto device = Resolve<Mobility::IDeviceManager>()) {
        if (!device->IsActive()) {
            timer_->Start(busyPeriod_);
            return;
        }
    }
    auto frame = boost::dynamic_pointer_cast<System::ScreenFrame>(Resolve<System::IScreenFrame>("CityLoadFrame"));
    if (frame && frame->State() != System::IScreenFrame::StateHidden) {
        timer_->Start(busyPeriod_);
        return;
    }
    // Restores the normal period after the first or a busy wait, say from 30000 to 300000; a timer
    // already on that period is not restarted.
    if (timer_->Interval() != retryPeriod_)
        timer_->Start(retryPeriod_);
    if (state_ != 1)
        return;
    const QDateTime now = Clock()->Now();
    if (nextCheck_.isValid() && now < nextCheck_)
        return;
    // Still quiet at exactly quietTime_: with 10800000 ms, a check needs more than three hours
    // since the last view.
    if (lastViewed_ >= 0 && Clock()->MonotonicMs() - lastViewed_ <= quietTime_)
        return;
    AdvanceState();
}

void UpdateNotifier::AdvanceState()
{
    // Steps from 1 to 2, 2 to 0 and 0 to 1. State 2 passes straight on, so one call from state 1
    // reaches StartCheck.
    state_ = state_ == 0 ? 1 : state_ == 1 ? 2 : 0;
    if (state_ == 2) {
        noUpdates_ = false;
        checkTaskId_ = 0;
        AdvanceState();
    } else if (state_ == 0) {
        StartCheck();
    } else if (noUpdates_) {
        // With one day between checks, an empty answer on Monday at 10:00 holds off further checks
        // until Tuesday at 10:00. The date is also written to the settings, where Initialize reads
        // it.
        nextCheck_ = Clock()->Now().addDays(daysBetweenChecks_);
        if (Core::ISettingEntryPtr settings =
                Core::Settings::GetSettingEntry(QStringLiteral("Network"), Core::ISettings::EntryUser))
            settings->SetValue(QStringLiteral("StartCheckUpdateDate"),
                               static_cast<uint>(nextCheck_.toSecsSinceEpoch()));
    }
}

void UpdateNotifier::StartCheck()
{
    auto button = ResolveFirst<System::NotificationButton>(buttonId_);
    if (!button)
        return;
    // A button still shown already announces updates, so the cycle returns to 1 without a request
    // and leaves nextCheck_ as it was.
    if (button->IsVisible() || checkTaskId_ != 0) {
        AdvanceState();
        return;
    }
    if (auto service = Resolve<IUpdateService>())
        checkTaskId_ = service->UpdatePkgListToUpdate(false);
}

void UpdateNotifier::OnPkgListToUpdateLoaded(Network::IUpdateService::TaskId id, QString, int fError)
{
    if (id != checkTaskId_)
        return;
    // On an error neither the button nor noUpdates_ changes, so a later timeout may check again
    // without waiting for days.
    if (fError == 0) {
        PackageMap updates;
        if (auto service = Resolve<IUpdateService>())
            service->GetPkgListToUpdate(updates);
        if (updates.isEmpty())
            noUpdates_ = true;
        else if (!ButtonShown())
            ShowButton(true);
    }
    AdvanceState();
}

void UpdateNotifier::OnUserViewsCityUpdates()
{
    auto frame = Resolve<System::IScreenFrame>("CityLoadFrame");
    auto manager = Resolve<System::IScreenManager>();
    if (!frame || !manager)
        return;
    System::PropertyList parameters;
    parameters.Set("content_type", 1);
    manager->SwitchToFrame(frame, parameters, 1, QVariant());
}

void UpdateNotifier::OnShowOfCityUpdates()
{
    // Set even when the button was not shown, so updates opened in another way start the quiet
    // time too.
    lastViewed_ = Clock()->MonotonicMs();
    if (ButtonShown())
        ShowButton(false);
}

} // namespace Network
