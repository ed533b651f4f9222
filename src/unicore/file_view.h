#pragma once
// Views over the shared file handle: a window of offset and length (over a
// mapped file, a pointer into the mapping and a length) that
// never reaches past the end of its file or its parent (every offset and
// length is checked in 64 bits, no sum wraps), and a view's content read once
// into memory.
#include "unicore/file_handle.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace unicore {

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
    // is not mapped. They stay valid while a copy of the file object lives
    // (the view holds one).
    const uint8_t* data() const { return bytes_; }

private:
    File file_;
    const uint8_t* bytes_ = nullptr; // into the mapping, when the file is mapped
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

extern template class file_view<file_read<ThreadModeSingle>>;
extern template class file_view<file_read<ThreadModeMulty>>;

} // namespace unicore
