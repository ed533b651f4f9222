/*
 * Runs ThreadJobImpl over JobImplQt with small lambdas and checks which results reach a Receiver.
 * Start hands a lambda to the global thread pool and returns a number; when the lambda returns
 * true, that number is delivered to OnFinished on the GUI thread. Settle has to come before the
 * checks, because the delivery waits for the event loop. Semaphores hold a job at a known point,
 * and a weak pointer to the holder's current container shows when it is freed.
 */
#include "System/ThreadJob/ThreadJobImpl.h"
#include "System/Logger.h"

#include <QFile>

#include <QCoreApplication>
#include <QElapsedTimer>
#include "TestSemaphore.h"
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace System;

namespace {

class Receiver : public QObject {
    Q_OBJECT
public:
    QList<int> finished;
    // Filled together with finished: entry i of both lists belongs to the same delivery.
    QList<QThread*> threads;
public Q_SLOTS:
    void OnFinished(int id)
    {
        finished.append(id);
        threads.append(QThread::currentThread());
    }
};

struct Payload {
    int value = 0;
};
typedef ThreadJobImpl<JobImplQt, Payload> Holder;

// Lets the pool finish and the GUI thread deliver queued signals and
// deferred deletions.
void Settle()
{
    // The wait comes first, so every job has posted its signal before the events are pumped;
    // pumping first could miss a job still running.
    QThreadPool::globalInstance()->waitForDone();
    for (int i = 0; i < 5; ++i) {
        // processEvents does not carry out deferred deletions here, so they are asked for by name;
        // several rounds catch events posted while others were handled.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Occupies every thread of the global pool until released.
class PoolBlocker {
public:
    PoolBlocker()
    {
        pool_ = QThreadPool::globalInstance();
        oldMax_ = pool_->maxThreadCount();
        pool_->setMaxThreadCount(1);
        pool_->start([this] { gate_.acquire(); });
    }
    // Has to be called before the destructor, whose waitForDone would otherwise wait forever for
    // the task at the gate.
    void Release() { gate_.release(); }
    ~PoolBlocker()
    {
        pool_->waitForDone();
        pool_->setMaxThreadCount(oldMax_);
    }

private:
    QThreadPool* pool_;
    int oldMax_;
    TestSemaphore gate_;
};

} // namespace

TEST(Jobs, NumbersRiseAndResultsArriveOnGuiThread)
{
    Receiver r;
    Holder h;
    const int first = PeekNextJobNumber();
    const int n1 = h.Start([](int, const JobCancelFlag&, Payload& p) { p.value = 41; return true; }, &r, SLOT(OnFinished(int)));
    EXPECT_EQ(n1, first);
    Settle();
    ASSERT_EQ(r.finished, QList<int>{n1});
    EXPECT_EQ(r.threads.value(0), QThread::currentThread());
    ASSERT_TRUE(h.Result(n1));
    EXPECT_EQ(h.Result(n1)->value, 41);
    EXPECT_FALSE(h.Result(n1 + 100));

    // Numbers do not depend on the payload type.
    ThreadJobImpl<JobImplQt, QList<int>> other;
    const int n2 = other.Start([](int, const JobCancelFlag&, QList<int>& l) { l.append(1); return true; }, &r, SLOT(OnFinished(int)));
    EXPECT_EQ(n2, n1 + 1);
    Settle();
    EXPECT_EQ(r.finished, (QList<int>{n1, n2}));
}

TEST(Jobs, CancelledBeforeRunReportsNothingAndFreesContainer)
{
    Receiver r;
    bool called = false;
    boost::weak_ptr<Holder::Container> watch;
    {
        PoolBlocker blocker;
        Holder h;
        h.Start([&called](int, const JobCancelFlag&, Payload&) { called = true; return true; }, &r, SLOT(OnFinished(int)));
        watch = h.current;
        // The blocker holds the single pool thread, so the job is still queued here and the cancel
        // reaches it before its lambda can start.
        h.CancelCurrent();
        EXPECT_TRUE(h.current->job->IsCancelled());
        blocker.Release();
    }
    Settle();
    EXPECT_FALSE(called);
    EXPECT_TRUE(r.finished.isEmpty());
    EXPECT_TRUE(watch.expired());
}

TEST(Jobs, FailingTasksReportNothing)
{
    Receiver r;
    Holder h;
    boost::weak_ptr<Holder::Container> watch;
    h.Start([](int, const JobCancelFlag&, Payload&) { return false; }, &r, SLOT(OnFinished(int)));
    Settle();
    h.Start([](int, const JobCancelFlag&, Payload&) -> bool { throw std::runtime_error("x"); }, &r, SLOT(OnFinished(int)));
    watch = h.current;
    Settle();
    // This Start replaces the container that watch refers to, which is what lets it expire; the
    // current one stays with the holder.
    h.Start([](int, const JobCancelFlag&, Payload&) -> bool { throw 5; }, &r, SLOT(OnFinished(int)));
    Settle();
    h.Start([](int, const JobCancelFlag&, Payload&) -> bool { throw std::bad_alloc(); }, &r, SLOT(OnFinished(int)));
    Settle();
    EXPECT_TRUE(r.finished.isEmpty());
    // Superseded containers are freed once their jobs have ended.
    EXPECT_TRUE(watch.expired());
    Logger& log = Logger::Instance();
    if (log.HasFile()) {
        QFile f(log.FilePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        EXPECT_TRUE(text.contains(" <ERROR> {System::JobImplQt::run} JobImplQt::run exception: x\n"));
        EXPECT_TRUE(text.contains("JobImplQt::run unexpected exception"));
        EXPECT_TRUE(text.contains("******** JobImplQt::run \"std::bad_alloc\""));
    }
}

TEST(Jobs, SecondStartCancelsFirstAndItsLateSignalCarriesOldNumber)
{
    Receiver r;
    Holder h;
    TestSemaphore entered, go;
    std::atomic<bool> sawCancel{false};
    const int n1 = h.Start([&](int, const JobCancelFlag& flag, Payload&) {
        entered.release();
        go.acquire();
        // Read after go, so it sees the cancel made by the second Start; returning true all the
        // same makes the late signal go out.
        sawCancel = flag.load();
        return true;
    }, &r, SLOT(OnFinished(int)));
    entered.acquire();
    const int n2 = h.Start([](int, const JobCancelFlag&, Payload& p) { p.value = 2; return true; }, &r, SLOT(OnFinished(int)));
    EXPECT_EQ(h.number, n2);
    go.release();
    Settle();
    EXPECT_TRUE(sawCancel.load());
    ASSERT_EQ(r.finished.size(), 2);
    // Looked up rather than compared as a list: with several pool threads the second job can end
    // before the first.
    EXPECT_TRUE(r.finished.contains(n1));
    EXPECT_TRUE(r.finished.contains(n2));
    ASSERT_TRUE(h.Result(n2));
    EXPECT_EQ(h.Result(n2)->value, 2);
    EXPECT_FALSE(h.Result(n1));
}

TEST(Jobs, HolderDestroyedWhileJobRunsCancelsAndJobFreesContainer)
{
    Receiver r;
    TestSemaphore entered, go;
    std::atomic<bool> sawCancel{false};
    boost::weak_ptr<Holder::Container> watch;
    {
        Holder h;
        h.Start([&](int, const JobCancelFlag& flag, Payload&) {
            entered.release();
            go.acquire();
            sawCancel = flag.load();
            return false;
        }, &r, SLOT(OnFinished(int)));
        watch = h.current;
        // Without this wait the holder could die while the job is still queued, and the lambda
        // would not run at all.
        entered.acquire();
    }
    EXPECT_FALSE(watch.expired());
    go.release();
    Settle();
    EXPECT_TRUE(sawCancel.load());
    EXPECT_TRUE(watch.expired());
}

#include "jobs_test.moc"
