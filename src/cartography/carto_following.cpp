/*
 * Moves, turns and scales the map as position fixes arrive. OnSignalLocationChanged stores the
 * fix, asks ShouldFollow about it and its predecessor, then changes the camera through the host
 * and last puts the position at its place on screen. The single-shot timer started by
 * OnSignalWhereI marks a window in which one fix inside the map is followed whatever the user did
 * and however coarse the fix is. OnUserAction stamps the time from which the idle wait counts.
 * That wait is shared by the whole process; the other state belongs to each follower.
 */
#include "cartography/carto_following.h"

#include "System/ComponentBase.h"
#include "System/NotificationInterfaces.h"
#include "System/ScreenInterfaces.h"
#include "cartography/carto_settings_page.h"
#include "core/ISettings.h"
#include "gui/Basic/ToolkitClock.h"

#include <QCoreApplication>

#include <atomic>
#include <cmath>

namespace Cartography {

namespace carto_following {

std::atomic<int> g_userIdleWait{7};
std::atomic<bool> g_userIdleWaitRead{false};

// Rotation bucket 10 degrees, threshold 5; scale bucket 1500, threshold 50.
const double kRotationThreshold = 5.0;
// A new bucket alone does not change the scale, so small speed changes near a bucket edge leave
// the map alone: from 2990 to 3010 the bucket goes from 1 to 2, but the difference of 20 is under
// the threshold.
const int kScaleBucket = 1500;
const int kScaleThreshold = 50;

bool EntryFlag(const char* key, bool defaultValue)
{
    boost::shared_ptr<Core::ISettings> settings = System::NVComponentBase::Resolve<Core::ISettings>();
    if (!settings)
        return defaultValue;
    Core::ISettingEntryPtr entry =
        settings->GetSettingEntry(QString::fromLatin1(kCartoViewEntry), Core::ISettings::EntrySystem);
    if (!entry)
        return defaultValue;
    return entry->BoolValue(QString::fromLatin1(key), defaultValue);
}

} // namespace carto_following

double NormalizeMapAngle(double degrees)
{
    // fmod of an infinity or a NaN is NaN, which would pass both range checks below and reach the
    // camera.
    if (!std::isfinite(degrees))
        return 0.0;
    double angle = std::fmod(degrees, 360.0);
    if (angle < 0)
        angle += 360.0;
    // -1e-17 gives 360 after the addition.
    return angle >= 360.0 ? 0.0 : angle;
}

int SpeedScale(const boost::optional<double>& speed)
{
    if (!speed)
        return 10000;
    const double scaled = 50.0 * *speed;
    // Negated so that a NaN speed also ends at 1000 and does not reach the conversion to int. A
    // speed of 10 gives 500 and is raised to 1000; 60 gives 3000 and passes unchanged.
    if (!(scaled >= 1000.0))
        return 1000;
    if (scaled > 10000.0)
        return 10000;
    return int(scaled);
}

PositionFollower::PositionFollower(IFollowHost* host, QObject* parent) : QObject(parent), host_(host)
{
    followTimer_.setSingleShot(true);
}

int PositionFollower::UserIdleWait()
{
    return carto_following::g_userIdleWait;
}

void PositionFollower::SetUserIdleWait(int seconds)
{
    carto_following::g_userIdleWait = seconds;
}

void PositionFollower::LoadUserIdleWait()
{
    // The flag is set before the settings are resolved, so the settings service must be registered
    // by the first call; later calls return here and the wait keeps its value.
    if (carto_following::g_userIdleWaitRead.exchange(true))
        return;
    boost::shared_ptr<Core::ISettings> settings = System::NVComponentBase::Resolve<Core::ISettings>();
    if (!settings)
        return;
    if (Core::ISettingEntryPtr entry =
            settings->GetSettingEntry(QString::fromLatin1(kCartoViewEntry), Core::ISettings::EntrySystem))
        SetUserIdleWait(entry->IntValue(QString::fromLatin1(kWaitUserIdleKey), UserIdleWait()));
}

bool PositionFollower::IsInsideMap(const nvLocation::Data::Location& location)
{
    if (!location.latitude || !location.longitude)
        return false;
    double minLon, minLat, maxLon, maxLat;
    if (!host_->GeoBounds(minLon, minLat, maxLon, maxLat))
        return false;
    const double lon = *location.longitude, lat = *location.latitude;
    return lon >= minLon && lon <= maxLon && lat >= minLat && lat <= maxLat;
}

void PositionFollower::NotifyOutOfMap()
{
    boost::shared_ptr<INotificationConsole> console = System::NVComponentBase::Resolve<INotificationConsole>();
    if (!console)
        return;
    INotificationConsole::Notification note;
    note.text = QCoreApplication::translate("Cartography::CartoViewFrame", "Position is out of the map.");
    note.seconds = 3;
    note.hold = 0;
    console->AddNotification(note);
}

// A fix that fails one of the early checks or lies outside the map leaves the follow window open
// for a later one. The first fix inside the map stops the timer and so spends the window; after it
// the idle and accuracy tests apply again.
bool PositionFollower::ShouldFollow(const nvLocation::Data::Location& next,
                                    const nvLocation::Data::Location& previous)
{
    if (!next.IsValid())
        return false;
    boost::shared_ptr<Location::ILocationService> service =
        System::NVComponentBase::Resolve<Location::ILocationService>();
    if (!service || !service->IsAnyServiceRunning())
        return false;
    if (host_->IsPopupOpen())
        return false;
    if (!System::NVComponentBase::Resolve<INotificationConsole>())
        return false;
    if (IsInsideMap(next)) {
        const bool forced = followTimer_.isActive();
        if (forced)
            followTimer_.stop();
        // The division drops the fraction: with a wait of 7, 7999 ms count as 7 and are not
        // enough, while 8000 ms are. Without a recorded action the user counts as idle.
        const bool idle =
            !lastUserAction_ || (ToolkitClock::Now() - *lastUserAction_) / 1000 > qint64(UserIdleWait());
        const bool accurate = *next.accuracy <= double(Location::GetLocationParams().preciseFixAccuracy);
        return forced || (idle && accurate);
    }
    // Reported on the step from inside to outside or when no valid fix came before, so a run of
    // fixes outside the map does not repeat the message.
    if (!previous.IsValid() || IsInsideMap(previous))
        NotifyOutOfMap();
    return false;
}

void PositionFollower::OnSignalLocationChanged(nvLocation::Data::Location location)
{
    if (!host_->HasMapView())
        return;
    const nvLocation::Data::Location previous = lastLocation_;
    lastLocation_ = location;
    if (!ShouldFollow(location, previous))
        return;
    double px, py;
    if (!host_->GeoToLocal(*location.longitude, *location.latitude, px, py))
        return;
    const LocalRect visible = host_->VisibleRect();
    FollowCenter target;
    target.x = px;
    target.y = py;
    const FollowCenter current = host_->GetCenter();

    const bool rotationMode = carto_following::EntryFlag(kMapRotationKey, true);
    bool changed = false;
    if (rotationMode && location.course) {
        const double angle = NormalizeMapAngle(-*location.course);
        // A turn needs both a new bucket and enough difference: from 8 to 12 degrees the bucket
        // changes but 4 degrees are too few, from 8 to 14 the map turns.
        if (current.rotation && std::trunc(*current.rotation * 0.1) != std::trunc(angle * 0.1) &&
            std::fabs(*current.rotation - angle) > carto_following::kRotationThreshold) {
            target.rotation = angle;
            changed = true;
        }
    }
    if (location.speed && carto_following::EntryFlag(kSpeedScalingKey, true)) {
        const int s = SpeedScale(location.speed);
        const int scale = current.scale ? *current.scale : 0;
        if (scale / carto_following::kScaleBucket != s / carto_following::kScaleBucket &&
            std::abs(s - scale) > carto_following::kScaleThreshold) {
            target.scale = s;
            changed = true;
        }
    }
    // The target carries a rotation or scale only when it changes. A plain move is left to
    // PlaceMapPointAt below, which must come after this call to work with the new camera.
    if (changed)
        host_->SetCenter(target);

    const QRectF view = host_->ViewRect();
    QPointF anchor = view.center();
    if (rotationMode && location.speed) {
        float v = float(*location.speed);
        if (v > 40.0f)
            v = 40.0f;
        if (!(v > 0.0f))
            v = 0.0f;
        // At the cap of 40 the speed factor is 1 and the shift is 35% of the view height; at speed
        // 20 in a view 800 high it is about 140.
        anchor.setY(anchor.y() + double(int(0.35 * view.height() * 0.025 * double(v))));
    }
    bool move = true;
    if (visible.Contains(px, py)) {
        const QPointF screen = host_->MapToScreen(px, py);
        move = std::fabs(screen.x() - anchor.x()) > 0.00001 || std::fabs(screen.y() - anchor.y()) > 0.00001;
    }
    if (move)
        host_->PlaceMapPointAt(px, py, int(anchor.x()), int(anchor.y()));
}

void PositionFollower::OnSignalLocationStateChanged(bool available)
{
    // With the fix forgotten, the next one has no valid predecessor, so a position outside the map
    // is reported again.
    if (!available)
        lastLocation_.Reset();
}

void PositionFollower::OnUserAction()
{
    lastUserAction_ = ToolkitClock::Now();
}

void PositionFollower::SetCartoDefaultMode()
{
    if (!host_->HasMapView())
        return;
    FollowCenter center = host_->GetCenter();
    if (center.rotation && *center.rotation != 0.0) {
        center.rotation = 0.0;
        host_->SetCenter(center);
    }
}

void PositionFollower::ApplyEntryModes(bool projectHeld, int declaredMode)
{
    FollowCenter center = host_->GetCenter();
    if (center.rotation && *center.rotation != 0.0 && !carto_following::EntryFlag(kMapRotationKey, true)) {
        center.rotation = 0.0;
        host_->SetCenter(center);
    }
    boost::shared_ptr<Core::ISettings> settings = System::NVComponentBase::Resolve<Core::ISettings>();
    Core::ISettingEntryPtr city =
        settings ? settings->GetSettingEntry(QString::fromLatin1(kCartoViewEntry), Core::ISettings::EntryCity)
                 : Core::ISettingEntryPtr();
    if (!city || !projectHeld)
        return;
    host_->SetIsometric(city->BoolValue(QString::fromLatin1(kIsometricModeKey), declaredMode == 2));
    host_->SetFlatMode(city->BoolValue(QString::fromLatin1(kFlatModeKey), declaredMode == 1));
}

void PositionFollower::OnSignalWhereI(int waitTimeout)
{
    boost::shared_ptr<Location::ILocationService> service =
        System::NVComponentBase::Resolve<Location::ILocationService>();
    if (!service)
        return;
    if (!service->IsAnyServiceRunning()) {
        if (host_->ScreenState() == 1)
            SetCartoDefaultMode();
        return;
    }
    // The request can come many times; the unique connection keeps one user action from calling
    // the slot repeatedly.
    if (boost::shared_ptr<System::IUserInputWatcher> watcher =
            System::NVComponentBase::Resolve<System::IUserInputWatcher>())
        if (QObject* object = dynamic_cast<QObject*>(watcher.get()))
            connect(object, SIGNAL(SignalUserAction()), this, SLOT(OnUserAction()), Qt::UniqueConnection);
    // Both steps must precede the handling of the known fix below: ShouldFollow then finds the
    // timer running and follows at once. If that fix cannot be used, the window stays open for
    // waitTimeout milliseconds.
    lastUserAction_ = boost::none;
    followTimer_.start(waitTimeout);
    const nvLocation::Data::Location location = service->GetLocation();
    if (location.latitude && location.longitude) {
        if (IsInsideMap(location))
            OnSignalLocationChanged(location);
        else
            NotifyOutOfMap();
    }
}

} // namespace Cartography
