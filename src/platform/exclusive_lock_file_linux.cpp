#include "platform/exclusive_lock_file.h"

#include <QFile>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

bool LockRange(int fd, short type)
{
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 4;
    fl.l_pid = 0;
    int rc;
    do {
        rc = ::fcntl(fd, F_OFD_SETLK, &fl);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

// True when the path still names the file open on fd (a holder that is
// leaving deletes the file; a lock on the deleted file would exclude nobody).
bool SameFile(int fd, const QByteArray& path)
{
    struct stat a, b;
    if (::fstat(fd, &a) != 0 || ::lstat(path.constData(), &b) != 0)
        return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Only a plain file of our own, with no other name, is ours to stamp: a hard
// link planted at the path would have its target's first bytes written over.
bool OwnPlainFile(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid())
        return false;
    return (st.st_mode & 07777) == 0600 || ::fchmod(fd, 0600) == 0;
}

// Reserves the file's first `size` bytes on the disk (the file system's own
// allocation, never an emulation that writes zeros); false with errno set when
// the file system refused it or cannot do it.
bool ReserveBlocks(int fd, std::size_t size)
{
    if (size == 0)
        return true;
    int rc;
    do {
        rc = ::fallocate(fd, 0, 0, off_t(size));
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

QString SystemReason(int error)
{
    return qt_error_string(error);
}

} // namespace

ExclusiveLockFile::~ExclusiveLockFile()
{
    ReleaseAndRemove();
}

bool ExclusiveLockFile::Fail(Failure failure, int error, const QString& reason)
{
    failure_ = failure;
    error_ = error;
    reason_ = reason;
    return false;
}

bool ExclusiveLockFile::SystemFailure(int error)
{
    return Fail(Failure::CannotCreate, error, SystemReason(error));
}

bool ExclusiveLockFile::Acquire(const QString& path, const char* stamp, std::size_t stampSize)
{
    ReleaseAndRemove();
    failure_ = Failure::None;
    error_ = 0;
    reason_.clear();
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty())
        return Fail(Failure::CannotCreate, ENOENT, QStringLiteral("No file name"));
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd;
        do {
            fd = ::open(native.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return SystemFailure(errno);
        if (!OwnPlainFile(fd)) {
            ::close(fd);
            return Fail(Failure::CannotCreate, 0, QStringLiteral("Not a plain file of this user"));
        }
        if (!LockRange(fd, F_WRLCK)) {
            const int error = errno;
            ::close(fd);
            if (error == EAGAIN || error == EACCES)
                return Fail(Failure::HeldByOther, 0, QString());
            return SystemFailure(error);
        }
        if (!SameFile(fd, native)) {
            // The previous holder deleted the file between our open and lock.
            ::close(fd);
            continue;
        }
        // A full disk may take the bytes and refuse them only when they are
        // written out. Where the file system can reserve the stamp's blocks
        // beforehand, a full disk or quota refuses the reservation at once;
        // elsewhere the bytes are written out before the start goes on (which
        // waits for the disk's journal, often for tens of milliseconds).
        const bool reserved = ReserveBlocks(fd, stampSize);
        if (!reserved && (errno == ENOSPC || errno == EDQUOT)) {
            const int error = errno;
            ::close(fd);
            return SystemFailure(error);
        }
        const ssize_t written = ::pwrite(fd, stamp, stampSize, 0);
        if (written < 0) {
            const int error = errno;
            ::close(fd);
            return SystemFailure(error);
        }
        if (!reserved && ::fsync(fd) != 0 && (errno == ENOSPC || errno == EDQUOT || errno == EIO)) {
            const int error = errno;
            ::close(fd);
            return SystemFailure(error);
        }
        fd_ = fd;
        path_ = path;
        return true;
    }
    return Fail(Failure::HeldByOther, 0, QString());
}

void ExclusiveLockFile::ReleaseAndRemove()
{
    if (fd_ < 0)
        return;
    // The path is deleted only while it still names the held file: once it was
    // deleted or replaced, it may name the lock of a later instance.
    const QByteArray native = QFile::encodeName(path_);
    if (SameFile(fd_, native))
        ::unlink(native.constData());
    LockRange(fd_, F_UNLCK);
    Close();
}

void ExclusiveLockFile::Close()
{
    ::close(fd_);
    fd_ = -1;
    path_.clear();
}

} // namespace platform
