#include "System/LockFile.h"

#include <new>

namespace System {

LockFile::LockFile(const QString& path)
    : path_(path)
{
    static const char kStamp[4] = {'l', 'o', 'c', 'k'};
    lock_.Acquire(path_, kStamp, sizeof kStamp);
}

LockFile::~LockFile()
{
    // Only a held lock deletes its file: a failed one never touches the file of
    // the instance that holds it.
    lock_.ReleaseAndRemove();
}

LockFilePtr CreateLockFile(const QString& path)
{
    return LockFilePtr(new (std::nothrow) LockFile(path));
}

bool IsLockFileFailed(const LockFilePtr& owner)
{
    return !owner || !owner->IsHeld();
}

} // namespace System
