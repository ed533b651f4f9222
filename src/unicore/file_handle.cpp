/*
 * Opens files read-only and serves positioned reads, either from the descriptor or from a shared
 * mapping of the file. open_read_only yields a descriptor, file_access_base takes it over and
 * settles in its constructor how it is read, and file_read forwards to that object or raises an
 * error when it holds none. Mappings are looked up in one process-wide registry, under its lock.
 * The free page functions only pass advice to the kernel about address ranges and change no bytes.
 */
#include "unicore/file_handle.h"

#include "unicore/read_errors.h"

#include <QFile>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <vector>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace unicore {

namespace Private {

// Owns one mapped range: dropping the last shared pointer unmaps it. Copying is deleted because
// two owners would unmap the same addresses twice.
class file_mapping {
public:
    file_mapping(const uint8_t* bytes, size_t size, dev_t device, ino_t inode)
        : bytes(bytes), size(size), device(device), inode(inode)
    {
    }
    ~file_mapping() { ::munmap(const_cast<uint8_t*>(bytes), size); }
    file_mapping(const file_mapping&) = delete;
    file_mapping& operator=(const file_mapping&) = delete;

    const uint8_t* const bytes;
    const size_t size;
    const dev_t device;
    const ino_t inode;
};

namespace {

// The mappings alive in this process and the one kept after its last user.
// Only opening a file takes the lock; reads never do.
struct mapping_registry {
    std::mutex mutex;
    // Weak, so that the registry does not keep mappings alive; expired entries are swept out by
    // the next map_file call.
    std::vector<std::weak_ptr<const file_mapping>> live;
    // Replaced at the next mapped opening, which unmaps the former one if no file object still
    // uses it.
    std::shared_ptr<const file_mapping> kept;
};

mapping_registry& registry()
{
    static mapping_registry* r = new mapping_registry; // outlives every static file object
    return *r;
}

// Returns null when mmap fails, and the caller then reads through the descriptor. The size must
// not be zero, since mmap refuses an empty range.
std::shared_ptr<const file_mapping> map_file(int fd, const struct stat& st)
{
    const size_t size = static_cast<size_t>(st.st_size);
    mapping_registry& r = registry();
    // Held over both the search and the mmap, so that two threads opening the same file at once
    // end up with one mapping.
    std::lock_guard<std::mutex> lock(r.mutex);
    std::shared_ptr<const file_mapping> found;
    auto out = r.live.begin();
    // Search and cleanup in one pass: living entries move down to out. Of [A, expired, C], C moves
    // to the second slot and the erase drops the third.
    for (auto it = r.live.begin(); it != r.live.end(); ++it) {
        std::shared_ptr<const file_mapping> m = it->lock();
        if (!m)
            continue;
        // The size is compared too, because a mapping covers just the length the file had when it
        // was made.
        if (!found && m->device == st.st_dev && m->inode == st.st_ino && m->size == size)
            found = m;
        if (out != it)
            *out = std::move(*it);
        ++out;
    }
    r.live.erase(out, r.live.end());
    if (!found) {
        void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED)
            return nullptr;
        // A page the readers touch is read in alone, without the pages around
        // it: the kernel maps the whole cached block a page sits in, so pages
        // read ahead in large blocks would count to the process by the
        // megabyte where a list reads a few rows.
        ::madvise(p, size, MADV_RANDOM);
        found = std::make_shared<const file_mapping>(static_cast<const uint8_t*>(p), size, st.st_dev, st.st_ino);
        r.live.push_back(found);
    }
    r.kept = found;
    return found;
}

} // namespace

file_access_base::file_access_base(int fd, file_open how) : fd_(fd)
{
    if (fd_ < 0)
        throw std::runtime_error(msg_invalid_handle);
    // fixed_size_ stays unknown here, which makes fixed() false and size() ask the descriptor each
    // time.
    if (how == file_open::handle)
        return;
    struct stat st;
    if (::fstat(fd_, &st) != 0 || st.st_size < 0)
        return; // sizes are asked of the handle, and fail there
    // Set before mapping is tried: if that fails, the file still counts as fixed and is read with
    // pread, without a lock.
    fixed_size_ = static_cast<uint64_t>(st.st_size);
    if (how == file_open::mapped && S_ISREG(st.st_mode) && st.st_size > 0
        && static_cast<uint64_t>(st.st_size) <= std::numeric_limits<size_t>::max()) {
        mapping_ = map_file(fd_, st);
        if (mapping_)
            map_ = mapping_->bytes;
    }
}

// A mapping stays valid after its descriptor is closed, so the registry can keep one beyond this
// object.
file_access_base::~file_access_base()
{
    ::close(fd_);
}

// The mapping's pages go first, because the kernel does not drop cached pages that are still
// mapped. The zero length given to posix_fadvise means up to the end of the file.
void file_access_base::release_pages() const
{
    // The mapping starts on a page and covers its last page whole.
    if (map_)
        ::madvise(const_cast<uint8_t*>(map_), mapping_->size, MADV_DONTNEED);
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
}

uint64_t file_access_base::size() const
{
    if (fixed_size_ != kUnknownSize)
        return fixed_size_;
    struct stat st;
    if (::fstat(fd_, &st) != 0 || st.st_size < 0)
        throw std::runtime_error(msg_file_size_failed);
    return static_cast<uint64_t>(st.st_size);
}

uint32_t file_access_base::read_at(uint64_t offset, void* buffer, uint32_t count)
{
    return read_at_unlocked(offset, buffer, count);
}

uint32_t file_access_base::read_mapped(uint64_t offset, void* buffer, uint32_t count) const
{
    // The same refusal as a positioned read of the handle gives.
    if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
        throw std::runtime_error(msg_cannot_seek);
    // Also keeps the subtraction below from wrapping.
    if (offset >= fixed_size_)
        return 0;
    // With a size of 1000, offset 900 and count 200, this copies 100 bytes.
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, fixed_size_ - offset));
    std::memcpy(buffer, map_ + offset, n);
    return n;
}

uint32_t file_access_base::read_at_unlocked(uint64_t offset, void* buffer, uint32_t count)
{
    if (map_)
        return read_mapped(offset, buffer, count);
    if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
        throw std::runtime_error(msg_cannot_seek);
    uint32_t done = 0;
    while (done < count) {
        // pread may return less than asked: if 60 of 100 bytes come, the next turn asks for 40 at
        // offset + 60. It moves no shared file position.
        const ssize_t got = ::pread(fd_, static_cast<char*>(buffer) + done, count - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error(msg_cannot_read);
        }
        if (got == 0)
            break;
        done += static_cast<uint32_t>(got);
    }
    return done;
}

int open_read_only(const std::u16string& path)
{
    const QString name = QString::fromUtf16(path.data(), static_cast<int>(path.size()));
    const QByteArray native = QFile::encodeName(name);
    int fd = -1;
    int error = 0;
    // The system call takes a C string, so a name with a NUL inside would be cut short and could
    // open another file.
    if (!native.isEmpty() && native.indexOf('\0') < 0) {
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        error = errno;
    } else {
        error = ENOENT;
    }
    if (fd >= 0) {
        struct stat st;
        // Opening a directory read-only succeeds on Linux, so it has to be refused here.
        if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            error = ::fstat(fd, &st) != 0 ? errno : EISDIR;
            ::close(fd);
            fd = -1;
        } else {
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
        }
    }
    if (fd < 0) {
        qWarning("file_read_win32 failed. File \"%s\", Last error %d", qUtf8Printable(name), error);
        throw std::runtime_error(msg_invalid_handle);
    }
    return fd;
}

namespace {

// The callers' masks need a power of two, which a page size is.
uintptr_t PageSize()
{
    static const uintptr_t page = [] {
        const long size = ::sysconf(_SC_PAGESIZE);
        return size > 0 ? static_cast<uintptr_t>(size) : uintptr_t(4096);
    }();
    return page;
}

} // namespace

// Rounds the start up and the end down, so that pages shared with neighbouring bytes stay. With
// 4096-byte pages, bytes at address 8292 and length 10000, it releases 12288 to 16384 and returns
// bytes + 8092.
const uint8_t* release_mapped_pages(const uint8_t* bytes, uint64_t length)
{
    const uintptr_t page = PageSize();
    if (!bytes || length == 0)
        return bytes;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(bytes) + page - 1) & ~(page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(bytes) + length) & ~(page - 1);
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    // A range within one page rounds its end down to before its start; the result must not go
    // backwards.
    if (to <= reinterpret_cast<uintptr_t>(bytes))
        return bytes;
    return bytes + (to - reinterpret_cast<uintptr_t>(bytes));
}

void read_ahead_mapped_pages(const uint8_t* bytes, uint64_t length)
{
    const uintptr_t page = PageSize();
    if (!bytes || length == 0)
        return;
    // madvise needs a page-aligned start, so this rounds down; the kernel rounds the length up
    // itself.
    const uintptr_t from = reinterpret_cast<uintptr_t>(bytes) & ~(page - 1);
    const uintptr_t to = reinterpret_cast<uintptr_t>(bytes) + length;
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_WILLNEED);
}

void map_in_mapped_pages(const uint8_t* bytes, uint64_t length)
{
#ifndef MADV_POPULATE_READ
    // For system headers that lack the name. A kernel that does not know the advice returns an
    // error, which is ignored below.
    constexpr int MADV_POPULATE_READ = 22; // Linux 5.14
#endif
    const uintptr_t page = PageSize();
    if (!bytes || length == 0)
        return;
    const uintptr_t from = reinterpret_cast<uintptr_t>(bytes) & ~(page - 1);
    const uintptr_t to = reinterpret_cast<uintptr_t>(bytes) + length;
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_READ);
}

} // namespace Private

template <class Mode>
void file_read<Mode>::release_pages() const
{
    if (access_)
        access_->release_pages();
}

template <class Mode>
uint64_t file_read<Mode>::file_size() const
{
    if (!access_)
        throw std::runtime_error(msg_file_size_failed);
    return access_->size();
}

template <class Mode>
uint32_t file_read<Mode>::read_at(uint64_t offset, void* buffer, uint32_t count) const
{
    // Comes before the access check, so an empty read succeeds even on an object that has no file.
    if (count == 0)
        return 0;
    if (!access_)
        throw std::runtime_error(msg_cannot_read);
    return access_->read_at(offset, buffer, count);
}

template <class Mode>
void file_read<Mode>::read_exact_at(uint64_t offset, void* buffer, uint32_t count) const
{
    // When this throws, the buffer may already hold the bytes that were read.
    if (read_at(offset, buffer, count) != count)
        throw std::runtime_error(msg_read_beyond_eof);
}

// The header declares these instantiations extern, so they have to be defined here.
template class file_read<ThreadModeSingle>;
template class file_read<ThreadModeMulty>;

} // namespace unicore
