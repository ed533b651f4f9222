/*
 * Runs one job at a time on a Qt worker thread. postJob() puts the function and its argument into
 * a single slot and emits FunctionAdded(), which the event loop of run() delivers to a
 * QVxeThreadWorker; that calls runStoredJob(), which runs the job, empties the slot and may emit
 * JobDone(). The mutex guards changes to the slot and the notify flag, while the two spin flags of
 * lock() are independent of it. startWorker() must come before the first job.
 */
#include "maprender/vxe_thread.h"

#include <thread>

namespace vxe {

QVxeThread::QVxeThread() = default;

QVxeThread::~QVxeThread()
{
    if (isRunning())
        quit();
    wait();
    (void)ended_.load(std::memory_order_acquire);
}

void QVxeThread::startWorker()
{
    start(QThread::InheritPriority);
    // A job posted before the worker listens would never be delivered. A
    // thread that could not start (the toolkit logs why) refuses every job.
    while (!listening_.tryAcquire(1, 20)) {
        // Each failed wait ends after 20 ms, so a thread that never came up cannot block the
        // caller for good.
        if (!isRunning()) {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            finished_.store(true);
            return;
        }
    }
}

void QVxeThread::run()
{
    {
        QVxeThreadWorker worker(this);
        // The worker is created inside run() and so belongs to this thread; the queued connection
        // makes its slot run here, not in the posting thread.
        connect(this, &QVxeThread::FunctionAdded, &worker, &QVxeThreadWorker::OnFunctionAdded,
                Qt::QueuedConnection);
        listening_.release();
        exec();
    }
    {
        // A job whose delivery the ended loop dropped leaves the slot empty,
        // so that nobody waits for it.
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        finished_.store(true);
        function_.store(nullptr);
        notify_ = false;
    }
    ended_.store(true, std::memory_order_release);
}

bool QVxeThread::requestNotify()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!function_.load())
        return false;
    notify_ = true;
    return true;
}

bool QVxeThread::postJob(ThreadJobFunction function, void* argument)
{
    if (!function)
        return false;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (function_.load() || finished_.load())
            return false;
        argument_.store(argument);
        notify_ = false;
        // Stored last, because isBusy() and runStoredJob() read it without the mutex and its
        // argument must be in place by then.
        function_.store(function);
    }
    emit FunctionAdded();
    return true;
}

void QVxeThread::stopWorker()
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        finished_.store(true);
    }
    quit();
}

void QVxeThread::runStoredJob()
{
    const ThreadJobFunction function = function_.load();
    if (!function)
        return;
    // Called without the mutex, so requestNotify() can still get in while the job runs.
    const uint32_t result = function(argument_.load());
    bool report = result != 0;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        report = report || notify_;
        notify_ = false;
        // Emptied before JobDone() goes out, so that a receiver can post the next job straight
        // away.
        function_.store(nullptr);
    }
    if (report)
        emit JobDone();
}

void QVxeThread::lock(int value, int which)
{
    std::atomic<int32_t>* flag = which == 1 ? &spinA_ : which == 2 ? &spinB_ : nullptr;
    if (!flag)
        return;
    const int32_t target = value ? 1 : 0;
    int32_t expected = 1 - target;
    if (flag->compare_exchange_strong(expected, target, std::memory_order_acq_rel))
        return;
    // Counted while it waits, so that the worker gives way between items.
    flagWaiters_.fetch_add(1, std::memory_order_relaxed);
    do {
        // A failed exchange overwrites expected with the value it found; without this reset the
        // next try could match a flag that is still held.
        expected = 1 - target;
        yieldNow();
    } while (!flag->compare_exchange_weak(expected, target, std::memory_order_acq_rel));
    flagWaiters_.fetch_sub(1, std::memory_order_relaxed);
}

void QVxeThread::yieldNow() { std::this_thread::yield(); }

CVxeThread::CVxeThread() { thread_.startWorker(); }

CVxeThread::~CVxeThread() = default;

// Rounds up to at least one millisecond: 0 sleeps 1 ms, 2500 sleeps 3 ms.
void CVxeThread::SleepMicroseconds(uint32_t us) { QThread::msleep(us / 1000 + 1); }

bool CVxeThread::ConnectJobDone(const QObject* receiver, const char* method)
{
    if (!receiver || !method)
        return false;
    return static_cast<bool>(QObject::connect(&thread_, "2JobDone()", receiver, method, Qt::AutoConnection));
}

} // namespace vxe
