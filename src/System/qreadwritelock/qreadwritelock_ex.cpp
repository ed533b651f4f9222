#include "System/qreadwritelock/qreadwritelock_ex.h"

#include <QHash>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// An assertion that stays active in every build: reported through the
// toolkit's fatal-message path.
#define NV_LOCK_CHECK(cond, where, what)                                               \
    do {                                                                               \
        if (!(cond))                                                                   \
            qFatal("ASSERT failure in %s: \"%s\", file %s, line %d", where, what,      \
                   __FILE__, __LINE__);                                                \
    } while (0)

quintptr CurrentThread()
{
    return reinterpret_cast<quintptr>(QThread::currentThreadId());
}

} // namespace

class QReadWriteLockExPrivate {
public:
    explicit QReadWriteLockExPrivate(bool isRecursive) : recursive(isRecursive) {}

    // Standard (pthread) primitives: visible to the thread checker.
    std::mutex mutex;
    std::condition_variable readerWait;
    std::condition_variable writerWait;
    int holdCount = 0;
    int waitingReaders = 0;
    int waitingWriters = 0;
    // Changed only by the thread that holds the write lock; read without the mutex.
    std::atomic<int> writerNestedReads{0};
    const bool recursive;
    // Holds the calling thread's id only while that thread holds the write lock.
    std::atomic<quintptr> writerThread{0};
    QHash<quintptr, int> readCounts;
};

QReadWriteLockEx::QReadWriteLockEx(RecursionMode mode)
    : d(new QReadWriteLockExPrivate(mode == Recursive))
{
}

QReadWriteLockEx::~QReadWriteLockEx() = default;

void QReadWriteLockEx::lockForRead()
{
    const quintptr self = CurrentThread();
    if (d->writerThread.load(std::memory_order_relaxed) == self) {
        d->writerNestedReads.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    std::unique_lock<std::mutex> lock(d->mutex);
    if (d->recursive) {
        auto it = d->readCounts.find(self);
        if (it != d->readCounts.end()) {
            ++it.value();
            ++d->holdCount;
            NV_LOCK_CHECK(d->holdCount > 0, "QReadWriteLockEx::lockForRead()", "Overflow in lock counter");
            return;
        }
    }
    while (d->holdCount < 0 || d->waitingWriters > 0) {
        ++d->waitingReaders;
        d->readerWait.wait(lock);
        --d->waitingReaders;
    }
    if (d->recursive)
        d->readCounts.insert(self, 1);
    ++d->holdCount;
    NV_LOCK_CHECK(d->holdCount > 0, "QReadWriteLockEx::lockForRead()", "Overflow in lock counter");
}

void QReadWriteLockEx::lockForWrite()
{
    const quintptr self = CurrentThread();
    std::unique_lock<std::mutex> lock(d->mutex);
    if (d->recursive && d->writerThread.load(std::memory_order_relaxed) == self) {
        --d->holdCount;
        NV_LOCK_CHECK(d->holdCount < 0, "QReadWriteLockEx::lockForWrite()", "Overflow in lock counter");
        return;
    }
    while (d->holdCount != 0) {
        ++d->waitingWriters;
        d->writerWait.wait(lock);
        --d->waitingWriters;
    }
    if (d->recursive)
        d->writerThread.store(self, std::memory_order_relaxed);
    --d->holdCount;
    NV_LOCK_CHECK(d->holdCount < 0, "QReadWriteLockEx::lockForWrite()", "Overflow in lock counter");
}

void QReadWriteLockEx::unlock()
{
    if (d->writerNestedReads.load(std::memory_order_relaxed) != 0) {
        d->writerNestedReads.fetch_sub(1, std::memory_order_relaxed);
        return;
    }
    std::unique_lock<std::mutex> lock(d->mutex);
    NV_LOCK_CHECK(d->holdCount != 0, "QReadWriteLockEx::unlock()", "Cannot unlock an unlocked lock");
    bool unlocked = false;
    if (d->holdCount > 0) {
        if (d->recursive) {
            auto it = d->readCounts.find(CurrentThread());
            if (it != d->readCounts.end()) {
                if (--it.value() <= 0)
                    d->readCounts.erase(it);
            }
        }
        unlocked = --d->holdCount == 0;
    } else {
        unlocked = ++d->holdCount == 0;
        if (unlocked)
            d->writerThread.store(0, std::memory_order_relaxed);
    }
    if (unlocked) {
        if (d->waitingWriters > 0)
            d->writerWait.notify_one();
        else if (d->waitingReaders > 0)
            d->readerWait.notify_all();
    }
}

QReadWriteLockEx::State QReadWriteLockEx::state() const
{
    std::unique_lock<std::mutex> lock(d->mutex);
    return State{d->holdCount, d->waitingReaders, d->waitingWriters,
                 d->writerNestedReads.load(std::memory_order_relaxed)};
}

namespace System {

QReadLocker::QReadLocker(QReadWriteLockEx* lock)
    : value_(reinterpret_cast<quintptr>(lock))
{
    NV_LOCK_CHECK((value_ & quintptr(1)) == 0, "QReadLocker", "QReadWriteLockEx pointer is misaligned");
    if (lock) {
        lock->lockForRead();
        value_ |= quintptr(1);
    }
}

void QReadLocker::unlock()
{
    if (value_ & quintptr(1)) {
        value_ &= ~quintptr(1);
        readWriteLock()->unlock();
    }
}

QWriteLocker::QWriteLocker(QReadWriteLockEx* lock)
    : value_(reinterpret_cast<quintptr>(lock))
{
    NV_LOCK_CHECK((value_ & quintptr(1)) == 0, "QWriteLocker", "QReadWriteLockEx pointer is misaligned");
    if (lock) {
        lock->lockForWrite();
        value_ |= quintptr(1);
    }
}

void QWriteLocker::unlock()
{
    if (value_ & quintptr(1)) {
        value_ &= ~quintptr(1);
        readWriteLock()->unlock();
    }
}

} // namespace System
