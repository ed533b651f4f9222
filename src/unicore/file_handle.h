#pragma once
// The shared read-only file handle: one open platform file per opened file,
// shared by every copy of the file object and every view made from it.
//
// Errors are std::runtime_error with the texts of unicore/read_errors.h.
// Offsets are checked in 64 bits.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace unicore {

// Thread modes: Multy guards each positioned read of a shared handle,
// Single has no lock.
struct ThreadModeSingle {};
struct ThreadModeMulty {};

// How an opened file is read (see file_access_base):
// - handle: positioned reads of the handle; every change of the file is seen
//   (its size is asked of the handle each time);
// - fixed: positioned reads without a lock, the size taken once when opened;
// - mapped: views point into a read-only mapping of the whole file, the size
//   taken once when opened; every object opened on the same file shares one
//   mapping.
// fixed and mapped are for files that are never changed in place.
enum class file_open { handle, fixed, mapped };

namespace Private {

// A read-only mapping of a whole file, shared by every object opened on that
// file (one device and inode of one size) while any of them lives. The
// mapping of the file opened last is kept after its objects are gone, so
// that closing and opening the same city again finds its pages mapped: a
// fresh mapping costs a page fault at every page first touched, far more
// than the few reads that opening a city makes.
class file_mapping;

// The open platform file. One per opened file, shared by every file object
// and view made from it; destruction closes the handle.
//
// Files opened with file_open::fixed or file_open::mapped rest on one rule
// that every writer of the city data files keeps: a data file is never
// changed in place. An update writes a new file beside the old one and
// renames it over the old name; the open file keeps the old bytes (the handle
// and a mapping hold the old inode) until it is closed, and the next opening
// sees the new file. So the size is taken once when the file is opened, reads
// of several threads need no lock (positioned reads and copies from a
// mapping do not share a file position), and a view checked against the size
// stays inside the file. An object opened later on the same name after such
// a rename gets the new file and its own mapping (a mapping is found again
// by device, inode and size, and a mapped inode is never reused). Writing into or truncating such an open file would
// change what its readers see under their checks, and end a mapped reader
// with SIGBUS. A file that cannot be mapped (an empty file, a special file)
// is read through the handle. Files opened with file_open::handle see every
// change of the file.
class file_access_base {
public:
    // Takes ownership of an open descriptor; a negative one raises
    // "invalid handle".
    explicit file_access_base(int fd, file_open how = file_open::handle);
    virtual ~file_access_base();
    file_access_base(const file_access_base&) = delete;
    file_access_base& operator=(const file_access_base&) = delete;

    uint64_t size() const;
    // Reads up to count bytes at the absolute offset; fewer at the end.
    virtual uint32_t read_at(uint64_t offset, void* buffer, uint32_t count);
    // The whole file's bytes (size() of them) when it is mapped, else null.
    const uint8_t* data() const { return map_; }
    // Gives back every page of the file after a pass over all of it: the
    // mapping's pages leave the process's resident set and the file's clean
    // pages leave the system's file cache, so that readers afterwards bring
    // in only the pages they touch, one by one (the cache would otherwise
    // hold the file in blocks as large as its writer left them, and a touch
    // maps a whole block). What is read again comes back from the file,
    // unchanged: such a file is never changed in place.
    void release_pages() const;

protected:
    uint32_t read_at_unlocked(uint64_t offset, void* buffer, uint32_t count);
    uint32_t read_mapped(uint64_t offset, void* buffer, uint32_t count) const;
    // True when the file does not change while open (fixed or mapped).
    bool fixed() const { return fixed_size_ != kUnknownSize; }

private:
    static constexpr uint64_t kUnknownSize = ~uint64_t(0);
    int fd_;
    std::shared_ptr<const file_mapping> mapping_;
    const uint8_t* map_ = nullptr;
    uint64_t fixed_size_ = kUnknownSize;
};

template <class Mode>
class file_access;

template <>
class file_access<ThreadModeSingle> : public file_access_base {
public:
    using file_access_base::file_access_base;
};

template <>
class file_access<ThreadModeMulty> : public file_access_base {
public:
    using file_access_base::file_access_base;
    uint32_t read_at(uint64_t offset, void* buffer, uint32_t count) override
    {
        // A file that does not change is read from every thread at once;
        // only the reads of a changing file are taken in turn.
        if (fixed())
            return read_at_unlocked(offset, buffer, count);
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return read_at_unlocked(offset, buffer, count);
    }

private:
    std::recursive_mutex mutex_;
};

// Gives back the whole pages of a file mapping inside [bytes, bytes + length)
// (bytes from a mapped file's data()): they leave the process's resident
// set and come back from the file when read again, unchanged, because a
// mapped file is never changed in place. For a pass over a whole file, such
// as its checksum, whose pages would otherwise stay counted to the process.
// Returns where the part not given back at the end starts: the start of the
// last page, which the range covers only in part (bytes + length when the
// range ends on a page boundary), so that a pass giving back its pages
// stretch by stretch starts its next stretch there and leaves none behind.
const uint8_t* release_mapped_pages(const uint8_t* bytes, uint64_t length);

// Starts reading the pages of a file mapping inside [bytes, bytes + length)
// from storage in large requests, without waiting for them: a mapping reads
// a touched page alone, which a pass over a whole file not yet cached would
// pay page by page.
void read_ahead_mapped_pages(const uint8_t* bytes, uint64_t length);

// Maps the pages of a file mapping inside [bytes, bytes + length) into the
// process at once, reading what is not cached yet: a pass that reads every
// byte would otherwise take one fault per page, since the mapping reads a
// touched page alone. Does nothing where the system cannot (the pass then
// faults page by page, as before).
void map_in_mapped_pages(const uint8_t* bytes, uint64_t length);

// Opens a UTF-16 path read-only; logs the warning and rethrows on failure.
int open_read_only(const std::u16string& path);

} // namespace Private

// The file object: a copyable handle sharing one access object.
template <class Mode>
class file_read {
public:
    file_read() = default;
    explicit file_read(const std::u16string& path, file_open how = file_open::handle)
        : access_(std::make_shared<Private::file_access<Mode>>(Private::open_read_only(path),
                                                                how))
    {
    }
    virtual ~file_read() = default;
    file_read(const file_read&) = default;
    file_read& operator=(const file_read&) = default;

    bool is_open() const { return access_ != nullptr; }
    // The file's size; a failed query raises "file_size() failed".
    uint64_t file_size() const;
    // Clipped read at an absolute offset: returns the bytes read.
    uint32_t read_at(uint64_t offset, void* buffer, uint32_t count) const;
    // Exact read at an absolute offset: fewer bytes raise "read beyond EOF".
    void read_exact_at(uint64_t offset, void* buffer, uint32_t count) const;
    // The file's bytes when it is mapped (file_size() of them), else null.
    const uint8_t* data() const { return access_ ? access_->data() : nullptr; }
    // See file_access_base::release_pages; for a file opened fixed or mapped.
    void release_pages() const;

private:
    std::shared_ptr<Private::file_access<Mode>> access_;
};

// The names under which the rest of the system knows the open file and the
// file object.
namespace Private {
template <class Mode>
using file_access_win32 = file_access<Mode>;
} // namespace Private
template <class Mode>
using file_read_win32 = file_read<Mode>;

// The file object of the city data file and the other shared data files.
using data_file = file_read<ThreadModeMulty>;

extern template class file_read<ThreadModeSingle>;
extern template class file_read<ThreadModeMulty>;

} // namespace unicore
