#pragma once
// Shared set-up of the logger and lock-file tests: a temporary home folder
// entered as "HomeDir" of the native settings store, "/Additional.conf"
// written as raw text, and the debugger output captured.
#include "platform/debug_output.h"
#include "platform/registry.h"
#include "testkit/temp_files.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace LoggerTestSupport {

// The program's key in the registry's user scope, where the logger reads.
inline QSettings* NewNativeStore()
{
    return platform::Registry()
        ->OpenSettings(platform::RegistryScope::User, QStringLiteral("Corvale"), QStringLiteral("KeloMobile"))
        .release();
}

inline void WriteFile(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(testkit::WriteFile(path, bytes)) << path.toStdString();
}

using testkit::ReadFile;

// Keeps the lines written to the debugger output.
class DebugLines : public platform::IDebugOutput {
public:
    void Write(const std::u16string& text) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(text);
    }
    std::mutex mutex;
    std::vector<std::u16string> lines;
};

class HomeFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        std::unique_ptr<QSettings> native(NewNativeStore());
        native->remove(QStringLiteral("Logger"));
        native->setValue(QStringLiteral("Core/HomeDir"), home.path());
        native->sync();
    }

    void TearDown() override
    {
        std::unique_ptr<QSettings> native(NewNativeStore());
        native->remove(QStringLiteral("Core/HomeDir"));
        native->remove(QStringLiteral("Logger"));
        native->sync();
    }

    void WriteConf(const QByteArray& text) { WriteFile(home.path() + "/Additional.conf", text); }
    QString LogPath() const { return home.path() + "/KeloMobile.log"; }

    QTemporaryDir home;
    std::shared_ptr<DebugLines> debugOutput = std::make_shared<DebugLines>();
    std::vector<std::u16string>& debugLines = debugOutput->lines;
    platform::ScopedDebugOutput scopedDebugOutput{debugOutput};
};

// For tests whose statements run in a child process, so that the process-wide
// logger, its level switch and the process's exit are the child's own: a
// home folder at a fixed place (shared with the parent), which the child
// enters before its first log statement creates the logger.
template <class Base = ::testing::Test>
class ChildHomeFixture : public Base {
protected:
    void SetUp() override
    {
        ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
        QDir(ChildHome()).removeRecursively();
        QDir().mkpath(ChildHome());
    }
    void TearDown() override
    {
        std::unique_ptr<QSettings> native(NewNativeStore());
        native->remove(QStringLiteral("Core/HomeDir"));
        native->sync();
        QDir(ChildHome()).removeRecursively();
    }

    static QString ChildHome()
    {
        return QString::fromLocal8Bit(qgetenv("KELO_TEST_ISOLATED_DIR")) + "/logger-child-home";
    }
    static QString ChildLog() { return ChildHome() + "/KeloMobile.log"; }

    // Run first in the child: the process-wide logger will read this home
    // folder, and conf, when given, as its "/Additional.conf".
    static void EnterChildHome(const QByteArray& conf = QByteArray())
    {
        std::unique_ptr<QSettings> native(NewNativeStore());
        native->setValue(QStringLiteral("Core/HomeDir"), ChildHome());
        native->remove(QStringLiteral("Logger"));
        native->sync();
        if (!conf.isEmpty())
            WriteFile(ChildHome() + "/Additional.conf", conf);
    }
};

} // namespace LoggerTestSupport
