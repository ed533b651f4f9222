/*
 * Runs update tasks in turn: AddTask starts one when none is current and queues the rest. A task's
 * end arrives over a queued connection at its own slot, which emits the outcome and calls
 * FinishTask to start the next. A task that needs a server puts a search in front of itself, and
 * the search fills resolved_. Offered and installed data are merged into packages_, from which the
 * two list getters pick by version. In the outcome signals, code 0 means success, 1 cancelled and
 * 2 failed.
 */
#include "network/UpdateService.h"

#include "core/PackageManager.h"
#include "core/Settings.h"

#include <QCoreApplication>

namespace Network {
namespace update_service_detail {

QString Tr(const char* text)
{
    return QCoreApplication::translate("Network::UpdateService", text);
}

} // namespace update_service_detail

UpdateService::UpdateService() : System::NVComponentBase("UpdateService")
{
    RegisterMetaTypeOnce<int>("Network::IUpdateService::TaskId");
    RegisterMetaTypeOnce<DownloadProgress>("Network::DownloadProgress");
    RegisterMetaTypeOnce<UpdateServiceTask*>("UpdateServiceTask*");
    RegisterMetaTypeOnce<HttpResultPtr>("Network::HttpResultPtr");
    RegisterMetaTypeOnce<DownloadPackageResults>("Network::DownloadPackageResults");
    RegisterMetaTypeOnce<InstallPackageResults>("Network::InstallPackageResults");
    delayTimer_ = Clock()->CreateTimer(this);
    delayTimer_->SetSingleShot(true);
    connect(delayTimer_, &ITimer::timeout, this, &UpdateService::OnDelayedTaskProgress);
}

// The service owns its tasks through raw pointers. CancelTask clears current_ before it appends
// the task to cancelled_, so a task sits in one place at a time and is not deleted twice.
UpdateService::~UpdateService()
{
    delete current_;
    for (const auto& pair : queue_)
        delete pair.first;
    qDeleteAll(cancelled_);
}

void UpdateService::Initialize()
{
    RegisterComponent();
    RegisterInterface<IUpdateService>(this);
    RegisterInterface<UpdateService>(this);
}

// Deletion waits for the event loop, so the task may still be on the call stack or in use by the
// running slot.
void UpdateService::Release(UpdateServiceTask* task)
{
    task->disconnect();
    task->deleteLater();
}

// Takes ownership of the task and returns its id, whether it starts now or waits. With no server
// known and nothing running, the nested call for the search makes the ping current_, and this task
// then lands in queue_ behind it. FinishTask comes back here with a waiting task, so the need for
// a search is tested again before it starts.
IUpdateService::TaskId UpdateService::AddTask(UpdateServiceTask* task, const char* finishedSlot)
{
    if (task->NeedsUpdateServer() && runningSearches_ == 0 && (resolved_.isEmpty() || searchNeeded_))
        StartSearch(task->GetDescription());
    if (current_) {
        queue_.append(qMakePair(task, QByteArray(finishedSlot)));
        return task->GetId();
    }
    // Connected before Start, because a task can end inside it, as an installation of an empty
    // list does. The queued end is then handled after the caller has its id.
    connect(task, SIGNAL(SignalDataReadProgress(UpdateServiceTask*, QString, Network::HttpResultPtr)), this,
            SLOT(OnTaskProgress(UpdateServiceTask*, QString, Network::HttpResultPtr)), Qt::QueuedConnection);
    connect(task, SIGNAL(SignalTaskFinished(UpdateServiceTask*, QString, Network::HttpResultPtr)), this,
            finishedSlot, Qt::QueuedConnection);
    progressClock_ = Clock()->MonotonicMs();
    current_ = task;
    return task->Start();
}

void UpdateService::StartSearch(const QString& description)
{
    searchNeeded_ = false;
    resolved_.clear();
    TaskPing* ping = new TaskPing(failed_);
    ping->SetDescription(description);
    connect(ping, &TaskPing::ResolvedServerURL, this, &UpdateService::OnUpdateServerResolved);
    // Counted before AddTask: the nested call then sees a running search and cannot start another.
    ++runningSearches_;
    AddTask(ping, SLOT(OnTaskFinished_PingUpdateServers(UpdateServiceTask*, QString, Network::HttpResultPtr)));
}

void UpdateService::OnUpdateServerResolved(QString url, bool enabled, int)
{
    if (enabled)
        resolved_.append(url);
}

void UpdateService::FinishTask(UpdateServiceTask* task)
{
    if (task == current_)
        current_ = nullptr;
    cancelled_.removeOne(task);
    Release(task);
    // A cancelled task ends while the next one may run already.
    if (!current_ && !queue_.isEmpty()) {
        const QPair<UpdateServiceTask*, QByteArray> next = queue_.takeFirst();
        AddTask(next.first, next.second.constData());
    }
}

void UpdateService::OnTaskFinished_PingUpdateServers(UpdateServiceTask* task, QString, HttpResultPtr)
{
    --runningSearches_;
    // Without a server the whole queue is dropped, including tasks that need none. A ping that is
    // still current_ moves to cancelled_, and FinishTask below takes it out again.
    if (resolved_.isEmpty())
        CancelTask(-1);
    TaskPing* ping = qobject_cast<TaskPing*>(task);
    const QMap<int, QList<QPair<QString, QString>>> results = ping ? ping->GetResults() : decltype(results)();
    FinishTask(task);
    if (!resolved_.isEmpty())
        return;
    QString description;
    if (results.size() == 1 && !results.first().isEmpty()) {
        description = results.first().first().second;
    } else {
        // Joins the first text of each result until something not blank has come up: " ",
        // "timeout" and "refused" give " timeout".
        for (auto it = results.begin(); it != results.end(); ++it) {
            if (it.value().isEmpty())
                continue;
            description += it.value().first().second;
            if (!description.trimmed().isEmpty())
                break;
        }
    }
    emit SignalUpdateServersNotFound(description);
}

QString UpdateService::GetUpdateServer() const
{
    return resolved_.isEmpty() ? QString() : resolved_.first();
}

// Returns true when the caller can go on with GetUpdateServer. From [A, B], a failure of A moves
// it to failed_, leaves B and gives true. A failure of B then gives false and sets searchNeeded_,
// so the next task that needs a server searches first. A failedUrl that is not the first in the
// list counts as already replaced: true, with no change.
bool UpdateService::SwitchToNextServer(QString failedUrl)
{
    if (failedUrl.isEmpty() || resolved_.isEmpty())
        return false;
    if (resolved_.size() >= 2) {
        if (resolved_.first() == failedUrl) {
            if (!failed_.contains(failedUrl))
                failed_.append(failedUrl);
            resolved_.removeFirst();
        }
        return true;
    }
    if (resolved_.first() != failedUrl)
        return true;
    if (!failed_.contains(failedUrl))
        failed_.append(failedUrl);
    searchNeeded_ = true;
    return false;
}

void UpdateService::CancelTask(TaskId id)
{
    if (current_ && (id == -1 || id == current_->GetId())) {
        UpdateServiceTask* task = current_;
        // Moved to cancelled_ before Abort, so that its end finds task != current_ and is reported
        // with code 1. The next queued task is not started here but when that end reaches
        // FinishTask.
        current_ = nullptr;
        cancelled_.append(task);
        task->Abort(QString());
    }
    if (id == -1) {
        // Waiting tasks are not connected to the service yet, so aborting them brings no outcome
        // signal.
        for (const auto& pair : queue_) {
            pair.first->Abort(QString());
            Release(pair.first);
        }
        queue_.clear();
        return;
    }
    for (int i = 0; i < queue_.size(); ++i) {
        if (queue_[i].first->GetId() == id) {
            queue_[i].first->Abort(QString());
            Release(queue_[i].first);
            queue_.removeAt(i);
            return;
        }
    }
}

bool UpdateService::IsTaskCancelled(UpdateServiceTask* task)
{
    if (task == current_)
        return false;
    for (int i = queue_.size() - 1; i >= 0; --i)
        if (queue_[i].first == task)
            return false;
    return true;
}

void UpdateService::OnTaskFinished_UpdatePkgListToInstall(UpdateServiceTask* task, QString description, HttpResultPtr)
{
    if (task != current_) {
        emit SignalPkgListToInstallLoaded(task->GetId(), update_service_detail::Tr("Task has been aborted"), 1);
    } else if (task->IsSucceeded()) {
        // Set before the signal, since GetPkgListToInstall adds nothing until then and a receiver
        // may call it at once. FinishTask comes after, so a task requested by a directly connected
        // receiver is queued.
        installListLoaded_ = true;
        emit SignalPkgListToInstallLoaded(task->GetId(), description, 0);
    } else {
        emit SignalPkgListToInstallLoaded(task->GetId(), task->GetError(), 2);
    }
    FinishTask(task);
}

void UpdateService::OnTaskFinished_UpdatePkgListToUpdate(UpdateServiceTask* task, QString description, HttpResultPtr)
{
    if (task != current_) {
        emit SignalPkgListToUpdateLoaded(task->GetId(), update_service_detail::Tr("Task has been aborted"), 1);
    } else if (task->IsSucceeded()) {
        updateListLoaded_ = true;
        emit SignalPkgListToUpdateLoaded(task->GetId(), description, 0);
    } else {
        emit SignalPkgListToUpdateLoaded(task->GetId(), task->GetError(), 2);
    }
    FinishTask(task);
}

void UpdateService::OnTaskProgress(UpdateServiceTask* task, QString description, HttpResultPtr)
{
    const qint64 now = Clock()->MonotonicMs();
    // With progressClock_ at 5000, a text at 5300 is held and starts the timer; one at 5600 only
    // replaces it, and at 6300 the newer text goes out.
    if (progressClock_ >= 0 && now - progressClock_ < 1000) {
        if (pendingText_.isEmpty())
            delayTimer_->Start(1000);
        pendingText_ = description;
        pendingTaskId_ = task->GetId();
        return;
    }
    emit SignalDownloadProgress(task->GetId(), DownloadProgress{description});
    progressClock_ = now;
}

void UpdateService::OnDelayedTaskProgress()
{
    if (pendingText_.isEmpty())
        return;
    const QString text = pendingText_;
    pendingText_.clear();
    emit SignalDownloadProgress(pendingTaskId_, DownloadProgress{text});
}

IUpdateService::TaskId UpdateService::UpdatePkgListToInstall(bool force)
{
    // A loaded list is answered at once, with a fresh id but no task. The signal precedes the
    // return, so a directly connected receiver cannot know the id yet.
    if (!force && installListLoaded_) {
        const TaskId id = UpdateServiceTask::NewTaskId();
        emit SignalPkgListToInstallLoaded(id, update_service_detail::Tr("City list to install is up-to-date"), 0);
        return id;
    }
    installListLoaded_ = false;
    RefreshInstalledPackages();
    TaskNewCities* task = new TaskNewCities;
    task->SetDescription(update_service_detail::Tr("Download city list"));
    return AddTask(task,
                   SLOT(OnTaskFinished_UpdatePkgListToInstall(UpdateServiceTask*, QString, Network::HttpResultPtr)));
}

IUpdateService::TaskId UpdateService::UpdatePkgListToUpdate(bool force)
{
    if (!force && updateListLoaded_) {
        const TaskId id = UpdateServiceTask::NewTaskId();
        emit SignalPkgListToUpdateLoaded(id, update_service_detail::Tr("City list to update is up-to-date"), 0);
        return id;
    }
    // Cleared until the new download succeeds; after a failure GetPkgListToUpdate adds nothing.
    // The install list has its own flag and is not affected.
    updateListLoaded_ = false;
    RefreshInstalledPackages();
    TaskUpdateCities* task = new TaskUpdateCities;
    task->SetDescription(update_service_detail::Tr("Download city list"));
    return AddTask(task,
                   SLOT(OnTaskFinished_UpdatePkgListToUpdate(UpdateServiceTask*, QString, Network::HttpResultPtr)));
}

IUpdateService::TaskId UpdateService::DownloadPackages(const PackageMap& packages)
{
    TaskDownloadPackages* task = new TaskDownloadPackages(packages);
    task->SetDescription(update_service_detail::Tr("Update or install city databases"));
    return AddTask(task, SLOT(OnTaskFinished_DownloadPackages(UpdateServiceTask*, QString, Network::HttpResultPtr)));
}

void UpdateService::OnTaskFinished_DownloadPackages(UpdateServiceTask* task, QString, HttpResultPtr)
{
    TaskDownloadPackages* download = qobject_cast<TaskDownloadPackages*>(task);
    if (task != current_) {
        emit SignalPackagesLoaded(task->GetId(), DownloadPackageResults(), task->GetError(), 1);
    } else {
        const int fError = task->IsSucceeded() ? 0 : 2;
        emit SignalPackagesLoaded(task->GetId(), download ? download->GetResults() : DownloadPackageResults(),
                                  task->GetError(), fError);
    }
    FinishTask(task);
}

IUpdateService::TaskId UpdateService::InstallPackages(const QList<Core::PackageInstallInfo>& packages)
{
    TaskInstallPackages* task = new TaskInstallPackages(packages);
    return AddTask(task, SLOT(OnTaskFinished_InstallPackages(UpdateServiceTask*, QString, Network::HttpResultPtr)));
}

void UpdateService::OnTaskFinished_InstallPackages(UpdateServiceTask* task, QString, HttpResultPtr)
{
    TaskInstallPackages* install = qobject_cast<TaskInstallPackages*>(task);
    // Unlike for downloads, no error text is passed: the results carry it in their error field,
    // which is empty for a cancelled task.
    if (task != current_) {
        emit SignalPackagesInstalled(task->GetId(), InstallPackageResults(), 1);
    } else {
        const int fError = task->IsSucceeded() ? 0 : 2;
        emit SignalPackagesInstalled(task->GetId(), install ? install->GetResults() : InstallPackageResults(), fError);
    }
    FinishTask(task);
}

// Besides the download and install needs, 5 MiB (5242880 bytes) must stay free. With 20 MiB needed
// and 15 MiB free, the text asks for 20 + 5 - 15 = 10.0 Mb. Without settings the answer is false
// and errorText stays untouched.
bool UpdateService::CheckTempSpace(const PackageMap& packages, QString* errorText)
{
    const qint64 needed = TaskDownloadPackages::GetRequiredDownloadSpace(packages)
        + TaskDownloadPackages::GetRequiredInstallSpace(packages);
    boost::shared_ptr<Core::ISettings> settings = Resolve<Core::ISettings>();
    if (!settings)
        return false;
    const qint64 free = static_cast<qint64>(settings->GetFreeSpace(settings->GetTempDir()));
    if (free - needed - 5242880 >= 0)
        return true;
    if (errorText)
        *errorText = update_service_detail::Tr(
                         "Not enough space in the temporary directory. Please free additional %1 Mb.")
                         .arg(static_cast<double>(needed + 5242880 - free) / 1048576.0, 0, 'f', 1);
    return false;
}

void UpdateService::RefreshInstalledPackages()
{
    boost::shared_ptr<Core::IPackageManager> manager = Resolve<Core::IPackageManager>();
    if (!manager)
        return;
    Core::InstalledPackagesPtr installed = manager->GetInstalledPackages(0xffff);
    if (!installed)
        return;
    for (auto it = installed->begin(); it != installed->end(); ++it) {
        if (!it.value())
            continue;
        // A new entry is a copy, so later merges do not write to the manager's record. An existing
        // one takes just the two installed fields, which keeps what UpdatePackageInfo stored about
        // the offered version.
        Core::PackageInfoPtr& entry = packages_[it.key()];
        if (!entry) {
            entry.reset(new Core::PackageInfo(*it.value()));
        } else {
            entry->installedVersion = it.value()->installedVersion;
            entry->installedLocation = it.value()->installedLocation;
        }
    }
}

// Hands out the service's own map, refreshed first, so a change made by the caller changes what
// the list getters see.
PackageMap& UpdateService::GetPackages()
{
    RefreshInstalledPackages();
    return packages_;
}

void UpdateService::UpdatePackageInfo(const Core::PackageInfo& info)
{
    if (!info.categories.contains(QStringLiteral("TarnMobileCity"))
        && !info.categories.contains(QStringLiteral("TarnMobileShell")))
        return;
    // Offered and installed data meet in one entry when this key equals the one the package
    // manager uses.
    const QString key = info.availableVersion.GetBaseText();
    Core::PackageInfoPtr& entry = packages_[key];
    if (!entry)
        entry.reset(new Core::PackageInfo);
    entry->availableVersion = info.availableVersion;
    entry->AssignDescription(info);
    entry->AssignDownloadFile(info);
}

void UpdateService::GetPkgListToInstall(PackageMap& out)
{
    if (!installListLoaded_)
        return;
    const PackageMap& packages = GetPackages();
    for (auto it = packages.begin(); it != packages.end(); ++it) {
        const Core::PackageInfoPtr& info = it.value();
        if (!info || !info->error.isEmpty() || !info->availableVersion.IsValid())
            continue;
        // A city is offered only while it is not installed, the program also when its installed
        // version is older. Such a program appears in the update list too, which has no category
        // test.
        const bool program = info->categories.contains(QStringLiteral("TarnMobileShell"));
        if (!info->installedVersion.IsValid()
            || (program && info->installedVersion.numbers < info->availableVersion.numbers))
            out[it.key()] = info;
    }
}

void UpdateService::GetPkgListToUpdate(PackageMap& out)
{
    if (!updateListLoaded_)
        return;
    const PackageMap& packages = GetPackages();
    for (auto it = packages.begin(); it != packages.end(); ++it) {
        const Core::PackageInfoPtr& info = it.value();
        // A package must be both offered and installed; with equal or newer installed numbers it
        // is left out. Matches are added to out, which is not cleared first.
        if (!info || !info->error.isEmpty() || !info->availableVersion.IsValid() || !info->installedVersion.IsValid())
            continue;
        if (info->installedVersion.numbers < info->availableVersion.numbers)
            out[it.key()] = info;
    }
}

} // namespace Network
