#pragma once
// Delta patches ("$DF3$"): a new file built from an old one by copying runs
// of the old file, repeating runs of the new file already built and
// inserting literal bytes carried in the delta.
//
//   0        5 bytes  "$DF3$"
//   5        1-5      N, compressed unsigned integer: length of the command stream
//   5+k      N        commands, each a 16-bit little-endian word W:
//                       bit 15 = 0:        copy W & 0x7FFF bytes of the old file
//                                          from the offset that follows (compressed)
//                       bits 15, 14 = 1 1: copy W & 0x3FFF bytes of the new file
//                                          from the offset that follows (compressed);
//                                          may overlap what it writes
//                       bits 15, 14 = 1 0: insert W & 0x3FFF literal bytes
//   5+k+N    rest     the literal bytes, in the order of the insert commands
#include <QByteArray>
#include <QBuffer>
#include <QFile>
#include <QString>

#include <boost/shared_ptr.hpp>

#include <cstdint>

namespace Network {
namespace UpdateServiceUtils {

// A read-only file mapped into memory as a whole; reads address a window.
class MappedReadFile {
public:
    explicit MappedReadFile(const QString& path);
    bool Open();
    // length -1: up to the end. Refused unless 0 <= offset < size,
    // length > 0 and offset + length <= size.
    bool SetWindow(qint64 offset, qint64 length);
    // Bytes copied from the window at position.
    uint32_t Read(uint32_t position, void* buffer, uint32_t count) const;
    // The first bytes of the file itself.
    QByteArray Head(qint64 maximum) const;
    uint32_t WindowSize() const { return static_cast<uint32_t>(windowLength_); }
    qint64 Size() const { return size_; }

private:
    boost::shared_ptr<QFile> file_;
    const uchar* data_ = nullptr;
    qint64 size_ = 0;
    qint64 windowOffset_ = 0;
    qint64 windowLength_ = 0;
};

// The new file, written through a 1 MiB write-back buffer and read back for
// copies from itself. Copies share the file and the buffer. A write to the
// file that takes fewer bytes than given marks it failed: from then on
// Write takes nothing and Read reads nothing.
class BufferedReadWriteFile {
public:
    explicit BufferedReadWriteFile(const QString& path);
    BufferedReadWriteFile(const BufferedReadWriteFile&) = default;
    ~BufferedReadWriteFile();
    bool Open();
    uint32_t Write(uint32_t position, const void* data, uint32_t count);
    qint64 Read(uint32_t position, void* buffer, uint32_t count);
    // False when the buffered bytes did not all reach the file.
    bool Flush();
    bool Failed() const { return failed_ && *failed_; }

    static const int kBufferSize = 0x100000;

private:
    boost::shared_ptr<QFile> file_;
    boost::shared_ptr<QByteArray> bytes_;
    boost::shared_ptr<QBuffer> buffer_;
    boost::shared_ptr<bool> failed_;
    qint64 bufferStart_ = 0;
};

// Where the delta begins in a package that may start with a signature
// header ending in the line "</package_delta>"; -1 when that header does
// not end within the first 8,096 bytes.
qint64 FindDeltaStart(const MappedReadFile& file);

} // namespace UpdateServiceUtils
} // namespace Network

namespace DiffLib {

class IDiffParserResultCallback {
public:
    virtual void CopyFromOld(uint32_t offset, uint32_t length) = 0;
    virtual void CopyFromNew(uint32_t offset, uint32_t length) = 0;
    virtual void CopyFromDiff(uint32_t offset, uint32_t length) = 0;
    virtual ~IDiffParserResultCallback() = default;
};

class IProgressCallback {
public:
    virtual ~IProgressCallback() = default;
    // False stops the work.
    virtual bool OnProgress(int percent) = 0;
};

// Checks the delta and hands every command to callback; false when progress
// asked to stop. Throws for a bad delta.
bool ParseDiff(const Network::UpdateServiceUtils::MappedReadFile& delta, IDiffParserResultCallback* callback,
               IProgressCallback* progress);

// Builds the new file from the old one and the delta; false when progress
// asked to stop. Throws for a bad delta, also when the new file would grow
// past maxOutput bytes (the size the package announces), and "can't write
// data" when any of its bytes did not reach the file (a full volume).
bool RestoreNewFile(const Network::UpdateServiceUtils::MappedReadFile& oldFile,
                    const Network::UpdateServiceUtils::MappedReadFile& delta,
                    const Network::UpdateServiceUtils::BufferedReadWriteFile& output, IProgressCallback* progress,
                    uint64_t maxOutput = UINT32_MAX);

} // namespace DiffLib
