#pragma once
// The determine-location dialog: features that need the user's position
// (nearby search, the nearby filters) ask it. With a good enough fix it
// answers at once; otherwise it shows a box "Determining your location...",
// starts the location service and waits for a fix of the wanted accuracy up
// to a time limit, after which the box explains why it found none (and
// offers the GPS settings when the GPS is off). A caller's action runs once
// the position is good enough, silently or inside the box.
//
// The time limit runs on the network clock (network/NetworkClock.h), which
// tests replace.
#include "System/ComponentBase.h"
#include "System/LocationInterfaces.h"
#include "System/ScreenInterfaces.h"

#include <QObject>

class GlassDlg;

namespace Network {
class ITimer;
}

namespace Location {

class DetermineLocDlg : public System::NVComponentBase, public IDetermineLocDlg {
    Q_OBJECT
public:
    DetermineLocDlg();
    ~DetermineLocDlg() override;

    void Initialize() override;
    void Activate() override;

    void Determine(int accuracyGoal, int timeLimit, const CustomActionPtr& action) override;
    bool IsOpen() override { return bool(dialog_); }

    // The open box (null when none), for tests.
    GlassDlg* Box() const { return box_; }
    const Network::ITimer* Timer() const { return timer_; }

Q_SIGNALS:
    void SignalClosed(bool success, int id);
    void SignalChangeText(QString text);

private Q_SLOTS:
    void OnCancel();
    void OnLocationSettings();
    void OnDone(nvLocation::Data::Location pos);
    void OnTimeout();
    void OnActionFinished(int id);

private:
    bool Accept(const nvLocation::Data::Location& location);
    void RunAction();
    void CloseWith(int id);
    void DisconnectService();
    void DropBox();

    System::IModalDialogPtr dialog_;
    GlassDlg* box_ = nullptr; // the box dialog_ holds
    Network::ITimer* timer_ = nullptr;
    int accuracyGoal_ = 0;
    CustomActionPtr customAction_;
};

} // namespace Location
