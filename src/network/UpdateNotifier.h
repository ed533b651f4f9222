#pragma once
// The update reminder ("UpdateNotifier", registry name "start_up"): on a
// timer, and by the "Network" settings, it checks whether the installed
// cities have updates; when they have, it shows a notification button whose
// press opens the city-loading screen on its updates.
#include "System/ComponentBase.h"
#include "network/IUpdateService.h"
#include "network/NetworkClock.h"

#include <QDateTime>
#include <QString>

namespace Network {

class UpdateNotifier : public System::NVComponentBase {
    Q_OBJECT
    Q_PROPERTY(QString notificationPicture READ NotificationPicture WRITE SetNotificationPicture)

public:
    UpdateNotifier();
    ~UpdateNotifier() override;
    void Initialize() override;
    void Activate() override {}

    QString NotificationPicture() const { return notificationPicture_; }
    void SetNotificationPicture(const QString& picture) { notificationPicture_ = picture; }

    // For the tests.
    int State() const { return state_; }
    ITimer* Timer() const { return timer_; }
    QDateTime NextCheckDate() const { return nextCheck_; }

protected slots:
    void OnPkgListToUpdateLoaded(Network::IUpdateService::TaskId, QString description, int fError);
    void OnUserViewsCityUpdates();
    void OnShowOfCityUpdates();
    void OnTimeout();

private:
    void AdvanceState();
    void StartCheck();
    bool ButtonShown() const;
    void ShowButton(bool shown);
    void ConnectFrame();

    int buttonId_ = 0;
    ITimer* timer_ = nullptr;
    IUpdateService::TaskId checkTaskId_ = 0;
    // When the updates were last shown, on the monotonic clock (ms); -1 never.
    // The quiet time after a view is elapsed time, whatever the time of day.
    qint64 lastViewed_ = -1;
    int state_ = 1;
    bool noUpdates_ = false;
    QString notificationPicture_;
    int retryPeriod_ = 300000;
    int firstPeriod_ = 60000;
    int busyPeriod_ = 30000;
    int daysBetweenChecks_ = 1;
    qint64 quietTime_ = 10800000;
    QDateTime nextCheck_;
    bool frameConnected_ = false;
};

} // namespace Network
