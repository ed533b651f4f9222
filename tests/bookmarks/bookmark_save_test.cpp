// Saving a bookmark against a store that fails: a process killed in the
// middle of saves, a volume that takes no more bytes. And the order of
// bookmarks made at the same moment.
#include "BookmarksTestSupport.h"

#include "gui/Basic/ScreenFrame.h"
#include "shell/NotificationConsole.h"
#include "testkit/file_size_limit.h"

#include <QFile>
#include <QSignalSpy>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace BookmarksTest;

namespace bookmark_save_test {

class SaveTest : public ManagerFixture {
protected:
    void SetUp() override
    {
        BookmarksFixture::SetUp();
        Add(new EditFrameStub);
        console_ = Add(new Shell::NotificationConsole);
        manager_ = AddManager();
    }
    // A new bookmark of the place, saved under the name.
    Mine::Bookmark* Saved(int place, const QString& name)
    {
        manager_->AddAndEditBookmark(MakePlace(place));
        Mine::Bookmark* bookmark = Edited();
        if (bookmark) {
            bookmark->SetName(name);
            bookmark->Save();
        }
        return bookmark;
    }
    // The records of the settings files as they are on disk, by key: lines
    // "<city>\Bookmarks\<key>\StableString=<record>".
    std::map<QString, QString> OnDisk()
    {
        std::map<QString, QString> records;
        const QString tail = QStringLiteral("\\StableString=");
        for (const QString& path : env_.Registry().ApplicationSettingsFiles(platform::RegistryScope::User)) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& raw : file.readAll().split('\n')) {
                const QString line = QString::fromUtf8(raw).trimmed();
                const int at = line.indexOf(tail);
                if (at > 0)
                    records[line.left(at).section(QLatin1Char('\\'), -1)] = line.mid(at + tail.size());
            }
        }
        return records;
    }

    Shell::NotificationConsole* console_ = nullptr;
};

} // namespace bookmark_save_test

using namespace bookmark_save_test;

TEST_F(SaveTest, AKilledSaveLeavesTheStoredBookmarkWhole)
{
    Mine::Bookmark* bookmark = Saved(1, QStringLiteral("name 0"));
    ASSERT_TRUE(bookmark);
    Saved(2, QStringLiteral("another"));
    const QString key = bookmark->GetKey();
    ASSERT_EQ(OnDisk().size(), 2u);
    ASSERT_TRUE(OnDisk()[key].contains(QStringLiteral("|name 0|")));

    // A child process renames the bookmark over and over and is killed at
    // a moment spread over its saves; each time the store on disk holds
    // both bookmarks, each with one whole record.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> delayUs(0, 20000);
    for (int kill = 0; kill < 60; ++kill) {
        SCOPED_TRACE(kill);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 1;; ++i) {
                bookmark->SetName(QStringLiteral("name %1").arg(i));
                bookmark->Save();
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + delayUs(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        const std::map<QString, QString> records = OnDisk();
        ASSERT_EQ(records.size(), 2u);
        ASSERT_EQ(records.count(key), 1u);
        EXPECT_TRUE(records.at(key).startsWith(QStringLiteral("bookmark|") + key + QStringLiteral("|name ")))
            << records.at(key).toStdString();
    }
    // This process reads the store as the files hold it.
    Release(manager_);
    manager_ = AddManager();
    EXPECT_EQ(manager_->GetBookmarks().size(), 2);
}

TEST_F(SaveTest, ASaveTheVolumeCannotTakeTellsTheUserAndKeepsTheOldRecord)
{
    Mine::Bookmark* kept = Saved(1, QStringLiteral("kept"));
    ASSERT_TRUE(kept);
    const QString key = kept->GetKey();
    const std::map<QString, QString> before = OnDisk();
    ASSERT_EQ(before.size(), 1u);
    QSignalSpy told(console_, &Shell::NotificationConsole::SignalNewNotification);

    {
        testkit::FileSizeLimit full(16);
        // A new bookmark: not stored, so not listed either.
        EXPECT_FALSE(Saved(2, QStringLiteral("new")) == nullptr);
        // A renamed one: the store keeps its old name, and so does the list.
        kept->SetName(QStringLiteral("renamed"));
        kept->Save();
    }
    EXPECT_EQ(told.count(), 1); // the first message is shown, the second queued
    EXPECT_EQ(console_->ShownId(), 1);
    EXPECT_TRUE(console_->IsQueued(2));
    ASSERT_FALSE(told.isEmpty());
    EXPECT_EQ(told.first().at(0).toString(), QStringLiteral("The bookmark could not be saved."));
    EXPECT_EQ(OnDisk(), before);
    EXPECT_EQ(Names(), QStringList{"kept"});

    // Nothing of the failed saves reaches the files with a later write.
    Saved(3, QStringLiteral("later"));
    const std::map<QString, QString> after = OnDisk();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after.at(key), before.at(key));
    EXPECT_EQ(Names(), (QStringList{"later", "kept"}));
    Release(manager_);
    manager_ = AddManager();
    EXPECT_EQ(Names(), (QStringList{"later", "kept"}));
}

TEST_F(SaveTest, BookmarksMadeAtTheSameMomentListInOneOrder)
{
    // Forty records with one creation time, written in a shuffled order,
    // and two with other times around them.
    auto entry = Group();
    std::vector<int> keys;
    for (int i = 0; i < 40; ++i)
        keys.push_back(100 + i);
    std::shuffle(keys.begin(), keys.end(), std::mt19937(3));
    for (int k : keys)
        entry->SetString(QStringLiteral("%1/StableString").arg(k),
                         QStringLiteral("bookmark|%1|same %1|2000|bm_place|%1").arg(k));
    entry->SetString(QStringLiteral("99/StableString"), QStringLiteral("bookmark|99|newest|3000|bm_place|1"));
    entry->SetString(QStringLiteral("500/StableString"), QStringLiteral("bookmark|500|oldest|1000|bm_place|2"));
    entry->SetString(QStringLiteral("7/StableString"), QStringLiteral("bookmark|7|no time|x|bm_place|3"));
    entry->SetString(QStringLiteral("6/StableString"), QStringLiteral("bookmark|6|no time either|y|bm_place|4"));

    QStringList expected{"newest"};
    for (int i = 0; i < 40; ++i)
        expected << QStringLiteral("same %1").arg(100 + i); // by key text
    expected << "oldest" << "no time either" << "no time";
    EXPECT_EQ(Names(), expected);
    // And the same again from a manager that made some of them itself.
    Release(manager_);
    manager_ = AddManager();
    EXPECT_EQ(Names(), expected);
}
