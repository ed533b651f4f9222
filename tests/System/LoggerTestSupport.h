#pragma once
// Shared set-up of the logger and lock-file tests: a temporary home folder
// entered as "HomeDir" of the native settings store, "/Additional.conf"
// written as raw text, and the debugger output captured.
#include "platform/debug_output.h"

#include <QByteArray>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace LoggerTestSupport {

inline QSettings* NewNativeStore()
{
    return new QSettings(QStringLiteral("Corvale"), QStringLiteral("KeloMobile"));
}

inline void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

inline QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

class HomeFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        std::unique_ptr<QSettings> native(NewNativeStore());
        native->remove(QStringLiteral("Logger"));
        native->setValue(QStringLiteral("Core/HomeDir"), home.path());
        native->sync();
        previousSink = platform::SetDebugOutputSink(
            [this](const std::u16string& line) { debugLines.push_back(line); });
    }

    void TearDown() override
    {
        platform::SetDebugOutputSink(previousSink);
        std::unique_ptr<QSettings> native(NewNativeStore());
        native->remove(QStringLiteral("Core/HomeDir"));
        native->remove(QStringLiteral("Logger"));
        native->sync();
    }

    void WriteConf(const QByteArray& text) { WriteFile(home.path() + "/Additional.conf", text); }
    QString LogPath() const { return home.path() + "/KeloMobile.log"; }

    QTemporaryDir home;
    std::vector<std::u16string> debugLines;
    platform::DebugOutputSink previousSink;
};

} // namespace LoggerTestSupport
