/*
 * Drives the recursive read/write lock from several threads and checks its counters and who gets
 * in when. A positive holdCount counts read holds, a negative one counts the writer's depth, and
 * reads taken by the writer itself are counted in writerNestedReads. Most tests start a thread
 * that must block, poll with WaitFor until the counters show it waiting, then release the lock
 * step by step and join. The death tests misuse the lock in a child process and read the message
 * from the log file it leaves behind. The last test mixes all kinds of locking and looks for
 * broken data.
 */
#include "System/qreadwritelock/qreadwritelock_ex.h"

#include "LoggerTestSupport.h"
#include "System/Logger.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using System::QReadLocker;
using System::QWriteLocker;

namespace {

// Waits until the lock's counters satisfy the condition (a thread is asleep).
bool WaitFor(const QReadWriteLockEx& lock, const std::function<bool(const QReadWriteLockEx::State&)>& cond)
{
    // The deadline turns a lock that never reaches the expected state into a failed check instead
    // of an endless loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (cond(lock.state()))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// That a thread stays asleep cannot be waited for, so this gives a wrongly woken one time to show
// itself. The length of the pause cannot make a correct lock fail.
void SettleLockThreads()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// One write and three nested reads need four unlocks. The reads do not change holdCount, which
// stays at -1 until the last unlock makes it 0.
TEST(QReadWriteLockEx, WriterTakesNestedReadsThatAreGivenBackFirst)
{
    QReadWriteLockEx lock(QReadWriteLockEx::Recursive);
    lock.lockForWrite();
    lock.lockForRead();
    lock.lockForRead();
    lock.lockForRead();
    EXPECT_EQ(lock.state().holdCount, -1);
    EXPECT_EQ(lock.state().writerNestedReads, 3);

    std::atomic<bool> readerIn{false};
    std::thread reader([&] {
        lock.lockForRead();
        readerIn = true;
        lock.unlock();
    });
    ASSERT_TRUE(WaitFor(lock, [](const auto& s) { return s.waitingReaders == 1; }));
    for (int i = 0; i < 3; ++i) {
        lock.unlock();
        EXPECT_EQ(lock.state().holdCount, -1) << "nested read " << i;
    }
    EXPECT_EQ(lock.state().writerNestedReads, 0);
    // No nested read is left, but the write hold is, so the reader must still be outside.
    SettleLockThreads();
    EXPECT_FALSE(readerIn);
    lock.unlock(); // the fourth frees the lock and wakes the reader
    reader.join();
    EXPECT_TRUE(readerIn);
    EXPECT_EQ(lock.state().holdCount, 0);
}

TEST(QReadWriteLockEx, ReaderReentersPastAWaitingWriterButNewReadersWait)
{
    QReadWriteLockEx lock(QReadWriteLockEx::Recursive);
    lock.lockForRead();
    // Each thread draws its number while it holds the lock, so the numbers 1 and 2 give the order
    // of entry.
    std::atomic<int> order{0};
    std::atomic<int> writerAt{0}, newReaderAt{0};
    std::thread writer([&] {
        lock.lockForWrite();
        writerAt = ++order;
        lock.unlock();
    });
    ASSERT_TRUE(WaitFor(lock, [](const auto& s) { return s.waitingWriters == 1; }));

    lock.lockForRead(); // re-entry: at once, although a writer waits
    EXPECT_EQ(lock.state().holdCount, 2);

    std::thread newReader([&] {
        lock.lockForRead();
        newReaderAt = ++order;
        lock.unlock();
    });
    ASSERT_TRUE(WaitFor(lock, [](const auto& s) { return s.waitingReaders == 1; }));
    // The first unlock takes holdCount from 2 to 1 and only the second frees the lock. By then a
    // writer and a new reader are both waiting, and the writer must go first.
    lock.unlock();
    lock.unlock();
    writer.join();
    newReader.join();
    EXPECT_EQ(writerAt, 1) << "the writer came first";
    EXPECT_EQ(newReaderAt, 2) << "the new reader waited until the writer had gone";
}

TEST(QReadWriteLockEx, WriterWakesOnlyWhenTheLastReaderLeaves)
{
    QReadWriteLockEx lock(QReadWriteLockEx::Recursive);
    std::atomic<int> step{0};
    std::atomic<bool> writerIn{false};
    // Each reader holds the lock until step reaches its own number, so the test decides which one
    // leaves when.
    auto reader = [&](int releaseAt) {
        lock.lockForRead();
        while (step < releaseAt)
            std::this_thread::yield();
        lock.unlock();
    };
    std::thread r1(reader, 1), r2(reader, 2);
    ASSERT_TRUE(WaitFor(lock, [](const auto& s) { return s.holdCount == 2; }));
    std::thread writer([&] {
        lock.lockForWrite();
        writerIn = true;
        lock.unlock();
    });
    ASSERT_TRUE(WaitFor(lock, [](const auto& s) { return s.waitingWriters == 1; }));
    // Lets r1 go and keeps r2: holdCount falls from 2 to 1, which must not let the writer in.
    step = 1;
    r1.join();
    SettleLockThreads();
    EXPECT_FALSE(writerIn);
    EXPECT_EQ(lock.state().waitingWriters, 1);
    EXPECT_EQ(lock.state().holdCount, 1);
    step = 2;
    r2.join();
    writer.join();
    EXPECT_TRUE(writerIn);
}

TEST(QReadWriteLockEx, ReleasedWriteLockWakesOneWriterAndReadersStayAsleep)
{
    QReadWriteLockEx lock(QReadWriteLockEx::Recursive);
    lock.lockForWrite();
    std::atomic<int> writersIn{0}, readersIn{0};
    std::atomic<bool> release{false};
    // A writer that gets in stays there until release is set, so the counters can be checked while
    // exactly one is inside.
    auto writerBody = [&] {
        lock.lockForWrite();
        ++writersIn;
        while (!release)
            std::this_thread::yield();
        lock.unlock();
    };
    std::thread w1(writerBody), w2(writerBody);
    // Both writers, and then all three readers, must be asleep before the unlock; otherwise a late
    // thread would not take part in the choice of whom to wake.
    ASSERT_TRUE(WaitFor(lock, [](const auto& s) { return s.waitingWriters == 2; }));
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            lock.lockForRead();
            ++readersIn;
            lock.unlock();
        });
    ASSERT_TRUE(WaitFor(lock, [](const auto& s) { return s.waitingReaders == 3; }));

    lock.unlock();
    // This thread has given up its own hold, so a holdCount of -1 now can only belong to w1 or w2.
    // Which of them it is does not matter to the checks.
    ASSERT_TRUE(WaitFor(lock, [](const auto& s) { return s.holdCount == -1; }));
    SettleLockThreads();
    EXPECT_EQ(writersIn, 1);
    EXPECT_EQ(readersIn, 0);
    EXPECT_EQ(lock.state().waitingReaders, 3);
    EXPECT_EQ(lock.state().waitingWriters, 1);

    // The first writer leaves, the second finds release already set and passes straight through,
    // and the readers get their turn.
    release = true;
    w1.join();
    w2.join();
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(writersIn, 2);
    EXPECT_EQ(readersIn, 3);
    EXPECT_EQ(lock.state().holdCount, 0);
}

// Each further write lock by the same thread lowers holdCount by one, from 0 to -1 to -2, and each
// unlock raises it by one.
TEST(QReadWriteLockEx, RecursiveWriteNeedsAsManyUnlocks)
{
    QReadWriteLockEx lock(QReadWriteLockEx::Recursive);
    lock.lockForWrite();
    lock.lockForWrite();
    EXPECT_EQ(lock.state().holdCount, -2);
    lock.unlock();
    EXPECT_EQ(lock.state().holdCount, -1);
    std::atomic<bool> otherIn{false};
    std::thread other([&] {
        QReadLocker r(&lock);
        otherIn = true;
    });
    SettleLockThreads();
    EXPECT_FALSE(otherIn) << "the writer thread is cleared only by the last unlock";
    lock.lockForRead(); // still the writer: a nested read
    EXPECT_EQ(lock.state().writerNestedReads, 1);
    // Gives back the nested read; the unlock after it gives back the last write hold and lets the
    // other thread in.
    lock.unlock();
    lock.unlock();
    other.join();
    EXPECT_TRUE(otherIn);
}

TEST(QReadWriteLockEx, ScopedLockers)
{
    QReadWriteLockEx lock(QReadWriteLockEx::Recursive);
    {
        // A locker on a null pointer is allowed, and its unlock() does nothing.
        QReadLocker nothing(nullptr);
        nothing.unlock();
        QWriteLocker nothingEither(nullptr);
        nothingEither.unlock();
        EXPECT_EQ(nothing.readWriteLock(), nullptr);
    }
    {
        QWriteLocker w(&lock);
        EXPECT_EQ(w.readWriteLock(), &lock);
        QReadLocker r(&lock); // a writer that reads
        EXPECT_EQ(lock.state().writerNestedReads, 1);
        // The read has to be given back before the write, because the lock itself hands back
        // nested reads first.
        r.unlock();
        EXPECT_EQ(lock.state().writerNestedReads, 0);
        w.unlock();
        EXPECT_EQ(lock.state().holdCount, 0);
    } // released early: the destructors release nothing more
    EXPECT_EQ(lock.state().holdCount, 0);
    {
        // Two lockers in one thread are two holds, and each destructor gives back one.
        QReadLocker a(&lock);
        QReadLocker b(&lock);
        EXPECT_EQ(lock.state().holdCount, 2);
    }
    EXPECT_EQ(lock.state().holdCount, 0);
}

// More reading threads than the lock has reader slots: threads share slots,
// and a writer still waits for every one of them, then for nobody.
TEST(QReadWriteLockEx, WriterWaitsForEveryReaderOfManyThreads)
{
    QReadWriteLockEx lock(QReadWriteLockEx::Recursive);
    constexpr int kReaders = 70;
    std::atomic<int> in{0}, released{0};
    std::atomic<bool> release{false}, writerIn{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < kReaders; ++i)
        readers.emplace_back([&] {
            QReadLocker r(&lock);
            ++in;
            while (!release)
                std::this_thread::yield();
            EXPECT_FALSE(writerIn) << "the writer came in while a reader held the lock";
            // Counted before the unlock on purpose. A writer can enter as soon as the last hold is
            // gone, so counting afterwards could let it see 69 although the lock worked.
            ++released;
            r.unlock();
        });
    // No reader leaves before release is set, so all 70 must be inside at the same time.
    ASSERT_TRUE(WaitFor(lock, [](const auto& s) { return s.holdCount == kReaders; }));
    std::thread writer([&] {
        QWriteLocker w(&lock);
        writerIn = true;
        EXPECT_EQ(released.load(), kReaders) << "the writer came in before every reader had left";
    });
    ASSERT_TRUE(WaitFor(lock, [](const auto& s) { return s.waitingWriters == 1; }));
    SettleLockThreads();
    EXPECT_FALSE(writerIn);
    release = true;
    for (auto& t : readers)
        t.join();
    writer.join();
    EXPECT_TRUE(writerIn);
    EXPECT_EQ(lock.state().holdCount, 0);
    EXPECT_EQ(lock.state().waitingWriters, 0);
}

// One thread reading many locks at once (more than it keeps in its own
// table): each is re-entered past a waiting writer and released as often as
// it was taken.
TEST(QReadWriteLockEx, OneThreadReadsManyLocksAtOnce)
{
    constexpr int kLocks = 40;
    std::vector<std::unique_ptr<QReadWriteLockEx>> locks;
    for (int i = 0; i < kLocks; ++i) {
        // The vector holds pointers, so a lock keeps its address when the vector grows while locks
        // are already held.
        locks.emplace_back(new QReadWriteLockEx(QReadWriteLockEx::Recursive));
        locks.back()->lockForRead();
    }
    // Tries the first lock, the last one and two neighbours in between, while this thread goes on
    // holding all the others.
    for (int probe : {0, 15, 16, 39}) {
        QReadWriteLockEx& lock = *locks[size_t(probe)];
        std::atomic<bool> writerIn{false};
        std::thread writer([&] {
            lock.lockForWrite();
            writerIn = true;
            lock.unlock();
        });
        ASSERT_TRUE(WaitFor(lock, [](const auto& s) { return s.waitingWriters == 1; })) << probe;
        lock.lockForRead(); // re-entry: at once, although a writer waits
        EXPECT_EQ(lock.state().holdCount, 2) << probe;
        // Gives back the re-entry only. The first hold remains, so the writer must stay out until
        // the next unlock.
        lock.unlock();
        SettleLockThreads();
        EXPECT_FALSE(writerIn) << probe;
        lock.unlock();
        writer.join();
        EXPECT_TRUE(writerIn) << probe;
        EXPECT_EQ(lock.state().holdCount, 0) << probe;
        // Puts the lock back to one hold, because the final loop expects each of the 40 to have
        // exactly one.
        lock.lockForRead(); // taken again for the rest of the test
    }
    for (auto& lock : locks) {
        EXPECT_EQ(lock->state().holdCount, 1);
        lock->unlock();
        EXPECT_EQ(lock->state().holdCount, 0);
    }
}

// Misuse ends the process through the fatal-message path, logged at FATAL.
class QReadWriteLockExDeath : public ::testing::Test {
protected:
    // In this style the child runs the test program afresh instead of continuing from a bare fork,
    // which matters in a program that uses threads.
    void SetUp() override { ::testing::GTEST_FLAG(death_test_style) = "threadsafe"; }
    // Built from the environment alone, so the child that writes the log and the parent that reads
    // it arrive at the same directory.
    static QString Home()
    {
        return QString::fromLocal8Bit(qgetenv("KELO_TEST_ISOLATED_DIR")) + "/rwlock-death-home";
    }
    // Runs inside the child, before the misuse. It empties the directory so that the log holds
    // this run only, stores the directory in the settings and writes them out with sync(), and
    // then routes Qt's messages to the logger.
    static void Prepare()
    {
        QDir(Home()).removeRecursively();
        QDir().mkpath(Home());
        std::unique_ptr<QSettings> native(LoggerTestSupport::NewNativeStore());
        native->setValue("Core/HomeDir", Home());
        native->sync();
        qInstallMessageHandler(System::LogMessageHandler);
    }
    // A log that is missing or cannot be opened reads as empty, so the check on its text fails.
    static QByteArray Log()
    {
        QFile f(Home() + "/KeloMobile.log");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The child stored the setting outside its own memory, so it survives the child's exit and the
    // parent has to remove it.
    void TearDown() override
    {
        std::unique_ptr<QSettings> native(LoggerTestSupport::NewNativeStore());
        native->remove("Core/HomeDir");
        QDir(Home()).removeRecursively();
    }
};

// EXPECT_EXIT checks the exit code. The wording is checked in the log, since nothing else the
// child recorded in memory reaches the parent.
TEST_F(QReadWriteLockExDeath, UnlockOfAFreeLock)
{
    EXPECT_EXIT(
        {
            Prepare();
            QReadWriteLockEx lock(QReadWriteLockEx::Recursive);
            lock.unlock();
        },
        ::testing::ExitedWithCode(1), "");
    const QByteArray log = Log();
    EXPECT_TRUE(log.contains(" <FATAL> {Qt} ASSERT failure in QReadWriteLockEx::unlock(): "
                             "\"Cannot unlock an unlocked lock\", file "))
        << log.constData();
}

// The storage is aligned to 8 bytes, so storage + 1 is an odd address that no lock could have. No
// lock was built there either, so the locker must reject the pointer before it uses what it points
// to.
TEST_F(QReadWriteLockExDeath, MisalignedLockAddress)
{
    EXPECT_EXIT(
        {
            Prepare();
            alignas(8) char storage[16] = {};
            QReadLocker r(reinterpret_cast<QReadWriteLockEx*>(storage + 1));
        },
        ::testing::ExitedWithCode(1), "");
    // Has to be read before the second child starts, because that child's Prepare() deletes this
    // log.
    EXPECT_TRUE(Log().contains("ASSERT failure in QReadLocker: \"QReadWriteLockEx pointer is misaligned\""));
    EXPECT_EXIT(
        {
            Prepare();
            alignas(8) char storage[16] = {};
            QWriteLocker w(reinterpret_cast<QReadWriteLockEx*>(storage + 1));
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_TRUE(Log().contains("ASSERT failure in QWriteLocker: \"QReadWriteLockEx pointer is misaligned\""));
}

// Many threads reading, writing, re-entering and reading under their own write
// lock. Writers keep two plain counters equal; readers must never see them differ.
TEST(QReadWriteLockEx, Stress)
{
    QReadWriteLockEx lock(QReadWriteLockEx::Recursive);
    // Plain variables on purpose: the lock is their only protection, so a hole in it can show up
    // as a lost or half-done update.
    long a = 0, b = 0;
    std::atomic<int> torn{0};
    std::atomic<long> writes{0};
    auto body = [&](unsigned seed) {
        // The seeds 1 to 8 fix the choices each thread makes, though not how the threads
        // interleave.
        std::mt19937 rng(seed);
        for (int i = 0; i < 3000; ++i) {
            // About one round in four writes and the rest read. With 8 threads of 3000 rounds that
            // is roughly 6000 writes among 24000 rounds, so the exact number is counted in writes.
            switch (rng() % 4) {
            case 0: {
                QWriteLocker w(&lock);
                // Opens the window in which the counters differ, for example a = 5 and b = 4. The
                // writer's nested locks must see exactly that difference, while a reader let in
                // here would count as torn. The inner block gives back only its own holds, so ++b
                // is still protected.
                ++a;
                {
                    QWriteLocker again(&lock);
                    QReadLocker nested(&lock);
                    if (a != b + 1)
                        ++torn;
                }
                ++b;
                ++writes;
                break;
            }
            default: {
                QReadLocker r(&lock);
                // The second read must succeed even when a writer is already waiting; if it queued
                // behind that writer, each would wait for the other for ever.
                QReadLocker reentered(&lock);
                if (a != b)
                    ++torn;
                break;
            }
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 8; ++t)
        threads.emplace_back(body, t + 1);
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(torn, 0);
    // Both counters must match the number of writes, which shows that no increment was lost, and
    // the zero counters below show that every hold was given back.
    EXPECT_EQ(a, writes.load());
    EXPECT_EQ(b, writes.load());
    EXPECT_EQ(lock.state().holdCount, 0);
    EXPECT_EQ(lock.state().waitingReaders, 0);
    EXPECT_EQ(lock.state().waitingWriters, 0);
}

} // namespace
