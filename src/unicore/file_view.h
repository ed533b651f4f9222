#pragma once
// The reading layer of the city data file: a shared read-only file handle,
// views (a window of offset and length) over it, three sequential readers,
// the compressed unsigned integer and the narrow and wide string encodings.
//
// Errors are std::runtime_error with fixed texts ("read beyond EOF",
// "invalid file view bounds", ...) and std::overflow_error ("integer
// overflow"). Every offset and length is checked in 64 bits: a view never
// reaches past the end of its file or its parent, and no sum wraps.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QString;

namespace unicore {

// Thread modes: Multy guards each positioned read of a shared handle,
// Single has no lock.
struct ThreadModeSingle {};
struct ThreadModeMulty {};

// How an opened file is read (see file_access_base):
// - handle: positioned reads of the handle; every change of the file is seen
//   (its size is asked of the handle each time);
// - fixed: positioned reads without a lock, the size taken once when opened;
// - mapped: copies from a read-only mapping of the whole file, the size taken
//   once when opened.
// fixed and mapped are for files that are never changed in place.
enum class file_open { handle, fixed, mapped };

namespace Private {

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
// stays inside the file. Writing into or truncating such an open file would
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

protected:
    uint32_t read_at_unlocked(uint64_t offset, void* buffer, uint32_t count);
    uint32_t read_mapped(uint64_t offset, void* buffer, uint32_t count) const;
    // True when the file does not change while open (fixed or mapped).
    bool fixed() const { return fixed_size_ != kUnknownSize; }

private:
    static constexpr uint64_t kUnknownSize = ~uint64_t(0);
    int fd_;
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

// A window of (offset, length) over a file; never owns bytes.
template <class File>
class file_view {
public:
    file_view() = default;
    // A view at an absolute offset: it must lie inside the file, else
    // "invalid file view bounds".
    file_view(const File& file, uint32_t offset, uint32_t length);
    // A sub-view at a relative offset: the start must lie strictly inside the
    // parent and the end must not pass the parent's end, else
    // "invalid file view bounds".
    file_view(const file_view& parent, uint32_t offset, uint32_t length);

    const File& file() const { return file_; }
    uint32_t offset() const { return offset_; }
    uint32_t length() const { return length_; }

    // Clipped read at a relative offset: min(count, length - offset) bytes,
    // nothing at or past the end.
    uint32_t read(uint32_t offset, void* buffer, uint32_t count) const;
    // Exact read at a relative offset, else "read beyond EOF".
    void read_exact(uint32_t offset, void* buffer, uint32_t count) const;
    // The view's length() bytes in the file's mapping, or null when the file
    // is not mapped. They stay valid while a copy of the file object lives.
    const uint8_t* data() const
    {
        const uint8_t* base = file_.data();
        return base ? base + offset_ : nullptr;
    }

private:
    File file_;
    uint32_t offset_ = 0;
    uint32_t length_ = 0;
};

using data_view = file_view<data_file>;

// The whole content of a view read once into memory.
template <class Mode>
class file_vector_shared {
public:
    file_vector_shared() : bytes_(std::make_shared<std::vector<uint8_t>>()) {}
    template <class File>
    explicit file_vector_shared(const file_view<File>& view)
        : bytes_(std::make_shared<std::vector<uint8_t>>(view.length()))
    {
        if (!bytes_->empty())
            view.read_exact(0, bytes_->data(), view.length());
    }
    explicit file_vector_shared(std::vector<uint8_t> bytes)
        : bytes_(std::make_shared<std::vector<uint8_t>>(std::move(bytes)))
    {
    }

    const uint8_t* data() const { return bytes_->data(); }
    uint32_t size() const { return static_cast<uint32_t>(bytes_->size()); }

private:
    std::shared_ptr<std::vector<uint8_t>> bytes_;
};

using memory_block = file_vector_shared<ThreadModeSingle>;

// Sequential readers. Each keeps an unsigned 32-bit position relative to the
// start of what it reads; read() is clipped, read_exact() raises
// "read beyond EOF" when fewer bytes came (the position has still advanced by
// what was read).

// A reference to a view (which must outlive the cursor) and a position.
class view_cursor {
public:
    explicit view_cursor(const data_view& view, uint32_t position = 0) : view_(view), pos_(position) {}
    uint32_t read(void* buffer, uint32_t count);
    void read_exact(void* buffer, uint32_t count);
    uint32_t position() const { return pos_; }
    uint32_t remaining() const { return pos_ < view_.length() ? view_.length() - pos_ : 0; }
    const data_view& view() const { return view_; }

private:
    const data_view& view_;
    uint32_t pos_;
};

// A view that carries its own position.
class view_stream {
public:
    view_stream() = default;
    explicit view_stream(const data_view& view, uint32_t position = 0) : view_(view), pos_(position) {}
    uint32_t read(void* buffer, uint32_t count);
    void read_exact(void* buffer, uint32_t count);
    uint32_t position() const { return pos_; }
    uint32_t remaining() const { return pos_ < view_.length() ? view_.length() - pos_ : 0; }
    const data_view& view() const { return view_; }

private:
    data_view view_;
    uint32_t pos_ = 0;
};

// A reference to an in-memory block and a position.
class memory_cursor {
public:
    explicit memory_cursor(const memory_block& block, uint32_t position = 0) : block_(block), pos_(position) {}
    uint32_t read(void* buffer, uint32_t count);
    void read_exact(void* buffer, uint32_t count);
    uint32_t position() const { return pos_; }
    uint32_t remaining() const { return pos_ < block_.size() ? block_.size() - pos_ : 0; }

private:
    const memory_block& block_;
    uint32_t pos_;
};

// The compressed unsigned integer: the count of leading one bits of the first
// byte gives the length (1 to 5 bytes for 32-bit values, 6 to 9 recognised
// only by the length function, 111111xx invalid).
unsigned CompressedIntegralSize(uint8_t first);
uint32_t DecodeCompressedIntegral(const uint8_t* bytes, unsigned n);

uint32_t ReadCompressedIntegral(view_cursor& reader);
uint32_t ReadCompressedIntegral(view_stream& reader);
uint32_t ReadCompressedIntegral(memory_cursor& reader);
// A compressed integer, L, then L 8-bit characters (no code page conversion).
std::string ReadSizedString(view_cursor& reader);
std::string ReadSizedString(view_stream& reader);
std::string ReadSizedString(memory_cursor& reader);
// The wide string format of the data file.
std::u16string ReadWideString(view_cursor& reader);
std::u16string ReadWideString(view_stream& reader);
std::u16string ReadWideString(memory_cursor& reader);

// Convenience forms: read from the start of a view, optionally reporting the
// position at which the value ended.
uint32_t ReadCompressedIntegral(const data_view& view, uint32_t* end = nullptr);
std::string ReadSizedString(const data_view& view, uint32_t* end = nullptr);
std::u16string ReadWideString(const data_view& view, uint32_t* end = nullptr);

extern template class file_read<ThreadModeSingle>;
extern template class file_read<ThreadModeMulty>;
extern template class file_view<file_read<ThreadModeSingle>>;
extern template class file_view<file_read<ThreadModeMulty>>;

} // namespace unicore
