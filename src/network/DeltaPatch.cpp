/*
 * Rebuilds a new file from an old file and a binary delta. ParseDiff decodes the delta's commands
 * and passes each one to a callback; Restorer is the callback that copies bytes from the old file,
 * the delta or the output written so far. Inputs are memory-mapped and read through a window,
 * while output passes through a write buffer that is flushed before any read-back. Damaged input
 * and failed writes end in exceptions, whereas a false result from ParseDiff or RestoreNewFile
 * means that the progress callback stopped the work. A preamble located by FindDeltaStart has to
 * be cut off with SetWindow first, because the magic is expected at window position 0.
 */
#include "network/DeltaPatch.h"

#include "unicore/coding.h"
#include "unicore/exception.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Network {
namespace UpdateServiceUtils {

MappedReadFile::MappedReadFile(const QString& path) : file_(new QFile(path)) {}

bool MappedReadFile::Open()
{
    // A non-null data_ marks the file as open. A repeated call changes nothing and keeps the
    // current window.
    if (data_)
        return true;
    if (!file_ || !file_->open(QIODevice::ReadOnly)) {
        // Dropping the file object makes later Open() calls fail at once and Read() return 0.
        file_.reset();
        return false;
    }
    size_ = file_->size();
    windowOffset_ = 0;
    windowLength_ = size_;
    // An empty file maps to nothing; it reads as empty.
    static const uchar kEmpty = 0;
    data_ = size_ > 0 ? file_->map(0, size_) : &kEmpty;
    // The mapping outlives the closed handle; Qt removes it when the QFile is destroyed, so file_
    // has to be kept.
    file_->close();
    return data_ != nullptr;
}

bool MappedReadFile::SetWindow(qint64 offset, qint64 length)
{
    // -1 stands for the rest of the file: with 100 bytes and offset 20 the window gets 80.
    if (length == -1)
        length = size_ - offset;
    // An empty window is refused, so this fails for every offset in an empty file. On failure the
    // previous window stays in force.
    if (offset < 0 || offset >= size_ || length <= 0 || offset + length > size_)
        return false;
    windowOffset_ = offset;
    windowLength_ = length;
    return true;
}

uint32_t MappedReadFile::Read(uint32_t position, void* buffer, uint32_t count) const
{
    if (!file_ || !data_)
        return 0;
    // Positions count from the start of the window. At its end the read is cut short: with a
    // window of 10 bytes, 4 bytes asked for at position 8 give 2.
    const qint64 available = windowLength_ - static_cast<qint64>(position);
    if (available <= 0)
        return 0;
    const qint64 n = std::min<qint64>(count, available);
    std::memcpy(buffer, data_ + windowOffset_ + position, static_cast<size_t>(n));
    return static_cast<uint32_t>(n);
}

QByteArray MappedReadFile::Head(qint64 maximum) const
{
    // Looks at the start of the whole file and ignores the window, so FindDeltaStart gives the
    // same answer after SetWindow.
    if (!data_)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(data_), static_cast<int>(std::min(maximum, size_)));
}

// ---------------------------------------------------------------------------

BufferedReadWriteFile::BufferedReadWriteFile(const QString& path)
    : file_(new QFile(path)), bytes_(new QByteArray), buffer_(new QBuffer(bytes_.get())), failed_(new bool(false))
{
    bytes_->reserve(kBufferSize);
    buffer_->open(QIODevice::ReadWrite);
}

BufferedReadWriteFile::~BufferedReadWriteFile()
{
    // Writes out what is still buffered, but nobody learns whether it worked. Whoever needs to
    // know calls Flush() first, as Restorer::Finish does.
    if (file_ && buffer_ && buffer_->pos() != 0)
        Flush();
}

bool BufferedReadWriteFile::Open()
{
    // ReadWrite is needed because output is also read back. This mode does not truncate an
    // existing file.
    return file_ && file_->open(QIODevice::ReadWrite);
}

bool BufferedReadWriteFile::Flush()
{
    if (!file_ || !buffer_)
        return false;
    if (*failed_)
        return false;
    // The buffer position, not its size, counts the waiting bytes: going back to 0 after a flush
    // leaves the old bytes in place to be overwritten.
    const qint64 pending = buffer_->pos();
    // A Read() in between moves the file position, so it is set back to where the buffered bytes
    // belong.
    bool ok = file_->pos() == bufferStart_ || file_->seek(bufferStart_);
    ok = ok && file_->write(bytes_->constData(), pending) == pending;
    ok = ok && file_->flush();
    buffer_->seek(0);
    if (!ok) {
        // Bytes that did not reach the file are lost: the file is no longer
        // the one the delta describes.
        *failed_ = true;
        return false;
    }
    // The next sequential write continues right behind the bytes just stored.
    bufferStart_ = file_->pos();
    return true;
}

uint32_t BufferedReadWriteFile::Write(uint32_t position, const void* data, uint32_t count)
{
    if (!file_ || !buffer_ || *failed_)
        return 0;
    // The buffer holds one unbroken run of bytes. With 100 bytes buffered from position 0, a write
    // at 100 is appended, while a write at 300 first flushes and then starts a new run at 300.
    if (static_cast<qint64>(position) != bufferStart_ + buffer_->pos()) {
        if (!Flush())
            return 0;
        bufferStart_ = position;
    }
    if (buffer_->pos() + count > kBufferSize && !Flush())
        return 0;
    if (buffer_->write(static_cast<const char*>(data), count) != count)
        return 0;
    return count;
}

qint64 BufferedReadWriteFile::Read(uint32_t position, void* buffer, uint32_t count)
{
    if (!file_ || !buffer_)
        return 0;
    // Bytes still in the buffer are not in the file yet, and CopyFromNew often asks for just
    // these. A failed flush gives -1, to differ from the 0 of a failed seek.
    if (!Flush())
        return -1;
    if (!file_->seek(position))
        return 0;
    return file_->read(static_cast<char*>(buffer), count);
}

qint64 FindDeltaStart(const MappedReadFile& file)
{
    // The closing tag has to lie completely within these first bytes, otherwise the result is -1.
    const QByteArray head = file.Head(8096);
    if (head.startsWith("$DF3$"))
        return 0;
    if (head.startsWith("<signature")) {
        const int end = head.indexOf("</package_delta>\n");
        // 17 is the length of the closing tag with its line feed, so the result is the first byte
        // after it.
        return end < 0 ? -1 : end + 17;
    }
    // A file with neither beginning also gets 0; ParseDiff rejects it by its magic.
    return 0;
}

} // namespace UpdateServiceUtils
} // namespace Network

// ---------------------------------------------------------------------------

namespace DiffLib {
namespace delta_patch_detail {

using Network::UpdateServiceUtils::BufferedReadWriteFile;
using Network::UpdateServiceUtils::MappedReadFile;

// The most bytes moved in one step, and the size of Restorer's buffer.
const uint32_t kChunk = 2048;

void ReadExactly(const MappedReadFile& file, uint32_t position, void* buffer, uint32_t count)
{
    if (file.Read(position, buffer, count) != count)
        throw std::runtime_error("read beyond EOF");
}

// A compressed unsigned integer from the command stream [.., end).
uint32_t ReadCompressed(const MappedReadFile& file, uint64_t& position, uint64_t end)
{
    uint8_t bytes[9];
    // The limit is the caller's end and not the end of the window, because literal bytes follow
    // the commands and must not be read as part of a number.
    if (position + 1 > end)
        throw std::runtime_error("read beyond EOF");
    // The first byte alone tells how long the number is, so it is read before the rest.
    ReadExactly(file, static_cast<uint32_t>(position), bytes, 1);
    const unsigned n = unicore::CompressedIntegralSize(bytes[0]);
    // Also keeps n within the local array.
    if (n > 5)
        throw std::overflow_error("integer overflow");
    if (position + n > end)
        throw std::runtime_error("read beyond EOF");
    ReadExactly(file, static_cast<uint32_t>(position), bytes, n);
    position += n;
    return unicore::DecodeCompressedIntegral(bytes, n);
}

class Restorer : public IDiffParserResultCallback {
public:
    Restorer(const MappedReadFile& oldFile, const MappedReadFile& delta, const BufferedReadWriteFile& output,
             uint64_t maxOutput)
        : old_(oldFile), delta_(delta), output_(output), maxOutput_(maxOutput)
    {
    }

    void CopyFromOld(uint32_t offset, uint32_t length) override { CopyFrom(old_, offset, length); }
    void CopyFromDiff(uint32_t offset, uint32_t length) override { CopyFrom(delta_, offset, length); }

    void CopyFromNew(uint32_t offset, uint32_t length) override
    {
        // Only bytes already written can be a source. This also makes the distance at least 1, so
        // the division below cannot be by zero.
        if (offset >= written_)
            throw unicore::exception("Diff file corrupted");
        const uint64_t distance = written_ - offset;
        const uint32_t m = std::min(length, kChunk);
        // Source and target advance together, so the distance stays the same and each chunk read
        // here has been written before.
        if (distance >= m) {
            uint64_t from = offset;
            while (length > 0) {
                const uint32_t n = std::min(length, kChunk);
                ReadBack(static_cast<uint32_t>(from), n);
                Write(n);
                from += n;
                length -= n;
            }
            return;
        }
        const uint32_t d = static_cast<uint32_t>(distance);
        // The source runs into bytes that this same copy produces, so its d bytes repeat. p is the
        // largest multiple of d within m, which lets each write begin at the start of the pattern.
        // With 10 bytes written, offset 7 and length 8, d is 3 and p is 6: "ABC" becomes "ABCABC"
        // in the buffer, and writes of 6 and 2 bytes give "ABCABCAB".
        const uint32_t p = (m / d) * d;
        ReadBack(offset, d);
        for (uint32_t at = d; at < p; at += d)
            std::memcpy(buffer_ + at, buffer_, d);
        while (length > 0) {
            const uint32_t n = std::min(length, p);
            Write(n);
            length -= n;
        }
    }

    // Every byte has reached the file; throws otherwise.
    void Finish()
    {
        if (!output_.Flush())
            throw std::runtime_error("can't write data");
    }

private:
    void ReadBack(uint32_t from, uint32_t n)
    {
        // A short read has two causes: the flush inside Read() failed, or the bytes are not there.
        // Failed() tells them apart.
        if (output_.Read(from, buffer_, n) != n) {
            if (output_.Failed())
                throw std::runtime_error("can't write data");
            throw std::runtime_error("read beyond EOF");
        }
    }

    void CopyFrom(const MappedReadFile& file, uint32_t offset, uint32_t length)
    {
        // 64 bits wide, so that a large offset cannot wrap to the start of the file before the
        // check below.
        uint64_t from = offset;
        while (length > 0) {
            const uint32_t n = std::min(length, kChunk);
            if (from + n > UINT32_MAX)
                throw std::runtime_error("read beyond EOF");
            ReadExactly(file, static_cast<uint32_t>(from), buffer_, n);
            Write(n);
            from += n;
            length -= n;
        }
    }

    void Write(uint32_t n)
    {
        // The new file never grows past the size it is meant to have.
        if (written_ + n > maxOutput_)
            throw unicore::exception("Invalid diff file");
        if (output_.Write(static_cast<uint32_t>(written_), buffer_, n) != n)
            throw std::runtime_error("can't write data");
        written_ += n;
    }

    // Held by reference: both inputs have to outlive the Restorer, which RestoreNewFile ensures by
    // keeping it local.
    const MappedReadFile& old_;
    const MappedReadFile& delta_;
    BufferedReadWriteFile output_;
    uint64_t maxOutput_;
    // The size of the new file so far and also the position of the next write.
    uint64_t written_ = 0;
    uint8_t buffer_[kChunk];
};

} // namespace delta_patch_detail

bool ParseDiff(const Network::UpdateServiceUtils::MappedReadFile& delta, IDiffParserResultCallback* callback,
               IProgressCallback* progress)
{
    if (!callback)
        throw unicore::exception("invalid result callback");
    char magic[5];
    delta_patch_detail::ReadExactly(delta, 0, magic, 5);
    if (std::memcmp(magic, "$DF3$", 5) != 0)
        throw unicore::exception("Invalid diff file format");
    // After the magic come a compressed command length n, n bytes of commands, and literal bytes
    // up to the end of the window.
    const uint64_t size = delta.WindowSize();
    uint64_t position = 5;
    const uint64_t n = delta_patch_detail::ReadCompressed(delta, position, size);
    // The subtraction cannot go below zero, since ReadCompressed has kept position within size.
    if (n > size - position)
        throw unicore::exception("Invalid diff file");
    const uint64_t start = position;
    const uint64_t end = start + n;
    uint64_t literal = end;
    int lastPercent = -1;
    // With no commands the body is skipped, so the division by n below is never reached with 0.
    // The bounds checks keep position from stepping past end.
    while (position != end) {
        if (progress) {
            // Rounded to the nearest percent: 2 of 3 bytes give (200 + 1) / 3 = 67. The callback
            // hears only of changes.
            const int percent = static_cast<int>(((position - start) * 100 + n / 2) / n);
            if (percent != lastPercent) {
                lastPercent = percent;
                if (!progress->OnProgress(percent))
                    return false;
            }
        }
        uint8_t word[2];
        if (position + 2 > end)
            throw std::runtime_error("read beyond EOF");
        delta_patch_detail::ReadExactly(delta, static_cast<uint32_t>(position), word, 2);
        position += 2;
        // Little-endian. The top bits choose the source and the rest is the length: 0x0010 copies
        // 16 bytes from the old file, 0xC003 copies 3 from the new one, and 0x8005 takes 5
        // literals. Only the first two kinds are followed by an offset.
        const uint32_t w = static_cast<uint32_t>(word[0]) | (static_cast<uint32_t>(word[1]) << 8);
        if (!(w & 0x8000)) {
            const uint32_t offset = delta_patch_detail::ReadCompressed(delta, position, end);
            callback->CopyFromOld(offset, w & 0x7FFF);
        } else if (w & 0x4000) {
            const uint32_t offset = delta_patch_detail::ReadCompressed(delta, position, end);
            callback->CopyFromNew(offset, w & 0x3FFF);
        } else {
            const uint32_t length = w & 0x3FFF;
            // Literals carry no offset: they are used up in order, each command continuing where
            // the last one stopped.
            if (literal + length > size)
                throw unicore::exception("Invalid diff file");
            callback->CopyFromDiff(static_cast<uint32_t>(literal), length);
            literal += length;
        }
    }
    // The commands have to use up the literals exactly; bytes left over mean a damaged delta.
    if (literal != size)
        throw unicore::exception("Invalid diff file");
    return true;
}

bool RestoreNewFile(const Network::UpdateServiceUtils::MappedReadFile& oldFile,
                    const Network::UpdateServiceUtils::MappedReadFile& delta,
                    const Network::UpdateServiceUtils::BufferedReadWriteFile& output, IProgressCallback* progress,
                    uint64_t maxOutput)
{
    delta_patch_detail::Restorer restorer(oldFile, delta, output, maxOutput);
    // When progress stops the work, Finish() is skipped and the output is incomplete, so a false
    // result means the file must not be used.
    if (!ParseDiff(delta, &restorer, progress))
        return false;
    restorer.Finish();
    return true;
}

} // namespace DiffLib
