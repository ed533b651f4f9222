#pragma once
// File status on a wide-character path and the error number it sets, for
// code written against the POSIX calls. Tests use real files.
#include <cstdint>

namespace platform {

struct FileStatus
{
    uint32_t size = 0;          // low 32 bits of the file size
    uint32_t reserved0 = 0;
    uint32_t mode = 0;          // 0x4000 folder, 0x8000 file, rwx bits for user, group, other
    int32_t accessTime = 0;     // seconds since 1970-01-01 UTC
    int32_t modificationTime = 0;
    int32_t changeTime = 0;     // the creation time
    uint16_t reserved1 = 0;
    uint16_t linkCount = 1;
    uint16_t reserved2[2] = { 0, 0 };
};

// 0 on success, -1 on failure (the error number is then set, except for a
// path with a wildcard, which fails at once).
int StatWide(const char16_t* path, FileStatus* status);
// The process-wide error number.
int* ErrnoLocation();

} // namespace platform
