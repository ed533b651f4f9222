#pragma once
// QReadWriteLockEx: a recursive read/write lock for tables that many threads
// read and few change. Read and write holds are recursive per thread, and the
// thread that holds the write lock may also take read holds. Waiting readers
// never overtake a waiting writer, except a thread that already holds read
// holds. Readers of a lock that no writer wants take no shared mutex: each
// thread counts its read holds in a slot of its own. Used only through the
// scoped lockers System::QReadLocker and System::QWriteLocker (named after
// the toolkit's own, kept apart by namespace).
//
// Misuse (unlocking a free lock, a counter overflow, a misaligned lock address)
// is a failed assertion reported through the toolkit's fatal-message path,
// which logs it at FATAL under "Qt" and ends the process with exit code 1.
#include <QtGlobal>

#include <memory>

class QReadWriteLockExPrivate;

class QReadWriteLockEx {
public:
    enum RecursionMode { NonRecursive, Recursive };

    explicit QReadWriteLockEx(RecursionMode mode = NonRecursive);
    ~QReadWriteLockEx();
    QReadWriteLockEx(const QReadWriteLockEx&) = delete;
    QReadWriteLockEx& operator=(const QReadWriteLockEx&) = delete;

    void lockForRead();
    void lockForWrite();
    void unlock();

    // A consistent snapshot of the lock's counters, for diagnostics and tests.
    struct State {
        int holdCount;      // > 0 read holds, < 0 write depth, 0 free
        int waitingReaders;
        int waitingWriters;
        int writerNestedReads;
    };
    State state() const;

private:
    std::unique_ptr<QReadWriteLockExPrivate> d;
};

namespace System {

class QReadLocker {
public:
    explicit QReadLocker(QReadWriteLockEx* lock);
    ~QReadLocker() { unlock(); }
    QReadLocker(const QReadLocker&) = delete;
    QReadLocker& operator=(const QReadLocker&) = delete;

    void unlock();
    QReadWriteLockEx* readWriteLock() const
    {
        return reinterpret_cast<QReadWriteLockEx*>(value_ & ~quintptr(1));
    }

private:
    quintptr value_;
};

class QWriteLocker {
public:
    explicit QWriteLocker(QReadWriteLockEx* lock);
    ~QWriteLocker() { unlock(); }
    QWriteLocker(const QWriteLocker&) = delete;
    QWriteLocker& operator=(const QWriteLocker&) = delete;

    void unlock();
    QReadWriteLockEx* readWriteLock() const
    {
        return reinterpret_cast<QReadWriteLockEx*>(value_ & ~quintptr(1));
    }

private:
    quintptr value_;
};

} // namespace System
