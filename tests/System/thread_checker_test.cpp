// The thread-checker build's suppressions hide what the toolkit does between
// its own threads, never a race in our code that runs on a pool thread: a
// deliberately racy pool job, run in a child process with the suppressions,
// must be reported. Only meaningful in the thread-checker build.
#include <QByteArray>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "System/HandOver.h"

namespace {

// Written by a pool job and by the test thread with nothing ordering them.
int g_unguarded = 0;

__attribute__((noinline)) void WriteFromThePool()
{
    g_unguarded = 1;
}

TEST(ThreadChecker, RaceInAPoolJobIsReported)
{
#ifndef KELO_THREAD_CHECKER
    GTEST_SKIP() << "not the thread-checker build";
#else
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KELO_RACE_HELPER", "1");
    env.insert("TSAN_OPTIONS", "suppressions=" KELO_SOURCE_DIR "/scripts/tsan.supp:exitcode=0");
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QFileInfo("/proc/self/exe").canonicalFilePath(), {"--gtest_filter=ThreadCheckerHelper.RacyPoolJob"});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray out = child.readAll();
    EXPECT_TRUE(out.contains("RACE HELPER RAN")) << out.constData();
    EXPECT_TRUE(out.contains("WARNING: ThreadSanitizer: data race")) << out.constData();
    EXPECT_TRUE(out.contains("WriteFromThePool")) << out.constData();
#endif
}

// CTest gives every test of the thread-checker build the suppressions.
TEST(ThreadChecker, TestsRunWithTheSuppressions)
{
#ifndef KELO_THREAD_CHECKER
    GTEST_SKIP() << "not the thread-checker build";
#else
    EXPECT_TRUE(qgetenv("TSAN_OPTIONS").contains("suppressions=" KELO_SOURCE_DIR "/scripts/tsan.supp"))
        << "run through CTest, which sets TSAN_OPTIONS";
#endif
}

TEST(ThreadCheckerHelper, RacyPoolJob)
{
    if (qgetenv("KELO_RACE_HELPER").isEmpty())
        return; // only the child process of the test above races
    QThreadPool::globalInstance()->start([] { WriteFromThePool(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    g_unguarded = 2;
    QThreadPool::globalInstance()->waitForDone();
    std::printf("RACE HELPER RAN %d\n", g_unguarded);
    std::fflush(stdout);
}

} // namespace
