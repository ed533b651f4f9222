// The named event and the instance socket across processes.
#include "platform/instance_window.h"
#include "platform/named_event.h"
#include "platform/runtime_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

// The process number keeps test runs going on at the same time from meeting in one event or
// socket.
std::string UniqueName(const char* base)
{
    return std::string(base) + "-" + std::to_string(getpid());
}

TEST(NamedEvent, EventsAreScopedToTheRuntimeFolderInUse)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* folder : {"one", "two", "open"}) {
        ASSERT_TRUE(QDir().mkpath(dir.filePath(folder)));
        QFile::setPermissions(dir.filePath(folder), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Same as the other two folders, but users outside the group may also read and enter it.
    QFile::setPermissions(dir.filePath("open"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                   | QFile::ReadOther | QFile::ExeOther);
    const std::string name = UniqueName("ScopedEventTest");
    // Lives outside the scopes below, so the event stays open while the runtime folder in use
    // changes.
    platform::NamedEvent first;
    {
        platform::ScopedRuntimeFolder one(platform::MakeFixedRuntimeFolder(dir.filePath("one").toStdString()));
        EXPECT_EQ(platform::RuntimeFolder()->UserRuntimeFolder(), dir.filePath("one").toStdString());
        ASSERT_TRUE(first.Create(name.c_str()));
        ASSERT_TRUE(first.Set());
    }
    {
        platform::ScopedRuntimeFolder two(platform::MakeFixedRuntimeFolder(dir.filePath("two").toStdString()));
        platform::NamedEvent other;
        // The name is the same but the folder is not, so there is nothing to open.
        EXPECT_FALSE(other.Open(name.c_str()));
    }
    {
        // A folder others may enter is no private folder.
        platform::ScopedRuntimeFolder open(platform::MakeFixedRuntimeFolder(dir.filePath("open").toStdString()));
        EXPECT_EQ(platform::RuntimeFolder()->UserRuntimeFolder(), std::string());
    }
    platform::ScopedRuntimeFolder one(platform::MakeFixedRuntimeFolder(dir.filePath("one").toStdString()));
    platform::NamedEvent again;
    // A new override with the same path leads back to the first event, still set because its
    // creator has not closed it.
    ASSERT_TRUE(again.Open(name.c_str()));
    EXPECT_TRUE(again.IsSet());
}

TEST(NamedEvent, AnotherProcessSetsWhatThisOneWaitsFor)
{
    // Built before the fork, since getpid in the child would give another name.
    const std::string name = UniqueName("NamedEventTest");
    platform::NamedEvent event;
    ASSERT_TRUE(event.Create(name.c_str()));
    EXPECT_TRUE(event.IsCreator());
    EXPECT_FALSE(event.IsSet());
    EXPECT_FALSE(event.Wait(10));

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::NamedEvent other;
        // Opened, not created: the creator's state is kept.
        const bool ok = other.Open(name.c_str()) && !other.IsCreator() && !other.IsSet() && other.Set();
        // _exit skips destructors and exit handlers. The child therefore does not close its copy
        // of the creator's event, and does not run the cleanup of static objects such as the one
        // that removes the temporary user folders. The exit code carries the child's result.
        _exit(ok ? 0 : 1);
    }
    // Returns as soon as the child sets the event; the long limit matters only when the child
    // fails.
    EXPECT_TRUE(event.Wait(20000));
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Manual reset: it stays set until reset.
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Reset());
    EXPECT_FALSE(event.IsSet());

    // A second Create while the creator lives opens the same event.
    platform::NamedEvent again;
    // Create succeeds for an existing event too; IsCreator tells the two cases apart.
    ASSERT_TRUE(again.Create(name.c_str()));
    EXPECT_FALSE(again.IsCreator());
    again.Set();
    EXPECT_TRUE(event.IsSet());

    // The creator's close removes the name.
    again.Close();
    event.Close();
    platform::NamedEvent late;
    EXPECT_FALSE(late.Open(name.c_str()));
}

TEST(NamedEvent, EventLeftByADeadCreatorIsReplaced)
{
    const std::string name = UniqueName("NamedEventStale");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::NamedEvent event;
        const bool ok = event.Create(name.c_str()) && event.Set();
        _exit(ok ? 0 : 1); // leaves without closing: the object stays behind, set
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    platform::NamedEvent stale;
    // Open accepts what the dead process left, including its set state. Only Create below replaces
    // it.
    ASSERT_TRUE(stale.Open(name.c_str()));
    EXPECT_TRUE(stale.IsSet());
    stale.Close();

    platform::NamedEvent fresh;
    ASSERT_TRUE(fresh.Create(name.c_str()));
    EXPECT_TRUE(fresh.IsCreator());
    // The old event was set, so an unset one shows that its state was not taken over.
    EXPECT_FALSE(fresh.IsSet());
}

TEST(InstanceWindow, RaiseReachesTheListenerAndAnswersWhetherAWindowMatched)
{
    const std::string cls = UniqueName("InstanceTest");
    // Nobody listens yet, so the answer is false.
    EXPECT_FALSE(platform::RaiseInstanceWindow(cls.c_str(), "KELO", 200));

    platform::InstanceWindowServer server;
    ASSERT_TRUE(server.Listen(cls.c_str()));
    // A second listener for the same class is refused while the first lives.
    platform::InstanceWindowServer second;
    EXPECT_FALSE(second.Listen(cls.c_str()));

    // Atomic because the test thread writes it while the serving thread reads it.
    std::atomic<bool> stop(false);
    std::vector<std::string> titles;
    // RaiseInstanceWindow waits for the listener's answer, so the requests must be served on
    // another thread. The callback's result travels back as that answer.
    std::thread serving([&]() {
        while (!stop) {
            server.ServePending([&titles](const std::string& title) {
                titles.push_back(title);
                return title == "KELO" || title.empty();
            });
            usleep(2000);
        }
    });
    EXPECT_TRUE(platform::RaiseInstanceWindow(cls.c_str(), "KELO", 5000));
    EXPECT_FALSE(platform::RaiseInstanceWindow(cls.c_str(), "Other", 5000));
    EXPECT_TRUE(platform::RaiseInstanceWindow(cls.c_str(), "", 5000));
    stop = true;
    // The titles have no lock of their own; they may be read only after the serving thread has
    // ended.
    serving.join();
    EXPECT_THAT(titles, ::testing::ElementsAre("KELO", "Other", ""));

    // Once the listener has closed, another may listen.
    server.Close();
    EXPECT_FALSE(platform::RaiseInstanceWindow(cls.c_str(), "KELO", 200));
    // A server that was refused earlier can be used again for a new try.
    EXPECT_TRUE(second.Listen(cls.c_str()));
}

} // namespace
