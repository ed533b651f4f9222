#pragma once
// "What nearby?": the main-menu entry that waits for the user's position,
// collects the branches around it on the thread pool, nearest first, and
// opens the organisation list with them, or says that none was found.
#include "System/ComponentBase.h"
#include "System/LocationInterfaces.h"
#include "System/ThreadJob/ThreadJobImpl.h"

#include <QList>

namespace Search {

class WhoIsThere;

// The dialog's action: starts the nearby job once a position is known.
class RangeFilter : public Location::IDetermineLocDlg::CustomAction {
public:
    explicit RangeFilter(WhoIsThere* owner) : CustomAction(true), owner_(owner) {}
    void Start(QObject* receiver, const char* finishSlot) override;
    void Cancel() override;
    QString GetText() override;

private:
    WhoIsThere* owner_;
};

class WhoIsThere : public System::NVComponentBase {
    Q_OBJECT
public:
    typedef System::ThreadJobImpl<System::JobImplQt, QList<int>> Jobs;

    WhoIsThere();
    ~WhoIsThere() override;

    void Initialize() override;
    void Activate() override {}

    // Starts the job whose end goes to the receiver's slot (cancels the
    // previous one); false when the map is not available.
    bool StartNearbyJob(QObject* receiver, const char* finishSlot);
    void CancelNearbyJob() { jobs.CancelCurrent(); }
    int NearbyJobId() const { return nearbyJobId; }

    // The job's work: the branches around the user's position.
    static bool FindNearby(const System::JobCancelFlag& cancel, QList<int>& out);

public Q_SLOTS:
    void OnWhoIsThere();
    void OnDetermineLocation(bool success, int id);

    // A "What nearby?" box with the text and a back button.
    void ShowMessage(const QString& text);

private:
    Jobs jobs;
    int nearbyJobId = -1;
};

} // namespace Search
