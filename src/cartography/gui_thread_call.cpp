#include "cartography/gui_thread_call.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace Cartography {

namespace {

struct GuiPostedCall {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool done = false;
    bool dropped = false;
};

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
    // The caller's function lives on its stack: it is reached only while the
    // caller waits, which it does once the call has started.
    const std::function<void()>* work = &fn;
    QMetaObject::invokeMethod(
        app,
        [call, work] {
            {
                std::lock_guard<std::mutex> lock(call->mutex);
                if (call->dropped)
                    return;
                call->started = true;
            }
            try {
                (*work)();
            } catch (...) {
            }
            std::lock_guard<std::mutex> lock(call->mutex);
            call->done = true;
            call->changed.notify_all();
        },
        Qt::QueuedConnection);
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
