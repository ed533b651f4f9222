/*
 * Runs a task once on a pool thread and tracks every existing job in a shared set, so that all can
 * be cancelled together. SetTask must come before Start, which queues the job; run then calls the
 * task, publishes the result, signals, and finally gives up the container that kept the job alive.
 */
#include "System/ThreadJob/JobImplQt.h"

#include "System/Logger.h"

#include <QThread>
#include <QThreadPool>
#include <exception>
#include <mutex>
#include <new>
#include <set>

namespace System {

namespace job_impl_qt_detail {
std::atomic<int> g_jobCounter{1};

// Every job that exists, so that closing can ask them all to stop.
struct LiveJobs {
    std::mutex mutex;
    std::set<JobImplQt*> jobs;
};

LiveJobs& Live()
{
    static LiveJobs* live = new LiveJobs; // outlives jobs destroyed at exit
    return *live;
}
} // namespace job_impl_qt_detail

using job_impl_qt_detail::g_jobCounter;

int PeekNextJobNumber()
{
    return g_jobCounter.load();
}

void CancelAllJobs()
{
    job_impl_qt_detail::LiveJobs& live = job_impl_qt_detail::Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    // A job's destructor needs this same mutex to leave the set, so no pointer here dies during
    // the loop.
    for (JobImplQt* job : live.jobs)
        job->Cancel();
}

JobImplQt::JobImplQt(QObject* receiver, const char* slot)
    : QObject(nullptr)
    , number_(g_jobCounter.fetch_add(1))
{
    // The pool must not delete the job after run; its holder does, through Deleter.
    setAutoDelete(false);
    if (receiver && slot)
        connect(this, SIGNAL(SignalFinished(int)), receiver, slot, Qt::QueuedConnection);
    job_impl_qt_detail::LiveJobs& live = job_impl_qt_detail::Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    live.jobs.insert(this);
}

JobImplQt::~JobImplQt()
{
    {
        job_impl_qt_detail::LiveJobs& live = job_impl_qt_detail::Live();
        std::lock_guard<std::mutex> lock(live.mutex);
        live.jobs.erase(this);
    }
    // Pairs with the release store at the end of run, making the pool thread's last writes visible
    // before the members are destroyed.
    finished_.load(std::memory_order_acquire);
}

void JobImplQt::SetTask(const boost::shared_ptr<ContainerStub>& owner, const Task& task)
{
    // The container owns the job and the job now owns the container; run breaks this cycle.
    owner_ = owner;
    task_ = task;
}

void JobImplQt::Start()
{
    handedOver_.store(true, std::memory_order_release);
    QThreadPool::globalInstance()->start(this, 0);
}

void JobImplQt::run()
{
    handedOver_.load(std::memory_order_acquire);
    // A job cancelled while queued skips its task but still releases the container below.
    if (!IsCancelled() && task_) {
        try {
            if (task_(number_, cancelled_)) {
                // Stored before the signal, so a receiver that checks HasResult finds it true. A
                // task that returns false or throws does neither.
                result_.store(true, std::memory_order_release);
                Q_EMIT SignalFinished(number_);
            }
        } catch (const std::bad_alloc&) {
            Logger::Instance().WriteRaw("JobImplQt::run \"std::bad_alloc\"");
        } catch (const std::exception& e) {
            NVLOG(LogError, "System::JobImplQt::run",
                  QStringLiteral("JobImplQt::run exception: %1").arg(QString::fromLocal8Bit(e.what())));
        } catch (...) {
            NVLOG(LogError, "System::JobImplQt::run", QStringLiteral("JobImplQt::run unexpected exception"));
        }
    }
    // The task may hold references into the container; let it go first.
    task_ = Task();
    boost::shared_ptr<ContainerStub> owner;
    // Moves the reference to a local, because dropping the last one may destroy the job along with
    // its owner_ field.
    owner.swap(owner_);
    finished_.store(true, std::memory_order_release);
    owner.reset(); // may delete the container; nothing of the job is touched after this
}

void JobImplQt::Deleter::operator()(JobImplQt* job) const
{
    if (!job)
        return;
    // On the pool thread this is false, so deletion waits for the event loop of the job's own
    // thread.
    if (QThread::currentThread() == job->thread())
        delete job;
    else
        job->deleteLater();
}

} // namespace System
