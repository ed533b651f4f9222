#pragma once
// Shared helpers of the toolkit tests: packed resource files made by the
// real resource compiler, and a temporary folder that outlives them.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace GuiTest {

// A picture of one colour as the bytes of a PNG file.
inline QByteArray PngBytes(QSize size, QColor color)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// One entry of a pack: its path inside the pack and its bytes; lang is the
// "lang" attribute of its resource group (empty: none).
struct PackEntry {
    PackEntry(const QString& p, const QByteArray& b, const QString& l = QString()) : path(p), bytes(b), lang(l) {}
    QString path;
    QByteArray bytes;
    QString lang;
};

// Runs the resource compiler in binary mode, format version 1, over the
// entries and returns the pack's path inside dir ("" on failure).
inline QString MakePack(const QTemporaryDir& dir, const QString& name, const QList<PackEntry>& entries,
                        const QStringList& extraArgs = QStringList())
{
    const QString source = dir.path() + QLatin1Char('/') + name + QStringLiteral(".src");
    QDir().mkpath(source);
    QMap<QString, QStringList> groups;
    int n = 0;
    for (const PackEntry& entry : entries) {
        const QString stored = QStringLiteral("f%1.bin").arg(n++);
        QFile file(source + QLatin1Char('/') + stored);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(entry.bytes);
        groups[entry.lang].append(QStringLiteral("<file alias=\"%1\">%2</file>").arg(entry.path.mid(1), stored));
    }
    QString qrc = QStringLiteral("<RCC>\n");
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        qrc += it.key().isEmpty() ? QStringLiteral("<qresource prefix=\"/\">\n")
                                  : QStringLiteral("<qresource prefix=\"/\" lang=\"%1\">\n").arg(it.key());
        qrc += it.value().join(QLatin1Char('\n'));
        qrc += QStringLiteral("\n</qresource>\n");
    }
    qrc += QStringLiteral("</RCC>\n");
    const QString qrcPath = source + QStringLiteral("/pack.qrc");
    QFile qrcFile(qrcPath);
    if (!qrcFile.open(QIODevice::WriteOnly))
        return QString();
    qrcFile.write(qrc.toUtf8());
    qrcFile.close();
    const QString out = dir.path() + QLatin1Char('/') + name;
    QStringList args{QStringLiteral("--binary"), QStringLiteral("--format-version"), QStringLiteral("1")};
    args += extraArgs;
    args += {QStringLiteral("-o"), out, qrcPath};
    QProcess rcc;
    rcc.start(QStringLiteral(KELO_RCC), args);
    if (!rcc.waitForFinished(60000) || rcc.exitCode() != 0) {
        ADD_FAILURE() << "rcc failed: " << rcc.readAllStandardError().toStdString();
        return QString();
    }
    return out;
}

inline QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

} // namespace GuiTest

#include "System/ComponentBase.h"
#include "core/ISettings.h"
#include "core/Theme.h"
#include "testkit/settings_stub.h"

#include <QSettings>

namespace GuiTest {

// A settings component that serves only the theme: kind 3 opens a group of
// the test's theme tree, which is also made the current theme.
class ThemeSettings : public testkit::ThemeEntrySettings {
public:
    // The machine-wide values come from the same tree (input devices).
    explicit ThemeSettings(const Core::ThemePtr& theme) : ThemeEntrySettings(theme, {EntryTheme, EntrySystem}) {}
};

// Installs a theme made of keys ("fonts/Title/sizePx" = 12) for the life of
// the object, with a settings component that serves it, and takes both away
// again.
class ScopedTheme {
public:
    explicit ScopedTheme(const QSettings::SettingsMap& keys) : ScopedTheme(Core::ThemePtr(new Core::Theme(keys))) {}
    explicit ScopedTheme(const Core::ThemePtr& theme) : theme_(theme)
    {
        Core::Theme::SetCurrent(theme_);
        settings_ = new ThemeSettings(theme_);
        holder_ = System::NVComponentBase::Register(settings_);
    }
    ~ScopedTheme()
    {
        holder_.reset();
        Core::Theme::SetCurrent(Core::ThemePtr());
    }
    ThemeSettings* Settings() const { return settings_; }

private:
    Core::ThemePtr theme_;
    ThemeSettings* settings_ = nullptr;
    System::ComponentHolderPtr holder_;
};

} // namespace GuiTest
