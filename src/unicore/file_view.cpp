#include "unicore/file_view.h"

#include <QFile>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace unicore {

namespace {
const char kReadBeyondEof[] = "read beyond EOF";
const char kInvalidBounds[] = "invalid file view bounds";
const char kInvalidCompressed[] = "invalid compressed integral format";
const char kOverflow[] = "integer overflow";
const char kInvalidWide[] = "invalid wide string format";
} // namespace

namespace Private {

file_access_base::file_access_base(int fd, file_open how) : fd_(fd)
{
    if (fd_ < 0)
        throw std::runtime_error("invalid handle");
    if (how == file_open::handle)
        return;
    struct stat st;
    if (::fstat(fd_, &st) != 0 || st.st_size < 0)
        return; // sizes are asked of the handle, and fail there
    fixed_size_ = static_cast<uint64_t>(st.st_size);
    if (how == file_open::mapped && S_ISREG(st.st_mode) && st.st_size > 0
        && static_cast<uint64_t>(st.st_size) <= std::numeric_limits<size_t>::max()) {
        void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd_, 0);
        if (p != MAP_FAILED) {
            ::madvise(p, static_cast<size_t>(st.st_size), MADV_RANDOM);
            map_ = static_cast<const uint8_t*>(p);
        }
    }
}

file_access_base::~file_access_base()
{
    if (map_)
        ::munmap(const_cast<uint8_t*>(map_), static_cast<size_t>(fixed_size_));
    ::close(fd_);
}

uint64_t file_access_base::size() const
{
    if (fixed_size_ != kUnknownSize)
        return fixed_size_;
    struct stat st;
    if (::fstat(fd_, &st) != 0 || st.st_size < 0)
        throw std::runtime_error("file_size() failed");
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
        throw std::runtime_error("can't seek");
    if (offset >= fixed_size_)
        return 0;
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, fixed_size_ - offset));
    std::memcpy(buffer, map_ + offset, n);
    return n;
}

uint32_t file_access_base::read_at_unlocked(uint64_t offset, void* buffer, uint32_t count)
{
    if (map_)
        return read_mapped(offset, buffer, count);
    if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
        throw std::runtime_error("can't seek");
    uint32_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd_, static_cast<char*>(buffer) + done, count - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("can't read data");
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
    if (!native.isEmpty() && native.indexOf('\0') < 0) {
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        error = errno;
    } else {
        error = ENOENT;
    }
    if (fd >= 0) {
        struct stat st;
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
        throw std::runtime_error("invalid handle");
    }
    return fd;
}

} // namespace Private

template <class Mode>
uint64_t file_read<Mode>::file_size() const
{
    if (!access_)
        throw std::runtime_error("file_size() failed");
    return access_->size();
}

template <class Mode>
uint32_t file_read<Mode>::read_at(uint64_t offset, void* buffer, uint32_t count) const
{
    if (count == 0)
        return 0;
    if (!access_)
        throw std::runtime_error("can't read data");
    return access_->read_at(offset, buffer, count);
}

template <class Mode>
void file_read<Mode>::read_exact_at(uint64_t offset, void* buffer, uint32_t count) const
{
    if (read_at(offset, buffer, count) != count)
        throw std::runtime_error(kReadBeyondEof);
}

template <class File>
file_view<File>::file_view(const File& file, uint32_t offset, uint32_t length)
    : file_(file), offset_(offset), length_(length)
{
    if (uint64_t(offset) + length > file.file_size())
        throw std::runtime_error(kInvalidBounds);
}

template <class File>
file_view<File>::file_view(const file_view& parent, uint32_t offset, uint32_t length)
    : file_(parent.file_)
{
    // The start lies strictly inside the parent and the end does not pass it.
    // The absolute start must also fit the 32-bit offset field: a parent that
    // reaches past 4 GiB cannot hand out a window starting beyond that mark.
    if (offset >= parent.length_ || uint64_t(offset) + length > parent.length_
        || uint64_t(parent.offset_) + offset > UINT32_MAX)
        throw std::runtime_error(kInvalidBounds);
    offset_ = parent.offset_ + offset;
    length_ = length;
}

template <class File>
uint32_t file_view<File>::read(uint32_t offset, void* buffer, uint32_t count) const
{
    if (offset >= length_)
        return 0;
    const uint32_t n = std::min(count, length_ - offset);
    return file_.read_at(uint64_t(offset_) + offset, buffer, n);
}

template <class File>
void file_view<File>::read_exact(uint32_t offset, void* buffer, uint32_t count) const
{
    if (read(offset, buffer, count) != count)
        throw std::runtime_error(kReadBeyondEof);
}

template class file_read<ThreadModeSingle>;
template class file_read<ThreadModeMulty>;
template class file_view<file_read<ThreadModeSingle>>;
template class file_view<file_read<ThreadModeMulty>>;

// Readers.

uint32_t view_cursor::read(void* buffer, uint32_t count)
{
    const uint32_t n = view_.read(pos_, buffer, count);
    pos_ += n;
    return n;
}

void view_cursor::read_exact(void* buffer, uint32_t count)
{
    if (read(buffer, count) != count)
        throw std::runtime_error(kReadBeyondEof);
}

uint32_t view_stream::read(void* buffer, uint32_t count)
{
    const uint32_t n = view_.read(pos_, buffer, count);
    pos_ += n;
    return n;
}

void view_stream::read_exact(void* buffer, uint32_t count)
{
    if (read(buffer, count) != count)
        throw std::runtime_error(kReadBeyondEof);
}

uint32_t memory_cursor::read(void* buffer, uint32_t count)
{
    const uint32_t n = std::min(count, remaining());
    if (n != 0)
        std::memcpy(buffer, block_.data() + pos_, n);
    pos_ += n;
    return n;
}

void memory_cursor::read_exact(void* buffer, uint32_t count)
{
    if (read(buffer, count) != count)
        throw std::runtime_error(kReadBeyondEof);
}

// Encodings.

unsigned CompressedIntegralSize(uint8_t first)
{
    if ((first & 0x80) == 0)
        return 1;
    if ((first & 0xC0) == 0x80)
        return 2;
    if ((first & 0xE0) == 0xC0)
        return 3;
    if ((first & 0xF0) == 0xE0)
        return 4;
    if ((first & 0xF8) == 0xF0)
        return 5;
    if ((first & 0xFC) == 0xF8)
        return 6 + (first & 0x03);
    throw std::runtime_error(kInvalidCompressed);
}

uint32_t DecodeCompressedIntegral(const uint8_t* bytes, unsigned n)
{
    if (n == 0)
        throw std::runtime_error(kInvalidCompressed);
    if (n == 1)
        return bytes[0];
    if (n > 5)
        throw std::overflow_error(kOverflow);
    uint32_t value = bytes[0] & ((1u << (8 - n)) - 1);
    if (n == 5 && value != 0)
        throw std::overflow_error(kOverflow);
    for (unsigned i = 1; i < n; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

namespace {

template <class Reader>
uint32_t readCompressed(Reader& r)
{
    uint8_t bytes[5];
    r.read_exact(bytes, 1);
    const unsigned n = CompressedIntegralSize(bytes[0]);
    if (n == 1)
        return bytes[0];
    if (n > 5)
        throw std::overflow_error(kOverflow);
    r.read_exact(bytes + 1, n - 1);
    return DecodeCompressedIntegral(bytes, n);
}

template <class Reader>
std::string readSized(Reader& r)
{
    const uint32_t length = readCompressed(r);
    if (length == 0)
        return std::string();
    // Never allocate more than the reader can still give.
    if (length > r.remaining())
        throw std::runtime_error(kReadBeyondEof);
    std::string text(length, '\0');
    r.read_exact(&text[0], length);
    return text;
}

template <class Reader>
std::u16string readWide(Reader& r)
{
    const uint32_t total = readCompressed(r);
    if (total == 0)
        return std::u16string();
    const uint64_t end = uint64_t(r.position()) + total;
    const uint32_t count = readCompressed(r);
    if (count < 1 || count > total)
        throw std::runtime_error(kInvalidWide);
    if (count > r.remaining())
        throw std::runtime_error(kReadBeyondEof);

    std::vector<uint8_t> low(count);
    r.read_exact(low.data(), count);
    std::u16string text(count, u'\0');
    for (uint32_t i = 0; i < count; ++i)
        text[i] = low[i];

    if (r.position() < end) {
        const uint32_t tableSize = readCompressed(r);
        if (tableSize == 0)
            throw std::runtime_error(kInvalidWide);
        if (tableSize > r.remaining())
            throw std::runtime_error(kReadBeyondEof);
        uint8_t small[64];
        std::vector<uint8_t> large;
        uint8_t* table = small;
        if (tableSize > sizeof small) {
            large.resize(tableSize);
            table = large.data();
        }
        r.read_exact(table, tableSize);

        uint32_t done = 0;
        while (done < count) {
            const uint32_t x = readCompressed(r);
            const uint32_t index = x % tableSize;
            uint32_t run = x / tableSize;
            const uint32_t left = count - done;
            if (run == 0)
                run = left;
            else if (run > left)
                throw std::runtime_error(kInvalidWide);
            if (table[index] != 0) {
                const char16_t high = static_cast<char16_t>(table[index] << 8);
                for (uint32_t i = done; i < done + run; ++i)
                    text[i] = static_cast<char16_t>(text[i] | high);
            }
            done += run;
        }
    }
    if (r.position() != end)
        throw std::runtime_error(kInvalidWide);
    return text;
}

} // namespace

uint32_t ReadCompressedIntegral(view_cursor& reader) { return readCompressed(reader); }
uint32_t ReadCompressedIntegral(view_stream& reader) { return readCompressed(reader); }
uint32_t ReadCompressedIntegral(memory_cursor& reader) { return readCompressed(reader); }
std::string ReadSizedString(view_cursor& reader) { return readSized(reader); }
std::string ReadSizedString(view_stream& reader) { return readSized(reader); }
std::string ReadSizedString(memory_cursor& reader) { return readSized(reader); }
std::u16string ReadWideString(view_cursor& reader) { return readWide(reader); }
std::u16string ReadWideString(view_stream& reader) { return readWide(reader); }
std::u16string ReadWideString(memory_cursor& reader) { return readWide(reader); }

uint32_t ReadCompressedIntegral(const data_view& view, uint32_t* end)
{
    view_cursor cursor(view);
    const uint32_t value = readCompressed(cursor);
    if (end)
        *end = cursor.position();
    return value;
}

std::string ReadSizedString(const data_view& view, uint32_t* end)
{
    view_cursor cursor(view);
    std::string value = readSized(cursor);
    if (end)
        *end = cursor.position();
    return value;
}

std::u16string ReadWideString(const data_view& view, uint32_t* end)
{
    view_cursor cursor(view);
    std::u16string value = readWide(cursor);
    if (end)
        *end = cursor.position();
    return value;
}

} // namespace unicore
