/*
 * Serves a queue of requests on the global thread pool and brings the resulting objects back to
 * the loader's thread as posted events. AddRequests fills the queue and OnResume starts a pass,
 * whose run() takes requests until the queue is empty or its stop flag is set. ProcessRequest
 * turns a request into an active object, and event() emits the signal that matches a posted event.
 * queueLock_ guards the queue, the current pass and its thread, while the shared PassSync counts
 * passes so that others can wait for them to end.
 */
#include "System/ASyncLoader.h"

#include "System/ActiveObjectFactory.h"
#include "System/Logger.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QThreadPool>
#include <exception>
#include <new>

namespace System {

namespace {

// Counts the loaders' posted events. Raised after an event is built and
// read before one is handled, it orders what a pass did before posting
// before the handling on the loader's thread.
std::atomic<unsigned> g_postedEvents{0};

class LoaderEvent : public QEvent {
public:
    explicit LoaderEvent(int type) : QEvent(QEvent::Type(type)) {}
};

class DeferredActiveObjectActionEvent : public LoaderEvent {
public:
    explicit DeferredActiveObjectActionEvent(const IActiveObjectPtr& o)
        : LoaderEvent(GetASyncLoaderEventTypes().newObject), object(o) {}
    // This reference keeps the object alive until the event is handled or removed, even when
    // nobody else holds it.
    IActiveObjectPtr object;
};

// The event types exist before any loader does.
[[maybe_unused]] const ASyncLoaderEventTypes& g_eventTypes = GetASyncLoaderEventTypes();

void Post(QObject* receiver, LoaderEvent* event)
{
    g_postedEvents.fetch_add(1, std::memory_order_release);
    // Qt owns the event from here on and deletes it after delivery, so it must be on the heap and
    // not be touched again.
    QCoreApplication::postEvent(receiver, event);
}

} // namespace

const ASyncLoaderEventTypes& GetASyncLoaderEventTypes()
{
    static const ASyncLoaderEventTypes types = [] {
        ASyncLoaderEventTypes t;
        t.newObject = QEvent::registerEventType();
        t.endOfList = QEvent::registerEventType();
        t.paused = QEvent::registerEventType();
        return t;
    }();
    return types;
}

// ---------------------------------------------------------------- Request

bool ASyncLoader::Request::operator==(const Request& o) const
{
    // boost::any has no equality, so only the types held are compared: two requests that differ
    // just in which object they carry count as equal.
    return classId == o.classId && key == o.key && value.type() == o.value.type() && service == o.service;
}

const ASyncLoader::Request& ASyncLoader::EndOfList()
{
    // The service flag keeps an ordinary request for class 0 and key 0 from matching the marker.
    static const Request marker(0, 0, boost::any(), true);
    return marker;
}

// ---------------------------------------------------------------- ASyncLoader

ASyncLoader::ASyncLoader(QObject* parent)
    : QObject(parent)
    , sync_(new PassSync)
{
}

ASyncLoader::~ASyncLoader()
{
    StopAndWait();
}

int ASyncLoader::ActivePasses() const
{
    std::lock_guard<std::mutex> l(sync_->mutex);
    return sync_->active;
}

bool ASyncLoader::OnPassThread()
{
    std::lock_guard<std::recursive_mutex> l(queueLock_);
    return passThread_ != nullptr && passThread_ == QThread::currentThread();
}

void ASyncLoader::WaitForPasses()
{
    std::unique_lock<std::mutex> l(sync_->mutex);
    sync_->ended.wait(l, [this] { return sync_->active == 0; });
}

void ASyncLoader::StopPass(bool notify)
{
    bool onPass = false;
    {
        std::lock_guard<std::recursive_mutex> l(queueLock_);
        // The flag is read only between requests, so a request already being processed runs to its
        // end before the wait below is over.
        if (currentPass_)
            currentPass_->Stop();
        onPass = passThread_ != nullptr && passThread_ == QThread::currentThread();
    }
    // A pass that stops itself must not wait: its own share of the active count drops only after
    // it has left the loop.
    if (!onPass)
        WaitForPasses();
    if (notify)
        NotifyPaused();
}

// Calls no virtual method, so a destructor can use it.
void ASyncLoader::StopAndWait()
{
    bool onPass = false;
    {
        std::lock_guard<std::recursive_mutex> l(queueLock_);
        if (currentPass_)
            currentPass_->Stop();
        onPass = passThread_ != nullptr && passThread_ == QThread::currentThread();
    }
    if (!onPass)
        WaitForPasses();
}

void ASyncLoader::Pause()
{
    StopPass(true);
}

void ASyncLoader::OnResume()
{
    std::lock_guard<std::recursive_mutex> l(queueLock_);
    // A pass that has been told to stop is ending; it no longer serves the queue.
    if (currentPass_ && !currentPass_->Stopped())
        return;
    ASyncLoaderRunnable* pass = new ASyncLoaderRunnable(this);
    // Stays null until run() begins on a pool thread and fills it in.
    passThread_ = nullptr;
    currentPass_ = pass;
    {
        std::lock_guard<std::mutex> s(sync_->mutex);
        // Counted before the start, so that a waiter also waits for a pass the pool has not yet
        // begun.
        ++sync_->active;
    }
    pass->HandOver();
    QThreadPool::globalInstance()->start(pass, 0);
}

void ASyncLoader::AddRequests(const QList<Request>& requests, bool paused)
{
    // An empty list changes nothing: no pass starts, stops or gets a notification.
    if (requests.isEmpty())
        return;
    if (paused)
        StopPass(false); // outside the queue lock: an ending pass needs it to sign off
    std::lock_guard<std::recursive_mutex> l(queueLock_);
    for (const Request& r : requests) {
        queue_.append(r);
        // The total adds up over calls until Cancel: 30 keys, an end marker and 10 more keys give
        // 40.
        if (!r.service)
            total_.fetch_add(1);
    }
    NotifyTotalCount(total_.load());
    if (paused)
        StopPass(true);
    else
        OnResume();
}

void ASyncLoader::AddKeys(int classId, const QList<int>& keys, bool paused)
{
    QList<Request> requests;
    requests.reserve(keys.size());
    for (int k : keys)
        requests.append(Request(classId, k));
    AddRequests(requests, paused);
}

void ASyncLoader::AddEndOfList(bool paused)
{
    AddRequests(QList<Request>{EndOfList()}, paused);
}

void ASyncLoader::Cancel()
{
    StopPass(false);
    std::lock_guard<std::recursive_mutex> l(queueLock_);
    // Emptied after the stop, so a pass that was waited for can no longer take from the queue.
    queue_.clear();
    loaded_.store(0);
    total_.store(0);
    cancelGeneration_.fetch_add(1);
    NotifyTotalCount(0);
}

void ASyncLoader::SignOff(ASyncLoaderRunnable* pass)
{
    // OnResume may already have replaced a stopped pass that is still ending; the older one must
    // not wipe the newer one's pointer and thread.
    if (currentPass_ == pass) {
        currentPass_ = nullptr;
        passThread_ = nullptr;
    }
}

// ---------------------------------------------------------------- the pass

ASyncLoaderRunnable::ASyncLoaderRunnable(ASyncLoader* loader)
    : loader_(loader)
    , sync_(loader->sync_)
{
    // The pool deletes the pass after run() returns, so currentPass_ must stop pointing at it
    // before then.
    setAutoDelete(true);
}

void ASyncLoaderRunnable::run()
{
    handedOver_.load(std::memory_order_acquire);
    ASyncLoader* loader = loader_;
    bool signedOff = false;
    // An exception ends the pass but not the queue: the remaining requests wait for the next
    // OnResume.
    try {
        {
            std::lock_guard<std::recursive_mutex> l(loader->queueLock_);
            if (loader->currentPass_ == this)
                loader->passThread_ = QThread::currentThread();
        }
        for (;;) {
            if (Stopped())
                break;
            ASyncLoader::Request request;
            {
                // Held just to take a request; processing happens without the lock, so other
                // threads can add requests meanwhile.
                std::lock_guard<std::recursive_mutex> l(loader->queueLock_);
                if (loader->queue_.isEmpty()) {
                    // Signing off in the same hold that found the queue empty:
                    // a request added after this starts a new pass.
                    loader->SignOff(this);
                    signedOff = true;
                    break;
                }
                request = loader->queue_.takeFirst();
            }
            if (Stopped())
                break;
            if (request == ASyncLoader::EndOfList())
                loader->NotifyEOL();
            else if (!request.service)
                loader->ProcessRequest(request);
        }
    } catch (const std::bad_alloc&) {
        // Passes a plain literal and formats no message, since memory has just run out.
        Logger::Instance().WriteRaw("ASyncLoaderRunnable::run \"std::bad_alloc\"");
    } catch (const std::exception& e) {
        NVLOG(LogFatal, "System::ASyncLoaderRunnable::run",
              QStringLiteral("Unhandled exception in activity: %1").arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        Logger::Instance().WriteRaw("ASyncLoaderRunnable::run \"catch (...)\"");
    }
    // Reached unsigned after a stop or an exception; the empty-queue exit has signed off already.
    if (!signedOff) {
        std::lock_guard<std::recursive_mutex> l(loader->queueLock_);
        loader->SignOff(this);
    }
    // Last touch of the loader is above; from here on it may be gone.
    boost::shared_ptr<ASyncLoader::PassSync> sync = sync_;
    std::lock_guard<std::mutex> s(sync->mutex);
    // Changed under the mutex that WaitForPasses checks the count with, so the wake-up cannot fall
    // between its check and its sleep.
    --sync->active;
    sync->ended.notify_all();
}

// ---------------------------------------------------------------- active objects

ASyncActiveObjectLoader::ASyncActiveObjectLoader(QObject* parent)
    : ASyncLoader(parent)
{
    RegisterActiveObjectMetaType();
}

ASyncActiveObjectLoader::~ASyncActiveObjectLoader()
{
    // Needed here as well as in the base: once this part is destroyed, a running pass would call
    // ProcessRequest, which is pure virtual in ASyncLoader.
    StopAndWait();
}

void ASyncActiveObjectLoader::Cancel()
{
    // Goes first, because a pass still running could post new events after the removal below.
    ASyncLoader::Cancel();
    const ASyncLoaderEventTypes& t = GetASyncLoaderEventTypes();
    QCoreApplication::removePostedEvents(this, t.newObject);
    QCoreApplication::removePostedEvents(this, t.endOfList);
    QCoreApplication::removePostedEvents(this, t.paused);
}

bool ASyncActiveObjectLoader::event(QEvent* e)
{
    const ASyncLoaderEventTypes& t = GetASyncLoaderEventTypes();
    g_postedEvents.load(std::memory_order_acquire);
    const int type = int(e->type());
    if (type == t.newObject) {
        // The cast holds because in this code only DeferredActiveObjectActionEvent is built with
        // the newObject type.
        Q_EMIT SignalNewObject(static_cast<DeferredActiveObjectActionEvent*>(e)->object);
        return true;
    }
    if (type == t.endOfList) {
        Q_EMIT SignalEOL();
        return true;
    }
    if (type == t.paused) {
        Q_EMIT SignalPaused();
        return true;
    }
    return ASyncLoader::event(e);
}

void ASyncActiveObjectLoader::NotifyEOL()
{
    Post(this, new LoaderEvent(GetASyncLoaderEventTypes().endOfList));
}

void ASyncActiveObjectLoader::NotifyPaused()
{
    Post(this, new LoaderEvent(GetASyncLoaderEventTypes().paused));
}

void ASyncActiveObjectLoader::NotifyTotalCount(int total)
{
    // Emitted directly on the caller's thread instead of being posted, and both callers hold
    // queueLock_ at this point.
    Q_EMIT SignalTotalCount(total);
}

void ASyncActiveObjectLoader::NotifyNewObject(const IActiveObjectPtr& object)
{
    Post(this, new DeferredActiveObjectActionEvent(object));
}

bool ASyncActiveObjectLoader::ShouldPause(const IActiveObjectPtr&)
{
    return false;
}

IActiveObjectPtr ASyncActiveObjectLoader::GetObject(const Request& request)
{
    // The pointer form of any_cast gives null instead of throwing when the value is empty or holds
    // another type.
    if (const IActiveObjectPtr* ready = boost::any_cast<IActiveObjectPtr>(&request.value))
        return *ready;
    return CreateActiveObject(request.classId, request.key, std::string());
}

void ASyncActiveObjectLoader::ProcessRequest(const Request& request)
{
    IActiveObjectPtr object = GetObject(request);
    // Counted before ShouldPause, which then sees this request included. A request that yields no
    // object counts too, so the loaded count can still reach the total.
    loaded_.fetch_add(1);
    if (object)
        NotifyNewObject(object);
    // Comes after the object is posted, so its event precedes the paused one. Pause runs on the
    // pass thread here: it sets the flag and returns, and the loop ends at its next check.
    if (ShouldPause(object))
        Pause();
}

} // namespace System

// ---------------------------------------------------------------- paged

ASyncActiveObjectPagedLoader::ASyncActiveObjectPagedLoader(QObject* owner, int pageSize)
    : System::ASyncActiveObjectLoader(owner)
    , pageSize_(pageSize < 1 ? 1 : pageSize)
    , ownerAlive_(owner != nullptr)
{
    // The owner is also the parent, and QObject emits destroyed before it deletes its children.
    // The direct connection clears the flag at once, so a pass still running in that gap asks for
    // no more pauses.
    if (owner)
        connect(owner, &QObject::destroyed, this, [this] { ownerAlive_.store(false); }, Qt::DirectConnection);
}

ASyncActiveObjectPagedLoader::~ASyncActiveObjectPagedLoader()
{
    ownerAlive_.store(false);
    StopAndWait();
}

void ASyncActiveObjectPagedLoader::SetPageSize(int pageSize)
{
    // Kept at 1 or more because ShouldPause takes a remainder by it.
    pageSize_.store(pageSize < 1 ? 1 : pageSize);
}

bool ASyncActiveObjectPagedLoader::ShouldPause(const System::IActiveObjectPtr& object)
{
    if (!object || !ownerAlive_.load())
        return false;
    const int n = GetLoadedCount();
    const int p = pageSize_.load();
    const int t = GetTotalCount();
    // With 20 per page and 50 in total, 20 loaded gives 30 and the pass pauses; 40 loaded gives
    // 50, so the last 10 follow without a stop. With a total of 51 it pauses at 40 too.
    if (n + p / 2 >= t)
        return false;
    return n % p == 0;
}
