#include "System/qreadwritelock/qreadwritelock_ex.h"

#include <QHash>
#include <QThread>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <mutex>

// How the lock keeps readers apart from each other.
//
// A reader that already holds the lock, and a reader of a lock nobody writes,
// takes no shared mutex: it adds one to the reader count of its thread's
// slot (each thread has one slot, on a cache line of its own) and then looks
// whether a writer is on its way. A writer first closes the lock to new
// readers (under the state mutex) and then waits until every slot is back
// at 0. Adding to the slot before looking, and closing before counting, both
// as sequentially consistent operations, makes sure that either the reader
// sees the lock closed (and steps back to wait under the mutex) or the
// writer counts the reader (and waits for it to leave).
//
// Which locks a thread holds for reading, and how often, it keeps in a small
// table of its own, so that re-entry needs no look-up under the mutex; a
// thread holding more locks than the table has room for keeps the rest in
// the lock's own table, under the mutex.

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

namespace qreadwritelock_ex {

constexpr int kReaderSlots = 64;
constexpr int kHeldInThread = 16;

// One reader count per thread slot, each on a cache line of its own.
struct alignas(64) ReaderSlot {
    std::atomic<int> holds{0};
};

// The read holds of the calling thread, per lock. Trivially destructible, so
// that a lock may still be used by destructors that run at thread exit.
struct HeldRead {
    const void* lock;
    int count;
};
static thread_local HeldRead t_held[kHeldInThread];
static thread_local int t_heldUsed = 0;
static thread_local int t_slot = -1;
static std::atomic<unsigned> g_nextSlot{0};

static int ThreadSlot()
{
    if (t_slot < 0)
        t_slot = int(g_nextSlot.fetch_add(1, std::memory_order_relaxed) % kReaderSlots);
    return t_slot;
}

static HeldRead* FindHeld(const void* lock)
{
    for (int i = 0; i < t_heldUsed; ++i)
        if (t_held[i].lock == lock)
            return &t_held[i];
    return nullptr;
}

static void DropHeld(HeldRead* entry)
{
    *entry = t_held[--t_heldUsed];
}

} // namespace qreadwritelock_ex

class QReadWriteLockExPrivate {
public:
    explicit QReadWriteLockExPrivate(bool isRecursive) : recursive(isRecursive) {}

    // The read holds of all threads together.
    int ReadHolds() const
    {
        int sum = 0;
        for (const qreadwritelock_ex::ReaderSlot& slot : readers)
            sum += slot.holds.load(std::memory_order_seq_cst);
        return sum;
    }
    std::atomic<int>& OwnSlot() { return readers[qreadwritelock_ex::ThreadSlot()].holds; }

    // Gives back one read hold of the calling thread (its slot's count) and
    // wakes a writer that waits for the last reader.
    void ReleaseRead()
    {
        OwnSlot().fetch_sub(1, std::memory_order_seq_cst);
        if (closed.load(std::memory_order_seq_cst)) {
            std::lock_guard<std::mutex> lock(mutex);
            WakeDrainedWriter();
        }
    }
    // With the state mutex held.
    void WakeDrainedWriter()
    {
        if (draining && ReadHolds() == 0)
            drainWait.notify_one();
    }
    // Releases one write hold; with the state mutex held.
    void ReleaseWrite()
    {
        if (--writeDepth > 0)
            return;
        writerThread.store(0, std::memory_order_relaxed);
        writerIn = false;
        if (queuedWriters > 0) {
            writerWait.notify_one(); // the lock stays closed to new readers
        } else {
            closed.store(false, std::memory_order_seq_cst);
            if (waitingReaders > 0)
                readerWait.notify_all();
        }
    }
    // The read holds a thread keeps beyond its own table, under the mutex.
    int* Spilled(quintptr self)
    {
        auto it = spilledReads.find(self);
        return it == spilledReads.end() ? nullptr : &it.value();
    }

    // Standard (pthread) primitives: visible to the thread checker.
    std::mutex mutex;
    std::condition_variable readerWait;
    std::condition_variable writerWait;
    std::condition_variable drainWait;
    // Guarded by the mutex:
    int waitingReaders = 0;
    int queuedWriters = 0;  // writers asleep until the writer in front has gone
    bool writerIn = false;  // a writer holds the lock or waits for the readers to leave
    bool draining = false;  // that writer waits for the readers to leave
    int writeDepth = 0;
    QHash<quintptr, int> spilledReads;
    // Set (under the mutex) while a writer is in or waiting: new readers wait.
    std::atomic<bool> closed{false};
    // Threads with entries in spilledReads.
    std::atomic<int> spilledThreads{0};
    // Changed only by the thread that holds the write lock; read without the mutex.
    std::atomic<int> writerNestedReads{0};
    const bool recursive;
    // Holds the calling thread's id only while that thread holds the write
    // lock (recorded in recursive mode only).
    std::atomic<quintptr> writerThread{0};
    qreadwritelock_ex::ReaderSlot readers[qreadwritelock_ex::kReaderSlots];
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
    if (d->recursive) {
        // Re-entry: at once, even when a writer waits.
        if (qreadwritelock_ex::HeldRead* held = qreadwritelock_ex::FindHeld(d.get())) {
            NV_LOCK_CHECK(held->count < INT_MAX, "QReadWriteLockEx::lockForRead()", "Overflow in lock counter");
            ++held->count;
            d->OwnSlot().fetch_add(1, std::memory_order_seq_cst);
            return;
        }
        if (d->spilledThreads.load(std::memory_order_seq_cst) > 0) {
            std::lock_guard<std::mutex> lock(d->mutex);
            if (int* count = d->Spilled(self)) {
                NV_LOCK_CHECK(*count < INT_MAX, "QReadWriteLockEx::lockForRead()", "Overflow in lock counter");
                ++*count;
                d->OwnSlot().fetch_add(1, std::memory_order_seq_cst);
                return;
            }
        }
    }
    std::atomic<int>& slot = d->OwnSlot();
    NV_LOCK_CHECK(slot.fetch_add(1, std::memory_order_seq_cst) < INT_MAX, "QReadWriteLockEx::lockForRead()",
                  "Overflow in lock counter");
    if (d->closed.load(std::memory_order_seq_cst)) {
        // A writer is in or waiting: step back and wait until it has gone.
        slot.fetch_sub(1, std::memory_order_seq_cst);
        std::unique_lock<std::mutex> lock(d->mutex);
        d->WakeDrainedWriter();
        while (d->closed.load(std::memory_order_relaxed)) {
            ++d->waitingReaders;
            d->readerWait.wait(lock);
            --d->waitingReaders;
        }
        // Under the mutex, with the lock open: a writer closing it next counts this hold.
        slot.fetch_add(1, std::memory_order_seq_cst);
    }
    if (!d->recursive)
        return;
    if (qreadwritelock_ex::t_heldUsed < qreadwritelock_ex::kHeldInThread) {
        qreadwritelock_ex::t_held[qreadwritelock_ex::t_heldUsed++] = qreadwritelock_ex::HeldRead{d.get(), 1};
    } else {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->spilledReads.insert(self, 1);
        d->spilledThreads.fetch_add(1, std::memory_order_seq_cst);
    }
}

void QReadWriteLockEx::lockForWrite()
{
    const quintptr self = CurrentThread();
    std::unique_lock<std::mutex> lock(d->mutex);
    if (d->recursive && d->writerThread.load(std::memory_order_relaxed) == self) {
        NV_LOCK_CHECK(d->writeDepth < INT_MAX, "QReadWriteLockEx::lockForWrite()", "Overflow in lock counter");
        ++d->writeDepth;
        return;
    }
    if (d->writerIn) {
        ++d->queuedWriters;
        d->closed.store(true, std::memory_order_seq_cst);
        while (d->writerIn)
            d->writerWait.wait(lock);
        --d->queuedWriters;
    }
    d->writerIn = true;
    d->closed.store(true, std::memory_order_seq_cst);
    d->draining = true;
    while (d->ReadHolds() != 0)
        d->drainWait.wait(lock);
    d->draining = false;
    if (d->recursive)
        d->writerThread.store(self, std::memory_order_relaxed);
    d->writeDepth = 1;
}

void QReadWriteLockEx::unlock()
{
    if (d->writerNestedReads.load(std::memory_order_relaxed) != 0) {
        d->writerNestedReads.fetch_sub(1, std::memory_order_relaxed);
        return;
    }
    const quintptr self = CurrentThread();
    if (d->recursive) {
        if (d->writerThread.load(std::memory_order_relaxed) == self) {
            std::lock_guard<std::mutex> lock(d->mutex);
            d->ReleaseWrite();
            return;
        }
        if (qreadwritelock_ex::HeldRead* held = qreadwritelock_ex::FindHeld(d.get())) {
            if (--held->count <= 0)
                qreadwritelock_ex::DropHeld(held);
            d->ReleaseRead();
            return;
        }
        if (d->spilledThreads.load(std::memory_order_seq_cst) > 0) {
            std::unique_lock<std::mutex> lock(d->mutex);
            if (int* count = d->Spilled(self)) {
                if (--*count <= 0) {
                    d->spilledReads.remove(self);
                    d->spilledThreads.fetch_sub(1, std::memory_order_seq_cst);
                }
                lock.unlock();
                d->ReleaseRead();
                return;
            }
        }
    }
    // A lock without per-thread counts, or a hold this thread did not take:
    // whatever the lock is held by gives one hold back.
    std::lock_guard<std::mutex> lock(d->mutex);
    if (d->writerIn && !d->draining) {
        d->ReleaseWrite();
        return;
    }
    NV_LOCK_CHECK(d->ReadHolds() > 0, "QReadWriteLockEx::unlock()", "Cannot unlock an unlocked lock");
    d->OwnSlot().fetch_sub(1, std::memory_order_seq_cst);
    d->WakeDrainedWriter();
}

QReadWriteLockEx::State QReadWriteLockEx::state() const
{
    std::unique_lock<std::mutex> lock(d->mutex);
    const bool writeHeld = d->writerIn && !d->draining;
    return State{writeHeld ? -d->writeDepth : d->ReadHolds(), d->waitingReaders,
                 d->queuedWriters + (d->draining ? 1 : 0), d->writerNestedReads.load(std::memory_order_relaxed)};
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
