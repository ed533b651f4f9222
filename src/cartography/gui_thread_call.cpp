#include "cartography/gui_thread_call.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "System/GuiThreadPost.h"

namespace Cartography {

namespace {

struct GuiPostedCall {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool done = false;
    bool dropped = false;
    // The caller's function lives on its stack: it is reached only while the
    // caller waits, which it does once the call has started.
    const std::function<void()>* work = nullptr;
};

// The calls on their way to the GUI thread, under the list's lock; the GUI
// thread is woken to run them (System/GuiThreadPost.h), and a call whose
// caller gave up is left out there.
struct GuiCallQueue {
    std::mutex mutex;
    std::deque<std::shared_ptr<GuiPostedCall>> calls;
};

GuiCallQueue& guiCallQueue()
{
    static GuiCallQueue queue;
    return queue;
}

// On the GUI thread: runs every call in the list, oldest first (an event
// may find the list emptied by an earlier one; a call whose caller gave up
// waiting is left out).
void runPostedGuiCalls()
{
    for (;;) {
        std::shared_ptr<GuiPostedCall> call;
        {
            GuiCallQueue& q = guiCallQueue();
            std::lock_guard<std::mutex> lock(q.mutex);
            if (q.calls.empty())
                return;
            call = std::move(q.calls.front());
            q.calls.pop_front();
        }
        {
            std::lock_guard<std::mutex> lock(call->mutex);
            if (call->dropped)
                continue;
            call->started = true;
        }
        try {
            (*call->work)();
        } catch (...) {
        }
        std::lock_guard<std::mutex> lock(call->mutex);
        call->done = true;
        call->changed.notify_all();
    }
}

} // namespace

bool OnGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

bool CallOnGuiThread(const std::function<void()>& fn, int startTimeoutMs)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        fn();
        return true;
    }
    auto call = std::make_shared<GuiPostedCall>();
    call->work = &fn;
    {
        GuiCallQueue& q = guiCallQueue();
        std::lock_guard<std::mutex> lock(q.mutex);
        q.calls.push_back(call);
    }
    System::PostToGuiThread(&runPostedGuiCalls);
    std::unique_lock<std::mutex> lock(call->mutex);
    if (!call->changed.wait_for(lock, std::chrono::milliseconds(startTimeoutMs),
                                [&] { return call->started; })) {
        call->dropped = true;
        return false;
    }
    call->changed.wait(lock, [&] { return call->done; });
    return true;
}

} // namespace Cartography
