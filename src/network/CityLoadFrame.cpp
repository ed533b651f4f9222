/*
 * Runs the screen that fetches city packages over the network, either updates or new cities, and
 * installs them. The frame first gets permission to connect, then its widget asks the update
 * service for a list, shows it as checkable rows, downloads the checked ones and installs the
 * result, each step begun by the answer to the one before. The widget's taskId ties these
 * together: 0 means idle, and list, download and install answers carrying another id are dropped.
 * dialog_ holds the current progress box and blocks a second download while set. Exits meet in
 * CityLoadFrame::Leave, which picks the next screen.
 */
#include "network/CityLoadFrame.h"

#include "System/GraphicsItems.h"
#include "System/ModalDialogPtr.h"
#include "core/IDataFile.h"
#include "core/ISettings.h"
#include "core/Locale.h"
#include "core/PackageManager.h"
#include "core/Settings.h"
#include "gui/Dialogs/ModalDialogs.h"
#include "gui/Primitives/DoubleLineTextPanelPrimitive.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"
#include "network/DelayedInstall.h"
#include "network/HttpTypes.h"
#include "network/IHttpClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace Network {

// ---------------------------------------------------------------------------

CityLoadButton::CityLoadButton(const Core::PackageInfoPtr& info)
    : GraphicsCheckedButtonPrimitive(nullptr, Qt::Horizontal, new DoubleLineTextPanelPrimitive, StretchExpanding),
      info_(info)
{
    // The second text line tells what is still to fetch: with a size of 50 MB and 20 MB already on
    // disk it shows 30 MB.
    setObjectName(QStringLiteral("city_load_button"));
    QString second;
    const qint64 downloaded = PackageDownloadedSize(*info);
    // Tested before the comparison with the downloaded size: a package of size 0 with 0 bytes on
    // disk would otherwise count as "downloaded" and stay selectable.
    if (info->downloadFileSize <= 0) {
        second = QCoreApplication::translate("QObject", "unavailable", "CityLoadButton");
        setEnabled(false);
    } else if (info->downloadFileSize == downloaded) {
        second = QCoreApplication::translate("QObject", "downloaded", "CityLoadButton");
    } else {
        second = Core::Locale::FormatDataSize(info->downloadFileSize - downloaded);
    }
    // The panel was created in the base constructor call and no pointer to it was kept, so it is
    // looked up by type among the children.
    if (auto* panel = findChild<DoubleLineTextPanelPrimitive*>()) {
        panel->setObjectName(QStringLiteral("city_load_button_text"));
        panel->SetTexts(info->title, second);
    }
}

// The button shows only when at least one file in the list has state 1, 2 or 3; a list with only
// states such as 0 or 4 hides it, as does a missing list service.
bool UpdateSimpleButton::IsVisible() const
{
    auto list = System::NVComponentBase::Resolve<Core::IDataFileList>();
    if (!list)
        return false;
    for (const Core::IDataFileList::FileInfo& file : list->GetFileList())
        if (file.state >= 1 && file.state <= 3)
            return true;
    return false;
}

// ---------------------------------------------------------------------------

CityLoadWidget::CityLoadWidget(CityLoadFrame* frame)
    : GraphicsListWidget(nullptr, Qt::Vertical, 0), updateService_(System::NVComponentBase::Resolve<IUpdateService>()),
      frame_(frame)
{
    SetOption(true);
    ApplyTheme(this, false);
    // The list answers arrive queued.
    RegisterMetaTypeOnce<int>("Network::IUpdateService::TaskId");
    // String-based connect needs a QObject, which the service interface itself does not promise,
    // hence the cast. The signatures are matched as text at run time, so the type names must stay
    // fully qualified and equal on both sides; a mismatch still compiles.
    if (auto* service = dynamic_cast<QObject*>(updateService_.get())) {
        connect(service, SIGNAL(SignalDownloadProgress(Network::IUpdateService::TaskId, Network::DownloadProgress)),
                this, SLOT(OnDownloadProgress(Network::IUpdateService::TaskId, Network::DownloadProgress)));
        // Queued because Start() learns the task id only from the return value of the request. An
        // answer delivered inside that call would be compared with the old taskId of 0 and
        // dropped.
        connect(service, SIGNAL(SignalPkgListToInstallLoaded(Network::IUpdateService::TaskId, QString, int)), this,
                SLOT(OnCityListToInstallLoaded(Network::IUpdateService::TaskId, QString, int)), Qt::QueuedConnection);
        connect(service, SIGNAL(SignalPkgListToUpdateLoaded(Network::IUpdateService::TaskId, QString, int)), this,
                SLOT(OnCityListToUpdateLoaded(Network::IUpdateService::TaskId, QString, int)), Qt::QueuedConnection);
        connect(service,
                SIGNAL(SignalPackagesLoaded(Network::IUpdateService::TaskId, Network::DownloadPackageResults, QString,
                                            int)),
                this,
                SLOT(OnPackagesLoaded(Network::IUpdateService::TaskId, Network::DownloadPackageResults, QString, int)));
        connect(service,
                SIGNAL(SignalPackagesInstalled(Network::IUpdateService::TaskId, Network::InstallPackageResults, int)),
                this, SLOT(OnPackagesInstalled(Network::IUpdateService::TaskId, Network::InstallPackageResults, int)));
        // Queued for a similar reason: the slot sets taskId to 0, and if it ran inside the
        // request, Start() would afterwards store the id of a task that had already failed.
        connect(service, SIGNAL(SignalUpdateServersNotFound(QString)), this, SLOT(OnUpdateServersNotFound(QString)),
                Qt::QueuedConnection);
    }
}

CityLoadWidget::~CityLoadWidget()
{
    // The dialog is handed to the screen manager and is not a child row of this list, so a
    // progress box still up has to be closed explicitly.
    CloseDialog();
}

QString CityLoadWidget::ErrorCaption() const
{
    // contentType 1 is the update of installed cities and 2 the install of new ones; other values
    // get the neutral caption.
    if (contentType == 1)
        return QCoreApplication::translate("Network::CityLoadWidget", "Update city", "Error caption");
    if (contentType == 2)
        return QCoreApplication::translate("Network::CityLoadWidget", "New city", "Error caption");
    return QCoreApplication::translate("Network::CityLoadWidget", "Error", "Error caption");
}

// Passing current as true makes the box the tracked one: progress texts go to it, CloseDialog()
// closes it, and LoadCheckedCities() refuses to run while it is set. Plain messages pass false and
// so block nothing.
void CityLoadWidget::ShowDialog(ModalDialogBase* dialog, bool current)
{
    if (current)
        dialog_ = dialog;
    System::IModalDialogPtr pointer = System::MakeModalDialogPtr(dialog);
    if (auto manager = System::NVComponentBase::Resolve<System::IScreenManager>())
        manager->ShowModalDialog(pointer);
}

void CityLoadWidget::CloseDialog()
{
    // dialog_ is cleared before Close(), so code that runs during the closing already sees that
    // there is no current dialog.
    if (ModalDialogBase* dialog = dialog_.data()) {
        dialog_ = nullptr;
        dialog->Close();
    }
}

void CityLoadWidget::ShowConnectingBox()
{
    // Both the frame's OnShowing() and Start() may ask for the box; the second request must not
    // stack another one on top.
    if (dialog_)
        return;
    const QString title = contentType == 2 ? QCoreApplication::translate("Network::CityLoadWidget", "Install Cities")
                                           : QCoreApplication::translate("Network::CityLoadWidget", "Update Cities");
    GlassDlg* box = new GlassDlg(title,
                                 QCoreApplication::translate("Network::CityLoadWidget", "Connecting to the repository..."),
                                 GlassDlg::LoadingCaption(), ModalDialogBase::CancelText(), QString(), true, true);
    connect(box, SIGNAL(LeftBtn()), this, SLOT(OnCancel()));
    ShowDialog(box, true);
}

// Requests the package list that fits contentType. The box goes up first so that progress texts
// have a target, and a request already running is left alone instead of being repeated.
void CityLoadWidget::Start()
{
    if (!dialog_)
        ShowConnectingBox();
    if (taskId != 0)
        return;
    // Rows of an earlier list have to go, because ShowCityList() only appends.
    Clear();
    if (contentType == 1 && updateService_) {
        taskId = updateService_->UpdatePkgListToUpdate(true);
    } else if (contentType == 2 && updateService_) {
        taskId = updateService_->UpdatePkgListToInstall(true);
    } else {
        // Without a service or a known contentType no answer will ever come to close the box, so
        // it is closed here.
        CloseDialog();
        taskId = 0;
    }
}

// The text goes to whichever kind of box is tracked at the moment. With no dialog both casts give
// null and the text is dropped.
void CityLoadWidget::OnDownloadProgress(Network::IUpdateService::TaskId, Network::DownloadProgress progress)
{
    if (auto* glass = qobject_cast<GlassDlg*>(dialog_.data()))
        glass->SetText(progress.text);
    else if (auto* message = qobject_cast<MessageDlg*>(dialog_.data()))
        message->OnText1Change(progress.text);
}

void CityLoadWidget::OnCityListToInstallLoaded(Network::IUpdateService::TaskId id, QString description, int fError)
{
    // The signal carries only id, description and error code; the packages themselves are fetched
    // from the service. A missing service leaves the map empty.
    PackageMap packages;
    if (updateService_)
        updateService_->GetPkgListToInstall(packages);
    ShowCityList(id, fError, description, packages,
                 QCoreApplication::translate("Network::CityLoadWidget", "New cities were not found"));
}

void CityLoadWidget::OnCityListToUpdateLoaded(Network::IUpdateService::TaskId id, QString description, int fError)
{
    PackageMap packages;
    if (updateService_)
        updateService_->GetPkgListToUpdate(packages);
    ShowCityList(id, fError, description, packages,
                 QCoreApplication::translate("Network::CityLoadWidget", "No updates found"));
}

// Shared end of both list requests: turns the packages into rows, or into a message when there was
// an error or nothing to offer. Program packages come first, then the cities by title.
void CityLoadWidget::ShowCityList(IUpdateService::TaskId id, int fError, const QString& description,
                                  const PackageMap& packages, const QString& emptyText)
{
    if (id != taskId)
        return;
    // taskId is cleared before the box opens, so that OnCancel() behind its button finds no task
    // to cancel. Only code 2 opens a box here.
    if (fError != 0) {
        taskId = 0;
        if (fError == 2)
            ShowError(QCoreApplication::translate("Network::CityLoadWidget", "Download Error"), description,
                      SLOT(OnCancel()));
        return;
    }
    // The map is copied into a list because the rows are ordered by title, not by map key. Null
    // entries are left out here, since the sort and the row constructor dereference each pointer.
    QList<Core::PackageInfoPtr> list;
    for (const Core::PackageInfoPtr& info : packages)
        if (info)
            list.append(info);
    std::stable_sort(list.begin(), list.end(),
                     [](const Core::PackageInfoPtr& a, const Core::PackageInfoPtr& b) { return a->title < b->title; });
    // ShowDone() closes the connecting box and its button leaves the screen, as there is nothing
    // to choose from.
    if (list.isEmpty()) {
        taskId = 0;
        ShowDone(emptyText, QString());
        return;
    }
    AddItem(new GraphicsTextPrimitive(
        QCoreApplication::translate("Network::CityLoadWidget",
                                    "Attention! All data will be downloaded via Internet. Keep an eye on your "
                                    "Internet traffic consumption."),
        Qt::AlignLeft | Qt::TextWordWrap));
    auto manager = System::NVComponentBase::Resolve<Core::IPackageManager>();
    bool checked = false;
    // This pass moves the program packages out of the list and puts their rows on top. erase()
    // already returns the next element, so the iterator is advanced by hand only for entries that
    // stay.
    for (auto it = list.begin(); it != list.end();) {
        if (!(*it)->categories.contains(QStringLiteral("TarnMobileShell"))) {
            ++it;
            continue;
        }
        CityLoadButton* row = new CityLoadButton(*it);
        AddItem(row);
        if (row->isEnabled()) {
            // The program's own package always comes with the rest.
            row->SetChecked(true);
            // Disabling only stops the user from unchecking the row. LoadCheckedCities() looks at
            // IsChecked() alone, so the locked row is still downloaded.
            row->setEnabled(false);
            checked = true;
        }
        it = list.erase(it);
    }
    // Fetched once for all rows. Without a package manager no requirement can be verified, and
    // every city row below ends up disabled.
    Core::InstalledPackagesPtr installed =
        manager ? manager->GetInstalledPackages(Core::IPackageManager::Everything) : Core::InstalledPackagesPtr();
    for (const Core::PackageInfoPtr& info : list) {
        CityLoadButton* row = new CityLoadButton(info);
        AddItem(row);
        // This step only disables rows and never enables one. A package with packageSize 10 and
        // downloadFileSize 0 counts as sized here, yet its row stays disabled because the
        // constructor has already switched it off.
        const bool sized = info->packageSize > 0 || info->downloadFileSize > 0;
        const bool met = manager && manager->CheckRequirements(*info, installed).isEmpty();
        if (!sized || !met)
            row->setEnabled(false);
        connect(row, SIGNAL(SignalClicked()), this, SLOT(OnUpdateLoadMenuStatus()));
    }
    // The connecting box stays until all rows are in place, so the user does not see a half-filled
    // list.
    CloseDialog();
    // Rows checked by the code raise no click signal that is connected here, so the refresh a
    // click would cause is asked for by hand.
    if (checked)
        OnUpdateLoadMenuStatus();
    // Back to idle; LoadCheckedCities() refuses to start while taskId is set.
    taskId = 0;
}

// Replaces the tracked box with an error message that is itself untracked. The slot is a SLOT()
// string naming a slot of this widget, and it decides what the button does, such as OnCancel() or
// OnQuit(). An empty button text means "Back".
void CityLoadWidget::ShowError(const QString& first, const QString& second, const char* slot, const QString& button)
{
    CloseDialog();
    MessageDlg* box = new MessageDlg(ErrorCaption(), first, second,
                                     button.isEmpty() ? ModalDialogBase::BackText() : button, QString(), true, true);
    connect(box, SIGNAL(LeftBtn()), this, slot);
    ShowDialog(box, false);
}

// Closing message for a finished run; its button leads through OnDone() out of the screen. A
// contentType other than 1 or 2 gets the general notification caption.
void CityLoadWidget::ShowDone(const QString& first, const QString& second)
{
    CloseDialog();
    const QString caption = contentType == 1 ? QCoreApplication::translate("Network::CityLoadWidget", "Update city",
                                                                           "Congratulation caption")
        : contentType == 2
        ? QCoreApplication::translate("Network::CityLoadWidget", "New city", "Congratulation caption")
        : QCoreApplication::translate("Network::CityLoadWidget", "Notification From KELO", "Congratulation caption");
    MessageDlg* box = new MessageDlg(caption, first, second, ModalDialogBase::BackText(), QString(), true, true);
    connect(box, SIGNAL(LeftBtn()), this, SLOT(OnDone()));
    ShowDialog(box, false);
}

// The list also holds the traffic warning, which is not a CityLoadButton; the cast skips it.
bool CityLoadWidget::HasCheckedRow() const
{
    for (QGraphicsWidget* item : Items())
        if (auto* row = qobject_cast<CityLoadButton*>(item))
            if (row->IsChecked())
                return true;
    return false;
}

// Collects the checked rows, makes sure there is room for them and starts the download. Nothing
// happens while a box is tracked or a task runs, so a second press of the load button cannot start
// a parallel download. Resuming after a pause comes through here too.
void CityLoadWidget::LoadCheckedCities()
{
    if (dialog_ || taskId != 0 || !updateService_)
        return;
    PackageMap map;
    for (QGraphicsWidget* item : Items())
        if (auto* row = qobject_cast<CityLoadButton*>(item))
            if (row->IsChecked())
                map.insert(row->Package()->availableVersion.GetBaseText(), row->Package());
    if (map.isEmpty()) {
        const QString error = QCoreApplication::translate("Network::CityLoadWidget", "Error");
        GlassDlg* box =
            new GlassDlg(error, QCoreApplication::translate("Network::CityLoadWidget", "Choose at least one city."),
                         GlassDlg::ErrorCaption(), ModalDialogBase::BackText(), QString(), true, true);
        // Shown untracked: dialog_ stays null, so the load button works again once the user has
        // checked a city.
        ShowDialog(box, false);
        return;
    }
    QString errorText;
    // Checked before any download begins; the service fills errorText with the detail shown as the
    // second line.
    if (!updateService_->CheckTempSpace(map, &errorText)) {
        MessageDlg* box = new MessageDlg(QCoreApplication::translate("Network::CityLoadWidget", "Download Packages"),
                                         QCoreApplication::translate("Network::CityLoadWidget", "No enough space!"),
                                         errorText, ModalDialogBase::OkText(), QString(), true, true);
        ShowDialog(box, false);
        return;
    }
    GlassDlg* box = new GlassDlg(QCoreApplication::translate("Network::CityLoadWidget", "Download Packages"),
                                 QCoreApplication::translate("Network::CityLoadWidget", "Downloading in progress..."),
                                 GlassDlg::LoadingCaption(),
                                 QCoreApplication::translate("Network::CityLoadWidget", "Pause"), QString(), false,
                                 true);
    connect(box, SIGNAL(LeftBtn()), this, SLOT(OnPauseLoadCheckedCities()));
    // Tracked, and shown before the task starts, so that the first progress text already finds its
    // box.
    ShowDialog(box, true);
    taskId = updateService_->DownloadPackages(map);
}

// A pause is really a cancel: the task is dropped, and "Continue" starts a new one from the rows
// that are still checked. Clearing taskId makes a late answer of the cancelled task fail the id
// test.
void CityLoadWidget::OnPauseLoadCheckedCities()
{
    if (updateService_)
        updateService_->CancelTask(taskId);
    taskId = 0;
    CloseDialog();
    const QString caption = contentType == 1
        ? QCoreApplication::translate("Network::CityLoadWidget", "Update City", "Pause caption")
        : contentType == 2 ? QCoreApplication::translate("Network::CityLoadWidget", "New City", "Pause caption")
                           : QCoreApplication::translate("Network::CityLoadWidget", "Notification From KELO",
                                                         "Pause caption");
    MessageDlg* box = new MessageDlg(
        caption, QCoreApplication::translate("Network::CityLoadWidget", "Do you what to abort downloading?"), QString(),
        QCoreApplication::translate("Network::CityLoadWidget", "Continue"),
        QCoreApplication::translate("Network::CityLoadWidget", "Abort"), false, true);
    connect(box, SIGNAL(LeftBtn()), this, SLOT(OnContinueLoadCheckedCities()));
    connect(box, SIGNAL(RightBtn()), this, SLOT(OnCancel()));
    ShowDialog(box, true);
}

void CityLoadWidget::OnContinueLoadCheckedCities()
{
    // Has to come first, because LoadCheckedCities() returns at once while the question box is
    // still the tracked dialog.
    CloseDialog();
    LoadCheckedCities();
}

// Sorts the download results and picks the next step. A program package takes precedence: packages
// downloaded along with it are handed to DeferProgramUpdate() and the application quits, instead
// of installing them here. Otherwise the delayed packages are installed now, and the collected
// errors are shown only when there is neither.
void CityLoadWidget::OnPackagesLoaded(Network::IUpdateService::TaskId id, Network::DownloadPackageResults result,
                                      QString error_description, int fError)
{
    if (id != taskId)
        return;
    CloseDialog();
    if (fError != 0) {
        taskId = 0;
        ShowError(QCoreApplication::translate("Network::CityLoadWidget", "Download Error"), error_description,
                  SLOT(OnCancel()));
        return;
    }
    // Cleared before the branches below, because InstallPackages() stores the id of its own task;
    // clearing afterwards would make that task's answer look foreign.
    taskId = 0;
    const DownloadOutcome outcome = SortDownloadResults(result);
    if (outcome.program) {
        if (DeferProgramUpdate(*outcome.program, outcome.delayed))
            ShowError(QCoreApplication::translate("Network::CityLoadWidget", "Installation"),
                      QCoreApplication::translate("Network::CityLoadWidget",
                                                  "Application will be closed to update itself"),
                      SLOT(OnQuit()), ModalDialogBase::OkText());
        else
            ShowError(QCoreApplication::translate("Network::CityLoadWidget", "Install Error"),
                      QCoreApplication::translate("Network::CityLoadWidget", "Generic error"), SLOT(OnCancel()));
    } else if (!outcome.delayed.isEmpty()) {
        InstallPackages(&outcome.delayed);
    } else {
        ShowError(QCoreApplication::translate("Network::CityLoadWidget", "Download Error"), outcome.errors,
                  SLOT(OnCancel()));
    }
}

// Installs the given packages, or with a null pointer those that ReadDelayedPackages() returns,
// which is how an install at startup gets its list. The list is copied, so the caller's may go
// away after the call.
void CityLoadWidget::InstallPackages(const QList<Core::PackageInstallInfo>* given)
{
    QList<Core::PackageInstallInfo> list;
    if (given)
        list = *given;
    else
        ReadDelayedPackages(list);
    if (list.isEmpty() || !updateService_)
        return;
    // The open city is given up before its files may be replaced. The frame listens for the
    // closing and then leaves to the startup screen; its OnHiding() opens the last city again if
    // none is open.
    if (auto dataFile = System::NVComponentBase::Resolve<Core::IDataFile>())
        dataFile->CloseDataFile();
    GlassDlg* box =
        new GlassDlg(QCoreApplication::translate("Network::CityLoadWidget", "Install Packages"),
                     QCoreApplication::translate("Network::CityLoadWidget", "Prepare to package installations..."),
                     GlassDlg::LoadingCaption(), QCoreApplication::translate("Network::CityLoadWidget", "Abort"),
                     QString(), true, true);
    connect(box, SIGNAL(LeftBtn()), this, SLOT(OnCancel()));
    ShowDialog(box, true);
    taskId = updateService_->InstallPackages(list);
}

namespace city_load_detail {

// The installed cities, by name, and each installed city file that the city
// list does not show because another file holds the same city.
struct InstallSummary {
    QStringList installed;
    // Whole translated sentences ready for display, not file names.
    QStringList hidden;
};

// Goes through the packages installed without error and looks each one's file up in the fresh city
// list. A file that is missing there is read directly, and if a listed file has the same city name
// and qualifier, a sentence naming that file is added.
InstallSummary SummariseInstall(const Network::InstallPackageResults& result)
{
    InstallSummary summary;
    auto list = System::NVComponentBase::Resolve<Core::IDataFileList>();
    std::vector<Core::IDataFileList::FileInfo> files;
    if (list) {
        // The list is reset before it is read, so that it reflects the files just installed.
        list->ResetFileList();
        files = list->GetFileList();
    }
    auto settings = System::NVComponentBase::Resolve<Core::ISettings>();
    for (const InstallPackageResult& item : result.items) {
        if (!item.error.isEmpty())
            continue;
        summary.installed.append(item.info.name);
        if (!list)
            continue;
        // The installer keeps only the last component of the file name.
        const QString file = QFileInfo(QDir::fromNativeSeparators(item.info.fileName)).fileName();
        // Only bare file names are compared: a package file "base/a.dat" is reduced to "a.dat" and
        // matches a listed "/cities/a.dat".
        const auto listed = std::find_if(files.begin(), files.end(), [&file](const Core::IDataFileList::FileInfo& f) {
            return QFileInfo(f.path).fileName() == file;
        });
        if (listed != files.end())
            continue;
        // The folder comes from the path reported by the installer, or else from the configured
        // city folder. With neither, the folder is empty and the package is skipped below.
        const QString folder = !item.info.installedPath.isEmpty()
            ? QFileInfo(QDir::fromNativeSeparators(item.info.installedPath)).absolutePath()
            : (settings ? QDir::fromNativeSeparators(settings->GetCityDir()) : QString());
        Core::IDataFileList::FileInfo info;
        // GetFileInfo() fills info with the name and qualifier compared next; an unreadable file
        // gives nothing to compare.
        if (folder.isEmpty()
            || list->GetFileInfo(QDir::toNativeSeparators(QDir(folder).filePath(file)), info)
                == Core::IDataFileList::FileUnreadable)
            continue;
        // The package's own file name was not found in the list above, so a match here is another
        // file holding the same city.
        const auto same = std::find_if(files.begin(), files.end(), [&info](const Core::IDataFileList::FileInfo& f) {
            return f.version.name == info.version.name && f.version.nameQualifier == info.version.nameQualifier;
        });
        if (same == files.end())
            continue;
        // Both values go into a single arg() call, which replaces the markers in one pass; a city
        // name that happens to contain "%2" is left as it is.
        summary.hidden.append(QCoreApplication::translate("Network::CityLoadWidget",
                                                          "%1 is not in the list of cities: %2 holds the same city.")
                                  .arg(item.info.name, QFileInfo(QDir::fromNativeSeparators(same->path)).fileName()));
    }
    return summary;
}

} // namespace city_load_detail

void CityLoadWidget::OnPackagesInstalled(Network::IUpdateService::TaskId id, Network::InstallPackageResults result,
                                         int fError)
{
    if (id != taskId)
        return;
    // Cleared before any box opens, so the button leading to OnCancel() has no finished task to
    // cancel.
    taskId = 0;
    CloseDialog();
    if (fError == 0) {
        // The user is told what was installed, and which installed city the
        // list leaves out.
        const city_load_detail::InstallSummary summary = city_load_detail::SummariseInstall(result);
        // With no package to report there is no message, and the screen is left directly.
        if (summary.installed.isEmpty())
            OnDone();
        else
            ShowDone(QCoreApplication::translate("Network::CityLoadWidget", "Installed: %1.")
                         .arg(summary.installed.join(QStringLiteral(", "))),
                     summary.hidden.join(QLatin1Char(' ')));
    } else
        ShowError(QCoreApplication::translate("Network::CityLoadWidget", "Installing package impossible"),
                  result.error, SLOT(OnCancel()));
}

// This signal carries no task id, so it ends whatever task is current. An empty description is
// replaced by a general text.
void CityLoadWidget::OnUpdateServersNotFound(QString description)
{
    taskId = 0;
    ShowError(QCoreApplication::translate("Network::CityLoadWidget", "Loading data impossible"),
              description.isEmpty()
                  ? QCoreApplication::translate("Network::CityLoadWidget", "Can't connect to any update servers")
                  : description,
              SLOT(OnCancel()));
}

// Common way out of the widget: cancels a running task, forgets the dialog and lets the frame
// choose the next screen.
void CityLoadWidget::OnCancel()
{
    if (taskId > 0 && updateService_)
        updateService_->CancelTask(taskId);
    taskId = 0;
    dialog_ = nullptr;
    // Must stay the last statement. Leaving can hide the frame, and OnHidden() disposes of this
    // widget, so no member may be touched afterwards.
    frame_->Leave();
}

void CityLoadWidget::OnDone()
{
    // Where ShowDone() or OnDone() is used, taskId is already 0, so this cancels nothing and only
    // leaves.
    OnCancel();
}

void CityLoadWidget::OnQuit()
{
    QCoreApplication::quit();
}

// Called when a city row is clicked and after rows were checked by the code, since either can
// change the option the frame derives from HasCheckedRow().
void CityLoadWidget::OnUpdateLoadMenuStatus()
{
    if (auto manager = System::NVComponentBase::Resolve<System::IScreenManager>())
        manager->UpdateStyle(2);
}

// ---------------------------------------------------------------------------

CityLoadFrame::CityLoadFrame() : System::ScreenFrame("CityLoadFrame") {}

CityLoadFrame::~CityLoadFrame() = default;

// Registers the frame and its three buttons. Two of them open this same screen and differ in the
// "content_type" they pass, 1 for updates and 2 for new cities; the third starts the download from
// within the screen.
void CityLoadFrame::Initialize()
{
    System::ScreenFrame::Initialize();
    RegisterInterfaceAndNames<CityLoadFrame>(this, {"startup_install"});
    RegisterInterface<Mobility::IDeviceBacklightConsumer>(this);

    System::ComponentEntryEx update;
    update.id = "UpdateCitiesButton";
    update.caption = QCoreApplication::translate("Network::CityLoadFrame", "Update Cities", "caption");
    update.shortCaption = QCoreApplication::translate("Network::CityLoadFrame", "UPDATE CITIES", "short caption");
    update.contextNames = {"cat_city_choice_frame_button"};
    update.screenId = GetId();
    update.parameters.Set<int>("content_type", 1);
    AddComponent(new UpdateSimpleButton(update));

    // Copied so that both entries share the context and target screen; the id, the captions and
    // the parameters are then replaced.
    System::ComponentEntryEx install = update;
    install.id = "InstallCitiesButton";
    install.caption = QCoreApplication::translate("Network::CityLoadFrame", "Install New Cities", "caption");
    install.shortCaption = QCoreApplication::translate("Network::CityLoadFrame", "INSTALL NEW CITIES", "short caption");
    install.parameters = System::PropertyList();
    install.parameters.Set<int>("content_type", 2);
    AddComponent(new System::ScreenActivatorButton(install));

    System::ComponentEntry load;
    load.id = "CityLoadButton";
    load.caption = QCoreApplication::translate("Network::CityLoadFrame", "Update", "caption");
    load.shortCaption = QCoreApplication::translate("Network::CityLoadFrame", "UPDATE", "short caption");
    load.contextNames = {GetContextPanelName()};
    // The pointer is kept because the captions set here are only a start; UpdateLoadButtonTexts()
    // changes them once the content type is known.
    loadButton_ = new System::SimpleButton(this, SLOT(OnButtonLoad()), load);
    AddComponent(loadButton_);

    // Lets Leave() know that the city that was open is gone, in which case the previous screen is
    // not returned to.
    if (auto dataFile = Resolve<Core::IDataFile>())
        Core::IDataFile::Connect(dataFile.get(), SIGNAL(SignalDataFileAboutToClose()), this,
                                 SLOT(OnDataFileAboutToClose()));
}

// Creates the widget on first need. OnHidden() resets the pointer, so each visit gets a new widget
// without old rows or task. Code that only reads state tests widget_ instead, to avoid creating
// one.
CityLoadWidget* CityLoadFrame::EnsureWidget()
{
    if (!widget_) {
        widget_ = new CityLoadWidget(this);
        SetWidget(widget_.data());
    }
    return widget_.data();
}

QString CityLoadFrame::GetCaption() const
{
    if (widget_ && widget_->contentType == 2)
        return QCoreApplication::translate("Network::CityLoadFrame", "Install Cities", "caption");
    return QCoreApplication::translate("Network::CityLoadFrame", "Update Cities", "caption");
}

QGraphicsWidget* CityLoadFrame::GetWidget()
{
    return EnsureWidget();
}

System::ScreenOptions CityLoadFrame::GetScreenOptions() const
{
    System::ScreenOptions options;
    // Entry 6 follows the rows: 1 while at least one is checked, the locked program row included,
    // and 0 without a widget.
    options[6] = widget_ && widget_->HasCheckedRow() ? 1 : 0;
    return options;
}

// Takes over the "content_type" that the buttons set in Initialize(). Without that key neither the
// widget nor the captions are touched.
void CityLoadFrame::RestoreState(const System::PropertyList& state)
{
    if (!state.Has<int>("content_type"))
        return;
    EnsureWidget()->contentType = state.Get<int>("content_type");
    UpdateLoadButtonTexts();
}

void CityLoadFrame::SaveState(System::PropertyList& state)
{
    // A visit made for the startup install is marked as not belonging in the history.
    if (startupInstall_)
        state.Set<bool>("out_of_history", true);
    state.Set<int>("content_type", widget_ ? widget_->contentType : 0);
}

// The answer depends only on the frame's state, so OnShowing() and OnHidden() ask the device
// manager to evaluate it again.
bool CityLoadFrame::IsBacklightRequired()
{
    return State() == StateShowing || State() == StateShown;
}

void CityLoadFrame::UpdateLoadButtonTexts()
{
    if (!loadButton_)
        return;
    const bool install = widget_ && widget_->contentType == 2;
    loadButton_->SetCaption(install ? QCoreApplication::translate("Network::CityLoadFrame", "Install", "caption")
                                    : QCoreApplication::translate("Network::CityLoadFrame", "Update", "caption"));
    loadButton_->SetShortCaption(
        install ? QCoreApplication::translate("Network::CityLoadFrame", "INSTALL", "short caption")
                : QCoreApplication::translate("Network::CityLoadFrame", "UPDATE", "short caption"));
}

namespace city_load_detail {
// A null context, a missing parameter and a stored false all mean no; Has() guards the Get().
bool StartupInstallAsked(const System::SwitchFrameContextPtr& context)
{
    return context && context->parameters.Has<bool>("startup_install") && context->parameters.Get<bool>("startup_install");
}
} // namespace city_load_detail

void CityLoadFrame::OnShowing(const System::SwitchFrameContextPtr& context)
{
    // Both flags belong to a single visit; one left over from the last visit would send this one
    // to the wrong screen.
    leavePending_ = false;
    dataFileClosing_ = false;
    // The box is up while the screen is still appearing. A startup install is exempt because it
    // does not connect and shows its own box.
    if (widget_ && !city_load_detail::StartupInstallAsked(context))
        widget_->ShowConnectingBox();
    if (auto device = Resolve<Mobility::IDeviceManager>())
        device->UpdateBacklightRequirement();
    if (auto list = Resolve<Core::IDataFileList>())
        list->ResetFileList();
}

// Takes one of three paths: carry out a leave requested while the screen was appearing, run the
// startup install, or ask for permission to connect, whose answer arrives in OnConnectAllowed().
void CityLoadFrame::OnShown(const System::SwitchFrameContextPtr& context)
{
    const bool startup = city_load_detail::StartupInstallAsked(context);
    // Pressing Cancel in the connecting box before the frame is fully shown makes Leave() only set
    // leavePending_; the switch itself is made up for here, with the same choice of target.
    if (leavePending_) {
        if (!dataFileClosing_) {
            if (auto manager = GetScreenManager())
                manager->ShowPreviousFrame();
        } else {
            SwitchToStartupScreen();
        }
    }
    if (startup) {
        // Set before the install starts, because Leave() reads it to return to the startup screen.
        startupInstall_ = true;
        EnsureWidget()->InstallPackages(nullptr);
    }
    if (!leavePending_ && !startup) {
        if (auto client = Resolve<IHttpClient>()) {
            QObject* object = dynamic_cast<QObject*>(client.get());
            if (object) {
                // Connected before ForceConnect(), so that a decision made within that call is not
                // missed. The unique flag keeps repeated visits from adding a second connection
                // and running the slots twice.
                connect(object, SIGNAL(ForcedConnectDecided(bool)), this, SLOT(OnConnectAllowed(bool)),
                        Qt::UniqueConnection);
                connect(object, SIGNAL(SignalAboutToShowConnectDlg()), this, SLOT(OnAboutToShowConnectDlg()),
                        Qt::UniqueConnection);
            }
            client->ForceConnect();
        }
    }
}

void CityLoadFrame::OnConnectAllowed(bool allowed)
{
    // One decision is awaited per visit; without the disconnect a later one would run Start()
    // again or leave the screen.
    if (auto client = Resolve<IHttpClient>())
        if (QObject* object = dynamic_cast<QObject*>(client.get()))
            disconnect(object, SIGNAL(ForcedConnectDecided(bool)), this, SLOT(OnConnectAllowed(bool)));
    if (allowed) {
        EnsureWidget()->Start();
        UpdateLoadButtonTexts();
        if (widget_->contentType == 1)
            emit SignalShowOfCityUpdates();
    } else if (auto manager = GetScreenManager()) {
        manager->ShowPreviousFrame();
    }
}

void CityLoadFrame::OnButtonLoad()
{
    if (widget_)
        widget_->LoadCheckedCities();
}

void CityLoadFrame::OnDataFileAboutToClose()
{
    dataFileClosing_ = true;
}

void CityLoadFrame::OnAboutToShowConnectDlg()
{
    // Takes the connecting box away before the connection dialog appears. Once the connection is
    // allowed, Start() sees no dialog and puts the box up again.
    if (widget_)
        widget_->CloseDialog();
}

void CityLoadFrame::SwitchToStartupScreen()
{
    auto frame = Resolve<System::IScreenFrame>("startup_screen");
    auto manager = GetScreenManager();
    if (frame && manager)
        manager->SwitchToFrame(frame, System::PropertyList(), 1, QVariant());
}

// Picks the way out, in this order: a startup install goes to the startup screen; a frame not yet
// fully shown only notes the wish for OnShown(); a closed city file also leads to the startup
// screen; otherwise the previous screen returns.
void CityLoadFrame::Leave()
{
    if (startupInstall_) {
        SwitchToStartupScreen();
    } else if (State() != StateShown) {
        leavePending_ = true;
    } else if (dataFileClosing_) {
        SwitchToStartupScreen();
        dataFileClosing_ = false;
    } else if (auto manager = GetScreenManager()) {
        manager->ShowPreviousFrame();
    }
}

// Opens the last used city again if the install, or anything else, left none open. It is skipped
// when no path is stored or the file no longer exists.
void CityLoadFrame::OnHiding(const System::SwitchFrameContextPtr&)
{
    auto dataFile = Resolve<Core::IDataFile>();
    if (!dataFile || dataFile->GetDataFile())
        return;
    Core::ISettingEntryPtr core = Core::Settings::GetSettingEntry(QStringLiteral("Core"), Core::ISettings::EntryUser);
    const QString last = core ? core->StringValue(QStringLiteral("LastCityDatabase"), QString(), nullptr) : QString();
    if (!last.isEmpty() && QFileInfo::exists(last))
        dataFile->OpenDataFile(last);
}

// Ends the visit: the startup mark is dropped, the backlight demand is evaluated again and the
// widget is disposed of. Clearing widget_ makes EnsureWidget() build a new one next time.
void CityLoadFrame::OnHidden(const System::SwitchFrameContextPtr&)
{
    startupInstall_ = false;
    if (auto device = Resolve<Mobility::IDeviceManager>())
        device->UpdateBacklightRequirement();
    DisposeWidget();
    widget_ = nullptr;
}

} // namespace Network
