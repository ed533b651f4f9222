#pragma once
// Shared set-up of the logger and lock-file tests: a temporary home folder
// entered as "HomeDir" of the native settings store, "/Additional.conf"
// written as raw text, and the debugger output captured.
#include "platform/debug_output.h"
#include "platform/registry.h"
#include "testkit/temp_files.h"

#include <QByteArray>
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

} // namespace LoggerTestSupport
