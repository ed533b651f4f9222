#pragma once
// Installs downloaded packages one after another, from the last of the list
// to the first. Each package is installed by a background job on the global
// thread pool; the task itself stays on the GUI thread and hears of the job's
// progress and end through queued signals.
#include "System/ThreadJob/ThreadJobImpl.h"
#include "core/PackageInstallInfo.h"
#include "network/UpdateServiceTask.h"

#include <QList>
#include <QMap>
#include <QObject>

#include <boost/shared_ptr.hpp>

namespace Network {

struct InstallPackageResult {
    Core::PackageInstallInfo info;
    QString error; // empty: installed
};

struct InstallPackageResults {
    QMap<QString, InstallPackageResult> items; // by the record's file name
    QString error;                             // the task's error text
};

// Carries a job's progress texts from the worker thread to the task.
class TaskProgressEmiter : public QObject {
    Q_OBJECT

public:
    int jobId = 0;

signals:
    void SignalDataReadProgress(QString progress_description, int job_id);
};

class TaskInstallPackages : public UpdateServiceTask {
    Q_OBJECT

public:
    // The payload of one installation job.
    struct InstallPackageJob {
        boost::shared_ptr<TaskProgressEmiter> progress;
        Core::PackageInstallInfo* info = nullptr;
        QString error;
    };

    explicit TaskInstallPackages(const QList<Core::PackageInstallInfo>& items);
    ~TaskInstallPackages() override;

    int Start() override;
    void Abort(QString reason) override;
    bool NeedsUpdateServer() const override { return false; }
    InstallPackageResults GetResults() const { return results_; }

protected slots:
    virtual void OnDataReadProgress_Job(QString progress_description, int job_id);
    virtual void OnInstallPackageFinished(int job_id);
    virtual void InstallPackagesComplete();

private:
    typedef System::ThreadJobImpl<System::JobImplQt, InstallPackageJob> JobHolder;

    QList<Core::PackageInstallInfo> items_;
    JobHolder job_;
    int jobId_ = -1;
    InstallPackageResults results_;
    QMap<int, QString> names_; // job id -> the name of the package it installs
    bool completed_ = false;
};

} // namespace Network

Q_DECLARE_METATYPE(Network::InstallPackageResults)
