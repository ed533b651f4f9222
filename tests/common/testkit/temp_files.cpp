/*
 * Writes and reads whole files for tests and keeps a scratch folder for them. The WriteFile
 * overloads reduce their container to a pointer and a length and meet in WriteBytes, which creates
 * the parent folders first. TempFolder turns relative names into paths below its folder and hands
 * them to the same functions, so a failed write comes back as an empty path.
 */
#include "testkit/temp_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace testkit {

namespace {

bool WriteBytes(const QString& path, const char* data, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = f.write(data, size) == size;
    // Closing flushes QFile's buffer. A short write can be accepted in full above and fail only
    // here, so the error is read after the close.
    f.close();
    return written && f.error() == QFileDevice::NoError;
}

} // namespace

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    return WriteBytes(path, bytes.constData(), bytes.size());
}

bool WriteFile(const QString& path, const std::string& bytes)
{
    return WriteBytes(path, bytes.data(), qint64(bytes.size()));
}

bool WriteFile(const QString& path, const std::vector<std::uint8_t>& bytes)
{
    return WriteBytes(path, reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// QTemporaryDir replaces the six X's with random characters, so tests running at once get separate
// folders.
TempFolder::TempFolder() : dir_(QDir::tempPath() + QStringLiteral("/kelo-test-XXXXXX")) {}

QString TempFolder::Write(const QString& relative, const QByteArray& bytes) const
{
    const QString path = Path(relative);
    return WriteFile(path, bytes) ? path : QString();
}

QString TempFolder::Write(const QString& relative, const std::string& bytes) const
{
    const QString path = Path(relative);
    return WriteFile(path, bytes) ? path : QString();
}

QString TempFolder::Write(const QString& relative, const std::vector<std::uint8_t>& bytes) const
{
    const QString path = Path(relative);
    return WriteFile(path, bytes) ? path : QString();
}

QString TempFolder::MakeFolder(const QString& relative) const
{
    const QString path = Path(relative);
    QDir().mkpath(path);
    return path;
}

} // namespace testkit
