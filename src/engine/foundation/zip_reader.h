/*
 * Declares the loader that recognises zip and gzip files and the reader that presents one as an
 * archive. CZipReader is both the archive and its own file list, so getFileList returns the object
 * itself. Scanning is done in the constructor; after that, opening an entry goes from list
 * position to id to fileInfo_.
 */
#pragma once
// Zip archives (listed from their local file headers; stored entries open)
// and gzip files (one member, listed).
#include <cstdint>

#include "engine/foundation/array.h"
#include "engine/foundation/file_archive.h"

namespace vxe {
namespace vxl {

class IFileSystem;

// The 30-byte zip local file header.
struct SZIPFileHeader {
    uint32_t Sig = 0;
    uint16_t VersionToExtract = 0;
    uint16_t GeneralBitFlag = 0;
    uint16_t CompressionMethod = 0;
    uint16_t LastModFileTime = 0;
    uint16_t LastModFileDate = 0;
    uint32_t CRC32 = 0;
    uint32_t CompressedSize = 0;
    uint32_t UncompressedSize = 0;
    uint16_t FilenameLength = 0;
    uint16_t ExtraFieldLength = 0;
};

// For a gzip member only the method, name length, sizes and checksum of Header are filled in.
struct SZipFileEntry {
    uint32_t Offset = 0; // absolute position of the first data byte
    SZIPFileHeader Header;
};

class CArchiveLoaderZIP : public IArchiveLoader {
public:
    explicit CArchiveLoaderZIP(IFileSystem* fs) : fileSystem_(fs) {}

    bool isLoadableType(uint32_t fileType) const override;
    bool isLoadableFile(IReadFile* file) const override;
    bool isLoadableFileName(const stringw& filename) const override;
    IFileArchive* createArchive(IReadFile* file, bool ignoreCase, bool ignorePaths) const override;
    IFileArchive* createArchive(const stringw& filename, bool ignoreCase, bool ignorePaths) const override;

private:
    // Needed only to create an archive from a file name; if null, that overload returns null.
    IFileSystem* fileSystem_;
};

class CZipReader : public virtual IFileArchive, public virtual CFileList {
public:
    CZipReader(IReadFile* file, bool ignoreCase, bool ignorePaths, bool isGZip = false);
    ~CZipReader() override;

    IReadFile* openEntry(uint32_t index) override;
    IReadFile* openEntry(const stringw& filename) override;
    const IFileList* getFileList() const override { return this; }
    uint32_t getArchiveType() const override;

    // Counts in scan order, as does getEntry, so these indices are not those of the sorted file
    // list. getEntry does no range check of its own.
    uint32_t getEntryCount() const { return fileInfo_.size(); }
    const SZipFileEntry& getEntry(uint32_t i) const { return fileInfo_[i]; }

private:
    bool scanZipHeader();
    bool scanGZipHeader();
    bool sizesFromCentralDirectory(uint32_t localHeaderOffset, SZIPFileHeader& header);
    void loadCentralDirectory();

    struct CentralRecord {
        uint32_t LocalOffset;
        uint32_t CRC32;
        uint32_t CompressedSize;
        uint32_t UncompressedSize;
    };

    IReadFile* file_;
    bool isGZip_;
    array<SZipFileEntry> fileInfo_;
    // True once loading has been tried, even if it failed.
    bool centralLoaded_ = false;
    // Kept sorted by LocalOffset, which the binary search relies on.
    array<CentralRecord> central_;
};

} // namespace vxl
} // namespace vxe
