#include "System/GuiThreadPost.h"

#include "System/HandOver.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <deque>
#include <mutex>
#include <utility>

namespace System {

namespace gui_thread_post {
namespace {

struct Pending {
    std::mutex mutex;
    std::deque<std::function<void()>> calls;
};

Pending& pending()
{
    static Pending* list = new Pending; // outlives calls posted at exit
    return *list;
}

QEvent::Type wakeType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// Lives on the application's thread and runs the posted calls when woken,
// oldest first; a wake-up may find the list emptied by an earlier one.
class Runner : public QObject {
public:
    bool event(QEvent* e) override
    {
        // The event itself was made on the posting thread.
        TakeOver(e);
        if (e->type() != wakeType())
            return QObject::event(e);
        for (;;) {
            std::function<void()> call;
            {
                Pending& p = pending();
                std::lock_guard<std::mutex> lock(p.mutex);
                if (p.calls.empty())
                    return true;
                call = std::move(p.calls.front());
                p.calls.pop_front();
            }
            try {
                call();
            } catch (...) {
            }
        }
    }
};

QObject* runner(QCoreApplication* app)
{
    // Made once, by whichever thread posts first, and moved to the
    // application's thread; it lasts as long as the program.
    static QObject* made = [app] {
        auto* r = new Runner;
        r->moveToThread(app->thread());
        return r;
    }();
    return made;
}

} // namespace
} // namespace gui_thread_post

void PostToGuiThread(std::function<void()> fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !fn)
        return;
    QObject* target = gui_thread_post::runner(app);
    {
        gui_thread_post::Pending& p = gui_thread_post::pending();
        std::lock_guard<std::mutex> lock(p.mutex);
        p.calls.push_back(std::move(fn));
    }
    // The wake-up is the toolkit's own event: it holds nothing of ours, and
    // only its making is handed over with it.
    QEvent* wake = new QEvent(gui_thread_post::wakeType());
    HandOver(wake);
    QCoreApplication::postEvent(target, wake);
}

} // namespace System
