#include "unicore/file_view.h"

#include "unicore/read_errors.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace unicore {

template <class File>
file_view<File>::file_view(const File& file, uint32_t offset, uint32_t length)
    : file_(file), offset_(offset), length_(length)
{
    if (uint64_t(offset) + length > file.file_size())
        throw std::runtime_error(msg_invalid_bounds);
    if (const uint8_t* base = file.data())
        bytes_ = base + offset;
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
        throw std::runtime_error(msg_invalid_bounds);
    offset_ = parent.offset_ + offset;
    length_ = length;
    if (parent.bytes_)
        bytes_ = parent.bytes_ + offset;
}

template <class File>
uint32_t file_view<File>::read(uint32_t offset, void* buffer, uint32_t count) const
{
    if (offset >= length_)
        return 0;
    const uint32_t n = std::min(count, length_ - offset);
    if (bytes_) {
        if (n != 0)
            std::memcpy(buffer, bytes_ + offset, n);
        return n;
    }
    return file_.read_at(uint64_t(offset_) + offset, buffer, n);
}

template <class File>
void file_view<File>::read_exact(uint32_t offset, void* buffer, uint32_t count) const
{
    if (read(offset, buffer, count) != count)
        throw std::runtime_error(msg_read_beyond_eof);
}

template class file_view<file_read<ThreadModeSingle>>;
template class file_view<file_read<ThreadModeMulty>>;

} // namespace unicore
