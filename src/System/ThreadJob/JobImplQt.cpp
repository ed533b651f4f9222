#include "System/ThreadJob/JobImplQt.h"

#include "System/Logger.h"

#include <QThread>
#include <QThreadPool>
#include <exception>
#include <new>

namespace System {

namespace {
std::atomic<int> g_jobCounter{1};
} // namespace

int PeekNextJobNumber()
{
    return g_jobCounter.load();
}

JobImplQt::JobImplQt(QObject* receiver, const char* slot)
    : QObject(nullptr)
    , number_(g_jobCounter.fetch_add(1))
{
    setAutoDelete(false);
    if (receiver && slot)
        connect(this, SIGNAL(SignalFinished(int)), receiver, slot, Qt::QueuedConnection);
}

JobImplQt::~JobImplQt()
{
    finished_.load(std::memory_order_acquire);
}

void JobImplQt::SetTask(const boost::shared_ptr<ContainerStub>& owner, const Task& task)
{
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
    if (!IsCancelled() && task_) {
        try {
            if (task_(number_, cancelled_)) {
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
    owner.swap(owner_);
    finished_.store(true, std::memory_order_release);
    owner.reset(); // may delete the container; nothing of the job is touched after this
}

void JobImplQt::Deleter::operator()(JobImplQt* job) const
{
    if (!job)
        return;
    if (QThread::currentThread() == job->thread())
        delete job;
    else
        job->deleteLater();
}

} // namespace System
