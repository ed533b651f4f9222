// Calls made on the GUI thread from other threads: the call runs there and
// the caller waits for it; a call the GUI thread did not start in time is
// dropped for good, and later calls still run.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

#include "cartography/gui_thread_call.h"

namespace {

using Cartography::CallOnGuiThread;

// Runs the GUI thread's events until done() holds (bounded).
template <class Done>
bool pumpUntil(Done done)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

TEST(GuiThreadCall, ACallFromAnotherThreadRunsOnTheGuiThreadAndIsWaitedFor)
{
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    QThread* gui = QCoreApplication::instance()->thread();
    std::atomic<bool> finished{false};
    std::atomic<bool> ran{false};
    bool answer = false;
    QThread* where = nullptr;
    int value = 0; // written by the call, read by the caller afterwards
    std::thread caller([&] {
        answer = CallOnGuiThread([&] {
            where = QThread::currentThread();
            value = 42;
            ran = true;
        });
        EXPECT_EQ(value, 42) << "the caller waits for the call's end";
        finished = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return finished.load(); }));
    caller.join();
    EXPECT_TRUE(answer);
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(where, gui);
    // On the GUI thread itself the call runs at once.
    bool direct = false;
    EXPECT_TRUE(CallOnGuiThread([&] { direct = true; }));
    EXPECT_TRUE(direct);
}

TEST(GuiThreadCall, ACallNotStartedInTimeIsDroppedAndTheNextOneStillRuns)
{
    auto lateRuns = std::make_shared<std::atomic<int>>(0);
    bool answer = true;
    // Nobody runs the GUI thread's events meanwhile: the call is dropped.
    std::thread caller([&, lateRuns] { answer = CallOnGuiThread([lateRuns] { ++*lateRuns; }, 50); });
    caller.join();
    EXPECT_FALSE(answer);

    std::atomic<bool> finished{false};
    std::atomic<int> runs{0};
    bool second = false;
    std::thread next([&] {
        second = CallOnGuiThread([&] { ++runs; });
        finished = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return finished.load(); }));
    next.join();
    EXPECT_TRUE(second);
    EXPECT_EQ(runs.load(), 1);
    // Both posted events have been handled; the dropped call never ran.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    EXPECT_EQ(lateRuns->load(), 0);
}

} // namespace
