/*
 * Serves one block as a file, clamping seeks and reads to its length so that positions fit the
 * signed 32-bit interface.
 */
#include "engine/foundation/map_block_read_file.h"

namespace vxe {
namespace vxl {

CMapBlockReadFile::CMapBlockReadFile(const unicore::data_view& block, const stringw& name)
    : fileName_(name), length_(block.length()), block_(block)
{
    // Sizes and positions of engine files are signed 32-bit.
    if (length_ > static_cast<uint32_t>(INT32_MAX))
        length_ = static_cast<uint32_t>(INT32_MAX);
}

int32_t CMapBlockReadFile::read(void* buffer, uint32_t sizeToRead)
{
    if (sizeToRead == 0 || pos_ >= length_)
        return 0;
    uint32_t count = sizeToRead;
    // Subtracting avoids an overflow of pos_ + count; at position 8 of 10, a request for 5 gives
    // 2.
    if (count > length_ - pos_)
        count = length_ - pos_;
    const uint32_t got = block_.read(pos_, buffer, count);
    // Moved only after the read, so an exception leaves the position unchanged.
    pos_ += got;
    return static_cast<int32_t>(got);
}

bool CMapBlockReadFile::seek(int32_t finalPos, bool relativeMovement)
{
    // Summed in 64 bits, then clamped: from 90 of 100, +20 ends at 100 and -200 at 0.
    int64_t target = relativeMovement ? static_cast<int64_t>(pos_) + finalPos : finalPos;
    if (target < 0)
        target = 0;
    if (target > length_)
        target = length_;
    pos_ = static_cast<uint32_t>(target);
    return true;
}

} // namespace vxl
} // namespace vxe
