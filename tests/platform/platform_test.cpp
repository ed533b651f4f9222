#include "platform/debug_output.h"
#include "platform/exclusive_lock_file.h"
#include "platform/home_dir.h"
#include "platform/module_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(ModulePath, NamesTheRunningProgram)
{
    EXPECT_EQ(platform::ModuleFilePath(), QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    EXPECT_EQ(platform::ModuleDir(), QFileInfo(platform::ModuleFilePath()).absolutePath());
}

TEST(DebugOutput, SinkReceivesTheTextUnchangedAndCanBeRestored)
{
    std::u16string got;
    platform::DebugOutputSink previous =
        platform::SetDebugOutputSink([&](const std::u16string& text) { got += text; });
    platform::DebugOutput(u"12:\u044F\n");
    EXPECT_EQ(got, std::u16string(u"12:\u044F\n"));
    platform::DebugOutputSink mine = platform::SetDebugOutputSink(previous);
    EXPECT_TRUE(static_cast<bool>(mine));
}

TEST(DefaultHomeDir, IsCreatedUnderTheUserDataFolder)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path() + "/deeper/share"));
    const QString home = platform::DefaultHomeDir();
    qputenv("XDG_DATA_HOME", saved);
    EXPECT_EQ(home, QDir::toNativeSeparators(data.path() + "/deeper/share/KeloMobile"));
    EXPECT_TRUE(QFileInfo(home).isDir());
    EXPECT_TRUE(QFileInfo(home).isAbsolute());
}

TEST(ExclusiveLockFile, HoldsExcludesAndReleases)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/.lock";
    platform::ExclusiveLockFile a, b;
    ASSERT_TRUE(a.Acquire(path, "lock", 4));
    EXPECT_TRUE(a.IsHeld());
    EXPECT_FALSE(b.Acquire(path, "LOCK", 4));
    EXPECT_FALSE(b.IsHeld());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("lock"));
    a.ReleaseAndRemove();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(b.Acquire(path, "lock", 4));
}

} // namespace
