/*
 * A main menu button opens the location dialog with a RangeFilter as its custom action. When the
 * dialog runs that action, the filter asks WhoIsThere to start a background job that collects ids
 * around the current position. The job reports to the slot the dialog supplied, and when the
 * dialog closes its signal brings back a job id, by which OnDetermineLocation fetches the ids and
 * shows a list or a message. The latest job id is kept in nearbyJobId, so results of older jobs
 * are ignored.
 */
#include "search/WhoIsThere.h"

#include "System/Logger.h"
#include "System/MapInterfaces.h"
#include "System/NearbyInterfaces.h"
#include "System/ModalDialogPtr.h"
#include "directory/objects/DirectoryFrames.h"
#include "gui/Buttons/SimpleButton.h"
#include "gui/Dialogs/ModalDialogs.h"
#include "gui/Dialogs/NotAvailable.h"
#include "gui/Primitives/GraphicsAnimationPrimitive.h"
#include "search/NearbySearch.h"

#include <QCoreApplication>

#include <exception>

namespace Search {

namespace {

const char* const kWhoContext = "Search::WhoIsThere";

// Texts shown to the user, in the translation context they are looked up in.
struct WhoIsThereText {
    // Supplies a static tr() without a QObject base, so RangeFilter and WhoIsThere can look their
    // texts up in the same context.
    Q_DECLARE_TR_FUNCTIONS(Search::WhoIsThere)
};

// The method name of a SLOT() text ("1OnActionFinished(int)").
QByteArray SlotName(const char* slot)
{
    QByteArray name(slot ? slot : "");
    // The SLOT() macro puts a digit before the signature, while invokeMethod wants the bare name:
    // the digit and everything from the parenthesis on are cut, leaving "OnActionFinished". A null
    // slot gives an empty name.
    if (!name.isEmpty() && name.at(0) >= '0' && name.at(0) <= '9')
        name.remove(0, 1);
    const int paren = name.indexOf('(');
    return paren >= 0 ? name.left(paren) : name;
}

void LogWhoFailure(const std::exception& e)
{
    NVLOG(System::LogError, kWhoContext, QString::fromUtf8(e.what()));
}

} // namespace

void RangeFilter::Start(QObject* receiver, const char* finishSlot)
{
    if (owner_ && owner_->StartNearbyJob(receiver, finishSlot))
        return;
    // Without the map the search cannot run: the dialog is closed at once
    // with an id that no job has, and the user is told why.
    if (receiver)
        QMetaObject::invokeMethod(receiver, SlotName(finishSlot).constData(), Qt::QueuedConnection,
                                  Q_ARG(int, -1));
    // Queued after the call to the receiver, so on the same thread the finish slot runs before the
    // message appears. The lambda holds the owner and not this filter, which may be gone by then.
    if (WhoIsThere* owner = owner_)
        QMetaObject::invokeMethod(
            owner, [owner] { owner->ShowMessage(WhoIsThereText::tr("The map is not available.")); },
            Qt::QueuedConnection);
}

void RangeFilter::Cancel()
{
    if (owner_)
        owner_->CancelNearbyJob();
}

QString RangeFilter::GetText()
{
    return WhoIsThereText::tr("Search");
}

// ---------------------------------------------------------------------------

WhoIsThere::WhoIsThere() : System::NVComponentBase("WhoIsThere")
{
    setObjectName(QStringLiteral("WhoIsThere"));
}

WhoIsThere::~WhoIsThere() = default;

void WhoIsThere::Initialize()
{
    RegisterComponent();
    RegisterInterface<WhoIsThere>(this);
    System::ComponentEntry entry;
    entry.id = "WhoIsThere";
    entry.caption = WhoIsThereText::tr("What nearby?", "caption");
    entry.shortCaption = WhoIsThereText::tr("WHAT NEARBY?", "short caption");
    entry.contextNames = {"main_menu"};
    // The button finds its handler by the slot's text, so renaming OnWhoIsThere without changing
    // this line would fail only at run time.
    System::SimpleButton* button = new System::SimpleButton(this, SLOT(OnWhoIsThere()), entry);
    button->setObjectName(QStringLiteral("WhoIsThere"));
    AddComponent(button);
}

void WhoIsThere::OnWhoIsThere()
{
    try {
        // Without the frame that shows the organizations a search would have nowhere to put its
        // results, so the dialog is not opened at all.
        if (!Resolve<Directory::IOrganizationListFrame>())
            return;
        auto dialog = Resolve<Location::IDetermineLocDlg>();
        if (!dialog) {
            // No position source on this device: say so rather than nothing.
            System::ShowNotAvailable(WhoIsThereText::tr("What nearby?", "caption"));
            return;
        }
        if (dialog->IsOpen())
            return;
        // The unique flag keeps a second press from adding a second connection, which would handle
        // one closing twice.
        Location::IDetermineLocDlg::Connect(dialog.get(), SIGNAL(SignalClosed(bool, int)), this,
                                            SLOT(OnDetermineLocation(bool, int)), Qt::UniqueConnection);
        Location::DetermineLocation(*dialog, Location::IDetermineLocDlg::CustomActionPtr(new RangeFilter(this)));
    } catch (const std::exception& e) {
        LogWhoFailure(e);
    }
}

bool WhoIsThere::StartNearbyJob(QObject* receiver, const char* finishSlot)
{
    auto view = Resolve<Cartography::ICartoView>();
    // The map widget must exist before the job starts; false makes RangeFilter::Start close the
    // dialog and explain why.
    if (!view || !view->EnsureMapWidget())
        return false;
    // The lambda captures nothing, so the job works without this object's state and hands its
    // results over only through out.
    nearbyJobId = jobs.Start(
        [](int, const System::JobCancelFlag& cancel, QList<int>& out) { return FindNearby(cancel, out); }, receiver,
        finishSlot);
    return true;
}

// Returns false only for a cancelled search at this stage; a missing geocoder or filter factory
// ends the job normally with an empty list. The flag is also passed on, so the branch search can
// be cancelled too.
bool WhoIsThere::FindNearby(const System::JobCancelFlag& cancel, QList<int>& out)
{
    out.clear();
    if (cancel.load())
        return false;
    auto service = Resolve<Location::ILocationService>();
    const nvLocation::Data::Location location = service ? service->GetLocation() : nvLocation::Data::Location();
    auto geocoder = Resolve<Cartography::IGeocoder>();
    if (!geocoder || !Resolve<Cartography::IProximityFilterFactory>())
        return true;
    Cartography::Position position;
    position.kind = Cartography::ICartoView::Geographic;
    position.x = location.longitude.value_or(0);
    position.y = location.latitude.value_or(0);
    const System::IActiveObjectPtr centre = geocoder->MakeGeocodedPoint(position, 2, 0);
    return FindNearbyBranches(centre, cancel, out);
}

void WhoIsThere::OnDetermineLocation(bool success, int id)
{
    try {
        // Disconnected before any return, because SearchWidgetList resolves the same dialog
        // interface and a later closing may belong to it.
        if (auto dialog = Resolve<Location::IDetermineLocDlg>())
            Location::IDetermineLocDlg::Disconnect(dialog.get(), SIGNAL(SignalClosed(bool, int)), this,
                                                   SLOT(OnDetermineLocation(bool, int)));
        if (!success)
            return;
        const QList<int>* list = jobs.Result(id);
        // Only the most recent job counts. The -1 sent when the map is missing is no job's id, so
        // it does not lead to a list of results.
        if (id != nearbyJobId || !list)
            return;
        // An empty list means the job ran but found nothing, which the user is told; a null list
        // means there is no result to report.
        if (list->isEmpty()) {
            ShowMessage(WhoIsThereText::tr("No organizations nearby found."));
            return;
        }
        if (auto frame = Resolve<Directory::IOrganizationListFrame>())
            frame->ShowFilials(WhoIsThereText::tr("Organization nearby"), *list, 0x20, 3, true);
    } catch (const std::exception& e) {
        LogWhoFailure(e);
    }
}

void WhoIsThere::ShowMessage(const QString& text)
{
    auto manager = Resolve<System::IScreenManager>();
    if (!manager)
        return;
    manager->ShowModalDialog(System::MakeModalDialogPtr(new GlassDlg(
        WhoIsThereText::tr("What nearby?"), text, QString(), ModalDialogBase::BackText(), QString(), true, true)));
}

} // namespace Search
