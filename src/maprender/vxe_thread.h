#pragma once
// The engine worker thread of an opened map project: one job at a time,
// posted from the GUI thread and run on the worker thread, whose end is
// reported by the queued signal JobDone(); two spin flags for the engine's
// cross-thread exclusion; and the loading-job protocol (running, restart
// and stop flags) by which a content loader keeps one job busy with the
// newest request.
//
// The worker thread is never terminated by force: Terminate() asks its event
// loop to quit once a running job has returned, and every later PostJob()
// is refused.
#include <QObject>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "engine/foundation/reference_counted.h"

namespace vxe {

// A job: a plain function and its argument. A non-zero result reports the
// job's end through JobDone(); zero reports it only when RequestNotify()
// was called while the job was stored.
using ThreadJobFunction = uint32_t (*)(void*);

class IThread : public virtual IReferenceCounted {
public:
    // True while a job is stored (posted and not yet finished).
    virtual bool IsBusy() const = 0;
    // Asks for a completion report of the stored job; false when none.
    virtual bool RequestNotify() = 0;
    // Stores one job and starts it; false while a job is stored or once the
    // thread has finished.
    virtual bool PostJob(ThreadJobFunction function, void* argument) = 0;
    // The calling thread sleeps us / 1000 + 1 milliseconds.
    virtual void SleepMicroseconds(uint32_t us) = 0;
    // Ends the worker thread after the running job (never by force).
    virtual void Terminate() = 0;
    // Gives up the rest of the calling thread's time slice.
    virtual void Yield() = 0;
    // which 1 or 2: with a non-zero value waits until the flag is clear and
    // takes it, with 0 waits until it is set and clears it; other flag
    // numbers do nothing. A thread must never take a flag twice.
    virtual void Lock(int value, int which) = 0;
    // The worker's yield between two pieces of a job: it gives the
    // processor up when another thread waits for one of the spin flags, so
    // that a frame or a new request on the GUI thread gets in at once. A
    // thread that cannot tell yields every time.
    virtual void GiveWay() { Yield(); }
    // True while another thread waits for one of the spin flags. A thread
    // that cannot tell answers true, so that a holder lets its flag go at
    // every chance.
    virtual bool OthersWaiting() const { return true; }
    // The count of waiting threads OthersWaiting() answers from (above zero:
    // others wait), for a holder that asks between every two items without
    // a call; null for a thread that answers otherwise.
    virtual const std::atomic<int32_t>* WaiterCount() const { return nullptr; }
};

// Takes spin flag `which` of a thread for its lifetime.
class CThreadFlagLock {
public:
    CThreadFlagLock(IThread* thread, int which) : thread_(thread), which_(which)
    {
        if (thread_)
            thread_->Lock(1, which_);
    }
    ~CThreadFlagLock()
    {
        if (thread_)
            thread_->Lock(0, which_);
    }
    CThreadFlagLock(const CThreadFlagLock&) = delete;
    CThreadFlagLock& operator=(const CThreadFlagLock&) = delete;

private:
    IThread* thread_;
    int which_;
};

// Holds spin flag `which` of a thread across the steps of a piece of work
// and lets it go between two steps only for another thread that waits for
// it, so that an uncontended holder does not pay for a flag per step.
class CThreadFlagHold {
public:
    CThreadFlagHold(IThread* thread, int which)
        : thread_(thread), waiters_(thread ? thread->WaiterCount() : nullptr), which_(which)
    {
        if (thread_)
            thread_->Lock(1, which_);
    }
    ~CThreadFlagHold()
    {
        if (thread_)
            thread_->Lock(0, which_);
    }
    CThreadFlagHold(const CThreadFlagHold&) = delete;
    CThreadFlagHold& operator=(const CThreadFlagHold&) = delete;

    // Between two steps: when another thread waits, lets the flag go, gives
    // way and takes it again; true when it did.
    bool giveWay()
    {
        if (!thread_)
            return false;
        if (waiters_ ? waiters_->load(std::memory_order_relaxed) <= 0 : !thread_->OthersWaiting())
            return false;
        thread_->Lock(0, which_);
        thread_->GiveWay();
        thread_->Lock(1, which_);
        return true;
    }

private:
    IThread* thread_;
    const std::atomic<int32_t>* waiters_;
    int which_;
};

class QVxeThread : public QThread {
    Q_OBJECT
public:
    QVxeThread();
    ~QVxeThread() override;

    // Starts the thread and returns once its worker listens for jobs.
    void startWorker();

    bool isBusy() const { return function_.load() != nullptr; }
    bool requestNotify();
    bool postJob(ThreadJobFunction function, void* argument);
    void stopWorker();
    void lock(int value, int which);
    static void yieldNow();
    // Threads waiting in lock() for a spin flag another thread holds.
    int32_t flagWaiters() const { return flagWaiters_.load(std::memory_order_relaxed); }
    const std::atomic<int32_t>* flagWaiterCount() const { return &flagWaiters_; }
    // Yields when a thread is waiting in lock() for a spin flag.
    void giveWay()
    {
        if (flagWaiters_.load(std::memory_order_relaxed) > 0)
            yieldNow();
    }

    // On the worker thread: runs the stored job and reports its end.
    void runStoredJob();

signals:
    void FunctionAdded();
    void JobDone();

protected:
    void run() override;

private:
    std::atomic<ThreadJobFunction> function_{nullptr};
    std::atomic<void*> argument_{nullptr};
    std::recursive_mutex mutex_; // guards the job slot and the notify flag
    bool notify_ = false;
    std::atomic<int32_t> spinA_{0};
    std::atomic<int32_t> spinB_{0};
    // Threads spinning in lock() for a flag that another thread holds.
    std::atomic<int32_t> flagWaiters_{0};
    std::atomic<bool> finished_{false};
    // Set as the last thing the worker thread does: the destructor reads it
    // after wait(), which orders the thread's last writes before it for tools
    // that do not see the toolkit's own synchronisation.
    std::atomic<bool> ended_{false};
    QSemaphore listening_;
};

// Lives on the worker thread and runs its jobs there.
class QVxeThreadWorker : public QObject {
    Q_OBJECT
public:
    explicit QVxeThreadWorker(QVxeThread* thread) : thread_(thread) {}

public slots:
    void OnFunctionAdded() { thread_->runStoredJob(); }

private:
    QVxeThread* thread_;
};

class CVxeThread : public IThread {
public:
    // Reference count 1; the worker thread is started at once.
    CVxeThread();
    // Waits for a running job, then ends the thread.
    ~CVxeThread() override;

    bool IsBusy() const override { return thread_.isBusy(); }
    bool RequestNotify() override { return thread_.requestNotify(); }
    bool PostJob(ThreadJobFunction function, void* argument) override { return thread_.postJob(function, argument); }
    void SleepMicroseconds(uint32_t us) override;
    void Terminate() override { thread_.stopWorker(); }
    void Yield() override { QVxeThread::yieldNow(); }
    void Lock(int value, int which) override { thread_.lock(value, which); }
    void GiveWay() override { thread_.giveWay(); }
    // Final: WaiterCount() is what OthersWaiting() answers from.
    bool OthersWaiting() const final { return thread_.flagWaiters() > 0; }
    const std::atomic<int32_t>* WaiterCount() const final { return thread_.flagWaiterCount(); }
    int32_t FlagWaiters() const { return thread_.flagWaiters(); }

    // Connects JobDone() to a slot ("1name()") or signal ("2name()") of the
    // receiver, with the automatic (here queued) connection type.
    bool ConnectJobDone(const QObject* receiver, const char* method);

private:
    QVxeThread thread_;
};

// The loading-job protocol of a content loader. The GUI thread files each
// new request with request(); while a job runs, a request only raises the
// restart flag and the running job loads again; stop() ends it. The request
// state the caller stores is guarded by spin flag 2 of the thread.
class CLoadingJob {
public:
    enum class Start { Posted, Restarted, Refused, Stopped, NoThread };

    // On the GUI thread. storeRequest() runs under spin flag 2. Without a
    // thread the result is NoThread and the caller loads at once itself.
    template <class Store>
    Start request(IThread* thread, Store&& storeRequest, ThreadJobFunction job, void* argument)
    {
        if (stopped_.load())
            return Start::Stopped;
        {
            CThreadFlagLock lock(thread, 2);
            storeRequest();
            // Decided under the flag, so that a job ending at this moment
            // either sees the restart or has already cleared its flag.
            if (running_.load()) {
                restart_.store(true);
                return Start::Restarted;
            }
            if (!thread)
                return Start::NoThread;
            running_.store(true);
        }
        if (!thread->PostJob(job, argument)) {
            running_.store(false);
            return Start::Refused;
        }
        return Start::Posted;
    }

    // The job body, on the worker thread: loads until no new request came
    // in (or the loader stops); returns 1, so that JobDone() follows.
    template <class Load>
    uint32_t run(IThread* thread, Load&& loadOnce)
    {
        for (;;) {
            if (stopped_.load()) {
                running_.store(false);
                return 1;
            }
            restart_.store(false);
            loadOnce();
            thread->Yield();
            if (restart_.load())
                continue;
            CThreadFlagLock lock(thread, 2);
            if (!restart_.load()) {
                running_.store(false);
                return 1;
            }
        }
    }

    // On the GUI thread: no new job starts, the running one ends at its next
    // check; returns once the thread holds no job.
    void stop(IThread* thread)
    {
        stopped_.store(true);
        restart_.store(true);
        while (thread && thread->IsBusy())
            thread->Yield();
    }

    bool running() const { return running_.load(); }
    bool restartRequested() const { return restart_.load(); }
    bool stopped() const { return stopped_.load(); }

private:
    std::atomic<bool> running_{false};
    std::atomic<bool> restart_{false};
    std::atomic<bool> stopped_{false};
};

} // namespace vxe
