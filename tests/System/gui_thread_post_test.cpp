// Calls posted to the GUI thread: they run there, later, in the order they
// were posted, with everything the posting thread made before them in
// place (in the thread-checker build this is also a check that the hand-over
// is seen); a call that throws does not stop the ones after it.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "System/GuiThreadPost.h"

namespace gui_thread_post_test {
namespace {

void RunUntil(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(GuiThreadPost, CallsFromAnotherThreadRunOnTheGuiThreadInOrderWithWhatWasMadeBefore)
{
    QThread* gui = QThread::currentThread();
    std::vector<std::string> ran;
    std::vector<bool> onGui;
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i) {
            // Plain data, made on this thread and read by the call there.
            auto* made = new std::string("call " + std::to_string(i));
            System::PostToGuiThread([&, made, i] {
                onGui.push_back(QThread::currentThread() == gui);
                ran.push_back(*made);
                delete made;
                if (i == 3)
                    throw std::runtime_error("a call that fails");
            });
        }
    });
    worker.join();
    RunUntil([&] { return ran.size() == 20; });
    ASSERT_EQ(ran.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(ran[i], "call " + std::to_string(i));
        EXPECT_TRUE(onGui[i]) << i;
    }
}

TEST(GuiThreadPost, ACallPostedOnTheGuiThreadRunsLaterFromTheEventLoop)
{
    bool ran = false;
    System::PostToGuiThread([&] { ran = true; });
    EXPECT_FALSE(ran);
    RunUntil([&] { return ran; });
    EXPECT_TRUE(ran);
    // An empty call is not posted.
    System::PostToGuiThread(std::function<void()>());
    QCoreApplication::processEvents();
}

} // namespace
} // namespace gui_thread_post_test
