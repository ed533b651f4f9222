// The engine worker thread: one job at a time, completion reports, the two
// spin flags, ending, and the loading-job protocol under stress.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "idle_thread.h"
#include "maprender/vxe_thread.h"

namespace {

using namespace vxe;

class DoneCounter : public QObject {
    Q_OBJECT
public:
    std::atomic<int> count{0};
public slots:
    void onDone() { ++count; }
};

// Runs the GUI thread's event loop until pred() holds (bounded, so that a
// fault fails the test instead of hanging it).
template <class Pred>
bool spinUntil(Pred pred)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

struct Gate {
    QSemaphore entered, leave;
    std::atomic<int> runs{0};
    std::atomic<void*> seen{nullptr};
    uint32_t result = 0;
};

uint32_t gatedJob(void* arg)
{
    Gate* g = static_cast<Gate*>(arg);
    g->seen = arg;
    ++g->runs;
    g->entered.release();
    g->leave.acquire();
    return g->result;
}

TEST(VxeThread, OneJobAtATime)
{
    CVxeThread* thread = new CVxeThread;
    DoneCounter done;
    ASSERT_TRUE(thread->ConnectJobDone(&done, SLOT(onDone())));
    EXPECT_FALSE(thread->IsBusy());
    EXPECT_FALSE(thread->RequestNotify()) << "nothing stored";

    Gate first, second;
    first.result = 1;
    ASSERT_TRUE(thread->PostJob(&gatedJob, &first));
    EXPECT_TRUE(thread->IsBusy());
    first.entered.acquire();
    EXPECT_FALSE(thread->PostJob(&gatedJob, &second)) << "a job is stored";
    first.leave.release();
    ASSERT_TRUE(spinUntil([&] { return done.count == 1; }));
    EXPECT_EQ(first.seen.load(), static_cast<void*>(&first));
    EXPECT_EQ(first.runs, 1);
    EXPECT_EQ(second.runs, 0);
    EXPECT_FALSE(thread->IsBusy()) << "the slot is empty before JobDone";
    thread->drop();
}

TEST(VxeThread, ZeroResultReportsOnlyWhenAskedFor)
{
    CVxeThread* thread = new CVxeThread;
    DoneCounter done;
    ASSERT_TRUE(thread->ConnectJobDone(&done, SLOT(onDone())));
    Gate quiet;
    ASSERT_TRUE(thread->PostJob(&gatedJob, &quiet));
    quiet.entered.acquire();
    quiet.leave.release();
    ASSERT_TRUE(spinUntil([&] { return !thread->IsBusy(); }));

    Gate asked;
    ASSERT_TRUE(thread->PostJob(&gatedJob, &asked));
    asked.entered.acquire();
    EXPECT_TRUE(thread->RequestNotify());
    asked.leave.release();
    ASSERT_TRUE(spinUntil([&] { return done.count == 1; }));
    // Nothing more arrives for the quiet job.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    EXPECT_EQ(done.count, 1);
    thread->drop();
}

TEST(VxeThread, SpinFlagsAndSleep)
{
    CVxeThread* thread = new CVxeThread;
    thread->Lock(1, 3); // no such flag: returns at once, touches nothing
    thread->Lock(0, 0);
    thread->Lock(1, 1);
    thread->Lock(1, 2); // the other flag is independent
    thread->Lock(0, 1);
    thread->Lock(0, 2);
    QElapsedTimer t;
    t.start();
    thread->SleepMicroseconds(1000); // 1000 / 1000 + 1 ms
    EXPECT_GE(t.nsecsElapsed(), 2000000);
    thread->drop();
}

// The worker gives way between items only while another thread waits for
// a spin flag: the waiter is counted from its first failed try until it
// has the flag.
TEST(VxeThread, AThreadWaitingForASpinFlagIsCountedUntilItHasIt)
{
    CVxeThread* thread = new CVxeThread;
    EXPECT_EQ(thread->FlagWaiters(), 0);
    thread->GiveWay(); // nobody waits: returns at once
    thread->Lock(1, 1);
    std::atomic<bool> got{false};
    std::thread gui([&] {
        thread->Lock(1, 1);
        got = true;
        thread->Lock(0, 1);
    });
    QElapsedTimer t;
    t.start();
    while (thread->FlagWaiters() != 1 && t.elapsed() < 20000)
        thread->GiveWay();
    EXPECT_EQ(thread->FlagWaiters(), 1);
    EXPECT_FALSE(got.load());
    thread->Lock(0, 1);
    gui.join();
    EXPECT_TRUE(got.load());
    EXPECT_EQ(thread->FlagWaiters(), 0);
    thread->Lock(1, 2); // a flag taken at the first try counts nobody
    EXPECT_EQ(thread->FlagWaiters(), 0);
    thread->Lock(0, 2);
    thread->drop();
}

// A holder keeps its flag from step to step while nobody waits, and lets
// it go between two steps to a thread that waits for it.
TEST(VxeThread, AHeldFlagGoesOnlyToAThreadThatWaitsForIt)
{
    CVxeThread* thread = new CVxeThread;
    std::atomic<bool> got{false};
    {
        CThreadFlagHold hold(thread, 1);
        EXPECT_FALSE(hold.giveWay()); // nobody waits: kept
        std::thread gui([&] {
            thread->Lock(1, 1);
            got = true;
            thread->Lock(0, 1);
        });
        QElapsedTimer t;
        t.start();
        int givenWay = 0;
        while (!got && t.elapsed() < 20000)
            givenWay += hold.giveWay();
        gui.join();
        EXPECT_TRUE(got.load());
        EXPECT_GT(givenWay, 0);
        // Held again after the last step: another thread cannot take it.
        std::atomic<bool> second{false};
        std::thread again([&] {
            thread->Lock(1, 1);
            second = true;
            thread->Lock(0, 1);
        });
        while (thread->FlagWaiters() != 1 && t.elapsed() < 20000)
            QThread::yieldCurrentThread();
        EXPECT_FALSE(second.load());
        while (!second && t.elapsed() < 20000)
            hold.giveWay();
        again.join();
    }
    // Let go at the end.
    thread->Lock(1, 1);
    thread->Lock(0, 1);
    thread->drop();
}

// A thread without a waiter count is asked through OthersWaiting() at
// every step, and a holder gives way exactly when it answers true; the
// engine thread's count is the one its own answer comes from.
struct AskedThread : maprender_test::IdleThread {
    void Lock(int value, int which) override { locks.emplace_back(value, which); }
    void GiveWay() override { ++givenWay; }
    bool OthersWaiting() const override
    {
        ++asked;
        return others;
    }
    bool others = false;
    mutable int asked = 0;
    int givenWay = 0;
    std::vector<std::pair<int, int>> locks;
};

TEST(VxeThread, AHolderAsksAThreadWithoutAWaiterCountAtEveryStep)
{
    struct Case {
        bool others;
        bool givesWay;
        std::vector<std::pair<int, int>> locks; // its own take first
    };
    const Case cases[] = {
        {false, false, {{1, 2}}},
        {true, true, {{1, 2}, {0, 2}, {1, 2}}},
    };
    for (const Case& c : cases) {
        AskedThread* thread = new AskedThread;
        EXPECT_EQ(thread->WaiterCount(), nullptr);
        {
            CThreadFlagHold hold(thread, 2);
            thread->others = c.others;
            EXPECT_EQ(hold.giveWay(), c.givesWay);
            EXPECT_EQ(thread->asked, 1);
            EXPECT_EQ(thread->givenWay, c.givesWay ? 1 : 0);
            EXPECT_EQ(thread->locks, c.locks);
        }
        EXPECT_EQ(thread->locks.back(), std::make_pair(0, 2));
        thread->drop();
    }

    CVxeThread* engine = new CVxeThread;
    ASSERT_NE(engine->WaiterCount(), nullptr);
    engine->Lock(1, 1);
    std::thread gui([&] {
        engine->Lock(1, 1);
        engine->Lock(0, 1);
    });
    QElapsedTimer t;
    t.start();
    while (engine->WaiterCount()->load() != 1 && t.elapsed() < 20000)
        QThread::yieldCurrentThread();
    EXPECT_TRUE(engine->OthersWaiting());
    EXPECT_EQ(engine->WaiterCount()->load(), engine->FlagWaiters());
    engine->Lock(0, 1);
    gui.join();
    EXPECT_FALSE(engine->OthersWaiting());
    EXPECT_EQ(engine->WaiterCount()->load(), 0);
    engine->drop();
}

TEST(VxeThread, DestructionWaitsForTheRunningJob)
{
    struct Slow {
        QSemaphore entered;
        std::atomic<bool> returned{false};
    } slow;
    CVxeThread* thread = new CVxeThread;
    ASSERT_TRUE(thread->PostJob(
        [](void* a) -> uint32_t {
            Slow* s = static_cast<Slow*>(a);
            s->entered.release();
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            s->returned = true;
            return 1;
        },
        &slow));
    slow.entered.acquire();
    thread->drop();
    EXPECT_TRUE(slow.returned);
}

TEST(VxeThread, TerminatedThreadRefusesJobsAndHoldsNone)
{
    CVxeThread* thread = new CVxeThread;
    Gate g;
    g.result = 1;
    ASSERT_TRUE(thread->PostJob(&gatedJob, &g));
    g.entered.acquire();
    thread->Terminate(); // never forcibly: the running job finishes
    EXPECT_FALSE(thread->PostJob(&gatedJob, &g));
    g.leave.release();
    ASSERT_TRUE(spinUntil([&] { return !thread->IsBusy(); }));
    EXPECT_FALSE(thread->PostJob(&gatedJob, &g));
    EXPECT_EQ(g.runs, 1);
    thread->drop();
}

// The loading protocol under load: the GUI thread files requests as fast as
// it can while the worker loads and a third thread takes the content flag.
struct Loader {
    CLoadingJob job;
    IThread* thread = nullptr;
    // Request state, guarded by spin flag 2.
    int requested = 0;
    // Content, guarded by spin flag 1.
    int loaded = 0;
    int insideContent = 0;
    std::atomic<int> activeJobs{0};
    std::atomic<int> maxActive{0};
    std::atomic<int> loads{0};
    std::atomic<bool> exclusionBroken{false};

    static uint32_t loop(void* arg)
    {
        Loader* l = static_cast<Loader*>(arg);
        const int active = ++l->activeJobs;
        int seen = l->maxActive.load();
        while (active > seen && !l->maxActive.compare_exchange_weak(seen, active)) {
        }
        const uint32_t r = l->job.run(l->thread, [l] {
            int want;
            {
                CThreadFlagLock lock(l->thread, 2);
                want = l->requested;
            }
            CThreadFlagLock content(l->thread, 1);
            if (++l->insideContent != 1)
                l->exclusionBroken = true;
            l->loaded = want;
            --l->insideContent;
            ++l->loads;
        });
        --l->activeJobs;
        return r;
    }
};

TEST(VxeThread, LoadingJobStress)
{
    CVxeThread* thread = new CVxeThread;
    DoneCounter done;
    ASSERT_TRUE(thread->ConnectJobDone(&done, SLOT(onDone())));
    Loader l;
    l.thread = thread;

    std::atomic<bool> stopOther{false};
    std::thread other([&] {
        while (!stopOther) {
            CThreadFlagLock content(thread, 1);
            if (++l.insideContent != 1)
                l.exclusionBroken = true;
            --l.insideContent;
        }
    });

    int posted = 0, restarted = 0, refused = 0;
    for (int i = 1; i <= 3000; ++i) {
        switch (l.job.request(thread, [&] { l.requested = i; }, &Loader::loop, &l)) {
        case CLoadingJob::Start::Posted:
            ++posted;
            break;
        case CLoadingJob::Start::Restarted:
            ++restarted;
            break;
        case CLoadingJob::Start::Refused:
            ++refused; // the previous job still held the slot
            break;
        default:
            FAIL();
        }
        if (i % 50 == 0)
            QCoreApplication::processEvents();
    }
    // The newest request is always loaded in the end, unless it was refused
    // (then the caller tries again, as the space manager does).
    ASSERT_TRUE(spinUntil([&] { return !l.job.running() && !thread->IsBusy(); }));
    int last;
    {
        CThreadFlagLock lock(thread, 1);
        last = l.loaded;
    }
    for (;;) {
        const auto start = l.job.request(thread, [&] { l.requested = 3001; }, &Loader::loop, &l);
        if (start == CLoadingJob::Start::Posted)
            ++posted;
        if (start != CLoadingJob::Start::Refused)
            break;
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(spinUntil([&] { return !l.job.running() && !thread->IsBusy(); }));
    {
        CThreadFlagLock lock(thread, 1);
        EXPECT_EQ(l.loaded, 3001);
    }
    EXPECT_GT(last, 0);
    stopOther = true;
    other.join();
    EXPECT_FALSE(l.exclusionBroken);
    EXPECT_EQ(l.maxActive, 1);
    EXPECT_GT(posted, 0);
    EXPECT_GT(restarted, 0) << "requests during a job restart it";
    // Every posted job ended with JobDone.
    ASSERT_TRUE(spinUntil([&] { return done.count == posted; }));

    // Stop while a job runs: the job ends at its next check and nothing new
    // starts.
    l.job.request(thread, [&] { l.requested = 5000; }, &Loader::loop, &l);
    l.job.stop(thread);
    EXPECT_FALSE(thread->IsBusy());
    EXPECT_EQ(l.job.request(thread, [&] { l.requested = 6000; }, &Loader::loop, &l),
              CLoadingJob::Start::Stopped);
    thread->drop();
}

TEST(VxeThread, LoadingWithoutThreadLoadsAtOnce)
{
    CLoadingJob job;
    int requested = 0;
    EXPECT_EQ(job.request(nullptr, [&] { requested = 7; }, &Loader::loop, nullptr), CLoadingJob::Start::NoThread);
    EXPECT_EQ(requested, 7);
    EXPECT_FALSE(job.running());
}

} // namespace

#include "vxe_thread_test.moc"
