// libFuzzer target: arbitrary bytes read as a settings file, the three ways
// the program reads one: the theme and keyboard "conf" reader (every typed
// value decoded), the check that drops the undecodable typed values of an
// INI file, and then the toolkit's own INI reader on what the check left
// (as the user's Additional.conf and the registry's files are read).
// Refusals are fine; crashes, sanitizer reports, hangs and large allocations
// (a typed value the check let through) are findings.
#include "core/SettingsFormat.h"
#include "unicore/stored_variant.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>

namespace {

QString WorkFolder()
{
    static QTemporaryDir dir;
    return dir.path();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 0x100000)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));

    // The conf reader.
    {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QSettings::SettingsMap map;
        SettingsFormat::ReadFile(buffer, map);
    }
    // The bytes as one typed value of either version.
    {
        QVariant v;
        unicore::DecodeStoredVariant(bytes, QDataStream::Qt_4_0, v);
        unicore::DecodeStoredVariant(bytes, QDataStream::Qt_5_6, v);
    }
    // The check, then the toolkit's INI reader on what is left: a new name
    // each time, so that no cached file answers.
    QByteArray cleaned = bytes;
    QStringList skipped;
    unicore::DropUndecodableIniValues(cleaned, skipped);
    static unsigned long counter = 0;
    const QString path = WorkFolder() + QStringLiteral("/f%1.ini").arg(++counter);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(cleaned) != cleaned.size())
            return 0;
    }
    {
        QSettings settings(path, QSettings::IniFormat);
        for (const QString& key : settings.allKeys())
            settings.value(key);
    }
    QFile::remove(path);
    return 0;
}
