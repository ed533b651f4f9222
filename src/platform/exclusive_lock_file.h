#pragma once
// An exclusive, non-waiting lock held on a small file for as long as the
// object lives: the exclusion between processes that a single-instance test
// needs. The file is opened without following a symbolic link and must be a
// plain file of this user with no second name (it is given mode 0600); the lock (an open-file-description lock on bytes 0 to 3)
// is taken without waiting; it goes away with the process, however it ends.
#include <QString>

#include <cstddef>

namespace platform {

class ExclusiveLockFile {
public:
    ExclusiveLockFile() = default;
    ~ExclusiveLockFile();
    ExclusiveLockFile(const ExclusiveLockFile&) = delete;
    ExclusiveLockFile& operator=(const ExclusiveLockFile&) = delete;

    // Opens or creates the file, locks bytes 0 to 3 without waiting and writes
    // the stamp at offset 0, then flushes. False (nothing held) when the file
    // cannot be opened, is not a plain file of ours with one name, is locked by
    // someone else, or the stamp cannot be written.
    bool Acquire(const QString& path, const char* stamp, std::size_t stampSize);

    // Deletes the file (when the lock is held and the path still names the held
    // file), then unlocks and closes it.
    void ReleaseAndRemove();

    bool IsHeld() const { return fd_ >= 0; }

    // Why the last Acquire failed: another holder has the lock (a live
    // process: a lock dies with its process), or the file could not be made
    // ours (a folder that cannot be written, a full disk, a foreign file).
    enum class Failure { None, HeldByOther, CannotCreate };
    Failure LastFailure() const { return failure_; }
    // The system's reason for a CannotCreate failure ("Permission denied").
    const QString& FailureReason() const { return reason_; }
    // The system's error number (errno) of a CannotCreate failure; 0 when
    // the file opened but is not a plain file of this user with one name.
    int FailureError() const { return error_; }

private:
    void Close();
    bool Fail(Failure failure, int error, const QString& reason);
    bool SystemFailure(int error);

    int fd_ = -1;
    QString path_;
    Failure failure_ = Failure::None;
    QString reason_;
    int error_ = 0;
};

} // namespace platform
