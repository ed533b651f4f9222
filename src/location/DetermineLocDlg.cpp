/*
 * Answers a request for the user's position without blocking. Determine() either replies at once
 * or opens a box and waits for signals: a new fix arrives in OnDone(), the time limit in
 * OnTimeout(), a button press in OnCancel() or OnLocationSettings(). A fix that passes Accept()
 * leads through RunAction() to CloseWith(), and the outcome goes out as SignalClosed. A set
 * dialog_ marks a request as open, and box_ is set and cleared together with it.
 */
#include "location/DetermineLocDlg.h"

#include "System/ModalDialogPtr.h"
#include "gui/Dialogs/ModalDialogs.h"
#include "network/NetworkClock.h"

namespace Location {
namespace determine_loc_dlg_detail {

// The "Map and Navigation" settings screen, which holds the GPS settings.
const char kLocationSettingsFrame[] = "LocationSettingsFrame";

boost::shared_ptr<ILocationService> Service()
{
    return System::NVComponentBase::Resolve<ILocationService>();
}

// The service interface is not itself a QObject, so the cast looks for one in the implementing
// object. Null means there is nothing to connect to, and callers then skip the connection.
QObject* ServiceObject(const boost::shared_ptr<ILocationService>& service)
{
    return service ? dynamic_cast<QObject*>(service.get()) : nullptr;
}

} // namespace determine_loc_dlg_detail

using determine_loc_dlg_detail::Service;
using determine_loc_dlg_detail::ServiceObject;

DetermineLocDlg::DetermineLocDlg() : System::NVComponentBase("DetermineLocDlg")
{
    // Registered under the exact name used in the signal signatures, so that queued connections
    // can carry the type.
    qRegisterMetaType<nvLocation::Data::Location>("nvLocation::Data::Location");
    timer_ = Network::Clock()->CreateTimer(this);
    timer_->SetSingleShot(true);
}

DetermineLocDlg::~DetermineLocDlg() = default;

void DetermineLocDlg::Initialize()
{
    RegisterComponent();
    RegisterInterface<IDetermineLocDlg>(this);
}

void DetermineLocDlg::Activate()
{
    // The unique connection keeps a repeated Activate() from making one timeout run the slot
    // twice.
    connect(timer_, SIGNAL(timeout()), this, SLOT(OnTimeout()), Qt::UniqueConnection);
}

bool DetermineLocDlg::Accept(const nvLocation::Data::Location& location)
{
    // Smaller accuracy values are better: with a goal of 100, a fix of 80 or 100 passes and one of
    // 150 is refused. Validity is tested first because accuracy is dereferenced.
    if (!location.IsValid() || *location.accuracy > double(accuracyGoal_))
        return false;
    // Stopped before the action runs, since an action inside the box may outlast the time limit.
    timer_->Stop();
    RunAction();
    return true;
}

void DetermineLocDlg::RunAction()
{
    if (!customAction_) {
        CloseWith(0);
        return;
    }
    if (customAction_->runsInDialog) {
        Q_EMIT SignalChangeText(customAction_->GetText());
        // The box stays open here; OnActionFinished() closes it later with the action's id.
        customAction_->Start(this, SLOT(OnActionFinished(int)));
        return;
    }
    // The action must start before CloseWith(), which drops it. No receiver is given, because
    // nobody waits for its end.
    customAction_->Start(nullptr, nullptr);
    CloseWith(0);
}

void DetermineLocDlg::CloseWith(int id)
{
    customAction_.reset();
    if (!dialog_)
        return;
    // The local pointer keeps the box alive through Close(), while dialog_ is already cleared, so
    // IsOpen() answers false to slots of SignalClosed.
    System::IModalDialogPtr dialog = dialog_;
    GlassDlg* box = box_;
    DropBox();
    box->Close();
    Q_EMIT SignalClosed(true, id);
}

void DetermineLocDlg::DropBox()
{
    dialog_.reset();
    box_ = nullptr;
}

void DetermineLocDlg::DisconnectService()
{
    if (QObject* object = ServiceObject(Service()))
        disconnect(object, SIGNAL(SignalLocationChanged(nvLocation::Data::Location)), this,
                   SLOT(OnDone(nvLocation::Data::Location)));
}

void DetermineLocDlg::Determine(int accuracyGoal, int timeLimit, const CustomActionPtr& action)
{
    // A second request during an open one is ignored and gets no SignalClosed of its own.
    if (dialog_)
        return;
    customAction_ = action;
    accuracyGoal_ = accuracyGoal;
    boost::shared_ptr<ILocationService> service = Service();
    if (!service) {
        // Nobody can tell the position: the caller hears so at once.
        customAction_.reset();
        Q_EMIT SignalClosed(false, 0);
        return;
    }
    const nvLocation::Data::Location location = service->GetLocation();
    const bool good = location.IsValid() && *location.accuracy <= double(accuracyGoal);
    // A good position needs no box, unless the action wants to show its progress in one.
    if (good && (!customAction_ || !customAction_->runsInDialog)) {
        if (customAction_)
            customAction_->Start(nullptr, nullptr);
        customAction_.reset();
        Q_EMIT SignalClosed(true, 0);
        return;
    }

    box_ = new GlassDlg(tr("Find nearby"), tr("Determining your location..."), GlassDlg::LoadingCaption(),
                        ModalDialogBase::CancelText(), QString(), true, true);
    dialog_ = System::MakeModalDialogPtr(box_);
    connect(box_, SIGNAL(LeftBtn()), this, SLOT(OnCancel()));
    connect(box_, SIGNAL(RightBtn()), this, SLOT(OnLocationSettings()));
    connect(this, SIGNAL(SignalChangeText(QString)), box_, SLOT(OnTextChange(QString)));
    if (auto manager = Resolve<System::IScreenManager>())
        manager->ShowModalDialog(dialog_);

    // The known position suffices, so neither the service nor the timer is started.
    if (good) {
        RunAction();
        return;
    }
    if (QObject* object = ServiceObject(service))
        connect(object, SIGNAL(SignalLocationChanged(nvLocation::Data::Location)), this,
                SLOT(OnDone(nvLocation::Data::Location)), Qt::UniqueConnection);
    service->Start();
    // The limit is multiplied by 1000 for the timer: 30 becomes 30000.
    timer_->Start(timeLimit * 1000);
}

void DetermineLocDlg::OnDone(nvLocation::Data::Location pos)
{
    // A refused fix leaves the connection in place, so later and better ones are still tried.
    if (Accept(pos))
        DisconnectService();
}

void DetermineLocDlg::OnTimeout()
{
    DisconnectService();
    boost::shared_ptr<ILocationService> service = Service();
    // OnCancel() leaves the timer running, so a timeout can arrive after the box is gone.
    if (!box_ || !service)
        return;
    // The service's current position gets a last chance before the box reports failure.
    const nvLocation::Data::Location location = service->GetLocation();
    if (Accept(location))
        return;
    QString text = location.IsValid() ? tr("Your location is determined with poor accuracy.")
                                      : tr("Unable to determine your location.");
    // The box stays open with the explanation and no SignalClosed is sent yet; that follows when
    // the user presses a button. With GPS off, the right button gets a caption for the settings.
    if (!service->IsGpsEnabled()) {
        text += QLatin1Char(' ') + tr("Please try to enable GPS and search again.");
        box_->SetText(text);
        box_->SetRightText(tr("SETUP GPS"));
    } else {
        box_->SetText(text);
    }
    box_->SetAnimation(QString());
}

void DetermineLocDlg::OnCancel()
{
    // Cancel() has to come before the reset below, and it is called even if the action never
    // started.
    if (customAction_)
        customAction_->Cancel();
    DropBox();
    customAction_.reset();
    DisconnectService();
    Q_EMIT SignalClosed(false, 0);
}

void DetermineLocDlg::OnLocationSettings()
{
    // The request ends first, so the caller hears of the failure even when no settings screen can
    // be found.
    OnCancel();
    const auto frames =
        ResolveList<System::IScreenFrame>(determine_loc_dlg_detail::kLocationSettingsFrame, 1);
    auto manager = Resolve<System::IScreenManager>();
    if (frames.empty() || !manager)
        return;
    manager->SwitchToFrame(frames.front(), System::PropertyList(), 1, QVariant());
}

void DetermineLocDlg::OnActionFinished(int id)
{
    CloseWith(id);
}

} // namespace Location
