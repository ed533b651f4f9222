#pragma once
// The update service component ("UpdateService"): runs the update tasks one
// at a time from a queue, finds an answering server before a task that
// needs one, keeps one map of all known packages (installed and offered),
// throttles progress to one report a second and tells every task's outcome
// through its signals.
#include "System/ComponentBase.h"
#include "network/IUpdateService.h"
#include "network/NetworkClock.h"
#include "network/TaskDownloadPackages.h"
#include "network/TaskInstallPackages.h"
#include "network/UpdateServiceTask.h"

#include <QList>
#include <QPair>
#include <QStringList>

namespace Network {

class UpdateService : public System::NVComponentBase, public IUpdateService {
    Q_OBJECT

public:
    UpdateService();
    ~UpdateService() override;

    void Initialize() override;
    void Activate() override {}

    TaskId UpdatePkgListToInstall(bool force) override;
    void GetPkgListToInstall(PackageMap& out) override;
    TaskId UpdatePkgListToUpdate(bool force) override;
    void GetPkgListToUpdate(PackageMap& out) override;
    TaskId DownloadPackages(const PackageMap& packages) override;
    TaskId InstallPackages(const QList<Core::PackageInstallInfo>& packages) override;
    bool CheckTempSpace(const PackageMap& packages, QString* errorText) override;
    bool IsBusy() const override { return current_ != nullptr; }
    void CancelTask(TaskId id) override;
    PackageMap& GetPackages() override;
    QString GetUpdateServer() const override;

    virtual bool SwitchToNextServer(QString failedUrl);
    virtual void UpdatePackageInfo(const Core::PackageInfo& info);
    virtual bool IsTaskCancelled(UpdateServiceTask* task);

    // For the tests.
    UpdateServiceTask* CurrentTask() const { return current_; }
    int QueuedCount() const { return queue_.size(); }
    QStringList ResolvedServers() const { return resolved_; }
    QStringList FailedServers() const { return failed_; }
    void OnUpdateServerResolvedForTest(const QString& url) { OnUpdateServerResolved(url, true, 0); }
    void ResetProgressClockForTest() { progressClock_ = Clock()->MonotonicMs(); }
    void ReportProgressForTest(UpdateServiceTask* task, const QString& text)
    {
        OnTaskProgress(task, text, HttpResultPtr());
    }

signals:
    void SignalDownloadProgress(Network::IUpdateService::TaskId, Network::DownloadProgress);
    void SignalPkgListToInstallLoaded(Network::IUpdateService::TaskId, QString description, int fError);
    void SignalPkgListToUpdateLoaded(Network::IUpdateService::TaskId, QString description, int fError);
    void SignalUpdateServersNotFound(QString description);
    void SignalPackagesLoaded(Network::IUpdateService::TaskId, Network::DownloadPackageResults result,
                              QString description, int fError);
    void SignalPackagesInstalled(Network::IUpdateService::TaskId, Network::InstallPackageResults result, int fError);

protected slots:
    virtual void OnTaskProgress(UpdateServiceTask* task, QString description, Network::HttpResultPtr result);
    virtual void OnTaskFinished_UpdatePkgListToInstall(UpdateServiceTask* task, QString description,
                                                       Network::HttpResultPtr result);
    virtual void OnTaskFinished_UpdatePkgListToUpdate(UpdateServiceTask* task, QString description,
                                                      Network::HttpResultPtr result);
    virtual void OnTaskFinished_DownloadPackages(UpdateServiceTask* task, QString description,
                                                 Network::HttpResultPtr result);
    virtual void OnTaskFinished_InstallPackages(UpdateServiceTask* task, QString description,
                                                Network::HttpResultPtr result);
    virtual void OnTaskFinished_PingUpdateServers(UpdateServiceTask* task, QString description,
                                                  Network::HttpResultPtr result);
    virtual void OnUpdateServerResolved(QString url, bool enabled, int time);
    virtual void OnDelayedTaskProgress();

protected:
    // Adds a task with the signature of the slot that receives its end.
    TaskId AddTask(UpdateServiceTask* task, const char* finishedSlot);
    void StartSearch(const QString& description);
    void FinishTask(UpdateServiceTask* task);
    void RefreshInstalledPackages();
    static void Release(UpdateServiceTask* task);

    bool installListLoaded_ = false;
    bool updateListLoaded_ = false;
    qint64 progressClock_ = -1; // monotonic ms of the last restart; -1 invalid
    PackageMap packages_;
    UpdateServiceTask* current_ = nullptr;
    QList<QPair<UpdateServiceTask*, QByteArray>> queue_;
    // Cancelled while they ran: they end at once, and stay ours until that
    // end arrives on a later turn of the event loop.
    QList<UpdateServiceTask*> cancelled_;
    int runningSearches_ = 0;
    QStringList resolved_;
    QStringList failed_;
    bool searchNeeded_ = false;
    QString pendingText_;
    TaskId pendingTaskId_ = 0;
    ITimer* delayTimer_;
};

} // namespace Network
