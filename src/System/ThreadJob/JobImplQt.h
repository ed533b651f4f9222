#pragma once
// A cancellable background job on the toolkit's global thread pool. It runs
// its task once and reports SignalFinished(int) with its number to a receiver
// through a queued connection when the task succeeded.
#include <QObject>
#include <QRunnable>
#include <atomic>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

namespace System {

// Polymorphic base of job containers: a job keeps its container (whatever the
// payload type) alive while it runs.
struct ContainerStub {
    virtual ~ContainerStub() = default;
};

// The cancelled flag as the task sees it.
typedef std::atomic<bool> JobCancelFlag;

class JobImplQt : public QObject, public QRunnable {
    Q_OBJECT
public:
    typedef boost::function<bool(int, const JobCancelFlag&)> Task;

    // Connects SignalFinished(int) to receiver's slot (queued); a null
    // receiver or slot connects nothing.
    JobImplQt(QObject* receiver, const char* slot);
    ~JobImplQt() override;

    void SetTask(const boost::shared_ptr<ContainerStub>& owner, const Task& task);
    // Hands the job to the global thread pool (priority 0).
    void Start();
    // Sets the cancelled flag; does not wait and does not stop a running task.
    void Cancel() { cancelled_.store(true, std::memory_order_release); }
    bool IsCancelled() const { return cancelled_.load(std::memory_order_acquire); }
    int GetId() const { return number_; }
    // True once the task has succeeded; what the task wrote is then visible
    // to the caller (the receiver of SignalFinished reads the payload).
    bool HasResult() const { return result_.load(std::memory_order_acquire); }

    void run() override;

    // Deletes a job on the thread that owns it: at once when called there,
    // otherwise through that thread's event loop.
    struct Deleter {
        void operator()(JobImplQt* job) const;
    };

Q_SIGNALS:
    void SignalFinished(int id);

private:
    const int number_;
    Task task_;
    JobCancelFlag cancelled_{false};
    boost::shared_ptr<ContainerStub> owner_;
    // Hand-over points between the GUI thread and the pool thread.
    std::atomic<bool> handedOver_{false};
    std::atomic<bool> result_{false};
    std::atomic<bool> finished_{false};
};

// The number the next job will draw (for diagnostics and tests).
int PeekNextJobNumber();

// Sets the cancelled flag of every job that exists (the program is closing);
// does not wait.
void CancelAllJobs();

} // namespace System
