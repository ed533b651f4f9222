/*
 * Builds a POSIX-like status record from Qt's file information. StatWide fills a local record and
 * copies it out only on success, so a failed call leaves the caller's record unchanged.
 */
#include "platform/file_status.h"

#include <QDateTime>
#include <QFileInfo>
#include <QString>

#include <atomic>
#include <climits>

namespace platform {
namespace {

int g_errorNumber = 0;

// Error codes of the file lookup, as the handheld's platform reported them.
const int kFileNotFound = 2;
const int kPathNotFound = 3;

int32_t Seconds(const QDateTime& time)
{
    if (!time.isValid())
        return 0;
    const qint64 s = time.toSecsSinceEpoch();
    // Times outside the signed 32-bit range, such as those after January 2038, become 0, which
    // StatWide treats as unknown for access and creation times.
    if (s > INT32_MAX || s < INT32_MIN)
        return 0;
    return static_cast<int32_t>(s);
}

} // namespace

int StatWide(const char16_t* path, FileStatus* status)
{
    if (!path || !status)
        return -1;
    const QString name = QString::fromUtf16(path);
    if (name.contains(QLatin1Char('?')) || name.contains(QLatin1Char('*')))
        return -1;
    const QFileInfo info(name);
    // An existing parent folder gives 2, a missing one 3.
    if (name.isEmpty() || !info.exists()) {
        *ErrnoLocation() = QFileInfo::exists(info.absolutePath()) ? kFileNotFound : kPathNotFound;
        return -1;
    }

    FileStatus s;
    // Sizes wrap at 4 GiB: a 5 GiB file reports 1 GiB.
    s.size = static_cast<uint32_t>(static_cast<quint64>(info.size()) & 0xFFFFFFFFu);
    s.modificationTime = Seconds(info.lastModified());
    s.accessTime = Seconds(info.lastRead());
    if (s.accessTime == 0)
        s.accessTime = s.modificationTime;
    s.changeTime = Seconds(info.birthTime());
    if (s.changeTime == 0)
        s.changeTime = s.modificationTime;

    uint32_t mode = info.isDir() ? (0x4000u | 0x0040u) : 0x8000u;
    mode |= 0x0100u;
    if (info.permission(QFile::WriteOwner))
        mode |= 0x0080u;
    // Execute permission for files follows the name's suffix, not the permission bits on disk.
    if (info.suffix().compare(QLatin1String("exe"), Qt::CaseInsensitive) == 0 && !info.isDir())
        mode |= 0x0040u;
    const uint32_t user = mode & 0x01C0u;
    // Copies the user's bits to group and other: a writable plain file goes from 0x8180 to 0x81B6.
    mode |= (user >> 3) | (user >> 6);
    s.mode = mode;
    *status = s;
    return 0;
}

int* ErrnoLocation()
{
    return &g_errorNumber;
}

} // namespace platform
