/*
 * Installs the packages as a chain of background jobs. Start and each job's end enter
 * OnInstallPackageFinished, which stores the finished entry's result, drops it from items_ and
 * launches the next job. Progress texts come from the job's emitter over a queued connection,
 * marked with the job's id. InstallPackagesComplete ends the chain once, whether the list ran out,
 * the task failed or Abort was called.
 */
#include "network/TaskInstallPackages.h"

#include "network/PackageInstaller.h"

#include <QCoreApplication>

namespace Network {

namespace task_install_detail {

bool RunInstallJob(TaskProgressEmiter* emitter, const Core::PackageInstallInfo& entry, int jobId,
                   const System::JobCancelFlag& cancel, TaskInstallPackages::InstallPackageJob& job,
                   boost::shared_ptr<Core::PackageInstallInfo> copy)
{
    // The emitter lives on the GUI thread: it is deleted there, whichever
    // thread lets go of the payload last.
    job.progress.reset(emitter, [](TaskProgressEmiter* e) { e->deleteLater(); });
    emitter->jobId = jobId;
    *copy = entry;
    // info points into copy, which the job's closure keeps alive. It is cleared after
    // InstallPackage because the payload is read later, when that record may be gone.
    job.info = copy.get();
    InstallPackage(cancel, job);
    job.info = nullptr;
    return true;
}

} // namespace task_install_detail

TaskInstallPackages::TaskInstallPackages(const QList<Core::PackageInstallInfo>& items) : items_(items) {}

TaskInstallPackages::~TaskInstallPackages() = default;

int TaskInstallPackages::Start()
{
    // Id 0 stands for no finished job, so this launches the first one, or completes at once on an
    // empty list.
    OnInstallPackageFinished(0);
    return GetId();
}

void TaskInstallPackages::Abort(QString)
{
    InstallPackagesComplete();
}

void TaskInstallPackages::OnDataReadProgress_Job(QString progress_description, int job_id)
{
    if (job_id == jobId_ && job_.current)
        EmitDataReadProgress(progress_description, HttpResultPtr());
}

void TaskInstallPackages::OnInstallPackageFinished(int job_id)
{
    if (completed_)
        return;
    if (job_id != 0 && job_id == jobId_ && job_.current && !items_.isEmpty()) {
        InstallPackageJob* job = job_.Result(job_id);
        const Core::PackageInstallInfo entry = items_.last();
        // The entry is removed only if this job really ran, which sets progress, and was started
        // for the package now last in the list. Otherwise it stays there for another job.
        if (job && job->progress && names_.value(job_id) == entry.name) {
            InstallPackageResult result;
            result.info = entry;
            result.error = job->error;
            results_.items.insert(entry.fileName, result);
            items_.removeLast();
        }
    }
    if (items_.isEmpty() || !IsSucceeded()) {
        InstallPackagesComplete();
        return;
    }
    const Core::PackageInstallInfo entry = items_.last();
    EmitDataReadProgress(QCoreApplication::translate("QObject", "Installing %1...").arg(entry.name), HttpResultPtr());

    // Owned by the job's payload once the job runs; deleted here when the
    // job never ran.
    TaskProgressEmiter* emitter = new TaskProgressEmiter;
    connect(emitter, SIGNAL(SignalDataReadProgress(QString, int)), this, SLOT(OnDataReadProgress_Job(QString, int)),
            Qt::QueuedConnection);
    boost::shared_ptr<Core::PackageInstallInfo> copy(new Core::PackageInstallInfo);
    boost::shared_ptr<std::atomic<bool>> taken(new std::atomic<bool>(false));
    // The emitter has two owners in turn: until the work sets taken, unclaimed deletes it;
    // afterwards job.progress does and this deleter does nothing, which avoids a double delete.
    boost::shared_ptr<TaskProgressEmiter> unclaimed(emitter, [taken](TaskProgressEmiter* e) {
        if (!taken->load())
            e->deleteLater();
    });
    JobHolder::Work work = [unclaimed, taken, entry, copy](int id, const System::JobCancelFlag& cancel,
                                                           InstallPackageJob& job) {
        taken->store(true);
        return task_install_detail::RunInstallJob(unclaimed.get(), entry, id, cancel, job, copy);
    };
    jobId_ = job_.Start(work, this, SLOT(OnInstallPackageFinished(int)));
    names_.insert(jobId_, entry.name);
}

void TaskInstallPackages::InstallPackagesComplete()
{
    if (completed_)
        return;
    completed_ = true;
    job_.CancelCurrent();
    if (IsSucceeded()) {
        bool anyInstalled = false;
        QString last;
        // One installed package is enough to leave errorText_ alone. If none was installed, the
        // error of the greatest file name wins, as QMap iterates by key: a.pkg with "x" and b.pkg
        // with "y" give "y".
        for (auto it = results_.items.constBegin(); it != results_.items.constEnd(); ++it) {
            if (it.value().error.isEmpty())
                anyInstalled = true;
            last = it.value().error;
        }
        if (!anyInstalled)
            errorText_ = last;
    }
    results_.error = errorText_;
    EmitTaskFinished(QCoreApplication::translate("QObject", "Installation of packages completed."), HttpResultPtr());
}

} // namespace Network
