#pragma once
// The lock file of the single-instance test: a small file in the home folder,
// stamped "lock" and locked on its first four bytes for the whole run. It is
// unlocked, closed and deleted when the owner is destroyed.
#include "platform/exclusive_lock_file.h"

#include <QString>

#include <memory>

namespace System {

class LockFile {
public:
    explicit LockFile(const QString& path);
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    const QString& Path() const { return path_; }
    bool IsHeld() const { return lock_.IsHeld(); }
    // A failed lock: true when another (live) instance holds it; false when
    // the file could not be created or written, for CreateFailure().
    bool IsHeldByOther() const { return lock_.LastFailure() == platform::ExclusiveLockFile::Failure::HeldByOther; }
    // The system's reason why the file could not be created or written.
    const QString& CreateFailure() const { return lock_.FailureReason(); }
    // Its error number (errno); 0 when a file of another kind or owner is
    // in the lock file's place.
    int CreateError() const { return lock_.FailureError(); }

private:
    QString path_;
    platform::ExclusiveLockFile lock_;
};

using LockFilePtr = std::unique_ptr<LockFile>;

// Creates the lock on the path; the owner is null only when allocation fails.
LockFilePtr CreateLockFile(const QString& path);

// True when the owner is null or its lock is not held.
bool IsLockFileFailed(const LockFilePtr& owner);

} // namespace System
