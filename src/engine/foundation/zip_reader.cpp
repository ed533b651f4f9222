/*
 * Recognises zip and gzip files and lists their entries, opening those stored without compression.
 * The loader checks the first bytes and creates a CZipReader, whose constructor scans the whole
 * file: one gzip member, or zip local headers one after another until one fails to parse. Each
 * scan step adds an item to the file list and a matching record to fileInfo_, linked by an id that
 * survives sorting. The scans depend on the file's current position, so each step must leave it
 * where the next one starts. The central directory is read only when an entry's flags say that its
 * sizes follow the data.
 */
#include "engine/foundation/zip_reader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/foundation/engine_log.h"
#include "engine/foundation/file_system.h"
#include "unicore/coding.h"

namespace vxe {
namespace vxl {

namespace {

using unicore::DecodeFixed16;
using unicore::DecodeFixed32;

constexpr uint32_t kLocalHeaderSig = 0x04034b50;
constexpr uint32_t kCentralHeaderSig = 0x02014b50;
constexpr uint32_t kEndOfCentralSig = 0x06054b50;
constexpr uint32_t kDescriptorSig = 0x08074b50;

// Decodes field by field because the file layout is packed: CRC32 sits at byte 14 there, while
// alignment normally puts it at 16 in the struct. The caller must supply 30 bytes.
SZIPFileHeader parseLocalHeader(const uint8_t* b)
{
    SZIPFileHeader h;
    h.Sig = DecodeFixed32(b);
    h.VersionToExtract = DecodeFixed16(b + 4);
    h.GeneralBitFlag = DecodeFixed16(b + 6);
    h.CompressionMethod = DecodeFixed16(b + 8);
    h.LastModFileTime = DecodeFixed16(b + 10);
    h.LastModFileDate = DecodeFixed16(b + 12);
    h.CRC32 = DecodeFixed32(b + 14);
    h.CompressedSize = DecodeFixed32(b + 18);
    h.UncompressedSize = DecodeFixed32(b + 22);
    h.FilenameLength = DecodeFixed16(b + 26);
    h.ExtraFieldLength = DecodeFixed16(b + 28);
    return h;
}

// Reads exactly n bytes at an absolute position.
bool readAt(IReadFile* f, int64_t pos, void* buffer, uint32_t n)
{
    // seek takes a 32-bit position, so larger offsets are refused before the cast could change
    // them.
    if (pos < 0 || pos > INT32_MAX || !f->seek(static_cast<int32_t>(pos)))
        return false;
    return f->read(buffer, n) == static_cast<int32_t>(n);
}

} // namespace

// ------------------------------------------------------------------ loader

bool CArchiveLoaderZIP::isLoadableType(uint32_t fileType) const { return fileType == EFAT_ZIP || fileType == EFAT_GZIP; }

bool CArchiveLoaderZIP::isLoadableFile(IReadFile* file) const
{
    if (!file)
        return false;
    // Zero-filled, so a file shorter than the signature matches neither format.
    uint8_t b[4] = {0, 0, 0, 0};
    // Reads at the current position and does not seek back; createArchive rewinds for itself.
    file->read(b, 4);
    return DecodeFixed32(b) == kLocalHeaderSig || (b[0] == 0x1f && b[1] == 0x8b);
}

bool CArchiveLoaderZIP::isLoadableFileName(const stringw& filename) const
{
    const int32_t dot = filename.findLast(u'.');
    if (dot < 0)
        return false;
    const stringw exts[] = {stringw(u"zip"), stringw(u"pk3"), stringw(u"gz"), stringw(u"tgz")};
    for (const stringw& e : exts)
        if (filename.equalsSubstringIgnoreCase(e, dot + 1))
            return true;
    return false;
}

IFileArchive* CArchiveLoaderZIP::createArchive(IReadFile* file, bool ignoreCase, bool ignorePaths) const
{
    if (!file)
        return nullptr;
    file->seek(0);
    uint8_t b[2] = {0, 0};
    file->read(b, 2);
    // The reader's constructor scans from the current position, so the two bytes just read have to
    // be given back.
    file->seek(0);
    const bool isGZip = b[0] == 0x1f && b[1] == 0x8b;
    return new CZipReader(file, ignoreCase, ignorePaths, isGZip);
}

IFileArchive* CArchiveLoaderZIP::createArchive(const stringw& filename, bool ignoreCase, bool ignorePaths) const
{
    if (!fileSystem_)
        return nullptr;
    IReadFile* file = fileSystem_->createAndOpenFile(filename);
    if (!file)
        return nullptr;
    IFileArchive* archive = createArchive(file, ignoreCase, ignorePaths);
    // The reader holds its own reference by now. Dropping this one leaves the archive to keep the
    // file open.
    file->drop();
    return archive;
}

// ------------------------------------------------------------------ reader

CZipReader::CZipReader(IReadFile* file, bool ignoreCase, bool ignorePaths, bool isGZip)
    : CFileList(file ? file->getFileName() : emptyStringW(), ignoreCase, ignorePaths), file_(file), isGZip_(isGZip)
{
    if (file_) {
        file_->grab();
        if (isGZip_)
            scanGZipHeader();
        else
            while (scanZipHeader()) {
            }
        // Sorting comes after the scan and reorders only the list; fileInfo_ stays in scan order
        // and is reached through the item ids.
        sort();
    }
}

CZipReader::~CZipReader()
{
    if (file_)
        file_->drop();
}

uint32_t CZipReader::getArchiveType() const { return isGZip_ ? EFAT_GZIP : EFAT_ZIP; }

// Lists the single member. The optional header fields have no directory, so they must be consumed
// in their fixed order (extra field, name, comment, header checksum) for the position to end on
// the first data byte.
bool CZipReader::scanGZipHeader()
{
    uint8_t h[10] = {};
    if (file_->read(h, 10) != 10 || h[0] != 0x1f || h[1] != 0x8b)
        return false;
    const uint8_t method = h[2];
    const uint8_t flags = h[3];

    if (flags & 4) {
        uint8_t len[2] = {0, 0};
        if (file_->read(len, 2) != 2)
            return false;
        file_->seek(DecodeFixed16(len), true);
    }

    stringw name;
    if (flags & 8) {
        std::string stored;
        char c = 0;
        while (file_->read(&c, 1) == 1 && c != 0)
            stored.push_back(c);
        name = stringw(stored.c_str());
    } else {
        // With no stored name, one is derived from the archive's own: level.tgz gives level.tar
        // and map.gz gives map.
        name = removeDirectoryPart(getPath());
        const int32_t dot = name.findLast(u'.');
        if (dot >= 0 && name.equalsSubstringIgnoreCase(stringw(u"tgz"), dot + 1)) {
            name[name.size() - 2] = u'a';
            name[name.size() - 1] = u'r';
        } else if (dot >= 0 && name.equalsSubstringIgnoreCase(stringw(u"gz"), dot + 1)) {
            name.truncate(name.size() - 3);
        }
    }

    if (flags & 16) {
        char c = 0;
        while (file_->read(&c, 1) == 1 && c != 0) {
        }
    }
    if (flags & 2)
        file_->seek(2, true);

    SZipFileEntry entry;
    const int64_t dataOffset = file_->getPos();
    // What lies between the header and the 8-byte trailer. In a 1000-byte file whose header takes
    // 16 bytes, that is 976 bytes of data with the trailer at 992.
    const int64_t compressed = static_cast<int64_t>(file_->getSize()) - dataOffset - 8;
    if (dataOffset < 0 || compressed < 0)
        return false; // no room for the data and the trailer
    entry.Offset = static_cast<uint32_t>(dataOffset);
    entry.Header.CompressionMethod = method;
    entry.Header.FilenameLength = static_cast<uint16_t>(name.size());
    entry.Header.CompressedSize = static_cast<uint32_t>(compressed);

    uint8_t trailer[8] = {};
    if (!readAt(file_, dataOffset + compressed, trailer, 8))
        return false;
    entry.Header.CRC32 = DecodeFixed32(trailer);
    entry.Header.UncompressedSize = DecodeFixed32(trailer + 4);

    addItem(name, entry.Header.UncompressedSize, false, 0);
    fileInfo_.push_back(entry);
    return true;
}

void CZipReader::loadCentralDirectory()
{
    // Set before anything can fail, so a missing or damaged directory is looked for only once.
    // central_ then stays empty and lookups return false.
    centralLoaded_ = true;
    const int64_t size = file_->getSize();
    if (size < 22)
        return;
    // The end record lies within the last 22 + 65535 bytes.
    const int64_t tail = size < 22 + 65535 ? size : 22 + 65535;
    std::vector<uint8_t> buf(static_cast<size_t>(tail));
    if (!readAt(file_, size - tail, buf.data(), static_cast<uint32_t>(tail)))
        return;
    int64_t eocd = -1;
    // Searches backwards because the record is followed only by an optional comment. Starting 22
    // bytes before the end keeps the fixed fields read below inside the buffer.
    for (int64_t i = tail - 22; i >= 0; --i) {
        if (DecodeFixed32(&buf[static_cast<size_t>(i)]) == kEndOfCentralSig) {
            eocd = i;
            break;
        }
    }
    if (eocd < 0)
        return;
    const uint8_t* e = &buf[static_cast<size_t>(eocd)];
    const uint32_t entries = DecodeFixed16(e + 10);
    const uint32_t dirSize = DecodeFixed32(e + 12);
    const uint32_t dirOffset = DecodeFixed32(e + 16);
    // Added in 64 bits so that two large 32-bit values cannot wrap round and pass. The check also
    // bounds the allocation below by the file size.
    if (static_cast<int64_t>(dirOffset) + dirSize > size)
        return;
    std::vector<uint8_t> dir(dirSize);
    if (dirSize && !readAt(file_, dirOffset, dir.data(), dirSize))
        return;
    size_t p = 0;
    // Stops at the declared count or when fewer than the 46 fixed bytes of a record remain,
    // whichever comes first.
    for (uint32_t i = 0; i < entries && p + 46 <= dir.size(); ++i) {
        const uint8_t* r = &dir[p];
        if (DecodeFixed32(r) != kCentralHeaderSig)
            break;
        CentralRecord rec;
        rec.CRC32 = DecodeFixed32(r + 16);
        rec.CompressedSize = DecodeFixed32(r + 20);
        rec.UncompressedSize = DecodeFixed32(r + 24);
        rec.LocalOffset = DecodeFixed32(r + 42);
        central_.push_back(rec);
        // The name, extra field and comment follow the fixed part: a 9-character name with neither
        // of the others makes a record of 55 bytes.
        p += 46u + DecodeFixed16(r + 28) + DecodeFixed16(r + 30) + DecodeFixed16(r + 32);
    }
    // Sorted by local header offset for the lookups.
    std::sort(central_.begin(), central_.end(),
              [](const CentralRecord& a, const CentralRecord& b) { return a.LocalOffset < b.LocalOffset; });
}

// Replaces the checksum and both sizes in header with those of the central record for the same
// local header. Returns false and leaves header unchanged if there is no exact match.
bool CZipReader::sizesFromCentralDirectory(uint32_t localHeaderOffset, SZIPFileHeader& header)
{
    if (!centralLoaded_) {
        // Loading moves the file position, which scanZipHeader next reads as the start of the
        // entry's data, so it is put back afterwards.
        const int32_t pos = file_->getPos();
        loadCentralDirectory();
        file_->seek(pos);
    }
    const CentralRecord* it = std::lower_bound(
        central_.begin(), central_.end(), localHeaderOffset,
        [](const CentralRecord& rec, uint32_t offset) { return rec.LocalOffset < offset; });
    if (it == central_.end() || it->LocalOffset != localHeaderOffset)
        return false;
    header.CRC32 = it->CRC32;
    header.CompressedSize = it->CompressedSize;
    header.UncompressedSize = it->UncompressedSize;
    return true;
}

// Reads one entry at the current position and moves to the next local header. Returns false when
// the scan has to stop, which for an intact archive happens at the first record that is not a
// local header.
bool CZipReader::scanZipHeader()
{
    const int32_t headerPos = file_->getPos();
    uint8_t raw[30] = {};
    if (file_->read(raw, 30) != 30)
        return false;
    SZipFileEntry entry;
    entry.Header = parseLocalHeader(raw);
    if (entry.Header.Sig != kLocalHeaderSig)
        return false;

    // The name is not terminated in the file; the extra zero bytes end the string.
    std::vector<char> nameBytes(entry.Header.FilenameLength + 2u, 0);
    if (file_->read(nameBytes.data(), entry.Header.FilenameLength) != entry.Header.FilenameLength)
        return false;
    const stringw name(nameBytes.data());

    if (entry.Header.ExtraFieldLength)
        file_->seek(entry.Header.ExtraFieldLength, true);

    const bool descriptor = (entry.Header.GeneralBitFlag & 0x0008) != 0;
    if (descriptor) {
        // The local header may carry zeros: take the sizes from the central directory.
        if (headerPos < 0 || !sizesFromCentralDirectory(static_cast<uint32_t>(headerPos), entry.Header))
            return false;
    }

    const int64_t dataOffset = file_->getPos();
    const int64_t size = file_->getSize();
    if (dataOffset < 0 || dataOffset > size)
        return false;
    entry.Offset = static_cast<uint32_t>(dataOffset);

    // A declared size never reaches past the end of the archive.
    bool truncated = false;
    const int64_t remaining = size - dataOffset;
    // With 100 bytes left and a declared size of 500, the entry is listed with 100 and the scan
    // ends, as there is no next header to find.
    if (entry.Header.CompressedSize > remaining) {
        entry.Header.CompressedSize = static_cast<uint32_t>(remaining);
        truncated = true;
    }
    // Stored data is as long when read as in the archive, so the listed size must not promise more
    // than is present.
    if (entry.Header.CompressionMethod == 0 && entry.Header.UncompressedSize > entry.Header.CompressedSize)
        entry.Header.UncompressedSize = entry.Header.CompressedSize;

    file_->seek(static_cast<int32_t>(dataOffset + entry.Header.CompressedSize));
    if (descriptor && !truncated) {
        // Step over the data descriptor (with or without its signature).
        uint8_t sig[4] = {};
        const int32_t after = file_->getPos();
        // Without the signature the descriptor is 12 bytes (checksum and two sizes), with it 16.
        // Both seeks count from its start, so the four bytes read here don't matter.
        if (file_->read(sig, 4) == 4 && DecodeFixed32(sig) == kDescriptorSig)
            file_->seek(after + 16);
        else
            file_->seek(after + 12);
    }

    // The id is the index the record is about to get, so this must come before the push_back.
    addItem(name, entry.Header.UncompressedSize, false, fileInfo_.size());
    fileInfo_.push_back(entry);
    // A truncated entry has been added all the same; false only ends the loop.
    return !truncated;
}

IReadFile* CZipReader::openEntry(uint32_t index)
{
    if (index >= getFileCount())
        return nullptr;
    // index is a position in the sorted list, while id is the entry's place in scan order.
    const uint32_t id = getID(index);
    if (id >= fileInfo_.size())
        return nullptr;
    const SZipFileEntry& e = fileInfo_[id];
    switch (e.Header.CompressionMethod) {
    case 0:
        // The view covers just the entry's bytes within the shared archive file. For a stored
        // entry the compressed size is its real length.
        return new CLimitReadFile(file_, static_cast<int32_t>(e.Offset), static_cast<int32_t>(e.Header.CompressedSize),
                                  getFullFileName(index));
    // Deflated entries are listed but not opened; null is returned without a log message.
    case 8:
        return nullptr;
    default: {
        stringw line(u"File has unsupported compression method: ");
        line.append(getFullFileName(index));
        EngineLog::writeWide(line.c_str(), LogLevel::error);
        return nullptr;
    }
    }
}

IReadFile* CZipReader::openEntry(const stringw& filename)
{
    const int32_t index = findFile(filename, false);
    if (index < 0)
        return nullptr;
    return openEntry(static_cast<uint32_t>(index));
}

} // namespace vxl
} // namespace vxe
