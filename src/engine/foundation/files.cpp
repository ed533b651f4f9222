/*
 * Provides readable and writable files over a disk stream, a block of memory and a window of
 * another file. Reading and seeking work with a position kept between calls, while readAt takes
 * its own offset and leaves that position alone. Disk files are opened in the constructor, and the
 * factory functions turn a failed opening into null. Sizes and positions are signed 32-bit, so
 * sums are made in 64 bits and cut to the file or block before any transfer.
 */
#include "engine/foundation/files.h"

#include <cstring>
#include <string>

#include <sys/stat.h>
#include <cerrno>
#include <unistd.h>

#include "engine/foundation/engine_log.h"
#include "unicore/text_conv.h"

namespace vxe {
namespace vxl {

FILE* openFileByWideName(const stringw& fileName, const char* mode)
{
    if (fileName.empty())
        return nullptr;
    // fopen takes bytes, so the UTF-16 name is converted to UTF-8 first.
    const std::string path = unicore::Utf16ToUtf8(std::u16string(fileName.c_str()));
    if (path.empty())
        return nullptr;
    return std::fopen(path.c_str(), mode);
}

namespace {
// Size of an open file; false when it does not fit a signed 32-bit size.
bool measure(FILE* f, int32_t& size)
{
    struct stat st {};
    // Only regular files pass: fopen can succeed on a directory or a pipe, which have no usable
    // size.
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (fseeko(f, 0, SEEK_END) != 0)
        return false;
    const off_t end = ftello(f);
    if (end < 0 || end > INT32_MAX)
        return false;
    size = static_cast<int32_t>(end);
    // Back to the start, since measuring left the stream at its end.
    return fseeko(f, 0, SEEK_SET) == 0;
}
} // namespace

// ---------------------------------------------------------------- CReadFile

CReadFile::CReadFile(const stringw& fileName) : fileName_(fileName) { openFile(); }

CReadFile::~CReadFile()
{
    if (file_)
        std::fclose(file_);
}

void CReadFile::openFile()
{
    if (fileName_.empty()) {
        file_ = nullptr;
        return;
    }
    file_ = openFileByWideName(fileName_, "rb");
    // A file that cannot be measured is closed and counts as not opened, so fileSize_ can be
    // relied on whenever file_ is set.
    if (file_ && !measure(file_, fileSize_)) {
        std::fclose(file_);
        file_ = nullptr;
    }
    // Kept for reads at an offset, which never touch the stream.
    descriptor_ = file_ ? fileno(file_) : -1;
    if (!file_) {
        stringw line(u"openFile() failed: ");
        line.append(fileName_);
        EngineLog::writeWide(line.c_str(), LogLevel::information);
    }
}

int32_t CReadFile::read(void* buffer, uint32_t sizeToRead)
{
    if (!file_)
        return 0;
    return static_cast<int32_t>(std::fread(buffer, 1, sizeToRead, file_));
}

// Returns -1 when the file is not open and 0 for an offset outside it, otherwise the bytes read,
// which may be fewer than asked.
int32_t CReadFile::readAt(int64_t offset, void* buffer, uint32_t sizeToRead)
{
    const int fd = descriptor_;
    if (fd < 0)
        return -1;
    if (offset < 0 || offset >= fileSize_)
        return 0;
    // The file's size when it was opened bounds what is read.
    uint64_t want = sizeToRead;
    // With a size of 100 and offset 90, a request for 20 is cut to 10.
    if (want > static_cast<uint64_t>(fileSize_ - offset))
        want = static_cast<uint64_t>(fileSize_ - offset);
    auto* to = static_cast<uint8_t*>(buffer);
    uint64_t got = 0;
    while (got < want) {
        // pread leaves the descriptor's own offset alone, so the stream's position and buffer stay
        // valid. It may deliver less than asked, hence the loop.
        const ssize_t n = ::pread(fd, to + got, static_cast<size_t>(want - got), static_cast<off_t>(offset + got));
        // A signal interrupted the call before any data came; try again.
        if (n < 0 && errno == EINTR)
            continue;
        // On an error or an early end, what has arrived so far is still returned.
        if (n <= 0)
            break;
        got += static_cast<uint64_t>(n);
    }
    return static_cast<int32_t>(got);
}

bool CReadFile::seek(int32_t finalPos, bool relativeMovement)
{
    if (!file_)
        return false;
    return fseeko(file_, finalPos, relativeMovement ? SEEK_CUR : SEEK_SET) == 0;
}

int32_t CReadFile::getPos() const { return file_ ? static_cast<int32_t>(ftello(file_)) : 0; }

IReadFile* createReadFile(const stringw& fileName)
{
    auto* file = new CReadFile(fileName);
    // A constructor cannot return failure, so the object is asked afterwards and dropped if its
    // file did not open.
    if (file->isOpen())
        return file;
    file->drop();
    return nullptr;
}

// -------------------------------------------------------------- CMemoryFile

CMemoryFile::CMemoryFile(void* memory, int32_t len, const stringw& fileName, bool deleteMemoryWhenDropped)
    : buffer_(memory), len_(len < 0 ? 0 : len), fileName_(fileName), deleteMemoryWhenDropped_(deleteMemoryWhenDropped)
{
}

CMemoryFile::CMemoryFile(void* memory, int32_t len, const stringw& fileName, std::shared_ptr<void> owner)
    : CMemoryFile(memory, len, fileName, false)
{
    owner_ = std::move(owner);
}

CMemoryFile::~CMemoryFile()
{
    // The block must come from new uint8_t[]; memory from malloc or of another type must not be
    // handed over.
    if (deleteMemoryWhenDropped_)
        delete[] static_cast<uint8_t*>(buffer_);
}

// How many bytes fit between the position and the end, shared by read and write: length 10,
// position 8 and a request for 5 give 2.
int32_t CMemoryFile::transferCount(uint32_t requested) const
{
    // A position before the block (a negative seek) transfers nothing.
    if (pos_ < 0 || pos_ >= len_)
        return 0;
    int64_t count = requested;
    if (static_cast<int64_t>(pos_) + count > len_)
        count = static_cast<int64_t>(len_) - pos_;
    return count < 1 ? 0 : static_cast<int32_t>(count);
}

int32_t CMemoryFile::read(void* buffer, uint32_t sizeToRead)
{
    const int32_t count = transferCount(sizeToRead);
    if (count < 1)
        return 0;
    std::memcpy(buffer, static_cast<uint8_t*>(buffer_) + pos_, static_cast<size_t>(count));
    pos_ += count;
    return count;
}

// Neither uses nor moves pos_, so it can be mixed freely with read.
int32_t CMemoryFile::readAt(int64_t offset, void* buffer, uint32_t sizeToRead)
{
    if (offset < 0 || offset >= len_)
        return 0;
    int64_t count = sizeToRead;
    if (offset + count > len_)
        count = static_cast<int64_t>(len_) - offset;
    std::memcpy(buffer, static_cast<const uint8_t*>(buffer_) + offset, static_cast<size_t>(count));
    return static_cast<int32_t>(count);
}

// Points into the block itself without copying, so the pointer lives only as long as the block.
// The whole range must fit or the result is null; an offset equal to the length is accepted with
// size 0.
const void* CMemoryFile::bytesAt(int64_t offset, uint32_t size)
{
    // The offset tests come first, so that the difference is not negative when it is cast to
    // unsigned.
    if (offset < 0 || offset > len_ || size > static_cast<uint64_t>(len_ - offset))
        return nullptr;
    return static_cast<const uint8_t*>(buffer_) + offset;
}

// The block never grows: what does not fit is left out, and the count returned tells how much was
// written.
int32_t CMemoryFile::write(const void* buffer, uint32_t sizeToWrite)
{
    const int32_t count = transferCount(sizeToWrite);
    if (count < 1)
        return 0;
    std::memcpy(static_cast<uint8_t*>(buffer_) + pos_, buffer, static_cast<size_t>(count));
    pos_ += count;
    return count;
}

bool CMemoryFile::seek(int32_t finalPos, bool relativeMovement)
{
    const int64_t target = relativeMovement ? static_cast<int64_t>(pos_) + finalPos : finalPos;
    // A target past the end is refused and the position stays where it was; the end itself is
    // allowed.
    if (target > len_ || target < INT32_MIN)
        return false;
    pos_ = static_cast<int32_t>(target);
    return true;
}

CMemoryFile* openMemoryFile(void* memory, int32_t len, const stringw& fileName, bool deleteMemoryWhenDropped)
{
    return new CMemoryFile(memory, len, fileName, deleteMemoryWhenDropped);
}

CMemoryFile* openMemoryFile(void* memory, int32_t len, const stringw& fileName, std::shared_ptr<void> owner)
{
    return new CMemoryFile(memory, len, fileName, std::move(owner));
}

// ----------------------------------------------------------- CLimitReadFile

CLimitReadFile::CLimitReadFile(IReadFile* alreadyOpenedFile, int32_t pos, int32_t areaSize, const stringw& name)
    : fileName_(name), file_(alreadyOpenedFile)
{
    if (file_) {
        // Keeps the file open for the life of the window; the destructor gives the reference back.
        file_->grab();
        areaStart_ = pos < 0 ? 0 : pos;
        const int64_t end = static_cast<int64_t>(areaStart_) + (areaSize < 0 ? 0 : areaSize);
        // A start of 100 and a size of 50 give the area from 100 up to but not including 150. An
        // end beyond the 32-bit range is cut to INT32_MAX.
        areaEnd_ = end > INT32_MAX ? INT32_MAX : static_cast<int32_t>(end);
    }
}

CLimitReadFile::~CLimitReadFile()
{
    if (file_)
        file_->drop();
}

// pos_ counts from the start of the window, so it is turned into a position of the whole file and
// the request is cut at the end of the area.
int32_t CLimitReadFile::read(void* buffer, uint32_t sizeToRead)
{
    if (!file_)
        return 0;
    const int64_t absolute = static_cast<int64_t>(areaStart_) + pos_;
    int64_t stop = absolute + sizeToRead;
    if (stop > areaEnd_)
        stop = areaEnd_;
    const int64_t count = stop - absolute;
    if (count < 0)
        return 0;
    // Needed before each read, because the file is shared and another window or its owner may have
    // moved it.
    if (!file_->seek(static_cast<int32_t>(absolute)))
        return 0;
    const int32_t got = file_->read(buffer, static_cast<uint32_t>(count));
    // Advances by what really arrived, which can be less than asked if the file ends inside the
    // area.
    if (got > 0)
        pos_ += got;
    return got;
}

int32_t CLimitReadFile::readAt(int64_t offset, void* buffer, uint32_t sizeToRead)
{
    if (!file_)
        return -1;
    const int64_t size = static_cast<int64_t>(areaEnd_) - areaStart_;
    if (offset < 0 || offset >= size)
        return 0;
    int64_t count = sizeToRead;
    if (offset + count > size)
        count = size - offset;
    // Does not seek, so several windows on one file do not disturb each other's position this way.
    return file_->readAt(static_cast<int64_t>(areaStart_) + offset, buffer, static_cast<uint32_t>(count));
}

const void* CLimitReadFile::bytesAt(int64_t offset, uint32_t size)
{
    const int64_t area = static_cast<int64_t>(areaEnd_) - areaStart_;
    if (!file_ || offset < 0 || offset > area || size > static_cast<uint64_t>(area - offset))
        return nullptr;
    // The answer comes from the file underneath, which may have no bytes in memory to point to and
    // give null.
    return file_->bytesAt(static_cast<int64_t>(areaStart_) + offset, size);
}

// Always succeeds by clamping, unlike CMemoryFile::seek: in a window of 50 bytes a seek to 80 ends
// at 50.
bool CLimitReadFile::seek(int32_t finalPos, bool relativeMovement)
{
    int64_t target = relativeMovement ? static_cast<int64_t>(pos_) + finalPos : finalPos;
    const int32_t size = areaEnd_ - areaStart_;
    if (target < 0)
        target = 0;
    if (target > size)
        target = size;
    pos_ = static_cast<int32_t>(target);
    return true;
}

// --------------------------------------------------------------- CWriteFile

CWriteFile::CWriteFile(const stringw& fileName, bool append) : fileName_(fileName)
{
    if (fileName_.empty())
        return;
    // "wb" empties an existing file; "ab" keeps it and puts each write at its end, wherever the
    // position was set.
    file_ = openFileByWideName(fileName_, append ? "ab" : "wb");
    if (file_ && !measure(file_, fileSize_)) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

CWriteFile::~CWriteFile()
{
    if (file_)
        std::fclose(file_);
}

int32_t CWriteFile::write(const void* buffer, uint32_t sizeToWrite)
{
    if (!file_)
        return 0;
    // The bytes may still wait in the stream's buffer, so a full count does not prove that they
    // reached the disk.
    return static_cast<int32_t>(std::fwrite(buffer, 1, sizeToWrite, file_));
}

bool CWriteFile::seek(int32_t finalPos, bool relativeMovement)
{
    if (!file_)
        return false;
    return fseeko(file_, finalPos, relativeMovement ? SEEK_CUR : SEEK_SET) == 0;
}

int32_t CWriteFile::getPos() const { return file_ ? static_cast<int32_t>(ftello(file_)) : 0; }

IWriteFile* createAndWriteFile(const stringw& fileName, bool append)
{
    auto* file = new CWriteFile(fileName, append);
    // As in createReadFile, a failed opening becomes null and the unused object is dropped.
    if (file->isOpen())
        return file;
    file->drop();
    return nullptr;
}

} // namespace vxl
} // namespace vxe
