#pragma once
// Engine files: the readable and writable file interfaces and their
// implementations (disk, memory, a window onto another file, disk writes).
#include <cstdint>
#include <cstdio>
#include <memory>

#include "engine/foundation/reference_counted.h"
#include "engine/foundation/vxstring.h"

namespace vxe {
namespace vxl {

class IReadFile : public virtual IReferenceCounted {
public:
    virtual int32_t read(void* buffer, uint32_t sizeToRead) = 0;
    virtual bool seek(int32_t finalPos, bool relativeMovement = false) = 0;
    virtual int32_t getSize() const = 0;
    virtual int32_t getPos() const = 0;
    virtual const stringw& getFileName() const = 0;
    // Reads up to sizeToRead bytes at a file offset without using or moving
    // the position, so that such reads need no lock among themselves or
    // against seek and read; the bytes read, or -1 when this file cannot
    // (callers then seek and read, under a lock when the file is shared).
    virtual int32_t readAt(int64_t offset, void* buffer, uint32_t sizeToRead)
    {
        (void)offset;
        (void)buffer;
        (void)sizeToRead;
        return -1;
    }
    // The `size` bytes at a file offset, in place, for a file that keeps
    // its bytes in memory: valid while the file lives (and its bytes are
    // not written). Null when they do not all lie inside the file, or the
    // file does not keep them so (callers then read them).
    virtual const void* bytesAt(int64_t offset, uint32_t size)
    {
        (void)offset;
        (void)size;
        return nullptr;
    }
};

class IWriteFile : public virtual IReferenceCounted {
public:
    virtual int32_t write(const void* buffer, uint32_t sizeToWrite) = 0;
    virtual bool seek(int32_t finalPos, bool relativeMovement = false) = 0;
    virtual int32_t getPos() const = 0;
    virtual const stringw& getFileName() const = 0;
};

// A file on disk opened for reading ("rb").
class CReadFile : public IReadFile {
public:
    explicit CReadFile(const stringw& fileName);
    ~CReadFile() override;

    int32_t read(void* buffer, uint32_t sizeToRead) override;
    bool seek(int32_t finalPos, bool relativeMovement = false) override;
    int32_t getSize() const override { return fileSize_; }
    int32_t getPos() const override;
    const stringw& getFileName() const override { return fileName_; }
    // A positioned read of the file's descriptor.
    int32_t readAt(int64_t offset, void* buffer, uint32_t sizeToRead) override;
    virtual bool isOpen() const { return file_ != nullptr; }

private:
    void openFile();

    FILE* file_ = nullptr;
    int descriptor_ = -1;
    int32_t fileSize_ = 0;
    stringw fileName_;
};

// A block of memory read and written through one position. The data is not
// copied; with deleteWhenDropped it is released (array delete) at the end.
// Bytes that belong to another object (a file's mapping) come with a share
// of their owner, which the file keeps for as long as it lives: whoever
// still holds the file, on any thread, reads bytes that are still there.
class CMemoryFile : public IReadFile, public IWriteFile {
public:
    CMemoryFile(void* memory, int32_t len, const stringw& fileName, bool deleteMemoryWhenDropped);
    CMemoryFile(void* memory, int32_t len, const stringw& fileName, std::shared_ptr<void> owner);
    ~CMemoryFile() override;

    int32_t read(void* buffer, uint32_t sizeToRead) override;
    int32_t write(const void* buffer, uint32_t sizeToWrite) override;
    bool seek(int32_t finalPos, bool relativeMovement = false) override;
    int32_t getSize() const override { return len_; }
    int32_t getPos() const override { return pos_; }
    const stringw& getFileName() const override { return fileName_; }
    // Copies from the block; a write at the same time is the caller's to order.
    int32_t readAt(int64_t offset, void* buffer, uint32_t sizeToRead) override;
    // The block itself.
    const void* bytesAt(int64_t offset, uint32_t size) override;

private:
    int32_t transferCount(uint32_t requested) const;

    void* buffer_;
    int32_t len_;
    int32_t pos_ = 0;
    stringw fileName_;
    bool deleteMemoryWhenDropped_;
    std::shared_ptr<void> owner_;
};

// A window onto part of another readable file; every read seeks the
// underlying file first, so several windows may share one file.
class CLimitReadFile : public IReadFile {
public:
    CLimitReadFile(IReadFile* alreadyOpenedFile, int32_t pos, int32_t areaSize, const stringw& name);
    ~CLimitReadFile() override;

    int32_t read(void* buffer, uint32_t sizeToRead) override;
    bool seek(int32_t finalPos, bool relativeMovement = false) override;
    int32_t getSize() const override { return areaEnd_ - areaStart_; }
    int32_t getPos() const override { return pos_; }
    const stringw& getFileName() const override { return fileName_; }
    // Inside the window, through the other file's positioned read (-1 when
    // it has none).
    int32_t readAt(int64_t offset, void* buffer, uint32_t sizeToRead) override;
    // Inside the window, the other file's bytes in place.
    const void* bytesAt(int64_t offset, uint32_t size) override;

private:
    stringw fileName_;
    int32_t areaStart_ = 0;
    int32_t areaEnd_ = 0;
    int32_t pos_ = 0;
    IReadFile* file_;
};

// A file on disk opened for writing ("wb", or "ab" when appending).
class CWriteFile : public IWriteFile {
public:
    CWriteFile(const stringw& fileName, bool append);
    ~CWriteFile() override;

    int32_t write(const void* buffer, uint32_t sizeToWrite) override;
    bool seek(int32_t finalPos, bool relativeMovement = false) override;
    int32_t getPos() const override;
    const stringw& getFileName() const override { return fileName_; }
    bool isOpen() const { return file_ != nullptr; }
    int32_t getSizeAtOpening() const { return fileSize_; }

private:
    stringw fileName_;
    FILE* file_ = nullptr;
    int32_t fileSize_ = 0;
};

// Creation functions: the file with the count 1, or null when it cannot be opened.
IReadFile* createReadFile(const stringw& fileName);
IWriteFile* createAndWriteFile(const stringw& fileName, bool append);
CMemoryFile* openMemoryFile(void* memory, int32_t len, const stringw& fileName, bool deleteMemoryWhenDropped);
// A memory file over bytes that the owner keeps: the file holds a share of it.
CMemoryFile* openMemoryFile(void* memory, int32_t len, const stringw& fileName, std::shared_ptr<void> owner);

// Opens a file by its wide (UTF-16) name with the C runtime mode.
FILE* openFileByWideName(const stringw& fileName, const char* mode);

} // namespace vxl
} // namespace vxe
