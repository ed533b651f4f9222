#pragma once
// Asynchronous loaders: a queue of requests served by at most one pass at a
// time on the global thread pool. The active-object loader turns requests
// into active objects and hands each to its own thread as a posted event.
#include "System/ActiveObject.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRunnable>
#include <atomic>
#include <boost/any.hpp>
#include <boost/shared_ptr.hpp>
#include <condition_variable>
#include <mutex>

class QThread;

namespace System {

class ASyncLoaderRunnable;

// Registers the loaders' three event types (new object, end of list,
// paused) once, in that order; called at static initialisation.
struct ASyncLoaderEventTypes {
    int newObject;
    int endOfList;
    int paused;
};
const ASyncLoaderEventTypes& GetASyncLoaderEventTypes();

class ASyncLoader : public QObject {
    Q_OBJECT
public:
    struct Request {
        int classId = 0;
        int key = 0;
        boost::any value;     // empty, or a ready IActiveObjectPtr
        bool service = false; // end-of-list marker: not counted, not processed
        Request() = default;
        Request(int c, int k, const boost::any& v = boost::any(), bool s = false)
            : classId(c), key(k), value(v), service(s) {}
        bool operator==(const Request& o) const;
        bool operator!=(const Request& o) const { return !(*this == o); }
    };
    static const Request& EndOfList();

    explicit ASyncLoader(QObject* parent = nullptr);
    // Stops the pass and waits for it to end.
    ~ASyncLoader() override;

    virtual int GetLoadedCount() const { return loaded_.load(); }
    virtual int GetTotalCount() const { return total_.load(); }
    virtual void Cancel();
    virtual void Pause();
    virtual void AddRequests(const QList<Request>& requests, bool paused = false);
    virtual void AddKeys(int classId, const QList<int>& keys, bool paused = false);
    virtual void AddEndOfList(bool paused = false);

    // Raised by every Cancel.
    int CancelGeneration() const { return cancelGeneration_.load(); }
    int ActivePasses() const;

public Q_SLOTS:
    virtual void OnResume();

protected:
    virtual void NotifyEOL() {}
    virtual void NotifyPaused() {}
    virtual void NotifyTotalCount(int) {}
    virtual void ProcessRequest(const Request& request) = 0;

    // Stops the current pass (with a paused notification when asked) and,
    // unless called on the pass thread, waits until no pass runs.
    void StopPass(bool notify);
    // For destructors of derived loaders: no pass may call into a loader
    // whose destruction has begun.
    void StopAndWait();

    std::atomic<int> loaded_{0};
    std::atomic<int> total_{0};

private:
    friend class ASyncLoaderRunnable;

    // Shared with the passes, so that a pass can sign off safely even while
    // the loader that waits for it goes away.
    struct PassSync {
        std::mutex mutex;
        std::condition_variable ended;
        int active = 0;
    };

    void WaitForPasses();
    bool OnPassThread();
    // Under queueLock_: the pass leaves the loader.
    void SignOff(ASyncLoaderRunnable* pass);

    std::atomic<int> cancelGeneration_{0};
    std::recursive_mutex queueLock_;
    QList<Request> queue_;
    ASyncLoaderRunnable* currentPass_ = nullptr;
    QThread* passThread_ = nullptr;
    boost::shared_ptr<PassSync> sync_;
};

class ASyncLoaderRunnable : public QRunnable {
public:
    explicit ASyncLoaderRunnable(ASyncLoader* loader);
    void run() override;
    void Stop() { stop_.store(true); }
    void HandOver() { handedOver_.store(true, std::memory_order_release); }
    bool Stopped() const { return stop_.load(); }

private:
    std::atomic<bool> stop_{false};
    // Set when the pass is handed to the pool; the pass reads it first, which
    // orders everything before the hand-over before the pass.
    std::atomic<bool> handedOver_{false};
    ASyncLoader* loader_;
    boost::shared_ptr<ASyncLoader::PassSync> sync_;
};

class ASyncActiveObjectLoader : public ASyncLoader {
    Q_OBJECT
public:
    explicit ASyncActiveObjectLoader(QObject* parent = nullptr);
    ~ASyncActiveObjectLoader() override;

    // Also drops this loader's posted events that are still pending, so that
    // nothing queued before the cancel arrives after it.
    void Cancel() override;

Q_SIGNALS:
    void SignalEOL();
    void SignalPaused();
    void SignalNewObject(System::IActiveObjectPtr object);
    void SignalTotalCount(int total);

protected:
    bool event(QEvent* e) override;
    void NotifyEOL() override;
    void NotifyPaused() override;
    void NotifyTotalCount(int total) override;
    void ProcessRequest(const Request& request) override;
    virtual void NotifyNewObject(const IActiveObjectPtr& object);
    virtual bool ShouldPause(const IActiveObjectPtr& object);
    // The ready object of the request, else one made by the factory of its
    // class (null when none can be made).
    virtual IActiveObjectPtr GetObject(const Request& request);
};

} // namespace System

// A loader for a paged list: pauses after each full page, except that the
// last part of the list is loaded without a stop when it is at most half a
// page. The owner is the loader's parent; the page size is handed over by
// the owner (at least 1).
class ASyncActiveObjectPagedLoader : public System::ASyncActiveObjectLoader {
    Q_OBJECT
public:
    explicit ASyncActiveObjectPagedLoader(QObject* owner, int pageSize = 20);
    ~ASyncActiveObjectPagedLoader() override;

    void SetPageSize(int pageSize);
    int PageSize() const { return pageSize_.load(); }

protected:
    bool ShouldPause(const System::IActiveObjectPtr& object) override;

private:
    std::atomic<int> pageSize_;
    std::atomic<bool> ownerAlive_;
};
